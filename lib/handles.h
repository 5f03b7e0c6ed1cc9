// What the C API's opaque handles hold: a loaded module with its one-pass
// length, and a renderer over the offline renderer with the unfinished tick
// it still owes the caller. Used by the API's own files only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/player_listener.h"

struct tamzel_module {
    tamzel::LoadedModule loaded;
    uint64_t passTicks = 0; // the first pass
    uint64_t loopTicks = 0; // each pass after it

    tamzel::Module& module() { return *loaded.module; }
    const tamzel::Module& module() const { return *loaded.module; }
};

namespace tamzel::lib {

// What the Player reports while it ticks: the row the sequencer read last and
// the voices' waveforms after the last frame.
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

// One offline renderer with its row tracker.
struct Playhead {
    Playhead(Module& module, bool stereo) : renderer(module, stereo, &rows) {}

    RowTracker rows; // declared first: the renderer reports into it
    OfflineRenderer renderer;
};

} // namespace tamzel::lib

struct tamzel_renderer {
    tamzel_module* owner = nullptr;
    bool stereo = true;
    uint64_t endTick = UINT64_MAX; // the tick the requested passes end on
    std::unique_ptr<tamzel::lib::Playhead> head;
    // The tick rendered last, of which the caller has had `taken` bytes so far.
    std::span<const uint8_t> frame;
    size_t taken = 0;
};
