// Event and WorkerThread on the standard library's thread primitives.
#include "replay/worker_thread.h"

#include <chrono>
#include <system_error>

namespace tamzel {

Event::Event(bool manualReset) : manualReset_(manualReset) {}

void Event::signal()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void Event::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::wait(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    const auto isSet = [this] { return signalled_; };
    bool seen;
    if (timeoutMs < 0) {
        changed_.wait(lock, isSet);
        seen = true;
    } else {
        seen = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet);
    }
    if (seen && !manualReset_)
        signalled_ = false;
    return seen;
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { stop(); }

bool WorkerThread::start(bool suspended)
{
    if (thread_.joinable())
        return false;
    if (!suspended)
        resumeEvent_.signal();
    try {
        thread_ = std::thread(&WorkerThread::routine, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThread::resume() { resumeEvent_.signal(); }

void WorkerThread::stop()
{
    stopEvent_.signal();
    resumeEvent_.signal();
    if (thread_.joinable())
        thread_.join();
}

void WorkerThread::routine()
{
    resumeEvent_.wait(-1); // stop() also resumes, so a suspended thread can end
    onThreadStart();
    // The poll comes before each pass, so a pass that has begun always completes.
    while (!stopEvent_.wait(0))
        tick();
}

} // namespace tamzel
