// The row walk against the sequencer itself: on modules full of speed changes
// (speed 0 and 1 among them) and jumps (back, forward, to itself, past the
// end), every row the sequencer reads in the first thousands of ticks is the
// row the walk gives, on the same tick.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "module/module_file.h"
#include "audio/channels.h"
#include "replay/row_walk.h"
#include "replay/sequencer.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;

// steps steps over `tracks` tracks, each row carrying speed or jump commands
// on any voice now and then.
std::vector<uint8_t> steeredModule(uint32_t seed, int steps, int tracks)
{
    std::mt19937 random(seed);
    ModuleBuilder b;
    b.name("steered");
    for (int t = 1; t <= tracks; ++t) {
        Track rows{};
        for (Row& r : rows) {
            const uint32_t roll = random() % 16;
            if (roll == 0)
                r = effect(2, uint8_t(random() % 12)); // speeds 0..11
            else if (roll == 1)
                r = effect(7, uint8_t(random() % uint32_t(steps + 3))); // a few past the end
            else if (roll == 2)
                r = note(int8_t(1 + random() % 30), 0, 7, 0);
        }
        b.track(uint16_t(t), rows);
    }
    for (int s = 0; s < steps; ++s) {
        Step step{};
        for (Entry& e : step)
            e.track = uint16_t(random() % uint32_t(tracks + 1)); // track 0 among them
        b.step(step);
    }
    return b.build();
}

struct ReadRow {
    uint64_t tick;
    uint32_t step, position;
};

std::vector<ReadRow> sequencerRows(const Module& module, uint64_t ticks)
{
    std::vector<ReadRow> rows;
    Sequencer sequencer(module);
    NullChannels none;
    for (uint64_t tick = 0; tick < ticks; ++tick)
        if (const TickReport r = sequencer.tick(none); r.rowRead)
            rows.push_back({tick, r.step, r.position});
    return rows;
}

TEST(RowWalk, ReadsTheRowsTheSequencerReadsOnTheSameTicks)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const LoadedModule m = loadModuleMemory(steeredModule(seed, 1 + int(seed % 9), 1 + int(seed % 5)));
        ASSERT_TRUE(m.ok());
        const std::vector<ReadRow> expected = sequencerRows(*m.module, 6000);
        ASSERT_GT(expected.size(), 100u);
        RowWalk walk(*m.module);
        for (const ReadRow& want : expected) {
            const RowWalk::Row got = walk.next();
            ASSERT_EQ(got.tick, want.tick);
            ASSERT_EQ(uint32_t(got.step), want.step) << "tick " << want.tick;
            ASSERT_EQ(uint32_t(got.position), want.position) << "tick " << want.tick;
        }
    }
}

} // namespace
} // namespace tamzel
