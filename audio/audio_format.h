// The numbers of the output the Mixer makes and the ring it streams into:
// unsigned 8-bit samples with 128 as the zero line, 44100 Hz, frames of 882
// samples (one tick, 20 ms), a ring of 32768 bytes. Any thread.
#pragma once

#include <cstdint>

namespace tamzel {

inline constexpr uint8_t silenceByte = 128;
inline constexpr uint32_t outputRate = 44100;
inline constexpr int samplesPerFrame = 882;
inline constexpr uint32_t ringBytes = 32768;
// Sample frames the SDL device plays per callback (46 ms).
inline constexpr uint32_t deviceBlockFrames = 2048;

static_assert(outputRate / samplesPerFrame == 50, "one frame per tick at 50 ticks a second");

} // namespace tamzel
