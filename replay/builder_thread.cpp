// The builder thread's loop: a chunk with the lock, then the lock let go, so
// that an asker who just came gets in.
#include "replay/builder_thread.h"

#include <system_error>

namespace tamzel {

BuilderThread::BuilderThread(Ending ending, std::function<bool()> hasWork,
                             std::function<void(const std::atomic<bool>&)> chunk)
    : ending_(ending), hasWork_(std::move(hasWork)), chunk_(std::move(chunk))
{
}

bool BuilderThread::start()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return false;
#else
    if (thread_.joinable())
        return true;
    stopping_ = false;
    interrupt_.store(false, std::memory_order_relaxed);
    ended_.store(false, std::memory_order_relaxed);
    try {
        thread_ = std::thread(&BuilderThread::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
#endif
}

void BuilderThread::stop()
{
    interrupt_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    interrupt_.store(false, std::memory_order_relaxed);
}

BuilderThread::Hold::Hold(BuilderThread& owner) : owner_(owner)
{
    // The chunk in hand sees this within a tick of building and lets go.
    owner_.interrupt_.store(true, std::memory_order_relaxed);
    lock_ = std::unique_lock(owner_.mutex_);
    owner_.interrupt_.store(false, std::memory_order_relaxed);
}

BuilderThread::Hold::~Hold()
{
    lock_.unlock();
    owner_.changed_.notify_all();
}

void BuilderThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // An asker that wants the store goes first.
        changed_.wait(lock, [&] {
            return stopping_ ||
                   (!interrupt_.load(std::memory_order_relaxed) && (ending_ == Ending::WhenBuilt || hasWork_()));
        });
        if (stopping_ || (ending_ == Ending::WhenBuilt && !hasWork_())) {
            ended_.store(true, std::memory_order_release);
            return;
        }
        chunk_(interrupt_);
        // Let go between chunks, so an asker that just came gets in.
        lock.unlock();
        lock.lock();
    }
}

} // namespace tamzel
