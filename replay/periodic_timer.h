// The periodic timer that paces the Player's passes, kept as a grid of
// deadlines the worker reads off the clock instead of a thread that signals an
// event: it "signals" at every period, and a wait on it sees a signal when a
// deadline has passed since the last one it took, as an auto-reset event
// would. No thread, no wake-up of its own. id 0 means no timer.
// start/kill: the thread that starts the Player, while the worker does not run;
// take: the worker.
#pragma once

#include <chrono>
#include <cstdint>

namespace tamzel {

class PeriodicTimer {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the grid, the first signal one period from now; the timer's id,
    // 0 for a period that is not positive.
    uint32_t start(int periodMs);
    void kill();
    uint32_t id() const { return id_; }

    // True, and the signal taken, when a deadline has passed since the last
    // signal taken; otherwise how long until the next one in untilNext. A timer
    // that does not run never signals (untilNext: a second).
    bool take(Clock::time_point now, Clock::duration& untilNext);

private:
    uint32_t id_ = 0;
    Clock::duration period_{};
    Clock::time_point deadline_{};
};

} // namespace tamzel
