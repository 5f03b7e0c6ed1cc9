// The commit threads: started as commits arrive, up to the limit, and kept
// until the queue closes.
#include "cli/commit_queue.h"

namespace tamzel::cli {

CommitQueue::CommitQueue(size_t threads, const std::atomic<bool>* skip)
    : threadLimit_(threads == 0 ? 1 : threads), skip_(skip)
{
}

CommitQueue::~CommitQueue()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void CommitQueue::submit(std::unique_ptr<AudioOutput> output, Done done)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < threadLimit_; });
    queued_.push_back({std::move(output), std::move(done)});
    if (idle_ == 0 && threads_.size() < threadLimit_)
        threads_.emplace_back([this] { run(); });
    lock.unlock();
    changed_.notify_all();
}

void CommitQueue::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.empty() && busy_ == 0; });
}

void CommitQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
        --idle_;
        if (queued_.empty())
            return;
        Entry entry = std::move(queued_.front());
        queued_.pop_front();
        ++busy_;
        lock.unlock();
        changed_.notify_all();
        if (skip_ && skip_->load(std::memory_order_relaxed)) {
            entry.output.reset();
            entry.done(false, {});
        } else {
            const bool ok = entry.output->commit();
            const std::string error = ok ? std::string() : entry.output->error();
            entry.output.reset();
            entry.done(ok, error);
        }
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

} // namespace tamzel::cli
