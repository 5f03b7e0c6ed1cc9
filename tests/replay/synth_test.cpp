// The synth units, tick by tick after a note start: ADSR and LFO on the
// channel, EG, FX and MOD on the working waveform, and its hand-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "replay/sequencer.h"
#include "replay/tables.h"
#include "replay_test_support.h"

namespace tamzel::test {
namespace {

// Synth instrument 1 with the given tables (table 0 first) played by voice 0
// on note `note`; the row also sets speed 255, so no further row interferes
// for 255 ticks. After construction the note has started.
struct SynthRig : Rig {
    // Runs the six ticks up to the first row, so the note start is already in the log and the
    // first tick() of a test is the first tick after the note.
    SynthRig(const b::Synth& synth, std::vector<b::SynthTable> tables, int8_t note = 13)
        : Rig(build(synth, tables, note))
    {
        toFirstRow();
    }

    // Static because it runs as an argument to the Rig base, before this object's base exists.
    // Tables are added in the order given, so a test's table numbers are positions in its list.
    static b::ModuleBuilder build(const b::Synth& synth, const std::vector<b::SynthTable>& tables, int8_t note)
    {
        b::ModuleBuilder m;
        m.step(voice0()).synth(1, synth).track(1, trackOf({{0, b::note(note, 1, 2, 255)}}));
        for (const b::SynthTable& t : tables)
            m.synthTable(t);
        return m;
    }

    // What one tick told voice 0's channel.
    struct Seen {
        // The marker is -1 because 0 is a real result for both fields: an ADSR entry of 0 gives
        // volume 0, and an LFO sum of 0 gives rate 0.
        int32_t volume = -1; // -1: not set
        int32_t rate = -1;   // -1: not set
        bool handedOver = false;
    };
    // Hides Rig::tick() and reports what the tick did to the channel instead of whether a row was
    // read. The log is marked first, so calls from the note start or earlier ticks are left out.
    Seen tick()
    {
        const size_t from = mark();
        // The qualified name is needed; a plain tick() would call this method again without end.
        Rig::tick();
        Seen seen;
        int handOvers = 0;
        for (const ChannelCall& c : callsSince(from, 0)) {
            switch (c.op) {
            case ChannelCall::Op::Volume:
                seen.volume = c.volume;
                break;
            case ChannelCall::Op::Rate:
                seen.rate = c.rate;
                break;
            case ChannelCall::Op::Waveform:
                // The voice's own buffer, whole, as it stands after the tick.
                EXPECT_EQ(c.buffer, p().waveform(0).data());
                EXPECT_EQ(c.start, 0);
                EXPECT_EQ(c.length, 32);
                // The call's bytes were copied when it was made, so their equality with the buffer
                // now shows that no unit changed the waveform after the hand-over.
                EXPECT_EQ(c.bytes, p().waveform(0));
                seen.handedOver = true;
                ++handOvers;
                break;
            default:
                // Start and Stop land here. The units work on a note that is already playing, and
                // a restart would drop the waveform handed over.
                ADD_FAILURE() << "a synth tick started or stopped the channel";
            }
        }
        EXPECT_LE(handOvers, 1); // once per tick at most
        return seen;
    }
    // A reference to the sequencer's live buffer: it changes with the next tick, so a test that
    // wants the earlier contents must copy them.
    const Waveform& buffer() { return p().waveform(0); }
};

Waveform filled(uint8_t value)
{
    Waveform w;
    w.fill(value);
    return w;
}

// An entry scales the voice volume as entry * volume / 256, so 200 at 64 gives 50. Speed 2 puts
// the steps on ticks 2, 4 and 6. Control 1 then turns itself off, so tick 8 is silent, while 2 and
// 255 go back to entry 0 and give 50 again.
TEST(Adsr, StepsEverySpeedTicksAndEndsOrLoops)
{
    // Speed 2, length 3, entries 200, 160, 120 at voice volume 64: volumes 50, 40, 30.
    struct Case {
        uint8_t control;
        std::array<int32_t, 8> volumeByTick; // -1: no step on that tick
        uint8_t controlAfter;
    };
    const Case cases[] = {
        {1, {-1, 50, -1, 40, -1, 30, -1, -1}, 0},
        {2, {-1, 50, -1, 40, -1, 30, -1, 50}, 2},
        {255, {-1, 50, -1, 40, -1, 30, -1, 50}, 255},
    };
    for (const Case& c : cases) {
        b::Synth s;
        s.adsrControl = c.control;
        s.adsrTable = 1;
        s.adsrLength = 3;
        s.adsrSpeed = 2;
        SynthRig rig(s, {b::constantTable(0), tableOf({200, 160, 120})});
        EXPECT_EQ(rig.channel(0).volume, 50); // the start volume, from entry 0
        for (size_t t = 0; t < 8; ++t)
            EXPECT_EQ(rig.tick().volume, c.volumeByTick[t]) << "control " << int(c.control) << " tick " << t + 1;
        EXPECT_EQ(rig.voice(0).adsrControl, c.controlAfter);
        // The envelope only changes what the channel is told. The voice's own volume stays at 64,
        // so each step scales from the full value and not from the last result.
        EXPECT_EQ(rig.voice(0).volume, 64);
    }
}

TEST(Adsr, ScalesTheEntryByTheVoiceVolume)
{
    struct Case {
        int entry;
        uint8_t volume;
        int32_t expected;
    };
    // The division rounds down: 255 * 64 / 256 is 63.75 and gives 63, so the highest entry does
    // not quite reach the voice volume.
    const Case cases[] = {{255, 64, 63}, {255, 0, 0}, {128, 64, 32}, {0, 64, 0}};
    for (const Case& c : cases) {
        b::Synth s;
        s.adsrControl = 2;
        s.adsrTable = 1;
        s.adsrLength = 1;
        s.adsrSpeed = 1;
        s.volume = c.volume;
        SynthRig rig(s, {b::constantTable(0), tableOf({c.entry})});
        EXPECT_EQ(rig.tick().volume, c.expected) << c.entry << " at " << int(c.volume);
    }
}

// A delay of d puts the first step on tick d + 1, and later steps follow every speed ticks: EG
// with delay 2 and speed 5 acts on 3, 8 and 13. ADSR has no delay and first steps after a full
// speed period, with speed 0 counting as 256. FX type 3 uses speed as its step size, so it acts on
// every tick once its delay is over.
TEST(UnitTiming, DelaysAndSpeedsCountInTicks)
{
    // The ticks (after the note) on which a unit acted, over the first 520.
    struct Case {
        const char* name;
        b::Synth synth;
        std::vector<int> expected;
    };
    // Builds a synth from the defaults and lets the lambda set only the fields of the unit under
    // test, so the other units do not add calls.
    auto synth = [](auto set) {
        b::Synth s;
        set(s);
        return s;
    };
    const Case cases[] = {
        {"ADSR speed 0 steps every 256 ticks",
         synth([](b::Synth& s) { s.adsrControl = 2, s.adsrLength = 1, s.adsrSpeed = 0; }), {256, 512}},
        {"LFO delay 255 first steps on tick 256",
         synth([](b::Synth& s) { s.lfoControl = 2, s.lfoLength = 1, s.lfoDelay = 255, s.lfoSpeed = 200; }), {256, 456}},
        {"LFO delay 0, speed 3", synth([](b::Synth& s) { s.lfoControl = 2, s.lfoLength = 1, s.lfoSpeed = 3; }),
         {1, 4, 7, 10}},
        {"EG delay 2, speed 5", synth([](b::Synth& s) { s.egControl = 2, s.egLength = 1, s.egDelay = 2, s.egSpeed = 5; }),
         {3, 8, 13}},
        {"FX type 1, delay 1, speed 4",
         synth([](b::Synth& s) { s.fxControl = 1, s.fxDelay = 1, s.fxSpeed = 4; }), {2, 6, 10}},
        {"FX type 3 acts every tick after its delay",
         synth([](b::Synth& s) { s.fxControl = 3, s.fxDelay = 2, s.fxSpeed = 4; }), {3, 4, 5, 6}},
        {"MOD delay 1, speed 2",
         synth([](b::Synth& s) { s.modControl = 2, s.modLength = 1, s.modDelay = 1, s.modSpeed = 2; }), {2, 4, 6}},
    };
    for (const Case& c : cases) {
        SynthRig rig(c.synth, {b::constantTable(0)});
        // Any call counts as an action, since each case runs a single unit. The loop ends once as
        // many actions as expected are seen; a unit that acts too seldom ends it at tick 520 with
        // a shorter list.
        std::vector<int> acted;
        // The long cases pass row 1 on tick 255, an empty row that touches no unit.
        for (int t = 1; t <= 520 && acted.size() < c.expected.size(); ++t) {
            const SynthRig::Seen seen = rig.tick();
            if (seen.volume != -1 || seen.rate != -1 || seen.handedOver)
                acted.push_back(t);
        }
        EXPECT_EQ(acted, c.expected) << c.name;
    }
}

// The offset is (value - 128) / depth, added to the period, which is 428 for note 13. Value 0 at
// depth 1 gives 428 - 128 = 300. At depth 3, -128 / 3 is cut towards zero to -42, giving 386;
// rounding down would give 385. Note 34 with value 1 gives 127 - 127 = 0.
TEST(Lfo, OffsetsTheRateFromTheVoicePeriod)
{
    struct Case {
        const char* name;
        uint8_t depth;
        int value;
        int8_t note;
        uint16_t period;
    };
    const Case cases[] = {
        {"depth 0 acts as 1", 0, 0, 13, 300},
        {"depth 1", 1, 0, 13, 300},
        {"centre value: no offset", 0, 128, 13, 428},
        {"value 0 at depth 3: -42, not -43", 3, 0, 13, 386},
        {"value 255 at depth 3: +42", 3, 255, 13, 470},
        {"a sum of 0 gives rate 0", 1, 1, 34, 0}, // note 34 has period 127
    };
    for (const Case& c : cases) {
        b::Synth s;
        s.lfoControl = 2;
        s.lfoTable = 1;
        s.lfoLength = 1;
        s.lfoDepth = c.depth;
        SynthRig rig(s, {b::constantTable(0), b::constantTable(stored(c.value))}, c.note);
        const uint16_t notePeriod = rig.voice(0).period;
        // Two ticks are needed to tell a fresh offset from a growing one: at depth 1 a growing one
        // would give 300 and then 172.
        for (int t = 0; t < 2; ++t) { // every step starts again from the voice's period
            const SynthRig::Seen seen = rig.tick();
            EXPECT_EQ(seen.rate, rateFromPeriod(c.period)) << c.name;
            EXPECT_EQ(rig.voice(0).period, notePeriod) << c.name;
        }
    }
}

// The number of inverted bytes is value / 8, rounded down: 7 gives 0, 8 gives 1 and 100 gives 12.
// The largest value, 255, gives 31, so byte 31 keeps the base value in every case.
TEST(Eg, RebuildsTheBaseWaveformAndInvertsItsLeadingBytes)
{
    struct Case {
        int value;
        size_t inverted;
    };
    const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {100, 12}, {255, 31}};
    const b::SynthTable base = b::rampTable(-100, 5);
    for (const Case& c : cases) {
        b::Synth s;
        s.egControl = 2;
        s.egTable = 1;
        s.egLength = 1;
        SynthRig rig(s, {base, b::constantTable(stored(c.value))});
        rig.p().waveform(0).fill(7); // whatever the buffer held is dropped
        EXPECT_TRUE(rig.tick().handedOver) << c.value;
        for (size_t k = 0; k < 32; ++k) {
            // Tables hold signed bytes and the working buffer unsigned ones with silence at 128,
            // hence the shift before comparing or inverting.
            const uint8_t b0 = uint8_t(base[k] + 128);
            EXPECT_EQ(rig.buffer()[k], k < c.inverted ? uint8_t(255 - b0) : b0) << "value " << c.value << " byte " << k;
        }
    }
}

// Each inner byte becomes the average, rounded down, of its already smoothed left neighbour and
// its untouched right one. Byte 2 is (0 + 255) / 2 = 127, byte 3 is (127 + 0) / 2 = 63 and byte 4
// is (63 + 255) / 2 = 159. Reading the old left neighbour instead would give 255 for byte 2.
TEST(Fx, SmoothingRunsLeftToRightOverSmoothedBytes)
{
    b::SynthTable alternating;
    for (size_t k = 0; k < alternating.size(); ++k)
        alternating[k] = stored(k % 2 ? 255 : 0);
    b::Synth s;
    s.fxControl = 1;
    s.fxSpeed = 3;
    SynthRig rig(s, {alternating});
    EXPECT_TRUE(rig.tick().handedOver);
    const Waveform& w = rig.buffer();
    const std::array<uint8_t, 7> head = {0, 0, 127, 63, 159, 79, 167};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w.begin()));
    EXPECT_EQ(w[29], 84);
    EXPECT_EQ(w[30], 169);
    // The end bytes have a neighbour on one side only and keep their values, 0 and 255. Byte 30
    // still uses the last one: (84 + 255) / 2 = 169.
    EXPECT_EQ(w[31], 255);

    // The average of equal bytes is the same byte, so a constant waveform must come through
    // unchanged, ends included.
    SynthRig flat(s, {b::constantTable(stored(90))});
    flat.tick();
    EXPECT_EQ(flat.buffer(), filled(90));
}

// A byte below its target goes up by speed, and one at or above it goes down, with no stop on the
// target. Type 2 aims at 255 - 100 = 155 and runs 120, 140, 160, then back to 140. Byte arithmetic
// wraps: 253 + 5 becomes 2, which is below 255 and so climbs again.
TEST(Fx, ApproachMovesEveryByteBySpeedAndOvershoots)
{
    // Constant tables, so every byte of the buffer moves alike.
    struct Case {
        const char* name;
        uint8_t type, speed;
        int base, next;
        std::vector<int> byTick;
    };
    const Case cases[] = {
        {"3: to the base, equality moves down", 3, 5, 100, 0, {95, 100, 95, 100}},
        {"5: as 3", 5, 5, 100, 0, {95, 100, 95, 100}},
        {"2: to the inverted base (155)", 2, 20, 100, 0, {120, 140, 160, 140}},
        {"4: to the next table, overshooting", 4, 5, 100, 102, {105, 100, 105, 100}},
        {"4: past 255 it wraps and climbs again", 4, 5, 253, 255, {2, 7, 12, 17}},
    };
    for (const Case& c : cases) {
        b::Synth s;
        s.fxControl = c.type;
        s.fxSpeed = c.speed;
        SynthRig rig(s, {b::constantTable(stored(c.base)), b::constantTable(stored(c.next))});
        for (size_t t = 0; t < c.byTick.size(); ++t) {
            EXPECT_TRUE(rig.tick().handedOver) << c.name;
            EXPECT_EQ(rig.buffer(), filled(uint8_t(c.byTick[t]))) << c.name << " tick " << t + 1;
        }
    }
}

TEST(Fx, TheTableAfterTable255IsTable0)
{
    // Table 255 lies past the image, so the buffer starts as silence (128).
    b::Synth s;
    // The number of the next table is taken modulo 256, so 255 + 1 leads to table 0. Its 200 lies
    // above the starting 128, which makes the buffer climb by 10 a tick.
    s.waveTable = 255;
    s.fxControl = 4;
    s.fxSpeed = 10;
    SynthRig rig(s, {b::constantTable(stored(200))});
    EXPECT_EQ(rig.buffer(), filled(128));
    rig.tick();
    EXPECT_EQ(rig.buffer(), filled(138));
    rig.tick();
    EXPECT_EQ(rig.buffer(), filled(148));
}

TEST(Fx, WithoutEffectTheBufferIsStillHandedOverEveryTick)
{
    struct Case {
        uint8_t type, speed;
    };
    // Types 2 to 5 move by 0 here, and types 6 and 255 do nothing to the bytes at any speed. The
    // hand-over depends on the unit being on, not on a changed buffer.
    const Case cases[] = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 5}, {255, 5}};
    for (const Case& c : cases) {
        b::Synth s;
        s.fxControl = c.type;
        s.fxSpeed = c.speed;
        SynthRig rig(s, {b::rampTable(-60, 2), b::constantTable(0)});
        // A copy, since buffer() refers to the live waveform and would compare equal to itself.
        const Waveform start = rig.buffer();
        for (int t = 1; t <= 3; ++t) {
            EXPECT_TRUE(rig.tick().handedOver) << "type " << int(c.type) << " tick " << t;
            EXPECT_EQ(rig.buffer(), start) << "type " << int(c.type);
        }
    }
}

TEST(Mod, WritesTheLastByteAndHandsTheBufferOver)
{
    b::Synth loop;
    loop.modControl = 2;
    loop.modTable = 1;
    loop.modLength = 1;
    loop.modSpeed = 3;
    SynthRig rig(loop, {b::constantTable(0), b::constantTable(stored(77))});
    for (int t = 1; t <= 7; ++t) {
        // With no delay and speed 3 the steps fall on ticks 1, 4 and 7. No hand-over happens
        // between them, yet byte 31 keeps the 77 written last.
        const bool step = t % 3 == 1;
        EXPECT_EQ(rig.tick().handedOver, step) << "tick " << t;
        EXPECT_EQ(rig.buffer()[31], step || t > 1 ? 77 : 128);
        EXPECT_EQ(rig.buffer()[30], 128);
    }

    b::Synth once;
    once.modControl = 1;
    once.modTable = 1;
    // The length, not the table's contents, ends the run: entries 10 and 20 are written, the
    // control drops to 0 and the 30 is not reached.
    once.modLength = 2;
    SynthRig oneShot(once, {b::constantTable(0), tableOf({10, 20, 30})});
    EXPECT_TRUE(oneShot.tick().handedOver);
    EXPECT_EQ(oneShot.buffer()[31], 10);
    EXPECT_TRUE(oneShot.tick().handedOver);
    EXPECT_EQ(oneShot.buffer()[31], 20);
    EXPECT_EQ(oneShot.voice(0).modControl, 0);
    EXPECT_FALSE(oneShot.tick().handedOver);
    EXPECT_EQ(oneShot.buffer()[31], 20);
}

TEST(UnitOrder, EgThenFxThenModOnOneTick)
{
    // Base 100 everywhere. EG 255 inverts bytes 0..30 to 155; FX type 3 moves
    // every byte one towards 100; MOD then writes 77 into byte 31.
    b::Synth s;
    s.egControl = 2;
    s.egTable = 1;
    s.egLength = 1;
    s.fxControl = 3;
    s.fxSpeed = 1;
    s.modControl = 2;
    s.modTable = 2;
    s.modLength = 1;
    SynthRig rig(s, {b::constantTable(stored(100)), b::constantTable(stored(255)), b::constantTable(stored(77))});
    EXPECT_TRUE(rig.tick().handedOver);
    // The result depends on the order. With EG after FX the leading bytes would stay at 155, and
    // with MOD before FX the 77 would be moved to 78.
    Waveform expected = filled(154);
    expected[31] = 77;
    EXPECT_EQ(rig.buffer(), expected);
}

// The index is raised before it is compared with the length, so length 0 does not match at once
// but only when the index wraps from 65535 to 0. Control 1 ends there and control 2 goes on
// looping.
TEST(UnitIndex, ALengthOf0IsReachedOnlyAfterThe16BitIndexWraps)
{
    struct Case {
        uint8_t control, controlAfter;
    };
    const Case cases[] = {{1, 0}, {2, 2}};
    // SynthRig's single step would not do here: its 16 rows at speed 255 last 4080 ticks, after
    // which the note would start again long before the index wraps.
    for (const Case& c : cases) {
        b::Synth s;
        s.adsrControl = c.control;
        s.adsrLength = 0;
        s.adsrSpeed = 1;
        // Step 1 jumps to itself with empty rows, so the note is never read again.
        Rig rig(b::ModuleBuilder()
                    .step(voice0(1))
                    .step(voice0(2))
                    .synth(1, s)
                    .synthTable(b::constantTable(0))
                    .track(1, trackOf({{0, b::note(13, 1, 2, 255)}}))
                    .track(2, trackOf({{15, b::effect(7, 1)}})));
        rig.toFirstRow();
        // At speed 1 the index rises once a tick, so this stops one tick short of the wrap, with
        // the control still as it was set.
        rig.ticks(65535);
        EXPECT_EQ(rig.voice(0).adsrIndex, 65535);
        EXPECT_EQ(rig.voice(0).adsrControl, c.control);
        rig.ticks(1);
        EXPECT_EQ(rig.voice(0).adsrIndex, 0);
        EXPECT_EQ(rig.voice(0).adsrControl, c.controlAfter);
    }
}

} // namespace
} // namespace tamzel::test
