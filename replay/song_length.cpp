// The song-length scan: a Sequencer ticked into no channels, so nothing is
// mixed, watching the rows it reads.
#include "replay/song_length.h"

#include <algorithm>
#include <bitset>
#include <memory>

#include "module/module.h"
#include "audio/channels.h"
#include "replay/sequencer.h"

namespace tamzel {

namespace {

// Remembers the steps entered at row 0 in the current pass, and whether the
// last tick read a row 0 at all. Fed each tick's report.
class PassWatcher {
public:
    explicit PassWatcher(uint16_t length) : length_(length) {}

    void watch(const TickReport& report)
    {
        if (!report.rowRead || report.position != 0)
            return;
        const uint32_t step = report.step;
        rowZeroRead_ = true;
        if (step >= length_)
            return;
        if (entered_->test(step)) {
            // This tick belongs to the next pass, which begins by entering this step.
            passEnded_ = true;
            entered_->reset();
        } else if (step == wanted_) {
            wantedReached_ = true;
        }
        entered_->set(step);
    }

    // Reports, once, whether the last tick ended a pass.
    bool takePassEnd()
    {
        const bool ended = passEnded_;
        passEnded_ = false;
        return ended;
    }
    bool takeWantedReached()
    {
        const bool reached = wantedReached_;
        wantedReached_ = false;
        return reached;
    }
    bool takeRowZeroRead()
    {
        const bool read = rowZeroRead_;
        rowZeroRead_ = false;
        return read;
    }
    void watchFor(uint32_t step) { wanted_ = step; }

private:
    uint32_t length_;
    // Every step a 16-bit length allows: 8 KB, on the heap.
    std::unique_ptr<std::bitset<65536>> entered_ = std::make_unique<std::bitset<65536>>();
    uint32_t wanted_ = UINT32_MAX;
    bool passEnded_ = false;
    bool wantedReached_ = false;
    bool rowZeroRead_ = false;
};

// A pass enters each step at most once before it ends, and a step lasts at most
// 16 rows of speed 255 (a speed of 0 reads every tick): the scan cannot run
// longer than this, whatever the file holds. The bound is a guard only.
uint64_t passTickBound(uint16_t length) { return (uint64_t(length) + 1) * rowsPerTrack * 256 + 256; }

struct Scan {
    explicit Scan(const Module& module) : watcher(module.length()), sequencer(module) {}
    void tick() { watcher.watch(sequencer.tick(channels)); }

    PassWatcher watcher;
    NullChannels channels;
    Sequencer sequencer;
};

} // namespace

uint64_t songPassTicks(const Module& module) { return songTicksForPasses(module, 1); }

uint64_t songTicksForPasses(const Module& module, uint32_t passes)
{
    if (module.length() == 0 || passes == 0)
        return 0;
    // Only the first two passes are run. A step is entered with the row timing
    // reset, no jump pending and the speed the song left, so each pass's timing
    // follows from the step it starts at and that speed. Every pass after the
    // first starts at the same step, and the speed at its start is the last one
    // the loop sets (or the one before it, if it sets none): from the second
    // pass on, all passes are alike.
    Scan scan(module);
    const uint64_t bound = passTickBound(module.length()) * 2;
    uint64_t ends[2] = {0, 0};
    uint32_t ended = 0;
    for (uint64_t tick = 0; tick < bound && ended < std::min(passes, 2u); ++tick) {
        scan.tick();
        if (scan.watcher.takePassEnd())
            ends[ended++] = tick;
    }
    if (ended < std::min(passes, 2u))
        return bound;
    if (passes == 1)
        return ends[0];
    return ends[0] + uint64_t(passes - 1) * (ends[1] - ends[0]);
}

std::optional<uint64_t> ticksBeforeStep(const Module& module, uint16_t step)
{
    if (step >= module.length())
        return std::nullopt;
    Scan scan(module);
    scan.watcher.watchFor(step);
    const uint64_t bound = passTickBound(module.length());
    for (uint64_t tick = 0; tick < bound; ++tick) {
        scan.tick();
        if (scan.watcher.takeWantedReached())
            return tick;
        if (scan.watcher.takePassEnd())
            return std::nullopt;
    }
    return std::nullopt;
}

uint64_t stepStartTick(const Module& module, uint64_t tick)
{
    Scan scan(module);
    uint64_t start = 0;
    for (uint64_t t = 0;; ++t) {
        scan.tick();
        if (scan.watcher.takeRowZeroRead())
            start = t;
        if (t == tick)
            return start;
    }
}

} // namespace tamzel
