// Row decoding and the per-tick effects: arpeggio, vibrato, slides, the
// period effects, transposition with its masks, instrument reuse, and which
// notes restart their instrument.
#include <gtest/gtest.h>

#include "replay/sequencer.h"
#include "replay/tables.h"
#include "replay_test_support.h"

namespace tamzel::test {
namespace {

// A sample instrument long enough that its channel never ends in these tests.
b::Sample sampleWithVolume(uint16_t volume)
{
    // Parentheses give the vector 4096 elements of value 40; braces would make it two elements,
    // and the sample would end almost at once.
    return b::Sample{.name = "s", .data = std::vector<int8_t>(4096, 40), .volume = volume};
}

// Instrument 1 (volume 64) and a track 1 with the given rows, played by voice 0.
Rig rigWithRows(std::initializer_list<std::pair<int, b::Row>> rows)
{
    return Rig(b::ModuleBuilder().step(voice0()).sample(1, sampleWithVolume(64)).track(1, trackOf(rows)));
}

void expectRate(Rig& rig, uint16_t period, const char* name)
{
    EXPECT_EQ(rig.channel(0).rate, rateFromPeriod(period)) << name << ", period " << period;
}

TEST(Arpeggio, OffsetsFollowThePhaseAndStartFromTheNote)
{
    // The row is read on tick 6 (phase 0); ticks 7, 8, 9 have phases 1, 2, 0.
    // Tick 13 is after row 1, which ends the arpeggio of effect 0 only.
    struct Case {
        // The name goes into the failure messages, because a failure inside the loop does not
        // otherwise say which case it came from.
        const char* name;
        uint8_t effect;
        uint16_t periodOnTick13;
    };
    // Tick 13 has phase 1 (13 % 3), so an arpeggio still running gives 286 there. Effect 0 lasts
    // only for its own row, so after row 1 on tick 12 the note's own period 428 is back.
    const Case cases[] = {{"effect 0", 0, 428}, {"effect 9", 9, 286}, {"effect 15", 15, 286}};
    for (const Case& c : cases) {
        Rig rig = rigWithRows({{0, b::note(13, 1, c.effect, 0x37)}});
        rig.toFirstRow();
        // With parameter 0x37, phase 1 adds the low nibble (note 13 + 7, period 286), phase 2 the
        // high nibble (note 13 + 3, period 360), and phase 0 plays the note itself at 428.
        const uint16_t expected[] = {286, 360, 428};
        for (uint16_t period : expected) {
            rig.ticks(1);
            EXPECT_EQ(rig.voice(0).period, period) << c.name;
            expectRate(rig, period, c.name);
        }
        rig.ticks(4);
        EXPECT_EQ(rig.voice(0).period, c.periodOnTick13) << c.name;
    }
}

TEST(Arpeggio, ASlideOnTheSameTickActsAfterIt)
{
    // Effect 15 keeps the slide: every tick the arpeggio sets the note's
    // period, then the slide moves it, and the slide's rate is the one heard.
    Rig rig = rigWithRows({{0, b::note(13, 1, 8, 0xFE)}, {1, b::effect(15, 0x37)}});
    rig.ticks(13); // row 1 on tick 12; tick 13 has phase 1
    EXPECT_EQ(rig.voice(0).period, 286 - 2);
    expectRate(rig, 284, "arpeggio then slide");
}

TEST(Vibrato, OffsetsTheRateByPhaseAndLeavesThePeriod)
{
    struct Case {
        uint8_t depth;
        std::array<uint16_t, 8> periodByPhase;
    };
    const Case cases[] = {
        {1, {428, 492, 556, 492, 428, 364, 300, 364}},
        {3, {428, 449, 470, 449, 428, 407, 386, 407}}, // truncated toward zero
    };
    for (const Case& c : cases) {
        Rig rig = rigWithRows({{0, b::note(13, 1, 6, c.depth)}});
        rig.toFirstRow();
        for (int tick = 7; tick <= 14; ++tick) {
            rig.ticks(1);
            const uint16_t expected = c.periodByPhase[size_t(tick % 8)];
            EXPECT_EQ(rig.channel(0).rate, rateFromPeriod(expected)) << "depth " << int(c.depth) << " tick " << tick;
            EXPECT_EQ(rig.voice(0).period, 428);
        }
    }
}

TEST(Vibrato, AVoiceWithoutANoteIsLeftAlone)
{
    Rig rig = rigWithRows({{0, b::effect(6, 1)}});
    rig.ticks(12);
    EXPECT_EQ(rig.voice(0).vibratoDepth, 1);
    EXPECT_TRUE(rig.callsSince(0, 0).empty());
    EXPECT_EQ(rig.voice(0).period, 0);
}

TEST(Slide, MovesThePeriodEveryTickAndKeepsOnly16BitsOfTheRate)
{
    struct Case {
        const char* name;
        int8_t note;
        uint8_t param;
        uint16_t tick7, tick8;
        uint16_t rate8;
    };
    const Case cases[] = {
        {"down by 2 (0xFE)", 13, 0xFE, 426, 424, 8269},
        {"up by 2", 13, 0x02, 430, 432, 8116},
        {"below period 54", 48, 0xFE, 55, 53, 618},
    };
    for (const Case& c : cases) {
        Rig rig = rigWithRows({{0, b::note(c.note, 1, 8, c.param)}});
        rig.toFirstRow();
        rig.ticks(1);
        EXPECT_EQ(rig.voice(0).period, c.tick7) << c.name;
        rig.ticks(1);
        EXPECT_EQ(rig.voice(0).period, c.tick8) << c.name;
        EXPECT_EQ(rig.channel(0).rate, c.rate8) << c.name;
    }
}

TEST(PeriodEffects, Effects4And5MoveThePeriodOncePerRow)
{
    struct Case {
        const char* name;
        b::Row row0, row1;
        uint16_t startPeriod, afterRow1;
    };
    // Effect 4 subtracts its parameter from the period and effect 5 adds it. With a note, the
    // change is already in the start period (428 - 4 = 424), and the empty row 1 must not apply it
    // a second time.
    const Case cases[] = {
        {"effect 4 with a note", b::note(13, 1, 4, 4), b::Row{}, 424, 424},
        {"effect 5 with a note", b::note(13, 1, 5, 4), b::Row{}, 432, 432},
        {"effect 4 on a later row", b::note(13, 1), b::effect(4, 10), 428, 418},
        {"effect 5 on a later row", b::note(13, 1), b::effect(5, 10), 428, 438},
    };
    for (const Case& c : cases) {
        Rig rig = rigWithRows({{0, c.row0}, {1, c.row1}});
        rig.toFirstRow();
        EXPECT_EQ(rig.voice(0).period, c.startPeriod) << c.name;
        expectRate(rig, c.startPeriod, c.name);
        // Six ticks lead to row 1. A change applied on every tick instead of once per row would
        // show here as a period several times too far away.
        rig.ticks(6);
        EXPECT_EQ(rig.voice(0).period, c.afterRow1) << c.name;
        expectRate(rig, c.afterRow1, c.name);
    }
}

TEST(PeriodEffects, ARestartAtPeriod0StartsAtRate0AndKeepsItsNewNote)
{
    // Note 22 has period 254; effect 4 with 254 takes it to 0.
    Rig rig = rigWithRows({{0, b::note(22, 1, 4, 254)}});
    rig.toFirstRow();
    EXPECT_EQ(rig.voice(0).period, 0);
    EXPECT_TRUE(rig.channel(0).playing);
    EXPECT_EQ(rig.channel(0).rate, 0); // the Mixer plays rate 0 as rate 1
    EXPECT_EQ(rig.voice(0).newNote, 1);
}

TEST(Transposition, Effect10MasksEachTranspositionByItsNibble)
{
    // noteTranspose -12 and soundTranspose +2 on note 25 with instrument 3.
    struct Case {
        uint8_t mask;
        int8_t note;
        uint8_t instrument;
        uint8_t volume;
    };
    // A nibble that is not zero switches its transposition off: the high one for the note (25
    // instead of 25 - 12 = 13), the low one for the instrument (3 instead of 3 + 2 = 5). Mask 0x20
    // shows that any bit of the nibble counts, not just the lowest.
    const Case cases[] = {{0x00, 13, 5, 50}, {0x10, 25, 5, 50}, {0x01, 13, 3, 30}, {0x11, 25, 3, 30}, {0x20, 25, 5, 50}};
    for (const Case& c : cases) {
        // Instruments 3 and 5 both exist and differ in volume, so the volume alone tells which one
        // was started.
        Rig rig(b::ModuleBuilder()
                    .step(voice0(1, 2, -12))
                    .sample(3, sampleWithVolume(30))
                    .sample(5, sampleWithVolume(50))
                    .track(1, trackOf({{0, b::note(25, 3, 10, c.mask)}})));
        rig.toFirstRow();
        EXPECT_EQ(rig.voice(0).note, c.note) << "mask " << int(c.mask);
        EXPECT_EQ(rig.voice(0).instrument, c.instrument) << "mask " << int(c.mask);
        EXPECT_EQ(rig.voice(0).volume, c.volume) << "mask " << int(c.mask);
        EXPECT_EQ(rig.channel(0).volume, c.volume) << "mask " << int(c.mask);
    }
}

TEST(Transposition, ANoteTransposedTo0IsNoNote)
{
    // Step 0 plays note 13; step 1 (noteTranspose -12) has note 12 on row 1.
    Rig rig(b::ModuleBuilder()
                .step(voice0(1))
                .step(voice0(2, 0, -12))
                .sample(1, sampleWithVolume(64))
                .track(1, trackOf({{0, b::note(13, 1)}}))
                .track(2, trackOf({{1, b::note(12, 1)}})));
    rig.toFirstRow();
    rig.p().setStep(1);
    const size_t mark = rig.mark();
    rig.ticks(6);
    EXPECT_EQ(rig.listener.shown.back(), (RecordingListener::Shown{1, 1}));
    EXPECT_EQ(rig.voice(0).note, 13);
    EXPECT_EQ(rig.voice(0).newNote, 0);
    EXPECT_TRUE(rig.channel(0).playing);
    EXPECT_TRUE(rig.callsSince(mark, 0).empty()); // neither stopped nor started again
}

TEST(Transposition, AnInstrumentTransposedOutOfRangeTakesTheNoteSilently)
{
    Rig rig(b::ModuleBuilder()
                .step(voice0(1, 3, 0))
                .sample(14, sampleWithVolume(64))
                .track(1, trackOf({{0, b::note(13, 14)}})));
    rig.toFirstRow();
    EXPECT_EQ(rig.voice(0).instrument, 17);
    EXPECT_EQ(rig.voice(0).note, 13);
    EXPECT_EQ(rig.voice(0).volume, 0);
    // The start names instrument 17, which the Mixer refuses: the channel stays silent.
    EXPECT_EQ(rig.channel(0).starts, 1);
    EXPECT_EQ(rig.channel(0).instrument, 17);
}

TEST(Instruments, ANoteWithoutAnInstrumentReusesTheTransposedOne)
{
    // Instrument 3 under soundTranspose 2 is stored as 5; the next note's
    // instrument 0 takes that 5 and is not transposed again to 7.
    Rig rig(b::ModuleBuilder()
                .step(voice0(1, 2, 0))
                .sample(3, sampleWithVolume(30))
                .sample(5, sampleWithVolume(50))
                .sample(7, sampleWithVolume(10))
                .track(1, trackOf({{0, b::note(13, 3)}, {1, b::note(15, 0)}})));
    rig.toFirstRow();
    const size_t mark = rig.mark();
    rig.ticks(6);
    EXPECT_EQ(rig.voice(0).instrument, 5);
    EXPECT_EQ(rig.voice(0).note, 15);
    const std::vector<ChannelCall> calls = rig.callsSince(mark, 0);
    ASSERT_EQ(calls.size(), 3u); // restarted: stopped, started, given the note's rate
    EXPECT_EQ(calls[0].op, ChannelCall::Op::Stop);
    EXPECT_EQ(calls[1].op, ChannelCall::Op::Start);
    EXPECT_EQ(calls[1].instrument, 5);
    EXPECT_EQ(calls[1].volume, 50);
    EXPECT_EQ(calls[2].op, ChannelCall::Op::Rate);
}

TEST(Instruments, AnInstrumentWithoutANoteIsIgnored)
{
    Rig rig(b::ModuleBuilder()
                .step(voice0())
                .sample(1, sampleWithVolume(64))
                .sample(5, sampleWithVolume(50))
                .track(1, trackOf({{0, b::note(13, 1)}, {1, b::Row{0, 5, 3, 9}}})));
    rig.toFirstRow();
    const VoiceState before = rig.voice(0);
    const size_t mark = rig.mark();
    rig.ticks(6);
    const VoiceState& v = rig.voice(0);
    EXPECT_EQ(v.instrument, before.instrument);
    EXPECT_EQ(v.note, before.note);
    EXPECT_EQ(v.volume, before.volume);
    EXPECT_EQ(v.period, before.period);
    EXPECT_EQ(v.effect, 3);
    EXPECT_EQ(v.effectParam, 9);
    EXPECT_EQ(v.restart, 0);
    EXPECT_TRUE(rig.callsSince(mark, 0).empty());
}

TEST(Restart, Effects13To15TakeTheNoteWithoutRestartingTheSound)
{
    // Row 0 plays note 13 on instrument 1 (volume 40); row 1 has note 25 on
    // instrument 2 (volume 20) with the effect under test and parameter 0x37.
    struct Case {
        uint8_t effect;
        bool restarted;
        uint8_t fxControl, adsrControl;
        uint16_t adsrIndex;
        uint8_t autoArpeggio;
    };
    const Case cases[] = {
        {3, true, 2, 0, 0, 0},
        {13, false, 3, 1, 0, 0x37},
        {14, false, 2, 1, 0, 0x37},
        {15, false, 2, 0, 7, 0x37},
    };
    for (const Case& c : cases) {
        Rig rig(b::ModuleBuilder()
                    .step(voice0())
                    .sample(1, sampleWithVolume(40))
                    .sample(2, sampleWithVolume(20))
                    .track(1, trackOf({{0, b::note(13, 1)}, {1, b::note(25, 2, c.effect, 0x37)}})));
        rig.ticks(11);
        const size_t mark = rig.mark();
        VoiceState& v = rig.voice(0);
        v.fxControl = 2;
        v.adsrIndex = 7;
        v.adsrCountdown = 9;
        rig.ticks(1);
        SCOPED_TRACE(testing::Message() << "effect " << int(c.effect));
        EXPECT_EQ(v.note, 25);
        EXPECT_EQ(v.instrument, 2);
        EXPECT_EQ(v.volume, 20);
        EXPECT_EQ(v.newNote, 0);
        const RecordingChannels::Heard ch = rig.channel(0);
        EXPECT_TRUE(ch.playing);
        EXPECT_EQ(ch.rate, rateFromPeriod(214));
        // A restart stops the channel and starts it on the new instrument;
        // otherwise the sound plays on and only its rate follows the note.
        std::vector<ChannelCall::Op> ops;
        for (const ChannelCall& call : rig.callsSince(mark, 0))
            ops.push_back(call.op);
        using Op = ChannelCall::Op;
        const std::vector<Op> expected =
            c.restarted ? std::vector<Op>{Op::Stop, Op::Start, Op::Rate} : std::vector<Op>{Op::Rate};
        EXPECT_EQ(ops, expected);
        EXPECT_EQ(ch.instrument, c.restarted ? 2 : 1);
        EXPECT_EQ(ch.volume, c.restarted ? 20 : 40);
        EXPECT_EQ(v.fxControl, c.fxControl);
        EXPECT_EQ(v.adsrControl, c.adsrControl);
        EXPECT_EQ(v.adsrIndex, c.adsrIndex);
        EXPECT_EQ(v.adsrCountdown, c.adsrIndex == 0 ? 1 : 9);
        EXPECT_EQ(v.autoArpeggio, c.autoArpeggio);
    }
}

TEST(ContinuousEffects, EachEffectClearsOnlyWhatItReplaces)
{
    // Row 0 starts a note with a slide of +2; row 1 holds the row under test.
    struct Case {
        const char* name;
        b::Row row1;
        int8_t autoSlide;
        uint8_t autoArpeggio, vibratoDepth;
    };
    // Effect 3 stands for no effect here because effect 0 is itself the arpeggio. Effect 15 is the
    // one case that adds to the slide instead of replacing it.
    const Case cases[] = {
        {"a row without effect keeps the slide", b::effect(3, 0), 2, 0, 0},
        {"effect 6 replaces the slide by vibrato", b::effect(6, 3), 0, 0, 3},
        {"effect 9 replaces it by an arpeggio", b::effect(9, 0x12), 0, 0x12, 0},
        {"effect 9 with 0 ends all three", b::effect(9, 0), 0, 0, 0},
        {"effect 15 adds an arpeggio", b::effect(15, 0x12), 2, 0x12, 0},
        {"a note ends all three", b::note(15, 1), 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig = rigWithRows({{0, b::note(13, 1, 8, 2)}, {1, c.row1}});
        rig.ticks(12);
        EXPECT_EQ(rig.voice(0).autoSlide, c.autoSlide) << c.name;
        EXPECT_EQ(rig.voice(0).autoArpeggio, c.autoArpeggio) << c.name;
        EXPECT_EQ(rig.voice(0).vibratoDepth, c.vibratoDepth) << c.name;
    }
}

TEST(RowEffects, VolumeSpeedAndFxType)
{
    Rig rig(b::ModuleBuilder()
                .step(voice0())
                .sample(1, sampleWithVolume(40))
                .synth(2, b::Synth{})
                .synthTable(b::constantTable(0))
                .track(1, trackOf({{0, b::note(13, 1, 1, 50)},
                                   {1, b::effect(1, 100)},
                                   {2, b::note(13, 2, 11, 3)},
                                   {3, b::effect(11, 3)}})));
    rig.toFirstRow();
    EXPECT_EQ(rig.voice(0).volume, 50);
    EXPECT_EQ(rig.channel(0).volume, 50); // the note starts with the effect's volume
    rig.ticks(6);
    EXPECT_EQ(rig.voice(0).volume, 100);
    EXPECT_EQ(rig.channel(0).volume, 100); // the Mixer caps it at 64
    rig.ticks(6);
    EXPECT_EQ(rig.voice(0).fxControl, 0); // the synth note start loads the instrument's FX type
    rig.ticks(6);
    EXPECT_EQ(rig.voice(0).fxControl, 3);
}

} // namespace
} // namespace tamzel::test
