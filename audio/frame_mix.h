// Mixing the channels into one frame of 882 output samples, unsigned 8-bit,
// mono or interleaved stereo (left byte first). Two versions that give the
// same bytes: the plain per-sample loop, kept as the reference, and the block
// mix the Mixer uses. Worker thread.
#pragma once

#include <array>
#include <cstdint>

#include "audio/channel_block.h"
#include "audio/mixer_channel.h"
#include "audio/running_mix.h"

namespace tamzel {

// The running mix: L and R start at 0 with each frame and carry over from
// sample to sample, L = (L + sum of this sample's left values - 128 each) /
// channelCount, truncated; the byte written is L + 128 held to 0..255.
// channelCount must be at least 1. out holds 882 bytes (mono) or 1764 (stereo).
// Channels whose bit is set in `silenced` (bit c: channel c) run as ever but
// add nothing; the divisor stays channelCount, so the others sound exactly as
// in the full mix.
void mixFramePlain(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, uint32_t silenced = 0);

// Working storage of mixFrame, allocated once with the Mixer.
struct MixScratch {
    std::array<int16_t, samplesPerFrame + channelBlockSlack> left;
    std::array<int16_t, samplesPerFrame + channelBlockSlack> right;
    std::array<int16_t, samplesPerFrame + channelBlockSlack> block;
    std::array<int16_t, runningMixLength> runningLeft;
    std::array<int16_t, runningMixLength> runningRight;
};

// The same frame and the same channel states as mixFramePlain, byte for byte,
// with each channel rendered a run of equal bytes at a time. Allocates nothing.
// peaks, when given, has room for channelCount values and receives each
// channel's largest contribution over the frame (|value - 128|, 0..128); a
// silenced channel adds nothing, so its peak is 0.
void mixFrame(MixerChannel* channels, int16_t channelCount, bool stereo, uint8_t* out, MixScratch& scratch,
              uint32_t silenced = 0, uint8_t* peaks = nullptr);

// Moves the channels on by one frame, as mixFrame would, without mixing.
void skipFrame(MixerChannel* channels, int16_t channelCount, MixScratch& scratch);

} // namespace tamzel
