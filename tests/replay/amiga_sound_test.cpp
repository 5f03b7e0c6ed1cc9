// The Amiga models measured as a listener's instruments would: tone modules
// (a looping one-cycle wave on one voice) rendered through the sequencer and
// Paula, their lines measured in the output. The pitch, the held steps'
// images below the Nyquist frequency and the absence of folded ones above it,
// the output stages' responses, the levels, the separation and mono.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <numbers>
#include <vector>

#include "audio/output_stage.h"
#include "replay/amiga_renderer.h"
#include "replay/tables.h"
#include "tools/spectrum.h"
#include "tools/tone_module.h"

namespace tamzel::test {
namespace {

using namespace tamzel::tones;

// The clock, separation, format and stereo flag keep AmigaSound's own defaults, which tests
// override on the returned copy. Tests that leave the rate out measure at a literal 48000, so the
// default here and those literals must change together.
AmigaSound model(SoundModel m, uint32_t rate = 48000, bool led = false)
{
    AmigaSound s;
    s.model = m;
    s.rate = rate;
    s.led = led;
    return s;
}

// One byte of the cycle is fetched every period of clocks, so the clock over the period is the
// byte rate, and that over the cycle's length is the tone. Note 25 has period 214: 16574 bytes a
// second on the PAL clock, and a 32-byte cycle sounds at about 518 Hz.
double toneHz(int8_t note, size_t cycleLength, PaulaClock clock = PaulaClock::Pal)
{
    return double(clockHz(clock)) / double(periodOfNote(note)) / double(cycleLength);
}

// The tolerance of 2e-4 is 0.02 %, some 45 times finer than the gap between the two clocks, so a
// render on the wrong clock cannot pass. Notes an octave or two apart show that the clock scales
// every period alike.
TEST(AmigaPitch, FollowsTheChosenClock)
{
    struct Case {
        PaulaClock clock;
        int8_t note;
    };
    for (const Case c : {Case{PaulaClock::Pal, 13}, Case{PaulaClock::Ntsc, 13}, Case{PaulaClock::Pal, 25},
                         Case{PaulaClock::Ntsc, -11}}) {
        AmigaSound sound = model(SoundModel::A1200);
        sound.clock = c.clock;
        Tone tone;
        tone.note = c.note;
        const Sides s = render(tone, sound);
        const double expected = toneHz(c.note, 32, c.clock);
        // PAL and NTSC lie 0.9 % apart, the 8-bit Mixer's pitch 1.1 % under PAL's.
        EXPECT_NEAR(peakNear(s.left, expected, 48000) / expected, 1.0, 2e-4)
            << "note " << int(c.note) << (c.clock == PaulaClock::Pal ? " PAL" : " NTSC");
    }
}

TEST(AmigaPitch, PeriodsBelowWhatTheDmaCanFetchPlayAtTheShortestItCan)
{
    // Note 48 has period 57: the chip plays it at period 113.
    Tone tone;
    tone.note = 48;
    const Sides s = render(tone, model(SoundModel::A1200));
    // Worked out from period 113 by hand, not through toneHz. The tone comes to about 981 Hz,
    // where period 57 would give about 1945 Hz.
    const double expected = double(palClockHz) / 113.0 / 32.0;
    EXPECT_NEAR(peakNear(s.left, expected, 48000) / expected, 1.0, 2e-4);
}

TEST(AmigaImages, TheHeldStepsImageBelowNyquistIsThereAtTheHoldsLevel)
{
    // Period 214: 16574 source bytes a second, the tone at 1/32 of that and
    // its first image at 31/32, 16056 Hz, inside the band at 48 kHz.
    for (const uint32_t rate : {48000u, 44100u}) {
        Tone tone;
        tone.note = 25;
        const AmigaSound sound = model(SoundModel::A1200, rate);
        const Sides s = render(tone, sound);
        // The byte rate, which is also the rate of the held steps. Holding a wave repeats its
        // spectrum around each multiple of this rate, which puts the first image at the rate less
        // the tone.
        const double source = double(palClockHz) / 214.0;
        const double f0 = source / 32, image = source - f0;
        const OutputStage stage(SoundModel::A1200, false, rate);
        // A ratio of image to tone, so the wave's own level drops out. The hold weighs a line at f
        // by sinc(f / source): for 31/32 against 1/32 that is 1/31, or 29.8 dB down, before the
        // output stage weighs the two lines by its response at this rate.
        const double expected = sinc(image / source) * stage.magnitude(image) / (sinc(f0 / source) * stage.magnitude(f0));
        const double measured = amplitudeAt(s.left, image, rate) / amplitudeAt(s.left, f0, rate);
        EXPECT_NEAR(decibels(measured), decibels(expected), 0.3) << "rate " << rate;
    }
}

// Every multiple of the tone from the Nyquist frequency up to eight times the rate is folded to
// where it would land in the output, and the loudest reading at those places is held against the
// tone itself.
TEST(AmigaImages, NoImageAboveNyquistFoldsBackWithin60dBOfTheTone)
{
    struct Case {
        int8_t note;
        uint32_t rate;
    };
    // High notes, whose images crowd the Nyquist frequency: period 127 puts
    // the first image at 27 kHz, 151 at 22.6 kHz.
    for (const Case c : {Case{34, 48000}, Case{31, 44100}, Case{34, 22050}, Case{25, 8000}}) {
        Tone tone;
        tone.note = c.note;
        const Sides s = render(tone, model(SoundModel::A1200, c.rate));
        const double f0 = toneHz(c.note, 32);
        const double tone0 = amplitudeAt(s.left, f0, c.rate);
        const double rate = double(c.rate);
        // A floor far below any reading that matters. It would also satisfy the limit at the end
        // if no place were measured, which is why the places are counted.
        double worst = -400;
        int checked = 0;
        for (int n = 1; n * f0 < 8 * rate; ++n) {
            const double f = n * f0;
            if (f < rate / 2)
                continue;
            // Folding: the remainder by the rate, mirrored at the Nyquist frequency. Note 31 at
            // 44100 Hz is a tone of 734.04 Hz; its 34th multiple, 24957 Hz, is over 22050 and
            // mirrors to 19143 Hz, which is 57 Hz from the nearest line of the tone and so is
            // measured.
            double alias = std::fmod(f, rate);
            if (alias > rate / 2)
                alias = rate - alias;
            // The last tenth of the band below the Nyquist frequency is not judged, so the 60 dB
            // is asked for only up to 0.45 of the rate, which is 21600 Hz at 48 kHz.
            if (alias > 0.45 * rate)
                continue;
            // Not where a line of the tone itself lies.
            const double nearest = std::round(alias / f0) * f0;
            // Here the reading would be the tone's own line and not a folded one. Note 34 at 48000
            // Hz shows it: the rate is almost 55 times the tone of 872.76 Hz, so the 31st multiple
            // folds to 20944.5 Hz, under 2 Hz from the 24th line.
            if (std::abs(alias - nearest) < 12)
                continue;
            worst = std::max(worst, decibels(amplitudeAt(s.left, alias, c.rate) / tone0));
            ++checked;
        }
        // Without a single place measured, the limit on the worst one would hold for nothing.
        EXPECT_GT(checked, 0);
        EXPECT_LT(worst, -60) << "note " << int(c.note) << " at " << c.rate;
    }
}

// Each note is one point on a response curve. The level expected there is the wave's fundamental,
// lowered by the hold and then by the analog response, and the measured level must lie within half
// a decibel of it.
TEST(AmigaOutputStage, TonesFollowTheAnalogResponseOfEachModel)
{
    struct Case {
        SoundModel model;
        bool led;
        uint32_t rate;
    };
    // A 32-byte cycle from 32 Hz to 981 Hz, a 4-byte one up to 5.9 kHz.
    struct Note {
        int8_t note;
        int cycle;
    };
    const Note notes[] = {{-23, 32}, {1, 32}, {25, 32}, {1, 4}, {13, 4}, {25, 4}, {31, 4}};
    for (const Case c : {Case{SoundModel::A500, false, 48000}, Case{SoundModel::A500, true, 48000},
                         Case{SoundModel::A1200, false, 48000}, Case{SoundModel::A1200, true, 48000},
                         Case{SoundModel::A500, true, 16000}, Case{SoundModel::A500, false, 11025}}) {
        for (const Note n : notes) {
            Tone tone;
            tone.note = n.note;
            tone.cycle = sineCycle(n.cycle);
            const double f0 = toneHz(n.note, size_t(n.cycle));
            // Keeps the points clear of the Nyquist frequency at low rates. At 11025 Hz the limit
            // is 4410 Hz, which drops the 4-byte cycle at note 31 (5.9 kHz) and keeps the one at
            // note 25 (4.1 kHz).
            if (f0 > std::min(6000.0, 0.4 * c.rate))
                continue;
            const Sides s = render(tone, model(c.model, c.rate, c.led));
            // Dividing by 256 turns byte units into the level of a voice at volume 64. The hold's
            // droop has to be counted: for a 4-byte cycle sinc(1/4) is 0.90, or 0.9 dB, more than
            // the tolerance below.
            const double held = fundamentalOf(tone.cycle) / 256 * sinc(1.0 / n.cycle);
            const double expected = held * analogMagnitude(c.model, c.led, f0);
            EXPECT_NEAR(decibels(amplitudeAt(s.left, f0, c.rate) / expected), 0, 0.5)
                << (c.model == SoundModel::A500 ? "A500" : "A1200") << (c.led ? " LED" : "") << " at " << c.rate
                << ", " << f0 << " Hz";
        }
    }
}

TEST(AmigaLevels, AVoiceAddsItsByteTimesItsVolumeOver64x256OfFullScale)
{
    // From full volume down to the smallest step above silence. The tolerance is relative, so
    // volume 1 must be as exact for its size as volume 64.
    for (const uint16_t volume : {64, 32, 16, 1}) {
        Tone tone;
        tone.volume = volume;
        const Sides s = render(tone, model(SoundModel::A1200));
        // The tone is left at its default note and cycle, so the 13 and 32 written here must agree
        // with Tone's defaults, or the measurement looks beside the line.
        const double f0 = toneHz(13, 32);
        const double expected = fundamentalOf(tone.cycle) * volume / (64.0 * 256.0) * sinc(1.0 / 32) *
                                analogMagnitude(SoundModel::A1200, false, f0);
        EXPECT_NEAR(amplitudeAt(s.left, f0, 48000) / expected, 1.0, 0.01) << "volume " << volume;
    }
}

TEST(AmigaLevels, SeparationWeighsEachSidesOwnVoicesAndTheOthers)
{
    struct Case {
        int voice;
        int32_t separation;
    };
    const double f0 = toneHz(13, 32);
    Tone reference;
    // What a voice gives on its own side at full separation, worked out and not rendered. Both
    // sides are divided by it below, so they read as plain weights from 0 to 1.
    const double full = fundamentalOf(reference.cycle) / 256 * sinc(1.0 / 32) *
                        analogMagnitude(SoundModel::A1200, false, f0);
    for (const Case c : {Case{0, 100}, Case{3, 100}, Case{1, 100}, Case{2, 100}, Case{0, 50}, Case{1, 50},
                         Case{0, 0}, Case{2, 0}}) {
        Tone tone;
        tone.voice = c.voice;
        AmigaSound sound = model(SoundModel::A1200);
        sound.separation = c.separation;
        const Sides s = render(tone, sound);
        const bool left = c.voice == 0 || c.voice == 3;
        // The two weights add up to 1 at every separation: 100 gives 1 and 0, 50 gives 0.75 and
        // 0.25, and 0 gives 0.5 on both sides. Voices 0 and 3 have the left as their own side, 1
        // and 2 the right.
        const double own = (1 + c.separation / 100.0) / 2, other = (1 - c.separation / 100.0) / 2;
        const double l = amplitudeAt(s.left, f0, 48000) / full, r = amplitudeAt(s.right, f0, 48000) / full;
        // The tolerance is absolute, because at separation 100 the other side is expected to be 0
        // and a ratio to that would have no meaning.
        EXPECT_NEAR(l, left ? own : other, 0.01) << "voice " << c.voice << " separation " << c.separation;
        EXPECT_NEAR(r, left ? other : own, 0.01) << "voice " << c.voice << " separation " << c.separation;
    }
}

TEST(AmigaLevels, MonoTakesEveryVoiceAtHalfASidesLevel)
{
    const double f0 = toneHz(13, 32);
    for (const int voice : {0, 1, 2, 3}) {
        Tone tone;
        tone.voice = voice;
        AmigaSound sound = model(SoundModel::A1200);
        sound.stereo = false;
        const Sides s = render(tone, sound);
        // Dividing by 512 in place of 256 is the half. Four voices at half level then add up to as
        // much as the two voices of one side do in stereo. The mono signal is read from the left.
        const double expected = fundamentalOf(tone.cycle) / 512 * sinc(1.0 / 32) *
                                analogMagnitude(SoundModel::A1200, false, f0);
        EXPECT_NEAR(amplitudeAt(s.left, f0, 48000) / expected, 1.0, 0.01) << "voice " << voice;
    }
}

TEST(AmigaTicks, ATickIsAFiftiethOfASecondAtEveryRateWithTheFractionCarried)
{
    for (const uint32_t rate : {8000u, 8001u, 11025u, 22050u, 44100u, 44101u, 48000u, 96000u, 192000u}) {
        uint64_t frames = 0;
        for (uint64_t t = 0; t < 150; ++t) {
            // Depends on the tick's number and the rate alone, with no renderer behind it. At
            // 11025 Hz a tick is 220.5 frames, so ticks of 220 and 221 have to share the halves
            // out.
            const uint32_t n = AmigaRenderer::framesInTick(t, rate);
            EXPECT_TRUE(n == rate / 50 || n == rate / 50 + 1) << rate << " Hz, tick " << t << ": " << n;
            frames += n;
            // Fifty ticks make one second, the first point where the total must be whole at any
            // rate. At 8001 Hz that takes 49 ticks of 160 frames and one of 161.
            if (t % 50 == 49) {
                EXPECT_EQ(frames, (t + 1) / 50 * rate) << rate << " Hz after " << t + 1 << " ticks";
            }
        }
    }
    // The renderer hands out those frames, in the sound's format.
    Tone tone;
    AmigaSound sound = model(SoundModel::A500, 11025);
    sound.format = SampleFormat::S24;
    const std::vector<uint8_t> bytes = toneModule(tone).build();
    LoadedModule loaded = loadModuleMemory(bytes);
    AmigaRenderer renderer(*loaded.module, sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    // Six bytes a frame: two channels of three bytes. The half frame left over from the first tick
    // is paid out in the second.
    EXPECT_EQ(renderer.renderTick().size(), 220u * 6);
    EXPECT_EQ(renderer.renderTick().size(), 221u * 6);
}

TEST(AmigaSamples, IntegersClampOnlyAtTheEndAndFloatIsNotClamped)
{
    // Voices 0 and 3, both on the left, a full-scale square each: two voices
    // reach full scale, and the band-limited edges overshoot it.
    builder::Sample square;
    square.name = "square";
    square.data.assign(16, 127);
    // The resize appends sixteen bytes of -128 after the sixteen of 127, and the loop of 16 words
    // covers all 32 bytes, so the square repeats without a gap.
    square.data.resize(32, -128);
    square.loopLengthWords = 16;
    builder::Track track{};
    track[0] = builder::note(13, 1);
    const std::vector<uint8_t> bytes = builder::ModuleBuilder()
                                           .step({builder::Entry{1, 0, 0}, {}, {}, builder::Entry{1, 0, 0}})
                                           .track(1, track)
                                           .sample(1, square)
                                           .build();
    // Each format gets a module and a renderer of its own, started afresh, so that the same index
    // means the same moment in all three outputs.
    auto renderAs = [&](SampleFormat format) {
        LoadedModule loaded = loadModuleMemory(bytes);
        EXPECT_TRUE(loaded.ok());
        AmigaSound sound = model(SoundModel::A1200);
        sound.format = format;
        AmigaRenderer renderer(*loaded.module, sound);
        EXPECT_EQ(renderer.start(), StartResult::Started);
        std::vector<uint8_t> out;
        for (int t = 0; t < 20; ++t) {
            const std::span<const uint8_t> tick = renderer.renderTick();
            out.insert(out.end(), tick.begin(), tick.end());
        }
        return out;
    };
    const std::vector<uint8_t> f32 = renderAs(SampleFormat::F32), s16 = renderAs(SampleFormat::S16),
                               s24 = renderAs(SampleFormat::S24);
    const size_t samples = f32.size() / 4;
    ASSERT_EQ(s16.size(), samples * 2);
    ASSERT_EQ(s24.size(), samples * 3);
    float loudest = 0;
    int clamped = 0;
    // Samples alternate left and right, so steps of two stay on the left, where both voices sound.
    // The index counts samples, and each format multiplies it by its own width in bytes.
    for (size_t i = 0; i < samples; i += 2) { // the left side
        float x = 0;
        std::memcpy(&x, f32.data() + 4 * i, 4);
        loudest = std::max(loudest, std::abs(x));
        const auto v16 = int16_t(uint16_t(s16[2 * i] | s16[2 * i + 1] << 8));
        // The three bytes, lowest first, are moved to the top of the word and shifted back down,
        // which spreads the sign: FF FF FF becomes FFFFFF00 and then -1, not 16777215.
        const int32_t v24 = int32_t((uint32_t(s24[3 * i]) | uint32_t(s24[3 * i + 1]) << 8 |
                                     uint32_t(s24[3 * i + 2]) << 16) << 8) >> 8;
        // The float output serves as the reference for the integers. Full scale 1.0 scales to
        // 32768, one more than 16 bits hold, and is expected at 32767; anything louder is expected
        // there too.
        const double want16 = std::clamp(std::nearbyint(double(x) * 32768), -32768.0, 32767.0);
        const double want24 = std::clamp(std::nearbyint(double(x) * 8388608), -8388608.0, 8388607.0);
        // One step of leeway, for a value that rounds the other way on its path to an integer.
        ASSERT_LE(std::abs(v16 - want16), 1) << "sample " << i;
        ASSERT_LE(std::abs(v24 - want24), 1) << "sample " << i;
        clamped += v16 == 32767 || v16 == -32768;
    }
    EXPECT_GT(loudest, 1.0f); // past full scale in float
    EXPECT_GT(clamped, 0);    // held there in 16 bits
}

} // namespace
} // namespace tamzel::test
