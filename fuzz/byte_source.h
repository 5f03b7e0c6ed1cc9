// Values taken one after the other from a fuzzer's bytes; past the end every
// value reads 0, so any input, the empty one included, is a complete choice.
// One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tamzel::fuzzing {

class ByteSource {
public:
    explicit ByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    uint16_t word() { return uint16_t(byte() << 8 | byte()); }
    uint32_t u32() { return uint32_t(word()) << 16 | word(); }
    bool flag() { return (byte() & 1) != 0; }
    // A value in 0..count-1 (0 for a count of 0).
    uint32_t below(uint32_t count) { return count == 0 ? 0 : u32() % count; }
    // The next n bytes, fewer at the end.
    std::span<const uint8_t> take(size_t n)
    {
        if (n > bytes_.size() - at_)
            n = bytes_.size() - at_;
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }
    size_t left() const { return bytes_.size() - at_; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

} // namespace tamzel::fuzzing
