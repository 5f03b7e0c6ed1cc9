// Packed and archived test files, made in memory: compressed single files and
// zip, 7z and tar archives through libarchive's writer, and LHA archives (which
// no Debian tool writes) with stored entries by a writer of our own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamzel::test {

using Bytes = std::vector<uint8_t>;

enum class Filter { None, Gzip, Bzip2, Xz, Zstd };
enum class ArchiveFormat { Zip, SevenZip, Tar, Lha };

struct ArchiveEntry {
    std::string name;
    Bytes bytes;
    bool directory = false;
    bool stored = false;    // zip only: not compressed, so that its bytes can be found and damaged
};

// One file compressed on its own, as gzip, bzip2, xz or zstd write it.
Bytes compressed(const Bytes& data, Filter filter);
// An archive of the entries, the whole archive then compressed (tar only).
Bytes archived(ArchiveFormat format, const std::vector<ArchiveEntry>& entries, Filter filter = Filter::None);
// The zip entry of that name marked encrypted (bit 0 of its flags, in its
// local and its central header), as an entry reads to a reader without the
// passphrase; false when there is no such entry.
bool markZipEntryEncrypted(Bytes& zip, const std::string& name);
// An LHA archive of stored ("-lh0-") entries with level-0 headers.
Bytes lhaStored(const std::vector<ArchiveEntry>& entries);

// Names for test tables.
const char* filterName(Filter filter);
const char* formatName(ArchiveFormat format);

} // namespace tamzel::test
