// The Player's seeks, kept off the UI thread's back: a thread of its own
// builds the seek index ahead (SeekIndex::aheadEnd) from the moment playback
// starts. A seek to a tick the index covers is found and posted to the
// worker's mailbox by the asking thread itself before seek() returns: it
// cuts the builder's chunk in hand short and takes the index (waiting some
// 32 ticks of building at most, tens of µs; not at all once the build ahead
// is done). A seek past what is built is queued, and the builder posts it as
// soon as it gets there, while playback goes on where it is; a newer seek
// replaces a queued one.
//
// In an Amiga model (setSound) the builder keeps Paula's snapshots as well,
// built ahead after the seek index, and a seek posts the render's state at
// the tick itself (played on from the last snapshot before it on the
// posting thread), so the worker lands exactly where a straight render is.
//
// Before start() (and without a thread) the asking thread builds as far as
// the seek needs, so a seek asked before playback starts lands before the
// first tick.
//
// Threads: seek(), start() and stop() the UI thread; the builder thread
// (a BuilderThread) between; the index is held under its lock by whichever
// of the two works on it. The worker only takes the mailbox.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/amiga_sound.h"
#include "replay/amiga_landing.h"
#include "replay/builder_thread.h"
#include "replay/seek_index.h"
#include "replay/seek_mailbox.h"

namespace tamzel {

class SeekBuilder {
public:
    // module is borrowed, parsed, and must outlive the builder; so must
    // mailbox. posted is called after each post the builder thread makes (the
    // Player wakes its worker there, so a queued seek is heard at once).
    SeekBuilder(const Module& module, SeekMailbox& mailbox, std::function<void()> posted);
    ~SeekBuilder();
    SeekBuilder(const SeekBuilder&) = delete;
    SeekBuilder& operator=(const SeekBuilder&) = delete;

    // Starts building ahead; false (seeks then build on the asking thread)
    // when no thread or no memory could be had.
    bool start();
    // Ends the thread within a few ticks of building; a queued seek is dropped.
    void stop();

    // Has the worker land on `tick`: posted now when it is covered, else
    // queued until it is. False when there is no memory for the index.
    // voices: those heard (Paula's snapshots hold what they put on the buses).
    bool seek(uint64_t tick, uint32_t voices = 0x0F);
    // The sound the worker plays in: an Amiga model, or none for the exact mode.
    void setSound(const std::optional<AmigaSound>& sound);
    // Whether a seek was asked for that is not posted yet.
    bool queued() const { return queued_.load(std::memory_order_acquire); }

private:
    // On the builder thread, with the lock: a chunk, and the queued seek
    // posted once it is covered.
    void buildAhead(const std::atomic<bool>& interrupt);
    bool makeIndex();
    // With the lock: whether the builder has anything left to build.
    bool hasWork() const;
    // With the lock: whether a seek to tick can be posted now.
    bool covered(uint64_t tick) const;
    // With the lock: how far Paula's snapshots are built ahead of any seek.
    uint64_t amigaAheadEnd() const;
    // With the lock: the landing for the sound and voices asked; false without memory.
    bool makeLanding();
    // With the lock: one chunk of building towards target (or ahead), cut
    // short by cancel; sets full_ when memory ran out.
    void buildChunk(std::optional<uint64_t> target, const std::atomic<bool>* cancel);
    // With the lock: posts the seek when the index covers it; true when it did.
    bool postIfCovered(uint64_t tick, bool fromBuilder);

    const Module& module_;
    SeekMailbox& mailbox_;
    std::function<void()> posted_;

    // Under the builder's lock: the index and what follows.
    std::unique_ptr<SeekIndex> index_;
    std::optional<AmigaSound> amigaSound_;   // the worker plays in an Amiga model
    uint32_t amigaVoices_ = 0x0F;
    std::unique_ptr<AmigaLanding> amiga_;    // made by the building for amigaSound_
    std::unique_ptr<AmigaSnapshot> landed_; // the state posted
    std::optional<uint64_t> target_; // the seek queued until it is covered
    bool full_ = false;               // memory ran out: no more building, the covered part still serves

    std::atomic<bool> queued_{false};
    BuilderThread builder_; // last: it ends before what it builds goes
};

} // namespace tamzel
