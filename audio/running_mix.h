// The running mix of a frame: the per-sample smoothing that turns the sums of
// the channels on each side into the values the frame's bytes are made of, and
// those bytes. Worker thread.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "audio/channel_block.h"

namespace tamzel {


// The vector path works the frame as 8 lanes of 112 samples: 896, 14 past the frame.
inline constexpr int runningMixLength = 896;
static_assert(runningMixLength >= samplesPerFrame && runningMixLength - samplesPerFrame <= channelBlockSlack);

// running[s] = L after sample s, where L starts at 0 and
// L = (L + sums[s]) / channelCount, truncated toward zero, for s in 0..881.
// With two channels or more L stays within -256..256; a lone channel's L is
// stored clamped to 16 bits (only the clamped output byte depends on it).
// sums and running both hold runningMixLength values; sums past the frame may
// hold anything, and running past the frame is left undefined. channelCount >= 1,
// and each sum is what channelCount channels of -128..127 can add up to.
void runningMix(const int16_t* sums, int16_t channelCount, int16_t* running);

// The frame's bytes from the running values: each clamped to -128..127, plus
// 128; in stereo left and right interleaved, left first. out holds 882 bytes
// (mono) or 1764 (stereo).
void packFrame(const int16_t* left, const int16_t* right, bool stereo, uint8_t* out);

// The running mix of a frame and its bytes: packFrame of runningMix of each
// side, right ignored in mono. runningLeft and runningRight (runningMixLength
// values each) are working room; what they hold afterwards is not defined.
void mixFrameBytes(const int16_t* left, const int16_t* right, int16_t channelCount, bool stereo,
                   int16_t* runningLeft, int16_t* runningRight, uint8_t* out);

// The same, one sample after the other: the reference for the lanes.
void runningMixSerial(const int16_t* sums, int16_t channelCount, int16_t* running);

} // namespace tamzel
