// How whoever runs the Mixer can cut its wait for room short: the Mixer sleeps
// through this between its looks at the device, and gives the frame up once a
// stop has come. The Player answers from its worker thread's stop event, and
// ends the sleep early (without a stop) when asked to wake the worker; without
// a StopSignal the Mixer only sleeps.
#pragma once

namespace tamzel {

class StopSignal {
public:
    virtual ~StopSignal() = default;
    // Waits at most timeoutMs for the stop (it may end earlier); true once it has come.
    virtual bool waitForStop(int timeoutMs) = 0;
};

} // namespace tamzel
