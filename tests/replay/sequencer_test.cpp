// The sequencer's clock: when rows are read, what the shell is shown, how the
// sequence wraps and jumps, and stepping with "+" and "-".
#include <gtest/gtest.h>

#include "replay/sequencer.h"
#include "replay_test_support.h"

namespace tamzel::test {
namespace {

using Shown = RecordingListener::Shown;

// The ticks (1-based) on which a row was read, over the first n ticks.
std::vector<int> rowTicks(Rig& rig, int n)
{
    std::vector<int> at;
    for (int tick = 1; tick <= n; ++tick) {
        if (rig.tick())
            at.push_back(tick);
    }
    return at;
}

TEST(RowTiming, RowsComeEverySpeedTicksAndANewSpeedCountsFromItsRow)
{
    struct Case {
        const char* name;
        b::Row row0;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"starting speed 6", b::Row{}, {6, 12, 18, 24}},
        {"effect 2 with 3", b::effect(2, 3), {6, 9, 12, 15}},
        {"effect 2 with 1", b::effect(2, 1), {6, 7, 8, 9}},
        {"speed 0 acts as 1", b::effect(2, 0), {6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        Rig rig(b::ModuleBuilder().step(voice0()).track(1, trackOf({{0, c.row0}})));
        std::vector<int> at = rowTicks(rig, c.expected.back());
        EXPECT_EQ(at, c.expected) << c.name;
    }
}

TEST(RowTiming, PhasesRunFromTheFirstTick)
{
    Rig rig(b::ModuleBuilder().step(voice0()));
    rig.ticks(1);
    EXPECT_EQ(rig.p().arpeggioPhase(), 1);
    EXPECT_EQ(rig.p().vibratoPhase(), 1);
    EXPECT_EQ(rig.p().tickCounter(), 1);
    rig.ticks(8);
    EXPECT_EQ(rig.p().arpeggioPhase(), 0);
    EXPECT_EQ(rig.p().vibratoPhase(), 1);
}

TEST(Sequence, ShowsEachRowOnceBeforeReadingItAndWrapsAfterTheLastStep)
{
    Rig rig(b::ModuleBuilder()
                .step(voice0(1))
                .step(voice0(2))
                .track(1, trackOf({{0, b::effect(2, 1)}}))
                .track(2, b::Track{}));
    rig.ticks(5 + 34);
    std::vector<Shown> expected;
    for (uint32_t step : {0u, 1u})
        for (uint32_t row = 0; row < 16; ++row)
            expected.push_back({step, row});
    expected.push_back({0, 0});
    expected.push_back({0, 1});
    EXPECT_EQ(rig.listener.shown, expected);
    EXPECT_EQ(rig.p().step(), 0);
    EXPECT_EQ(rig.p().position(), 2);
}

// Jumps placed in one step of a three-step sequence; each entry is (voice, row, target).
struct Jump {
    int voice, row;
    uint8_t target;
};

int stepAfter(int from, std::initializer_list<Jump> jumps)
{
    b::ModuleBuilder m;
    // Voice 0 sets speed 1 on row 0 of every step; voices 1..3 carry the jumps on tracks 2..4.
    m.track(1, trackOf({{0, b::effect(2, 1)}}));
    std::array<b::Track, 4> jumpTracks{};
    for (const Jump& j : jumps)
        jumpTracks[size_t(j.voice)][size_t(j.row)] = b::effect(7, j.target);
    for (uint16_t v = 1; v < 4; ++v)
        m.track(uint16_t(v + 1), jumpTracks[v]);
    for (int s = 0; s < 3; ++s) {
        b::Step step = voice0(1);
        if (s == from)
            for (uint16_t v = 1; v < 4; ++v)
                step[v].track = uint16_t(v + 1);
        m.step(step);
    }
    Rig rig(m);
    rig.p().setStep(from);
    rig.ticks(5 + 17);
    const auto& shown = rig.listener.shown;
    EXPECT_EQ(shown.size(), 17u);
    // The jump waits for the end of the step it was read in.
    EXPECT_EQ(shown[15], (Shown{uint32_t(from), 15}));
    EXPECT_EQ(shown[16].position, 0u);
    EXPECT_EQ(rig.p().jumpStep(), -1);
    return int(shown[16].step);
}

TEST(Sequence, JumpsTakeEffectAfterRow15)
{
    struct Case {
        const char* name;
        int from;
        std::initializer_list<Jump> jumps;
        int expected;
    };
    const Case cases[] = {
        {"no jump: next step", 0, {}, 1},
        {"no jump from the last step: step 0", 2, {}, 0},
        {"jump back to step 0", 1, {{1, 3, 0}}, 0},
        {"jump forward", 0, {{2, 0, 2}}, 2},
        {"jump to the length wraps to 0", 0, {{1, 5, 3}}, 0},
        {"jump past the length wraps to 0", 1, {{3, 15, 200}}, 0},
        {"highest voice of a row wins", 0, {{1, 4, 2}, {3, 4, 1}, {2, 4, 0}}, 1},
        {"a later row replaces an earlier one", 0, {{3, 2, 2}, {1, 9, 1}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepAfter(c.from, c.jumps), c.expected) << c.name;
}

TEST(Sequence, AStepOutsideTheSequenceReadsEmptyRows)
{
    // In both modules the bytes where the step's entry would lie read as an
    // entry naming a track of notes: taken at face value, voice 0 would play.
    b::Track notes;
    notes.fill(b::note(13, 1));
    struct Case {
        const char* name;
        b::ModuleBuilder module;
        int32_t step;
    };
    Case cases[] = {
        // No steps and no tracks: the entry and the track would both be read
        // from the trailer, which holds row (0, effect 1, 0) then notes.
        {"length 0", b::ModuleBuilder().trailer({0x00, 0x01, 0x00, 0x0D, 0x10, 0x00, 0x0D, 0x10, 0x00}), 0},
        // Two steps: entry 5 of voice 0 would be track 2's row 0 (0x00 0x01 0x00)
        // and row 1's note byte, which spell track 1.
        {"step beyond the length",
         b::ModuleBuilder().step(voice0(1)).step(voice0(2)).track(1, notes).track(2, trackOf({{0, b::effect(1, 0)}}))
             .sample(1, b::Sample{"s", std::vector<int8_t>(64, 40)}),
         5},
    };
    for (Case& c : cases) {
        Rig rig(c.module);
        rig.p().setStep(c.step);
        rig.ticks(6 + 15 * 6);
        EXPECT_EQ(rig.listener.shown.size(), 16u) << c.name;
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(rig.voice(v).note, 0) << c.name;
            EXPECT_EQ(rig.channel(v).starts, 0) << c.name;
        }
        // After row 15 the step wraps to 0.
        EXPECT_EQ(rig.p().step(), 0) << c.name;
    }
}

TEST(Stepping, ForwardAndBackWrapAroundTheSequence)
{
    struct Case {
        int steps;
        int32_t from;
        bool forward;
        int32_t expected;
    };
    const Case cases[] = {
        {3, 0, false, 2}, {3, 2, true, 0}, {3, 1, true, 2},   {3, 1, false, 0},
        {3, 5, true, 0},  {1, 0, true, 0}, {0, 0, false, -1}, {0, 0, true, 0},
    };
    for (const Case& c : cases) {
        b::ModuleBuilder m;
        for (int s = 0; s < c.steps; ++s)
            m.step(voice0(0));
        Rig rig(m);
        rig.ticks(8); // past the first row: position and tick counter are under way
        rig.p().setStep(c.from);
        c.forward ? rig.p().stepForward() : rig.p().stepBack();
        EXPECT_EQ(rig.p().step(), c.expected) << c.steps << " steps, from " << c.from;
        EXPECT_EQ(rig.p().position(), 1);
        EXPECT_EQ(rig.p().tickCounter(), 2);
        EXPECT_EQ(rig.p().jumpStep(), -1);
    }
}

TEST(Stepping, TheNextRowReadIsTheCurrentRowOfTheNewStep)
{
    Rig rig(b::ModuleBuilder().step(voice0(0)).step(voice0(0)).step(voice0(0)));
    rig.ticks(6 * 3); // rows 0..2 of step 0
    rig.p().stepForward();
    rig.ticks(6);
    EXPECT_EQ(rig.listener.shown.back(), (Shown{1, 3}));
}

} // namespace
} // namespace tamzel::test
