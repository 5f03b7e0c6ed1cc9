// A render's whole state between two ticks, as a value: the sequencer and the
// four mixer channels (each with the voice whose working waveform it reads,
// since that pointer belongs to the sequencer it came from), and the row read
// last. Taking one and putting it back into another renderer's sequencer and
// Mixer makes that renderer go on exactly as the first would have.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "audio/mixer.h"
#include "module/module.h"
#include "replay/sequencer.h"

namespace tamzel {

struct RenderState {
    explicit RenderState(const Module& module) : sequencer(module) {}

    uint64_t tick = 0;
    Sequencer sequencer;
    std::array<MixerChannel, voiceCount> channels{};
    std::array<int8_t, voiceCount> waveformVoice{}; // -1: the channel reads no working waveform
    std::optional<TickReport> lastRow;

    // From a sequencer and the Mixer it plays into.
    void take(uint64_t at, const Sequencer& from, Mixer& mixer, const std::optional<TickReport>& row);
    // Into a sequencer and its Mixer; the channels keep the sides they play on.
    void put(Sequencer& into, Mixer& mixer) const;
    // The same state, the tick aside.
    bool sameAs(const RenderState& other) const;
};

} // namespace tamzel
