// The frame mix: the plain per-sample reference and the block mix.
#include "audio/frame_mix.h"

#include <algorithm>

namespace tamzel {

namespace {

// The output saturates instead of keeping the low 8 bits, so a loud
// mono mix clips instead of wrapping into noise. L and R carry on unclamped.
inline uint8_t outputByte(int32_t running) { return uint8_t(std::clamp(running + 128, 0, 255)); }

// The largest |contribution| of a block, 0..128.
uint8_t blockPeak(const int16_t* block, int count)
{
    int peak = 0;
    for (int s = 0; s < count; ++s)
        peak = std::max(peak, block[s] < 0 ? -int(block[s]) : int(block[s]));
    return uint8_t(std::min(peak, 128));
}

} // namespace

void mixFramePlain(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, uint32_t silenced)
{
    // L and R carry over from sample to sample: the format's mix is a running
    // smoothing, not a plain average. Only the start of a frame resets them.
    int32_t l = 0;
    int32_t r = 0;
    for (int s = 0; s < samplesPerFrame; ++s) {
        for (int16_t c = 0; c < channelCount; ++c) {
            uint8_t cl, cr;
            channels[c].nextSample(cl, cr);
            if (c < 32 && (silenced >> c & 1) != 0)
                continue;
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

void mixFrame(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, MixScratch& scratch,
              uint32_t silenced, uint8_t* peaks)
{
    if (peaks)
        std::fill_n(peaks, channelCount, uint8_t(0));
    // The 16-bit sums hold up to 256 channels.
    if (channelCount > 256) {
        mixFramePlain(channels, channelCount, stereo, out, silenced);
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
        if (c < 32 && (silenced >> c & 1) != 0) {
            renderChannelBlock(channel, scratch.block.data(), samplesPerFrame);
            continue;
        }
        int16_t* side = channel.leftSide ? left : right;
        bool& empty = channel.leftSide ? leftEmpty : rightEmpty;
        if (empty) {
            // The first channel on a side renders straight into its sums.
            renderChannelBlock(channel, side, samplesPerFrame);
            if (peaks)
                peaks[c] = blockPeak(side, samplesPerFrame);
            empty = false;
        } else {
            int16_t* block = scratch.block.data();
            renderChannelBlock(channel, block, samplesPerFrame);
            if (peaks)
                peaks[c] = blockPeak(block, samplesPerFrame);
            for (int s = 0; s < samplesPerFrame; ++s)
                side[s] = int16_t(side[s] + block[s]);
        }
    }
    if (leftEmpty)
        std::fill_n(left, samplesPerFrame, int16_t(0));
    if (rightEmpty && stereo)
        std::fill_n(right, samplesPerFrame, int16_t(0));
    // The running mix reads a little past the frame; what the renderer left
    // there is not used, but it is read, so it is set.
    std::fill(left + samplesPerFrame, left + runningMixLength, int16_t(0));
    std::fill(right + samplesPerFrame, right + runningMixLength, int16_t(0));

    mixFrameBytes(left, right, channelCount, stereo, scratch.runningLeft.data(), scratch.runningRight.data(), out);
}

void skipFrame(MixerChannel* channels, int16_t channelCount, MixScratch&)
{
    for (int16_t c = 0; c < channelCount; ++c)
        if (channels[c].active && channels[c].data)
            skipChannelBlock(channels[c], samplesPerFrame);
}

} // namespace tamzel
