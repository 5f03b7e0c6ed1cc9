// A render's whole state between two ticks, as a value: the sequencer, the
// channels of the renderer it plays into, and the row read last. Taking one
// and putting it back into another renderer's sequencer and channels makes
// that renderer go on exactly as the first would have.
//
// The sequencer part is the same for every renderer; the channel part is the
// renderer's own (MixerChannelState for the Mixer). The seek index sees only
// take, put and sameAs, so a renderer of another kind brings a channel state
// of its own with those three and nothing else changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "audio/mixer.h"
#include "module/module.h"
#include "replay/sequencer.h"

namespace tamzel {

// The Mixer's four channels, each with the voice whose working waveform it
// reads: that pointer belongs to the sequencer it came from, so it is kept as
// a voice number and pointed again into the sequencer it is put into.
struct MixerChannelState {
    std::array<MixerChannel, voiceCount> channels{};
    std::array<int8_t, voiceCount> waveformVoice{}; // -1: the channel reads no working waveform

    void take(Mixer& mixer, const Sequencer& sequencer);
    // The channels keep the sides they play on.
    void put(Mixer& mixer, const Sequencer& sequencer) const;
    // The same sound from here on: the sides aside, which follow from the output.
    bool sameAs(const MixerChannelState& other) const;
};

struct RenderState {
    explicit RenderState(const Module& module) : sequencer(module) {}

    uint64_t tick = 0;
    Sequencer sequencer;
    MixerChannelState channels;
    std::optional<TickReport> lastRow;

    // From a sequencer and the Mixer it plays into.
    void take(uint64_t at, const Sequencer& from, Mixer& mixer, const std::optional<TickReport>& row);
    // Into a sequencer and its Mixer.
    void put(Sequencer& into, Mixer& mixer) const;
    // The same state, the tick and the row read last aside: from two such
    // states a render goes on alike for ever.
    bool sameAs(const RenderState& other) const;
};

} // namespace tamzel
