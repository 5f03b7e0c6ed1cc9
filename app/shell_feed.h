// What the playing Player tells the windows: the step and row of each new row
// and the four waveforms after every tick. The worker thread only writes
// atomics here, and wakes the UI thread through a pipe when something new is
// there to show: once per row, and once per tick in which a waveform changed
// while the viewer is open. Nothing wakes the UI thread while nothing plays.
// The feed outlives every Player, so a worker still running after the windows
// are gone writes into it and nothing happens.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/waveform_snapshot.h"
#include "replay/player_listener.h"

namespace tamzel {

class ShellFeed : public PlayerListener {
public:
    // viewerShown is the application's waveViewerShown flag.
    explicit ShellFeed(const std::atomic<bool>& viewerShown);
    ~ShellFeed() override;
    ShellFeed(const ShellFeed&) = delete;
    ShellFeed& operator=(const ShellFeed&) = delete;

    // Worker thread. Neither waits: the wake-up is a write to a non-blocking
    // pipe, at most one until the UI thread has taken it.
    void showStepAndPosition(uint32_t step, uint32_t position) override;
    void drawWaveform(int16_t voice, const uint8_t* buffer) override;
    void songChanged() override;

    // UI thread. Readable when the worker has something new; -1 without a
    // pipe, and then the UI has to look on a timer.
    int wakeFd() const { return pipe_[0]; }
    // Takes the wake-up, before what it announced is read.
    void acknowledgeWake();
    // A viewer opened: every voice's waveform is stored again at the next
    // tick, changed or not, so the new viewer draws all four.
    void viewerOpened() { viewerGeneration_.fetch_add(1, std::memory_order_release); }
    // The latest step and position when a row arrived since the last call.
    bool takeStepAndPosition(uint32_t& step, uint32_t& position);
    // Whether the Player moved on to its next song since the last call.
    bool takeSongChange();
    // Forgets what has not been taken yet (a closed player's last rows).
    void discardPending();
    const WaveformSnapshot& waveforms() const { return waveforms_; }

    // Rows reported and ticks drawn so far; for tests and diagnostics.
    uint32_t rowsReported() const { return rows_.load(std::memory_order_acquire); }
    uint32_t ticksDrawn() const { return ticks_.load(std::memory_order_acquire); }

private:
    void wake();

    const std::atomic<bool>& viewerShown_;
    std::atomic<uint64_t> stepAndPosition_{0}; // step in the high half
    std::atomic<uint32_t> rows_{0};
    std::atomic<uint32_t> ticks_{0};
    std::atomic<uint32_t> viewerGeneration_{0};
    std::atomic<uint32_t> songChanges_{0};
    uint32_t songChangesTaken_ = 0; // UI thread only
    std::atomic<bool> wakePending_{false};
    int pipe_[2] = {-1, -1};
    uint32_t rowsTaken_ = 0; // UI thread only
    WaveformSnapshot waveforms_;

    // Worker thread only: what was stored last for each voice, for which viewer.
    std::array<WaveformBytes, 4> lastStored_{};
    std::array<bool, 4> stored_{};
    uint32_t generationStored_ = 0;
    bool changedThisTick_ = false;
};

} // namespace tamzel
