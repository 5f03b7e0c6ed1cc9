// The periodic timer that paces the Player's passes, kept as a grid of
// deadlines the worker reads off the clock instead of a thread that signals an
// event: it signals at every deadline, and a wait on it takes one signal.
// Signals not yet taken are kept, up to maxPending: a worker that wakes once
// for several frames' worth of room (a device that plays in large blocks) runs
// those passes at once instead of waking again for each of them. No thread,
// no wake-up of its own. id 0 means no timer.
// start/kill: the thread that starts the Player, while the worker does not run;
// take: the worker.
#pragma once

#include <chrono>
#include <cstdint>

namespace tamzel {

class PeriodicTimer {
public:
    using Clock = std::chrono::steady_clock;
    // Twice the most frames a wake-up of the Mixer is asked for: the room a
    // device frees a block at a time is often a frame more than asked for
    // (two SDL blocks are 4.6 frames), and the timer's 15 ms grid runs ahead
    // of the 20 ms frames, so a wake-up finds every signal it needs here.
    static constexpr int maxPending = 8;

    // Starts the grid, the first signal one period from now; the timer's id,
    // 0 for a period that is not positive.
    uint32_t start(int periodMs);
    void kill();
    uint32_t id() const { return id_; }

    // True, and one signal taken, when one is there; otherwise how long until
    // the next deadline in untilNext. A timer that does not run never signals
    // (untilNext: a second).
    bool take(Clock::time_point now, Clock::duration& untilNext);

private:
    uint32_t id_ = 0;
    Clock::duration period_{};
    Clock::time_point deadline_{};
    int pending_ = 0; // signals given and not yet taken
};

} // namespace tamzel
