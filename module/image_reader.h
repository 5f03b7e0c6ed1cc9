// Bounded big-endian reads over a module image. Every part of the player that
// reads the image goes through here, so a damaged or truncated file can never
// make it read outside the bytes that were loaded: a byte past the end reads as
// the caller's "absent" value instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tamzel {

// The zero line of unsigned 8-bit sound: what absent sound bytes read as.
inline constexpr uint8_t silence = 128;

class ImageReader {
public:
    ImageReader() = default;
    ImageReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }

    uint8_t byteAt(uint64_t offset, uint8_t absent = 0) const
    {
        return offset < size_ ? data_[offset] : absent;
    }

    uint16_t wordAt(uint64_t offset, uint8_t absent = 0) const
    {
        return uint16_t(byteAt(offset, absent) << 8 | byteAt(offset + 1, absent));
    }

    // How many bytes from offset on lie inside the image (0 past its end).
    uint64_t available(uint64_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // A pointer to offset, or to the end of the image when offset lies beyond it;
    // pair it with available() so it is never read past the end.
    const uint8_t* pointerAt(uint64_t offset) const { return data_ + std::min(offset, size_); }

private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

} // namespace tamzel
