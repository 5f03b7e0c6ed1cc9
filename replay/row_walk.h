// The order and timing of a song's rows, read from the module alone. Which
// row the sequencer reads next, and when, depends on nothing but the step, the
// row, the speed and a pending jump, and only two effect commands change those
// (2 speed, 7 jump): so the song can be followed a row at a time, the speed
// saying how many ticks a row lasts, without running the voices or the synth.
// The sequencer's own tick (sequencer.cpp) is the reference this follows.
// Any thread; each walk is a value of its own.
#pragma once

#include <array>
#include <cstdint>

namespace tamzel {

class Module;

class RowWalk {
public:
    struct Row {
        uint64_t tick = 0;     // the tick that reads it, counted from the song's start
        int32_t step = 0;
        int32_t position = 0;  // 0..15
    };

    // module is borrowed and must be parsed.
    explicit RowWalk(const Module& module) : module_(&module) {}

    // The next row read, then the walk moves past it.
    Row next();
    // The tick of the next row read, without reading it.
    uint64_t nextTick() const { return tick_; }

private:
    const Module* module_;
    // As the sequencer starts: speed 6 and a tick counter at 0, so the first
    // row is read on the sixth tick.
    uint64_t tick_ = 5;
    int32_t step_ = 0;
    int32_t position_ = 0;
    int16_t speed_ = 6;
    int32_t jumpStep_ = -1;
    // The tracks of the step read last, read from the sequence once a step.
    std::array<uint16_t, 4> tracks_{};
    int32_t tracksStep_ = -1;
};

} // namespace tamzel
