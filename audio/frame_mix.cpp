// The frame mix: the plain per-sample reference and the block mix.
#include "audio/frame_mix.h"

#include <algorithm>

namespace tamzel {

namespace {

// The output saturates instead of keeping the low 8 bits, so a loud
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

// One step of the running mix, trunc((l + sum) / Count). For the four
// channels of a Player the divisor is a power of two, and truncation toward
// zero is a shift of l + sum, or of l + sum + 3 when that is negative. Both
// sums are formed from l at once and one is chosen before the shift, so the
// chain from one sample to the next is three single-cycle operations with a
// conditional move: the sign is as good as random, a branch would miss half
// the time. (GCC's path splitting turns this choice into a branch; the build
// switches it off for this file.)
template <int Count>
inline int32_t mixStep(int32_t l, int32_t sum, int32_t divisor)
{
    if constexpr (Count == 1) {
        return l + sum;
    } else if constexpr (Count == 2 || Count == 4) {
        constexpr int shift = Count == 2 ? 1 : 2;
        const int32_t t = l + sum;
        const int32_t biased = l + (sum + (Count - 1));
        const int32_t chosen = t < 0 ? biased : t;
        return chosen >> shift;
    } else if constexpr (Count > 0) {
        return (l + sum) / Count;
    } else {
        return (l + sum) / divisor;
    }
}

// Stored back in place of the sums. With two channels or more the running
// value stays within -256..256; a lone channel's running value keeps adding
// up, and only the clamped output byte depends on it past 16 bits.
template <int Count>
inline int16_t stored(int32_t l)
{
    if constexpr (Count == 1)
        return int16_t(std::clamp(l, -32768, 32767));
    else
        return int16_t(l);
}

// The running values go out interleaved, left first, as the frame's bytes will.
template <int Count>
void runningMix(const int16_t* left, const int16_t* right, bool stereo, int16_t count, int16_t* mixed)
{
    const int32_t divisor = count;
    int32_t l = 0;
    int32_t r = 0;
    if (stereo) {
        for (int s = 0; s < samplesPerFrame; ++s) {
            l = mixStep<Count>(l, left[s], divisor);
            r = mixStep<Count>(r, right[s], divisor);
            mixed[2 * s] = stored<Count>(l);
            mixed[2 * s + 1] = stored<Count>(r);
        }
    } else {
        for (int s = 0; s < samplesPerFrame; ++s) {
            l = mixStep<Count>(l, left[s], divisor);
            mixed[s] = stored<Count>(l);
        }
    }
}

} // namespace

void mixFrame(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, MixScratch& scratch)
{
    // The 16-bit sums hold up to 256 channels.
    if (channelCount > 256) {
        mixFramePlain(channels, channelCount, stereo, out);
        return;
    }
    int16_t* left = scratch.left.data();
    int16_t* right = scratch.right.data();
    bool leftEmpty = true;
    bool rightEmpty = true;
    for (int16_t c = 0; c < channelCount; ++c) {
        MixerChannel& channel = channels[c];
        if (!channel.active || !channel.data)
            continue; // gives 128 on both sides, which adds nothing
        int16_t* side = channel.leftSide ? left : right;
        bool& empty = channel.leftSide ? leftEmpty : rightEmpty;
        if (empty) {
            // The first channel on a side renders straight into its sums.
            renderChannelBlock(channel, side, samplesPerFrame);
            empty = false;
        } else {
            int16_t* block = scratch.block.data();
            renderChannelBlock(channel, block, samplesPerFrame);
            for (int s = 0; s < samplesPerFrame; ++s)
                side[s] = int16_t(side[s] + block[s]);
        }
    }
    if (leftEmpty)
        std::fill_n(left, samplesPerFrame, int16_t(0));
    if (rightEmpty && stereo)
        std::fill_n(right, samplesPerFrame, int16_t(0));

    int16_t* mixed = scratch.mixed.data();
    switch (channelCount) {
    case 1: runningMix<1>(left, right, stereo, channelCount, mixed); break;
    case 2: runningMix<2>(left, right, stereo, channelCount, mixed); break;
    case 3: runningMix<3>(left, right, stereo, channelCount, mixed); break;
    case 4: runningMix<4>(left, right, stereo, channelCount, mixed); break;
    default: runningMix<0>(left, right, stereo, channelCount, mixed); break;
    }

    // Clamped in 16 bits first, so that the compiler packs 16 bytes at a time.
    const int bytes = stereo ? 2 * samplesPerFrame : samplesPerFrame;
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(std::clamp<int16_t>(mixed[i], -128, 127) + 128);
}

} // namespace tamzel
