// The timer's grid: deadlines a period apart from its start, so a late pass
// does not shift the ones after it.
#include "replay/periodic_timer.h"

#include <algorithm>

namespace tamzel {

namespace {

// The id only marks that a timer runs; each PeriodicTimer runs one at a time.
constexpr uint32_t runningTimerId = 1;

} // namespace

uint32_t PeriodicTimer::start(int periodMs)
{
    if (periodMs <= 0)
        return 0;
    period_ = std::chrono::milliseconds(periodMs);
    deadline_ = Clock::now() + period_;
    pending_ = 0;
    id_ = runningTimerId;
    return id_;
}

void PeriodicTimer::kill() { id_ = 0; }

bool PeriodicTimer::take(Clock::time_point now, Clock::duration& untilNext)
{
    if (id_ == 0) {
        untilNext = std::chrono::seconds(1);
        return false;
    }
    if (now >= deadline_) {
        // Every deadline passed signals once, the grid going on from the next one ahead of now.
        const auto passed = (now - deadline_) / period_ + 1;
        deadline_ += passed * period_;
        pending_ = int(std::min<decltype(passed)>(pending_ + passed, maxPending));
    }
    if (pending_ == 0) {
        untilNext = deadline_ - now;
        return false;
    }
    --pending_;
    return true;
}

} // namespace tamzel
