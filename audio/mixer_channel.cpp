// The per-sample channel step: choose the byte, scale it, then advance at most
// one byte, with the loop or the end of the run.
#include "audio/mixer_channel.h"

#include <algorithm>

#include "module/image_reader.h"

namespace tamzel {

void MixerChannel::start(const uint8_t* run, uint64_t available, uint16_t runLength, uint16_t runLoopStart,
                         uint16_t runLoopLength)
{
    data = run;
    dataAvailable = uint32_t(std::min<uint64_t>(available, 65536));
    length = runLength;
    loopStart = runLoopStart;
    loopLength = runLoopLength;
    readPos = 0;
    accumulator = 0.0;
    waveOverride = nullptr;
    waveOverrideStart = 0;
    waveOverrideLength = 0;
}

void MixerChannel::setWaveform(const uint8_t* buffer, uint16_t start, uint16_t windowLength)
{
    waveOverride = buffer;
    waveOverrideStart = start;
    waveOverrideLength = windowLength;
}

void MixerChannel::nextSample(uint8_t& left, uint8_t& right)
{
    left = silence;
    right = silence;
    if (!active || !data)
        return;

    uint8_t b;
    if (waveOverrideLength != 0 && readPos >= waveOverrideStart &&
        uint32_t(readPos) < uint32_t(waveOverrideStart) + waveOverrideLength)
        b = waveOverride[readPos - waveOverrideStart];
    else
        b = readPos < dataAvailable ? data[readPos] : silence;

    // Arithmetic shift: rounds toward minus infinity, as the format's mixer did.
    const int32_t v = ((int32_t(b) - 128) * volume) >> 6;
    (leftSide ? left : right) = uint8_t(v + 128);

    accumulator += 1.0;
    if (accumulator < stepLength)
        return;
    accumulator -= stepLength;
    readPos = uint16_t(readPos + 1);
    if (loopLength > 2) {
        if (uint32_t(readPos) >= uint32_t(loopStart) + loopLength)
            readPos = loopStart;
    } else if (readPos >= length) {
        active = false;
    }
}

} // namespace tamzel
