// Renders many output samples of one channel at once. Equivalent to as many
// MixerChannel::nextSample calls, down to the last bit of the accumulator, but
// it works a run of output samples that hold the same source byte at a time.
// Worker thread.
#pragma once

#include <cstdint>

#include "audio/mixer_channel.h"

namespace tamzel {

// How many values past count renderChannelBlock may scribble on.
inline constexpr int channelBlockSlack = 16;

// Writes count contributions (output value on the channel's side less 128) to
// out, which must have room for count + channelBlockSlack values, and leaves the
// channel as count nextSample calls would. An inactive channel, or one without
// data, gives 0 and does not move.
void renderChannelBlock(MixerChannel& channel, int16_t* out, int count);

// Leaves the channel as renderChannelBlock would, writing nothing: runs of
// one rate are counted at once instead of laid down, which is what
// fast-forwarding a render (a seek) spends its time on.
void skipChannelBlock(MixerChannel& channel, int count);

} // namespace tamzel
