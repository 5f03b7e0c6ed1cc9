// The frame mix: the plain per-sample reference and the block mix.
#include "audio/frame_mix.h"

#include <algorithm>

namespace tamzel {

namespace {

// The output saturates instead of keeping the low 8 bits, so a loud
// mono mix clips instead of wrapping into noise. L and R carry on unclamped.
inline uint8_t outputByte(int32_t running) { return uint8_t(std::clamp(running + 128, 0, 255)); }

// The lowest and highest contribution of one channel over a frame, kept in
// 16 bits: on the baseline x86-64 each is one vector instruction, where |x|
// and a 32-bit max would cost a compare and three masks a lane.
struct Extremes {
    int16_t lowest = 0;
    int16_t highest = 0;

    void see(int16_t x)
    {
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
    }
    // The largest |contribution|, 0..128.
    uint8_t peak() const { return uint8_t(std::min(std::max(-int(lowest), int(highest)), 128)); }
};

uint8_t blockPeak(const int16_t* block)
{
    Extremes e;
    for (int s = 0; s < samplesPerFrame; ++s)
        e.see(block[s]);
    return e.peak();
}

// Adds a channel's block into its side's sums, and with peaks, reads the
// block's peak in the same pass; while the side still holds one channel
// alone (its index `alone`, or -1), that one's peak too.
void addBlock(int16_t* side, const int16_t* block, uint8_t* peaks, int16_t channel, int16_t alone)
{
    if (!peaks) {
        for (int s = 0; s < samplesPerFrame; ++s)
            side[s] = int16_t(side[s] + block[s]);
        return;
    }
    Extremes added;
    if (alone < 0) {
        for (int s = 0; s < samplesPerFrame; ++s) {
            added.see(block[s]);
            side[s] = int16_t(side[s] + block[s]);
        }
    } else {
        Extremes first;
        for (int s = 0; s < samplesPerFrame; ++s) {
            first.see(side[s]);
            added.see(block[s]);
            side[s] = int16_t(side[s] + block[s]);
        }
        peaks[alone] = first.peak();
    }
    peaks[channel] = added.peak();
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
    // The channel whose block a side's sums hold alone, -1 for none: its
    // peak is read when the next one is added, or at the end.
    int16_t aloneLeft = -1;
    int16_t aloneRight = -1;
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
        int16_t& alone = channel.leftSide ? aloneLeft : aloneRight;
        if (empty) {
            // The first channel on a side renders straight into its sums.
            renderChannelBlock(channel, side, samplesPerFrame);
            alone = c;
            empty = false;
        } else {
            int16_t* block = scratch.block.data();
            renderChannelBlock(channel, block, samplesPerFrame);
            addBlock(side, block, peaks, c, alone);
            alone = -1;
        }
    }
    if (peaks && aloneLeft >= 0)
        peaks[aloneLeft] = blockPeak(left);
    if (peaks && aloneRight >= 0)
        peaks[aloneRight] = blockPeak(right);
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
