// The song-length scan: the song followed a row at a time (RowWalk), watching
// the rows 0 it reads. A pass ends on the tick that is about to read row 0 of
// a step already entered at row 0 earlier in the pass.
#include "replay/song_length.h"

#include <bitset>
#include <memory>

#include "module/module.h"
#include "replay/row_walk.h"

namespace tamzel {

namespace {

// The walk with the steps entered at row 0 in the current pass.
class PassScan {
public:
    explicit PassScan(const Module& module) : walk_(module), length_(module.length()) {}

    // The next row read; passEnded tells whether it begins a new pass.
    RowWalk::Row next(bool& passEnded)
    {
        const RowWalk::Row row = walk_.next();
        passEnded = false;
        if (row.position == 0 && row.step < int32_t(length_)) {
            if (entered_->test(size_t(row.step))) {
                passEnded = true;
                entered_->reset();
            }
            entered_->set(size_t(row.step));
        }
        return row;
    }

private:
    RowWalk walk_;
    uint16_t length_;
    // Every step a 16-bit length allows: 8 KB, on the heap.
    std::unique_ptr<std::bitset<65536>> entered_ = std::make_unique<std::bitset<65536>>();
};

// A pass enters each step at most once before it ends, so it reads at most 16
// rows a step and one more: the walk cannot run longer, whatever the file
// holds. The bound is a guard only.
uint64_t passRowBound(uint16_t length) { return (uint64_t(length) + 1) * rowsPerTrack + 1; }

// The ticks that begin the first two passes after the first: the end of pass
// 1 and of pass 2. A step is entered with the row timing reset, no jump
// pending and the speed the song left, so each pass's timing follows from the
// step it starts at and that speed. Every pass after the first starts at the
// same step, and the speed at its start is the last one the loop sets (or the
// one before it, if it sets none): from the second pass on, all passes are
// alike, each as long as the second.
struct PassEnds {
    uint64_t first = 0;
    uint64_t second = 0;
};

// wanted: 1 when only the first end is needed.
PassEnds passEnds(const Module& module, int wanted = 2)
{
    PassScan scan(module);
    const uint64_t bound = passRowBound(module.length()) * 2;
    uint64_t ends[2] = {0, 0};
    int ended = 0;
    for (uint64_t rows = 0; rows < bound && ended < wanted; ++rows) {
        bool passEnded = false;
        const RowWalk::Row row = scan.next(passEnded);
        if (passEnded)
            ends[ended++] = row.tick;
    }
    return {ends[0], ends[1]};
}

} // namespace

uint64_t songPassTicks(const Module& module) { return songTicksForPasses(module, 1); }

uint64_t songTicksForPasses(const Module& module, uint32_t passes)
{
    if (module.length() == 0 || passes == 0)
        return 0;
    const PassEnds ends = passEnds(module, passes == 1 ? 1 : 2);
    return passes == 1 ? ends.first : ends.first + uint64_t(passes - 1) * (ends.second - ends.first);
}

std::optional<uint64_t> ticksBeforeStep(const Module& module, uint16_t step)
{
    if (step >= module.length())
        return std::nullopt;
    PassScan scan(module);
    const uint64_t bound = passRowBound(module.length());
    for (uint64_t rows = 0; rows < bound; ++rows) {
        bool passEnded = false;
        const RowWalk::Row row = scan.next(passEnded);
        if (passEnded)
            return std::nullopt;
        if (row.position == 0 && row.step == int32_t(step))
            return row.tick;
    }
    return std::nullopt;
}

uint64_t stepStartTick(const Module& module, uint64_t tick)
{
    // A tick in a later pass lies as far into it as its match into the second.
    // Without steps the song reads empty rows of step 0 at speed 6 for ever,
    // a row 0 every 96 ticks from the first row on.
    PassEnds ends{5, 5 + rowsPerTrack * 6};
    if (module.length() != 0)
        ends = passEnds(module);
    {
        const uint64_t loop = ends.second - ends.first;
        if (loop != 0 && tick >= ends.second) {
            const uint64_t into = (tick - ends.first) % loop;
            return stepStartTick(module, ends.first + into) + (tick - ends.first - into);
        }
    }
    RowWalk walk(module);
    uint64_t start = 0;
    while (walk.nextTick() <= tick) {
        const RowWalk::Row row = walk.next();
        if (row.position == 0)
            start = row.tick;
    }
    return start;
}

} // namespace tamzel
