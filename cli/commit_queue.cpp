// The commit threads: started as commits arrive, up to the limit, and kept
// until the queue closes.
#include "cli/commit_queue.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "module/module_file.h"

namespace tamzel::cli {

namespace {

// Made before any limit bites: the message must not need memory of its own.
const std::string outOfMemory(loadErrorText(LoadError::NoMemory));

} // namespace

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
    Entry entry{std::move(output), std::move(done)};
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < threadLimit_; });
    if (idle_ == 0 && threads_.size() < threadLimit_) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to spare (a memory or process limit). The threads that
            // run take the commit; with none, the caller makes it itself.
            if (threads_.empty()) {
                lock.unlock();
                commit(entry);
                return;
            }
        }
    }
    queued_.push_back(std::move(entry));
    lock.unlock();
    changed_.notify_all();
}

void CommitQueue::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.empty() && busy_ == 0; });
}

void CommitQueue::commit(Entry& entry)
{
    if (skip_ && skip_->load(std::memory_order_relaxed)) {
        entry.output.reset();
        entry.done(false, {});
        return;
    }
    bool ok = false;
    bool exhausted = false;
    std::string error;
    try {
        ok = entry.output->commit();
        if (!ok)
            error = entry.output->error();
    } catch (const std::bad_alloc&) {
        // Under a memory limit: the file fails, its temporary file goes with it.
        ok = false;
        exhausted = true;
    }
    entry.output.reset();
    try {
        entry.done(ok, exhausted ? outOfMemory : error);
    } catch (const std::bad_alloc&) {
        // Saying so took memory too; the job's failure is marked before that.
        std::fprintf(stderr, "tamzel-cli: %s\n", outOfMemory.c_str());
    }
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
        commit(entry);
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

} // namespace tamzel::cli
