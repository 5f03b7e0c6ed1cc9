// How whoever runs the Mixer can cut its wait for room short: the Mixer asks
// between its 10 ms polls whether a stop has come. The Player answers from its
// worker thread's stop event; without one the Mixer only sleeps.
#pragma once

namespace tamzel {

class StopSignal {
public:
    virtual ~StopSignal() = default;
    // Waits at most timeoutMs for the stop; true once it has come.
    virtual bool waitForStop(int timeoutMs) = 0;
};

} // namespace tamzel
