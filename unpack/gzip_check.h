// The checks gzip -t makes: every member's data against the CRC-32 and the
// length in its trailer. libarchive's gzip reader does not compare them, so
// a damaged .gz would otherwise unpack to wrong bytes without a word.
#pragma once

#include <cstdint>
#include <span>

namespace tamzel {

enum class GzipCheck {
    Intact,   // every member's trailer matches, or the check stopped at the limit
    Damaged,  // a trailer does not match its data, or the data is no deflate stream
    Unreadable, // the file could not be read, or ends before its last trailer
};

// Unpacks the stream without keeping what it makes, stopping once more than
// limit bytes came out (the loader refuses that size on its own).
GzipCheck checkGzipFile(const char* path, uint64_t limit = UINT64_MAX);
GzipCheck checkGzipBytes(std::span<const uint8_t> bytes, uint64_t limit = UINT64_MAX);

// The detail a refused file's message carries.
inline constexpr const char* gzipDamagedText = "the gzip data fails its checksum: the file is damaged";

} // namespace tamzel
