// The builder thread: requests first, then the queued target, then building
// ahead, a chunk at a time, so a request is looked at within one chunk.
#include "replay/seek_builder.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace tamzel {

namespace {

// Ticks built between two looks at the requests when nothing interrupts:
// some 300 µs on the dense module.
constexpr uint64_t chunkTicks = 256;

} // namespace

SeekBuilder::SeekBuilder(const Module& module, SeekMailbox& mailbox, std::function<void()> posted)
    : module_(module), mailbox_(mailbox), posted_(std::move(posted))
{
}

SeekBuilder::~SeekBuilder() { stop(); }

bool SeekBuilder::makeIndex()
{
    if (!index_)
        index_.reset(new (std::nothrow) SeekIndex(module_));
    return index_ && index_->ok();
}

void SeekBuilder::buildChunk(uint64_t goal, const std::atomic<bool>* cancel)
{
    // The snapshots grow as the build goes on; growing may find no memory,
    // which leaves the index as it was. cancel (interrupt_: a request or the
    // stop) cuts the chunk short, and the build goes on from there.
    try {
        if (!full_)
            (void)index_->buildTo(std::min(goal, index_->built() + chunkTicks), cancel);
    } catch (const std::bad_alloc&) {
        full_ = true;
    }
}

bool SeekBuilder::start()
{
    if (thread_.joinable())
        return true;
    if (!makeIndex())
        return false;
    stopping_ = false;
    interrupt_.store(false, std::memory_order_relaxed);
    try {
        thread_ = std::thread(&SeekBuilder::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void SeekBuilder::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    interrupt_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    queued_.store(false, std::memory_order_release);
}

bool SeekBuilder::postIfCovered(uint64_t tick)
{
    if (!index_->covers(tick))
        return false;
    const SeekIndex::Landing landing = index_->find(tick);
    if (!landing.from)
        return true;
    try {
        mailbox_.post(*landing.from, landing.target, tick); // the first post makes the box
    } catch (const std::bad_alloc&) {
        return true; // no memory for it: the seek is dropped, playback goes on
    }
    if (posted_)
        posted_();
    return true;
}

bool SeekBuilder::seek(uint64_t tick)
{
    if (!thread_.joinable()) {
        // Nobody else builds: this thread does, as far as the seek needs.
        if (!makeIndex())
            return false;
        while (!index_->covers(tick) && !full_)
            buildChunk(tick, nullptr);
        return postIfCovered(tick);
    }
    interrupt_.store(true, std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    queued_.store(true, std::memory_order_release);
    request_ = tick;
    const uint64_t mine = ++asked_;
    changed_.notify_all();
    // The builder looks between chunks, so this is short; a thread that has
    // stopped answers nothing, and the seek is dropped with it.
    changed_.wait(lock, [&] { return answered_ >= mine || stopping_; });
    return true;
}

void SeekBuilder::run()
{
    // The seek queued until the build covers it.
    bool queued = false;
    uint64_t target = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const bool idle = !queued && (full_ || index_->covers(index_->aheadEnd()));
            if (idle)
                changed_.wait(lock, [&] { return request_.has_value() || stopping_; });
            if (stopping_)
                return;
            if (request_) {
                interrupt_.store(false, std::memory_order_relaxed);
                target = *request_;
                request_.reset();
                queued = !postIfCovered(target);
                answered_ = asked_;
                if (!queued)
                    queued_.store(false, std::memory_order_release);
                changed_.notify_all();
                continue;
            }
        }
        // A chunk of building, without the lock: towards the queued seek, or ahead.
        buildChunk(queued ? target : index_->aheadEnd(), &interrupt_);
        if (!queued)
            continue;
        if (!full_ && !postIfCovered(target))
            continue;
        // Posted, or no memory for the snapshots to get there: it cannot land.
        std::lock_guard lock(mutex_);
        queued = false;
        if (!request_)
            queued_.store(false, std::memory_order_release);
    }
}

} // namespace tamzel
