// What a renderer reports while it ticks: the row the sequencer read last and
// the voices' waveforms after the last frame. The C API's renderers of both
// kinds report into one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "replay/player_listener.h"

namespace tamzel::lib {

class RowTracker : public PlayerListener {
public:
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        step_ = step;
        row_ = position;
        seen_ = true;
    }
    void drawWaveform(int16_t voice, const uint8_t* buffer) override
    {
        if (voice >= 0 && size_t(voice) < waveforms_.size())
            std::memcpy(waveforms_[size_t(voice)].data(), buffer, waveforms_[0].size());
    }

    // Forgets the rows seen: a seek reports the row it lands after anew.
    void reset() { seen_ = false; }
    bool seen() const { return seen_; }
    uint32_t step() const { return step_; }
    uint32_t row() const { return row_; }
    using Waveforms = std::array<std::array<uint8_t, 32>, 4>;
    const Waveforms& waveforms() const { return waveforms_; }

private:
    // The Player's own start value, until its first frame reports the real ones.
    Waveforms waveforms_ = [] {
        Waveforms w;
        for (auto& voice : w)
            voice.fill(128);
        return w;
    }();
    uint32_t step_ = 0;
    uint32_t row_ = 0;
    bool seen_ = false;
};

} // namespace tamzel::lib
