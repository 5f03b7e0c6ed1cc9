// Where a span of the device ring lies: from the offset to the end of the ring,
// and, when it runs past the end, on from the ring's start.
#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/audio_device.h"

namespace tamzel {

struct RingSpan {
    uint32_t offset = 0;       // first region: offset .. offset + firstLength - 1
    uint32_t firstLength = 0;
    uint32_t secondLength = 0; // second region: 0 .. secondLength - 1
};

// length is at most the ring size; offset is taken modulo the ring size.
inline RingSpan ringSpan(uint32_t offset, uint32_t length)
{
    RingSpan span;
    span.offset = offset % AudioDevice::ringSize;
    span.firstLength = std::min(length, AudioDevice::ringSize - span.offset);
    span.secondLength = length - span.firstLength;
    return span;
}

} // namespace tamzel
