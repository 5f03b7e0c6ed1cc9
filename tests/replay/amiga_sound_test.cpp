// The Amiga models measured as a listener's instruments would: tone modules
// (a looping one-cycle wave on one voice) rendered through the sequencer and
// Paula, their lines measured in the output. The pitch, the held steps'
// images below the Nyquist frequency and the absence of folded ones above it,
// the output stages' responses, the levels, the separation and mono.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

AmigaSound model(SoundModel m, uint32_t rate = 48000, bool led = false)
{
    AmigaSound s;
    s.model = m;
    s.rate = rate;
    s.led = led;
    return s;
}

double toneHz(int8_t note, size_t cycleLength, PaulaClock clock = PaulaClock::Pal)
{
    return double(clockHz(clock)) / double(periodOfNote(note)) / double(cycleLength);
}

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
        const double source = double(palClockHz) / 214.0;
        const double f0 = source / 32, image = source - f0;
        const OutputStage stage(SoundModel::A1200, false, rate);
        const double expected = sinc(image / source) * stage.magnitude(image) / (sinc(f0 / source) * stage.magnitude(f0));
        const double measured = amplitudeAt(s.left, image, rate) / amplitudeAt(s.left, f0, rate);
        EXPECT_NEAR(decibels(measured), decibels(expected), 0.3) << "rate " << rate;
    }
}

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
        double worst = -400;
        int checked = 0;
        for (int n = 1; n * f0 < 8 * rate; ++n) {
            const double f = n * f0;
            if (f < rate / 2)
                continue;
            double alias = std::fmod(f, rate);
            if (alias > rate / 2)
                alias = rate - alias;
            if (alias > 0.45 * rate)
                continue;
            // Not where a line of the tone itself lies.
            const double nearest = std::round(alias / f0) * f0;
            if (std::abs(alias - nearest) < 12)
                continue;
            worst = std::max(worst, decibels(amplitudeAt(s.left, alias, c.rate) / tone0));
            ++checked;
        }
        EXPECT_GT(checked, 0);
        EXPECT_LT(worst, -60) << "note " << int(c.note) << " at " << c.rate;
    }
}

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
            if (f0 > std::min(6000.0, 0.4 * c.rate))
                continue;
            const Sides s = render(tone, model(c.model, c.rate, c.led));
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
    for (const uint16_t volume : {64, 32, 16, 1}) {
        Tone tone;
        tone.volume = volume;
        const Sides s = render(tone, model(SoundModel::A1200));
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
        const double own = (1 + c.separation / 100.0) / 2, other = (1 - c.separation / 100.0) / 2;
        const double l = amplitudeAt(s.left, f0, 48000) / full, r = amplitudeAt(s.right, f0, 48000) / full;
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
        const double expected = fundamentalOf(tone.cycle) / 512 * sinc(1.0 / 32) *
                                analogMagnitude(SoundModel::A1200, false, f0);
        EXPECT_NEAR(amplitudeAt(s.left, f0, 48000) / expected, 1.0, 0.01) << "voice " << voice;
    }
}

} // namespace
} // namespace tamzel::test
