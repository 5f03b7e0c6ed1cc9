// Loading modules from whatever holds them: a bare module file, a compressed
// one (gzip, bzip2, xz, zstd), an archive (zip, lha/lzh, 7z, tar and its
// compressed forms), each perhaps crunched by an Amiga packer. Every module is
// unpacked to at most unpackLimit bytes ("Illegal filesize" beyond), and each
// archive entry is probed from its first 512 bytes before the rest is read, so
// entries that are no module cost no memory. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "module/module_file.h"
#include "unpack/packed_form.h"

namespace tamzel {

// An archive entry that passed the probe. index counts every entry of the
// archive, so two entries of the same name stay apart.
struct ArchiveMember {
    std::string name;
    uint32_t index = 0;
};

struct ArchiveListing {
    bool archive = false; // false: the file is no archive (members is empty)
    LoadError error = LoadError::None; // a damaged archive: what its reading met
    std::vector<ArchiveMember> members;
};

// Whether the file at path is an archive, and its entries that pass the probe.
ArchiveListing listArchive(const char* path);

// Only whether the file at path is an archive: its signature, and for a
// compressed file whether a tar is inside (one block is decompressed).
bool isArchiveFile(const char* path);

// Member index of the archive at path.
LoadedModule loadArchiveMember(const char* path, uint32_t index);

// The one module a path stands for: a file bare, compressed or crunched; an
// archive's first module; or "ARCHIVE/INNER", the entry INNER of the archive
// file ARCHIVE.
LoadedModule loadModulePath(const char* path);

// The same for bytes in memory (copied as needed).
LoadedModule loadModuleBytes(std::span<const uint8_t> bytes);

} // namespace tamzel
