// Gives every page of an Ogg stream the same serial number. libsndfile draws
// a stream's serial at random (a clock-seeded generator shared by the whole
// process), so two encodings of the same frames would differ in every page's
// serial and checksum. The encoder's bytes pass through here: each page they
// complete comes out with the serial replaced and its checksum recomputed,
// the same length as it went in. Used by one encoder at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace tamzel::cli {

// A serial drawn from the stream's title, so that the files of different
// modules still differ in it when they are chained (played one after another
// as one stream), which is what libsndfile's random choice was for.
uint32_t oggSerialFor(std::string_view title);

class OggSerial {
public:
    // Takes each finished page's bytes; false stops the stream.
    using Sink = std::function<bool(std::span<const uint8_t>)>;

    OggSerial(uint32_t serial, Sink sink);
    ~OggSerial();
    OggSerial(const OggSerial&) = delete;
    OggSerial& operator=(const OggSerial&) = delete;

    // False when the bytes are not Ogg pages, memory runs out or the sink failed.
    bool write(std::span<const uint8_t> bytes);
    // Bytes taken but not yet handed on: the start of a page still to be completed.
    size_t pending() const { return taken_ - given_; }

private:
    struct Sync;
    std::unique_ptr<Sync> sync_;
    uint32_t serial_;
    Sink sink_;
    uint64_t taken_ = 0;
    uint64_t given_ = 0;
};

} // namespace tamzel::cli
