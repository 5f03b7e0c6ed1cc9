// The output stages' digital sections against the analog circuits they stand
// for, at every kind of rate: the magnitudes within 0.5 dB from 20 Hz to the
// smaller of 6 kHz and 0.4 x the rate (the tone tests measure the same on
// renders at a few rates), and the parts giving the cut-offs they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/output_stage.h"

namespace tamzel {
namespace {

TEST(OutputStage, TheDigitalSectionsFollowTheAnalogMagnitudeAtEveryRate)
{
    for (const uint32_t rate : {8000u, 8001u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 192000u})
        for (const SoundModel model : {SoundModel::A500, SoundModel::A1200})
            for (const bool led : {false, true}) {
                const OutputStage stage(model, led, rate);
                const double top = std::min(6000.0, 0.4 * rate);
                double worst = 0;
                for (double f = 20; f <= top; f *= 1.01)
                    worst = std::max(worst, std::abs(20 * std::log10(stage.magnitude(f) / analogMagnitude(model, led, f))));
                EXPECT_LT(worst, 0.5) << (model == SoundModel::A500 ? "A500" : "A1200") << (led ? " LED" : "")
                                      << " at " << rate;
            }
}

TEST(OutputStage, ThePartsGiveTheCutOffsOfTheMachines)
{
    const AnalogStage a500 = analogStage(SoundModel::A500), a1200 = analogStage(SoundModel::A1200);
    EXPECT_NEAR(a500.lowPassHz, 4421, 1);
    EXPECT_NEAR(a1200.lowPassHz, 34419, 1);
    EXPECT_NEAR(a500.ledHz, 3090.5, 0.1);
    EXPECT_NEAR(a500.ledQ, 0.660, 0.001);
    EXPECT_NEAR(a500.highPassHz, 5.13, 0.01);
    EXPECT_NEAR(a1200.highPassHz, 5.20, 0.01);
    // -3 dB at the RC's cut-off, the LED's Q under 1/sqrt(2) (no peak).
    EXPECT_NEAR(20 * std::log10(analogMagnitude(SoundModel::A1200, false, 34419)), -3.01, 0.01);
    EXPECT_LT(analogMagnitude(SoundModel::A1200, true, 2000), 1.0);
}

} // namespace
} // namespace tamzel
