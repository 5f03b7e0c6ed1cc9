// Note starts: the start volume, a synth voice's loaded controls and
// countdowns, the working waveform copy, and the start rate.
#include <gtest/gtest.h>

#include <algorithm>

#include "replay/sequencer.h"
#include "replay/tables.h"
#include "replay_test_support.h"

namespace tamzel::test {
namespace {

// Synth instrument 1 on table 0, the given ADSR table as table 1, and voice 0
// playing row 0.
Rig synthRig(const b::Synth& synth, b::Row row0, b::SynthTable table1 = b::constantTable(0))
{
    // Tables are numbered in the order they are added: the ramp becomes table 0, which a default
    // synth plays as its waveform, and table1 becomes table 1. Swapping the two calls would make
    // the tests that set adsrTable to 1 read the ramp as their envelope.
    return Rig(b::ModuleBuilder()
                   .step(voice0())
                   .synth(1, synth)
                   .synthTable(b::rampTable(-100, 3))
                   .synthTable(table1)
                   .track(1, trackOf({{0, row0}})));
}

TEST(NoteStart, StartVolumeIsScaledByTheFirstAdsrEntry)
{
    struct Case {
        const char* name;
        uint8_t adsrControl;
        int firstEntry;
        uint8_t volume;
        b::Row row0;
        int32_t expected;
    };
    // The expected start volume is volume * entry / 256, rounded down: 64 * 128 / 256 = 32, and 64
    // * 255 / 256 = 63.75 gives 63. Effect 1 replaces the instrument's volume before the scaling,
    // so 255 * 255 / 256 gives 254. With ADSR off the entry 128 is still in the table but is not
    // applied.
    const Case cases[] = {
        {"entry 128", 1, 128, 64, b::note(13, 1), 32},
        {"entry 255", 1, 255, 64, b::note(13, 1), 63},
        {"ADSR off", 0, 128, 64, b::note(13, 1), 64},
        {"effect 1 with 0xFF gives 254 (the Mixer caps it)", 1, 255, 64, b::note(13, 1, 1, 0xFF), 254},
        {"volume 0", 1, 255, 0, b::note(13, 1), 0},
    };
    for (const Case& c : cases) {
        b::Synth s;
        s.adsrControl = c.adsrControl;
        s.adsrTable = 1;
        s.adsrLength = 1;
        s.volume = c.volume;
        Rig rig = synthRig(s, c.row0, tableOf({c.firstEntry}));
        rig.toFirstRow();
        // This holds for volume 0 as well: a silent start is still a start.
        EXPECT_TRUE(rig.channel(0).playing) << c.name;
        EXPECT_EQ(rig.channel(0).volume, c.expected) << c.name;
    }
}

TEST(NoteStart, ControlsAndCountdownsComeFromTheInstrument)
{
    struct Case {
        uint8_t egDelay, lfoDelay, fxDelay, modDelay;
        uint8_t egCountdown, lfoCountdown, fxCountdown, modCountdown;
    };
    // A delay of 255 wraps to a countdown of 0.
    const Case cases[] = {{4, 0, 9, 1, 5, 1, 10, 2}, {255, 255, 255, 255, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        // Each control gets a different value, so a field loaded from the wrong control shows up.
        b::Synth s;
        s.adsrControl = 2;
        s.lfoControl = 3;
        s.egControl = 4;
        s.fxControl = 5;
        s.modControl = 6;
        s.adsrSpeed = 7;
        s.egDelay = c.egDelay;
        s.lfoDelay = c.lfoDelay;
        s.fxDelay = c.fxDelay;
        s.modDelay = c.modDelay;
        Rig rig = synthRig(s, b::note(13, 1, 11, 9)); // effect 11's FX type is replaced
        rig.toFirstRow();
        // These are read on the tick that starts the note, before any countdown has run. Each of
        // the four delays is loaded plus one in 8 bits, so 4 becomes 5 and 0 becomes 1, while
        // adsrSpeed is loaded unchanged.
        const VoiceState& v = rig.voice(0);
        EXPECT_EQ(v.adsrControl, 2);
        EXPECT_EQ(v.lfoControl, 3);
        EXPECT_EQ(v.egControl, 4);
        EXPECT_EQ(v.fxControl, 5);
        EXPECT_EQ(v.modControl, 6);
        EXPECT_EQ(v.adsrCountdown, 7);
        EXPECT_EQ(v.egCountdown, c.egCountdown);
        EXPECT_EQ(v.lfoCountdown, c.lfoCountdown);
        EXPECT_EQ(v.fxCountdown, c.fxCountdown);
        EXPECT_EQ(v.modCountdown, c.modCountdown);
    }
}

TEST(NoteStart, RatesOfNotes1And13)
{
    // The notes are an octave apart, so the rate doubles.
    for (auto [note, rate] : {std::pair{int8_t(1), 4096}, std::pair{int8_t(13), 8192}}) {
        Rig rig = synthRig(b::Synth{}, b::note(note, 1));
        rig.toFirstRow();
        EXPECT_EQ(rig.channel(0).rate, rate) << "note " << int(note);
    }
}

TEST(NoteStart, ASynthNoteCopies32BytesOfItsBaseWaveform)
{
    b::Synth s;
    s.waveLength = 32; // 64 bytes: the copy is still 32
    s.lfoControl = 3;
    s.lfoDelay = 200; // on, but not stepping within these ticks
    Rig rig(b::ModuleBuilder()
                .step(voice0())
                .synth(1, s)
                .sample(2, b::Sample{.name = "s", .data = std::vector<int8_t>(64, 1)})
                .synthTable(b::rampTable(-100, 3))
                .track(1, trackOf({{0, b::note(13, 1)}, {1, b::note(13, 2)}})));
    // Before the first note all four buffers hold 128, the midpoint of unsigned 8-bit sound.
    for (int v = 0; v < 4; ++v)
        EXPECT_TRUE(std::all_of(rig.p().waveform(v).begin(), rig.p().waveform(v).end(),
                                [](uint8_t x) { return x == 128; }));
    rig.toFirstRow();
    const Waveform& w = rig.p().waveform(0);
    // The ramp runs from 28 at k = 0 to 121 at k = 31, so no byte repeats and a shifted copy would
    // fail.
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ(w[k], uint8_t(128 - 100 + 3 * int(k))) << k;
    // Each voice has its own buffer, so voice 0's note leaves voice 1's at 128.
    EXPECT_TRUE(std::all_of(rig.p().waveform(1).begin(), rig.p().waveform(1).end(),
                            [](uint8_t x) { return x == 128; }));

    // A sample note leaves the buffer and the voice's modulation as they were.
    const Waveform copy = w;
    // Six ticks lead to row 1 and its sample note. The LFO countdown started at 200 + 1 and drops
    // by one a tick, to 195; a reload by the sample note would break that.
    rig.ticks(6);
    EXPECT_EQ(rig.voice(0).instrument, 2);
    EXPECT_EQ(rig.p().waveform(0), copy);
    EXPECT_EQ(rig.voice(0).lfoControl, 3);
    EXPECT_EQ(rig.voice(0).lfoCountdown, 201 - 6);
}

TEST(NoteStart, AWaveformPastTheEndOfTheImageReadsAsSilence)
{
    // One table, then 10 bytes: table 1 begins inside the image and runs past its end.
    b::Synth s;
    s.waveTable = 1;
    const std::vector<uint8_t> tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Rig rig(b::ModuleBuilder()
                .step(voice0())
                .synth(1, s)
                .synthTable(b::constantTable(0))
                .trailer(tail)
                .track(1, trackOf({{0, b::note(13, 1)}})));
    rig.toFirstRow();
    const Waveform& w = rig.p().waveform(0);
    // Bytes 0 to 9 are the trailer's, taken unchanged, and the other 22 are filled with 128.
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ(w[k], k < tail.size() ? tail[k] : 128) << k;
    EXPECT_TRUE(rig.channel(0).playing);
}

TEST(NoteStart, ANoteWithoutAnyInstrumentStaysSilent)
{
    Rig rig = synthRig(b::Synth{}, b::note(13, 0));
    rig.toFirstRow();
    // The row names no instrument and the voice has none from an earlier note to reuse, so the
    // number stays 0.
    EXPECT_EQ(rig.voice(0).instrument, 0);
    EXPECT_EQ(rig.voice(0).restart, 1);
    EXPECT_EQ(rig.voice(0).newNote, 0);
    // The start names instrument 0, which the Mixer refuses: the channel stays silent.
    EXPECT_EQ(rig.channel(0).starts, 1);
    EXPECT_EQ(rig.channel(0).instrument, 0);
}

} // namespace
} // namespace tamzel::test
