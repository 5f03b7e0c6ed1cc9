// The periodic timer's own thread: it signals the target on a fixed grid of
// deadlines (so a late wake-up does not shift the ones after it) until killed.
#include "replay/periodic_timer.h"

#include <chrono>
#include <system_error>

namespace tamzel {

namespace {

// The id only marks that a timer runs; each PeriodicTimer runs one at a time.
constexpr uint32_t runningTimerId = 1;

} // namespace

PeriodicTimer::~PeriodicTimer() { kill(); }

uint32_t PeriodicTimer::start(int periodMs, Event* target)
{
    if (thread_.joinable() || !target || periodMs <= 0)
        return 0;
    stop_.reset();
    try {
        thread_ = std::thread([this, periodMs, target] {
            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::milliseconds(periodMs);
            auto deadline = Clock::now() + period;
            for (;;) {
                const auto now = Clock::now();
                if (deadline > now) {
                    // Rounded up, so a wake-up never comes before the deadline.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                    if (stop_.wait(int(left.count())))
                        return;
                } else if (stop_.wait(0)) {
                    return;
                }
                target->signal();
                deadline += period;
                // After a long stall, start a fresh grid instead of firing a burst.
                if (Clock::now() - deadline > 4 * period)
                    deadline = Clock::now() + period;
            }
        });
    } catch (const std::system_error&) {
        return 0;
    }
    id_ = runningTimerId;
    return id_;
}

void PeriodicTimer::kill()
{
    stop_.signal();
    if (thread_.joinable())
        thread_.join();
    id_ = 0;
}

} // namespace tamzel
