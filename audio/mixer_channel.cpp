// The per-sample channel step: choose the byte, scale it, then advance at most
// one byte, with the loop or the end of the run.
#include "audio/mixer_channel.h"

#include <algorithm>


namespace tamzel {

void MixerChannel::start(const uint8_t* run, uint64_t available, uint16_t runLength, uint16_t runLoopStart,
                         uint16_t runLoopLength)
{
    data = run;
    // Positions are 16-bit, so no run reads further than this.
    dataAvailable = run ? uint32_t(std::min<uint64_t>(available, 65536)) : 0;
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
    left = silenceByte;
    right = silenceByte;
    if (!active || !data)
        return;

    (leftSide ? left : right) = valueAt(readPos);

    // At most one advance per output sample: rates above 44100 play at 44100
    // bytes a second, and the surplus stays in the accumulator.
    accumulator += 1.0;
    if (accumulator < stepLength)
        return;
    accumulator -= stepLength;
    advance();
}

} // namespace tamzel
