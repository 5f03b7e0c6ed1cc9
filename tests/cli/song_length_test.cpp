// One pass of the song: where it ends for songs that wrap, jump back, jump past
// the end, change speed or have no steps; later passes; the tick a render
// starting at a step begins with; and the start of the step playing at a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "module/module_file.h"
#include "audio/channels.h"
#include "replay/sequencer.h"
#include "replay/song_length.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;

// Rows at the start speed 6: the first row is read on the sixth tick, so a
// pass of n untouched steps is 5 + 96 n ticks.
constexpr uint64_t lead = 5;
constexpr uint64_t step6 = 16 * 6;

// n steps of one empty track, with extra rows written into the tracks of chosen steps.
struct Song {
    std::vector<Track> tracks; // track i + 1 plays in step i, voice 0
};

LoadedModule load(const Song& song)
{
    ModuleBuilder b;
    b.name("length");
    for (size_t i = 0; i < song.tracks.size(); ++i) {
        b.track(uint16_t(i + 1), song.tracks[i]);
        b.step({Entry{uint16_t(i + 1)}, Entry{0}, Entry{0}, Entry{0}});
    }
    LoadedModule loaded = loadModuleMemory(b.build());
    EXPECT_TRUE(loaded.ok());
    return loaded;
}

// Plays the sequencer for many passes and applies the rule to every row 0 it
// reads, the slow way, to check the scan's shortcut for later passes.
uint64_t passesTheLongWay(Module& module, uint32_t passes)
{
    std::vector<uint32_t> entered;
    uint32_t ended = 0;
    Sequencer sequencer(module);
    NullChannels none;
    for (uint64_t tick = 0; tick < 10'000'000; ++tick) {
        const TickReport row = sequencer.tick(none);
        if (!row.rowRead || row.position != 0)
            continue;
        if (std::find(entered.begin(), entered.end(), row.step) != entered.end()) {
            entered.clear();
            if (++ended == passes)
                return tick;
        }
        entered.push_back(row.step);
    }
    return 0;
}

Song plain(size_t steps) { return Song{std::vector<Track>(steps, Track{})}; }

Song withRow(Song song, size_t step, size_t row, Row r)
{
    song.tracks[step][row] = r;
    return song;
}

TEST(SongLength, OnePassAndLaterPasses)
{
    struct Case {
        const char* what;
        Song song;
        uint64_t onePass;
        uint64_t twoPasses;
    };
    const Case cases[] = {
        {"three steps that wrap to the first", plain(3), lead + 3 * step6, lead + 6 * step6},
        {"a jump from the last step back to step 1: the loop is steps 1 and 2",
         withRow(plain(3), 2, 15, effect(7, 1)), lead + 3 * step6, lead + 5 * step6},
        {"a jump in step 0 to itself: steps 1 and 2 never play", withRow(plain(3), 0, 3, effect(7, 0)),
         lead + step6, lead + 2 * step6},
        {"a jump past the end wraps to step 0", withRow(plain(3), 1, 15, effect(7, 200)), lead + 2 * step6,
         lead + 4 * step6},
        {"a jump to the length itself wraps to step 0", withRow(plain(4), 0, 15, effect(7, 4)), lead + step6,
         lead + 2 * step6},
        {"speed 3 from row 0 of step 0", withRow(plain(2), 0, 0, effect(2, 3)), lead + 32 * 3, lead + 64 * 3},
        {"speed 0 reads a row on every tick", withRow(plain(2), 0, 0, effect(2, 0)), lead + 32, lead + 64},
        {"a single step", plain(1), lead + step6, lead + 2 * step6},
        // Step 1 plays at speed 3 in the first pass and at speed 8, left by step 2, in the loop.
        {"the loop plays at the speed the song left",
         withRow(withRow(withRow(plain(3), 0, 0, effect(2, 3)), 2, 0, effect(2, 8)), 2, 15, effect(7, 1)),
         lead + 32 * 3 + 16 * 8, lead + 32 * 3 + 48 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedModule m = load(c.song);
        EXPECT_EQ(songPassTicks(*m.module), c.onePass);
        EXPECT_EQ(songTicksForPasses(*m.module, 1), c.onePass);
        EXPECT_EQ(songTicksForPasses(*m.module, 2), c.twoPasses);
        EXPECT_EQ(songTicksForPasses(*m.module, 7), passesTheLongWay(*m.module, 7));
    }
}

TEST(SongLength, ModuleWithoutStepsIsEmpty)
{
    const LoadedModule m = load(plain(0));
    EXPECT_EQ(m.module->length(), 0);
    EXPECT_EQ(songPassTicks(*m.module), 0u);
    EXPECT_EQ(songTicksForPasses(*m.module, 3), 0u);
    EXPECT_EQ(ticksBeforeStep(*m.module, 0), std::nullopt);
}

TEST(SongLength, TicksBeforeAStep)
{
    // Step 0 at speed 3 (effect 2 on its row 0), then a jump from step 1 to step 3: step 2 is never played.
    Song song = withRow(withRow(plain(4), 0, 0, effect(2, 3)), 1, 15, effect(7, 3));
    const LoadedModule m = load(song);
    const uint64_t step0 = 16 * 3; // from its row 0 on, a row every 3 ticks
    EXPECT_EQ(ticksBeforeStep(*m.module, 0), lead);
    EXPECT_EQ(ticksBeforeStep(*m.module, 1), lead + step0);
    EXPECT_EQ(ticksBeforeStep(*m.module, 3), lead + step0 + 16 * 3);
    EXPECT_EQ(ticksBeforeStep(*m.module, 2), std::nullopt);
    EXPECT_EQ(ticksBeforeStep(*m.module, 4), std::nullopt) << "outside the sequence";
}

TEST(SongLength, StepStartAtATick)
{
    // As above: steps 0, 1 and 3 at speed 3, then the song wraps to step 0.
    Song song = withRow(withRow(plain(4), 0, 0, effect(2, 3)), 1, 15, effect(7, 3));
    const LoadedModule m = load(song);
    const uint64_t step = 16 * 3, pass = lead + 3 * step;
    struct Case {
        const char* what;
        uint64_t tick;
        uint64_t start;
    };
    const Case cases[] = {
        {"the first tick", 0, 0},
        {"before the first row", lead - 1, 0},
        {"on the first row", lead, lead},
        {"within step 0", lead + 20, lead},
        {"the last tick of step 0", lead + step - 1, lead},
        {"on step 1's row 0", lead + step, lead + step},
        {"within step 3, after the jump", lead + 2 * step + 30, lead + 2 * step},
        {"in the second pass, which enters step 0 again", pass + 7, pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stepStartTick(*m.module, c.tick), c.start);
    }
    for (uint16_t s : {0, 1, 3}) {
        const uint64_t before = ticksBeforeStep(*m.module, s).value_or(0);
        EXPECT_EQ(stepStartTick(*m.module, before), before) << "step " << s;
    }
}

TEST(SongLength, SlowLongSongEnds)
{
    // Every step at speed 255: the scan has to run a few hundred thousand ticks
    // and must still end at the exact tick.
    Song song = plain(64);
    for (Track& t : song.tracks)
        t[0] = effect(2, 255);
    const LoadedModule m = load(song);
    EXPECT_EQ(songPassTicks(*m.module), lead + 64 * 16 * 255);
}

TEST(SongLength, LongestSlowestSongIsFollowedRowByRow)
{
    // As many steps as the format holds, every row at speed 255: a pass of 267
    // million ticks, which only a walk by rows gets through at once.
    ModuleBuilder b;
    Track slow{};
    slow[0] = effect(2, 255);
    b.track(1, slow);
    for (int s = 0; s < 65535; ++s)
        b.step({Entry{1}, Entry{0}, Entry{0}, Entry{0}});
    const LoadedModule m = loadModuleMemory(b.build());
    ASSERT_TRUE(m.ok());
    const uint64_t pass = lead + uint64_t(65535) * 16 * 255;
    EXPECT_EQ(songPassTicks(*m.module), pass);
    EXPECT_EQ(songTicksForPasses(*m.module, 3), lead + 3 * (pass - lead));
    EXPECT_EQ(ticksBeforeStep(*m.module, 65534), lead + uint64_t(65534) * 16 * 255);
    EXPECT_EQ(stepStartTick(*m.module, pass - 1), lead + uint64_t(65534) * 16 * 255);
}

TEST(SongLength, StepStartFarIntoTheLoop)
{
    // Steps 0..2, then a loop over steps 1 and 2 at the speed step 2 left.
    Song song = withRow(withRow(withRow(plain(3), 0, 0, effect(2, 3)), 2, 0, effect(2, 8)), 2, 15, effect(7, 1));
    const LoadedModule m = load(song);
    const uint64_t first = songTicksForPasses(*m.module, 1);
    const uint64_t loop = songTicksForPasses(*m.module, 2) - first;
    for (const uint64_t into : {uint64_t(0), uint64_t(1), uint64_t(127), loop - 1}) {
        SCOPED_TRACE(into);
        const uint64_t start = stepStartTick(*m.module, first + into);
        for (const uint64_t k : {uint64_t(1), uint64_t(5), uint64_t(1) << 40})
            EXPECT_EQ(stepStartTick(*m.module, first + k * loop + into), start + k * loop);
    }
    const uint64_t last = UINT64_MAX;
    const uint64_t start = stepStartTick(*m.module, last);
    EXPECT_LE(start, last);
    EXPECT_GT(start, last - loop);
    EXPECT_EQ((start - first) % loop, stepStartTick(*m.module, first + (last - first) % loop) - first);
}

TEST(SongLength, StepStartWithoutSteps)
{
    const LoadedModule m = load(plain(0));
    EXPECT_EQ(stepStartTick(*m.module, 4), 0u);
    EXPECT_EQ(stepStartTick(*m.module, lead + step6 + 3), lead + step6) << "empty rows of step 0, 96 ticks a step";
    EXPECT_EQ(stepStartTick(*m.module, UINT64_MAX) % step6, lead % step6);
}

} // namespace
} // namespace tamzel
