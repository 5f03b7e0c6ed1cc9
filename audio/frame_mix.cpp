// The frame mix: the plain per-sample reference and the block mix.
#include "audio/frame_mix.h"

#include <algorithm>
#include <cstring>

namespace tamzel {

namespace {

// Decision: the output saturates instead of keeping the low 8 bits, so a loud
// mono mix clips instead of wrapping into noise. L and R carry on unclamped.
inline uint8_t outputByte(int32_t running) { return uint8_t(std::clamp(running + 128, 0, 255)); }

} // namespace

void mixFramePlain(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out)
{
    // L and R carry over from sample to sample: the format's mix is a running
    // smoothing, not a plain average. Only the start of a frame resets them.
    int32_t l = 0;
    int32_t r = 0;
    for (int s = 0; s < samplesPerFrame; ++s) {
        for (int16_t c = 0; c < channelCount; ++c) {
            uint8_t cl, cr;
            channels[c].nextSample(cl, cr);
            l += int32_t(cl) - 128;
            r += int32_t(cr) - 128;
        }
        l /= channelCount;
        r /= channelCount;
        *out++ = outputByte(l);
        if (stereo)
            *out++ = outputByte(r);
    }
}

namespace {

// The running mix over the summed contributions of one side, in place: the one
// serial step of the frame. A constant divisor makes the division a few
// single-cycle operations; the clamp to bytes is left to a second pass so that
// this loop is nothing but the chain.
template <int Count>
void runningMix(int32_t* values, int16_t count)
{
    const int32_t divisor = Count > 0 ? Count : count;
    int32_t l = 0;
    for (int s = 0; s < samplesPerFrame; ++s) {
        l = (l + values[s]) / divisor;
        values[s] = l;
    }
}

template <int Count>
void runningMix(int32_t* left, int32_t* right, int16_t count)
{
    const int32_t divisor = Count > 0 ? Count : count;
    int32_t l = 0;
    int32_t r = 0;
    for (int s = 0; s < samplesPerFrame; ++s) {
        l = (l + left[s]) / divisor;
        r = (r + right[s]) / divisor;
        left[s] = l;
        right[s] = r;
    }
}

template <int Count>
void settle(int32_t* left, int32_t* right, bool stereo, int16_t count)
{
    if (stereo)
        runningMix<Count>(left, right, count);
    else
        runningMix<Count>(left, count);
}

// Adds one channel's contributions to its side; the first channel on a side
// stores instead, so the sums need no clearing.
void gather(int32_t* side, const int8_t* block, bool first)
{
    if (first) {
        for (int s = 0; s < samplesPerFrame; ++s)
            side[s] = block[s];
    } else {
        for (int s = 0; s < samplesPerFrame; ++s)
            side[s] += block[s];
    }
}

} // namespace

void mixFrame(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, MixScratch& scratch)
{
    int32_t* left = scratch.left.data();
    int32_t* right = scratch.right.data();
    bool leftEmpty = true;
    bool rightEmpty = true;
    for (int16_t c = 0; c < channelCount; ++c) {
        MixerChannel& channel = channels[c];
        if (!channel.active || !channel.data)
            continue; // gives 128 on both sides, which adds nothing
        renderChannelBlock(channel, scratch.block.data(), samplesPerFrame);
        bool& empty = channel.leftSide ? leftEmpty : rightEmpty;
        gather(channel.leftSide ? left : right, scratch.block.data(), empty);
        empty = false;
    }
    if (leftEmpty)
        std::fill_n(left, samplesPerFrame, 0);
    if (rightEmpty && stereo)
        std::fill_n(right, samplesPerFrame, 0);

    switch (channelCount) {
    case 1: settle<1>(left, right, stereo, channelCount); break;
    case 2: settle<2>(left, right, stereo, channelCount); break;
    case 3: settle<3>(left, right, stereo, channelCount); break;
    case 4: settle<4>(left, right, stereo, channelCount); break;
    default: settle<0>(left, right, stereo, channelCount); break;
    }

    if (stereo) {
        for (int s = 0; s < samplesPerFrame; ++s) {
            out[2 * s] = outputByte(left[s]);
            out[2 * s + 1] = outputByte(right[s]);
        }
    } else {
        for (int s = 0; s < samplesPerFrame; ++s)
            out[s] = outputByte(left[s]);
    }
}

} // namespace tamzel
