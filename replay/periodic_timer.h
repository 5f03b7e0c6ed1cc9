// A thread of ours that signals an event every period, standing in for the
// platform's periodic multimedia timer. id 0 means no timer.
#pragma once

#include <cstdint>
#include <thread>

#include "replay/worker_thread.h"

namespace tamzel {

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts signalling target every periodMs; returns the timer's id, 0 on failure.
    uint32_t start(int periodMs, Event* target);
    void kill();
    uint32_t id() const { return id_; }

private:
    uint32_t id_ = 0;
    Event stop_{true};
    std::thread thread_;
};

} // namespace tamzel
