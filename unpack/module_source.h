// Loading modules from whatever holds them: a bare module file, a compressed
// one (gzip, bzip2, xz, zstd), an archive (zip, lha/lzh, 7z, tar and its
// compressed forms), each perhaps crunched by an Amiga packer. Every module is
// unpacked to at most unpackLimit bytes ("Illegal filesize" beyond), and each
// archive entry is probed from its first 512 bytes before the rest is read, so
// entries that are no module cost no memory. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/module_file.h"
#include "unpack/packed_form.h"

namespace tamzel {

// An archive entry that passed the probe, or one that could not be read
// (error and detail then say why). index counts every entry of the archive,
// so two entries of the same name stay apart.
struct ArchiveMember {
    std::string name;
    uint32_t index = 0;
    LoadError error = LoadError::None;
    std::string_view detail;
};

struct ArchiveListing {
    bool archive = false; // false: the file is no archive (members is empty)
    // A damaged archive: what its reading met; the members before the damage stay.
    LoadError error = LoadError::None;
    std::string_view detail;
    std::vector<ArchiveMember> members;
    // Entries whose first bytes could not be read (encrypted, damaged), in
    // archive order: they may be modules, so they are named, not hidden.
    std::vector<ArchiveMember> unreadable;
};

// Whether the file at path is an archive, and its entries that pass the probe.
ArchiveListing listArchive(const char* path);

// Only whether the file at path is an archive: its signature, and for a
// compressed file whether a tar is inside (one block is decompressed).
bool isArchiveFile(const char* path);

class ArchiveReader;

// Members of archives loaded from one open reader while their indexes grow,
// so that going through an archive in order reads it once, whatever its
// number of entries; a member behind the last one opens the archive again.
// The last member's bytes are kept, so loading it again (a module rendered
// as four stems) reads nothing. One per thread.
class ArchiveCursor {
public:
    ArchiveCursor();
    ~ArchiveCursor();
    ArchiveCursor(const ArchiveCursor&) = delete;
    ArchiveCursor& operator=(const ArchiveCursor&) = delete;

    LoadedModule load(const std::string& path, uint32_t index);

private:
    std::string path_;
    std::unique_ptr<ArchiveReader> reader_;
    std::optional<uint32_t> position_; // the entry the reader stands on
    std::optional<uint32_t> lastIndex_; // the member whose result is kept
    LoadError lastError_ = LoadError::None;
    std::string_view lastDetail_;
    std::vector<uint8_t> lastBytes_; // its unpacked bytes, when it loaded
};

// Member index of the archive at path (an archive opened for this one load).
LoadedModule loadArchiveMember(const char* path, uint32_t index);

// "ARCHIVE/INNER" where no file of that name exists but ARCHIVE is an archive
// file: which entry INNER is.
struct InnerPath {
    std::string archive;
    std::string inner;
    std::optional<uint32_t> index; // none: no entry of that name (or error says why)
    LoadError error = LoadError::None;
    std::string_view detail;
};
// Nothing when path names a file, or no leading part of it is an archive.
std::optional<InnerPath> findInnerPath(const char* path);

// The one module a path stands for: a file bare, compressed or crunched; an
// archive's first module; or "ARCHIVE/INNER", the entry INNER of the archive
// file ARCHIVE.
LoadedModule loadModulePath(const char* path);

// The same for bytes in memory (copied as needed).
LoadedModule loadModuleBytes(std::span<const uint8_t> bytes);

} // namespace tamzel
