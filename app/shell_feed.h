// What the playing Player tells the windows: the step and row of each new row
// and the four waveforms after every tick. The worker thread only writes
// atomics here; the UI thread drains them from a timer. The feed outlives every
// Player, so a worker still running after the windows are gone writes into it
// and nothing happens.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/waveform_snapshot.h"
#include "replay/player_listener.h"

namespace tamzel {

class ShellFeed : public PlayerListener {
public:
    // viewerShown is the application's waveViewerShown flag.
    explicit ShellFeed(const std::atomic<bool>& viewerShown) : viewerShown_(viewerShown) {}

    // Worker thread.
    void showStepAndPosition(uint32_t step, uint32_t position) override;
    void drawWaveform(int16_t voice, const uint8_t* buffer) override;

    // UI thread: the latest step and position when a row arrived since the last call.
    bool takeStepAndPosition(uint32_t& step, uint32_t& position);
    // Forgets what has not been taken yet (a closed player's last rows).
    void discardPending();
    const WaveformSnapshot& waveforms() const { return waveforms_; }

    // Rows reported so far; for tests and diagnostics.
    uint32_t rowsReported() const { return rows_.load(std::memory_order_acquire); }

private:
    const std::atomic<bool>& viewerShown_;
    std::atomic<uint64_t> stepAndPosition_{0}; // step in the high half
    std::atomic<uint32_t> rows_{0};
    uint32_t rowsTaken_ = 0; // UI thread only
    WaveformSnapshot waveforms_;
};

} // namespace tamzel
