// One voice of the mixer: plays a run of unsigned bytes (a sample or a synth
// waveform) at any rate, holding each byte for as many output samples as the
// rate asks, scaled by a volume 0..64, with a loop and a waveform override.
// Worker thread only.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"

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
    // One output sample: the byte at readPos on this channel's side, 128 on the
    // other; then at most one advance. The reference the block renderer
    // (audio/channel_block.h) reproduces exactly.
    void nextSample(uint8_t& left, uint8_t& right);
    void setWaveform(const uint8_t* buffer, uint16_t start, uint16_t length);

    // The byte at position pos: the override window or the run (128 past the image).
    uint8_t byteAt(uint16_t pos) const
    {
        if (waveOverride && waveOverrideLength != 0 && pos >= waveOverrideStart &&
            uint32_t(pos) < uint32_t(waveOverrideStart) + waveOverrideLength)
            return waveOverride[pos - waveOverrideStart];
        if (pos < dataAvailable)
            return data[pos];
        return silenceByte;
    }

    // The output value for position pos: its byte scaled by volume.
    uint8_t valueAt(uint16_t pos) const
    {
        const uint8_t b = byteAt(pos);
        // An arithmetic shift rounds toward minus infinity, as the format's mixer
        // did: (127 - 128) * 1 gives -1, not 0. 64 bits so that no volume overflows.
        const int64_t v = (int64_t(b) - 128) * volume >> 6;
        return uint8_t(v + 128);
    }

    // Moves readPos on by one byte with the loop or the end of the run.
    void advance()
    {
        readPos = uint16_t(readPos + 1);
        if (loopLength > 2) {
            if (uint32_t(readPos) >= uint32_t(loopStart) + loopLength)
                readPos = loopStart;
        } else if (readPos >= length) {
            active = false;
        }
    }
};

} // namespace tamzel
