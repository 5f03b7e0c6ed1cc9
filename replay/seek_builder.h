// The Player's seeks, kept off the UI thread's back: a thread of its own
// builds the seek index ahead (SeekIndex::aheadEnd) from the moment playback
// starts, and answers the seeks the UI thread asks for. A seek to a tick the
// index covers is posted to the worker's mailbox before seek() returns (the
// asker cuts the chunk of building in hand short, and waits some 32 ticks of
// building at most, tens of µs); one
// past it is queued, and posted as soon as the build gets there, while
// playback goes on where it is. A newer seek replaces a queued one.
//
// Before start() (and without a thread) the same index is built and searched
// on the asking thread instead, so a seek asked before playback starts lands
// before the first tick.
//
// Threads: seek(), start() and stop() the UI thread; the index belongs to the
// builder thread while it runs, to the UI thread otherwise. The worker only
// takes the mailbox.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "replay/seek_index.h"
#include "replay/seek_mailbox.h"

namespace tamzel {

class SeekBuilder {
public:
    // module is borrowed, parsed, and must outlive the builder; so must
    // mailbox. posted is called after each post from the builder thread (the
    // Player wakes its worker there, so a queued seek is heard at once).
    SeekBuilder(const Module& module, SeekMailbox& mailbox, std::function<void()> posted);
    ~SeekBuilder();
    SeekBuilder(const SeekBuilder&) = delete;
    SeekBuilder& operator=(const SeekBuilder&) = delete;

    // Starts building ahead; false (seeks then build on the asking thread)
    // when no thread or no memory could be had.
    bool start();
    // Ends the thread within one chunk of building; a queued seek is dropped.
    void stop();

    // Has the worker land on `tick`: posted now when it is covered, else
    // queued until it is. False when there is no memory for the index.
    bool seek(uint64_t tick);
    // Whether a seek was asked for that is not posted yet.
    bool queued() const { return queued_.load(std::memory_order_acquire); }

private:
    void run();
    // Posts the seek when the index covers it; true when it did.
    bool postIfCovered(uint64_t tick);
    bool makeIndex();
    // One chunk of building towards goal; sets full_ when memory ran out.
    void buildChunk(uint64_t goal, const std::atomic<bool>* cancel);

    const Module& module_;
    SeekMailbox& mailbox_;
    std::function<void()> posted_;
    std::unique_ptr<SeekIndex> index_;
    bool full_ = false; // memory ran out: no more building, the covered part still serves
    std::thread thread_;

    std::mutex mutex_; // the request and its answer
    std::condition_variable changed_;
    std::optional<uint64_t> request_; // asked for, not yet looked at by the builder
    uint64_t asked_ = 0;              // requests made
    uint64_t answered_ = 0;           // requests the builder has posted or queued
    bool stopping_ = false;
    std::atomic<bool> queued_{false};
    std::atomic<bool> interrupt_{false}; // a request or the stop: the chunk in hand ends early
};

} // namespace tamzel
