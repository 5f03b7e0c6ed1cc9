// The timer's grid: deadlines a period apart from its start, so a late pass
// does not shift the ones after it; several passed deadlines are one signal.
#include "replay/periodic_timer.h"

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
    if (now < deadline_) {
        untilNext = deadline_ - now;
        return false;
    }
    // The signals of all the deadlines passed merge into this one, and the
    // grid goes on from the next deadline ahead of now.
    const auto behind = (now - deadline_) / period_;
    deadline_ += (behind + 1) * period_;
    return true;
}

} // namespace tamzel
