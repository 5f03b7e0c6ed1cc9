// One voice of the mixer: plays a run of unsigned bytes (a sample or a synth
// waveform) at any rate, holding each byte for as many output samples as the
// rate asks, scaled by a volume 0..64, with a loop and a waveform override.
// Worker thread only.
#pragma once

#include <cstdint>

namespace tamzel {

struct MixerChannel {
    const uint8_t* data = nullptr;     // borrowed: the run, inside the module image
    uint32_t dataAvailable = 0;        // bytes of the run inside the image; the rest read 128
    const uint8_t* waveOverride = nullptr;
    uint16_t waveOverrideStart = 0;
    uint16_t waveOverrideLength = 0;   // 0: no override
    uint16_t length = 0;
    uint16_t loopStart = 0;
    uint16_t loopLength = 0;           // loops only when greater than 2
    int32_t volume = 0;
    bool leftSide = true;
    uint16_t readPos = 0;
    bool active = false;
    double accumulator = 0.0;
    double stepLength = 1.0;           // output samples per source byte: 44100 / rate

    // available: how many bytes from data on lie inside the image.
    void start(const uint8_t* data, uint64_t available, uint16_t length, uint16_t loopStart, uint16_t loopLength);
    void nextSample(uint8_t& left, uint8_t& right);
    void setWaveform(const uint8_t* buffer, uint16_t start, uint16_t length);
};

} // namespace tamzel
