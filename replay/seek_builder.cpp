// The Player's builder: chunks of building towards the queued seek or ahead,
// on the builder thread, which lets go of the index between chunks and
// whenever an asker wants it.
#include "replay/seek_builder.h"

#include <algorithm>
#include <new>

namespace tamzel {

namespace {

// Ticks built in one hold of the index when nobody asks for it: some 300 µs
// on the dense module.
constexpr uint64_t chunkTicks = 256;

} // namespace

SeekBuilder::SeekBuilder(const Module& module, SeekMailbox& mailbox, std::function<void()> posted)
    : module_(module), mailbox_(mailbox), posted_(std::move(posted)),
      builder_(
          BuilderThread::Ending::OnStop, [this] { return hasWork(); },
          [this](const std::atomic<bool>& interrupt) { buildAhead(interrupt); })
{
}

SeekBuilder::~SeekBuilder() { stop(); }

bool SeekBuilder::makeIndex()
{
    if (!index_)
        index_.reset(new (std::nothrow) SeekIndex(module_));
    return index_ && index_->ok();
}

bool SeekBuilder::hasWork() const
{
    if (full_)
        return false;
    if (target_ || !index_->covers(index_->aheadEnd()))
        return true;
    return amigaSound_ && (!amiga_ || amiga_->built() <= amigaAheadEnd());
}

bool SeekBuilder::covered(uint64_t tick) const
{
    if (!index_->covers(tick))
        return false;
    return !amigaSound_ || (amiga_ && sameSound(amiga_->sound(), *amigaSound_) && amiga_->voices() == amigaVoices_ &&
                            amiga_->built() > tick);
}

uint64_t SeekBuilder::amigaAheadEnd() const
{
    // Two passes of the song where it repeats: Paula's state never does.
    if (const uint64_t period = index_->period(); period != 0)
        return std::min(index_->repeatStart() + 2 * period, SeekIndex::aheadTicks);
    return index_->aheadEnd();
}

bool SeekBuilder::makeLanding()
{
    if (!amiga_ || !sameSound(amiga_->sound(), *amigaSound_) || amiga_->voices() != amigaVoices_) {
        amiga_.reset();
        amiga_.reset(new (std::nothrow) AmigaLanding(module_, *amigaSound_, amigaVoices_));
    }
    if (!landed_)
        landed_.reset(new (std::nothrow) AmigaSnapshot(module_));
    return amiga_ && landed_;
}

void SeekBuilder::buildChunk(std::optional<uint64_t> target, const std::atomic<bool>* cancel)
{
    // The snapshots grow as the build goes on; growing may find no memory,
    // which leaves the index as it was.
    try {
        if (full_)
            return;
        const uint64_t goal = target ? *target : index_->aheadEnd();
        if (!index_->covers(goal)) {
            (void)index_->buildTo(std::min(goal, index_->built() + chunkTicks), cancel);
            return;
        }
        if (!amigaSound_)
            return;
        if (!makeLanding()) {
            full_ = true;
            return;
        }
        const uint64_t amigaGoal = target ? *target : amigaAheadEnd();
        if (amiga_->built() <= amigaGoal)
            (void)amiga_->buildTo(std::min(amigaGoal, amiga_->built() + chunkTicks), cancel);
    } catch (const std::bad_alloc&) {
        full_ = true;
    }
}

bool SeekBuilder::postIfCovered(uint64_t tick, bool fromBuilder)
{
    if (!covered(tick))
        return false;
    const SeekIndex::Landing landing = index_->find(tick);
    if (!landing.from)
        return true;
    try {
        const AmigaSnapshot* amiga = nullptr;
        if (amigaSound_) {
            (void)amiga_->land(tick, *landed_, nullptr);
            amiga = landed_.get();
        }
        // The first post makes the box.
        mailbox_.post(*landing.from, landing.target, tick, amiga, amigaSound_.value_or(AmigaSound{}));
    } catch (const std::bad_alloc&) {
        return true; // no memory for it: the seek is dropped, playback goes on
    }
    if (fromBuilder && posted_)
        posted_();
    return true;
}

bool SeekBuilder::start()
{
    if (builder_.running())
        return true;
    if (!makeIndex())
        return false;
    return builder_.start();
}

void SeekBuilder::stop()
{
    builder_.stop();
    target_.reset();
    queued_.store(false, std::memory_order_release);
}

void SeekBuilder::setSound(const std::optional<AmigaSound>& sound)
{
    const BuilderThread::Hold hold = builder_.hold();
    amigaSound_ = sound;
}

bool SeekBuilder::seek(uint64_t tick, uint32_t voices)
{
    if (!builder_.running()) {
        // Nobody else builds: this thread does, as far as the seek needs.
        if (!makeIndex())
            return false;
        amigaVoices_ = voices;
        while (!covered(tick) && !full_)
            buildChunk(tick, nullptr);
        return postIfCovered(tick, false);
    }
    // The builder ends its chunk within a few ticks and waits until the
    // index is let go again.
    const BuilderThread::Hold hold = builder_.hold();
    amigaVoices_ = voices;
    if (postIfCovered(tick, false)) {
        target_.reset();
        queued_.store(false, std::memory_order_release);
    } else {
        target_ = tick;
        queued_.store(true, std::memory_order_release);
    }
    return true;
}

void SeekBuilder::buildAhead(const std::atomic<bool>& interrupt)
{
    buildChunk(target_, &interrupt);
    if (target_ && (full_ || postIfCovered(*target_, true))) {
        // Posted, or no memory for the snapshots to get there: it cannot land.
        target_.reset();
        queued_.store(false, std::memory_order_release);
    }
}

} // namespace tamzel
