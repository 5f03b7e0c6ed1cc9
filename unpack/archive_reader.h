// libarchive, entry by entry: compressed single files (read as one raw entry),
// and zip, lha/lzh, 7z and tar archives, plain or compressed. Only regular
// entries are shown; a reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "module/module_file.h"

struct archive;

namespace tamzel {

class ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool openFile(const char* path);
    bool openMemory(std::span<const uint8_t> bytes); // borrowed until the reader goes

    // Moves to the next regular entry; false at the end or on a failure
    // (failed() then says so: a truncated or damaged archive).
    bool next();
    bool failed() const { return failed_; }
    // True for a compressed single file: its one entry is the file itself.
    bool isSingleFile() const { return single_; }
    // An archive format was found (perhaps with no regular entry at all).
    bool isArchive() const { return archive_found_; }
    // The stream held nothing at all (a compressed empty file).
    bool isEmpty() const { return empty_; }
    uint32_t index() const { return index_; } // of the entry among all entries
    const std::string& name() const { return name_; }
    std::optional<uint64_t> declaredSize() const { return size_; }
    // The entry's data is encrypted (we ask for no passphrase, so it cannot be read).
    bool encrypted() const { return encrypted_; }

    // Appends the entry's bytes to out until it holds upTo bytes or the entry
    // ends. IncompleteRead on damaged data, NoMemory. Damage within one entry
    // (a bad checksum, an encrypted entry) leaves the next entries readable;
    // damage to the archive itself makes failed() true.
    LoadError read(std::vector<uint8_t>& out, uint64_t upTo);

private:
    ::archive* archive_ = nullptr;
    bool failed_ = false;
    bool single_ = false;
    bool started_ = false;
    bool archive_found_ = false;
    bool empty_ = false;
    bool encrypted_ = false;
    uint32_t index_ = 0;
    std::string name_;
    std::optional<uint64_t> size_;
};

} // namespace tamzel
