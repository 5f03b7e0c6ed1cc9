// Threads and events for the Player. There is no forced termination: every wait
// on the worker thread also wakes on the stop event, so stop() can always join.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tamzel {

class Event {
public:
    explicit Event(bool manualReset);
    virtual ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void signal();
    void reset();
    // True when the event was signalled within timeoutMs (0 = poll, negative =
    // no limit). An auto-reset event is reset by the wait that sees it.
    bool wait(int timeoutMs);

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false; // guarded by mutex_
};

// Runs tick() on a thread of its own until stop(). A derived class must call
// stop() in its own destructor: by the time this base's destructor runs, the
// derived tick() is gone.
class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when a thread is already held or could not be created.
    bool start(bool suspended);
    // Lets a thread started suspended begin its passes.
    void resume();
    // Signals the stop event and joins the thread (every wait on it wakes on stop).
    void stop();
    bool running() const { return thread_.joinable(); }

    virtual void tick() = 0;

protected:
    Event& stopEvent() { return stopEvent_; }
    // Called once on the worker thread before the first pass.
    virtual void onThreadStart() {}

private:
    void routine();

    Event stopEvent_{true};
    Event resumeEvent_{true};
    std::thread thread_;
};

} // namespace tamzel
