// The running mix worked as lanes against the one worked sample by sample:
// random sums for every channel count, and sums made so that a lane's warm-up
// never settles, where the lane has to be put right afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/running_mix.h"

namespace tamzel {
namespace {

using Sums = std::array<int16_t, runningMixLength>;

void expectSameMix(const Sums& sums, int16_t channelCount, const std::string& where)
{
    Sums want{}, got{};
    runningMixSerial(sums.data(), channelCount, want.data());
    runningMix(sums.data(), channelCount, got.data());
    for (int s = 0; s < samplesPerFrame; ++s)
        ASSERT_EQ(got[size_t(s)], want[size_t(s)]) << where << ", sample " << s;
}

TEST(RunningMix, LanesGiveTheSerialMixOnRandomSums)
{
    std::mt19937 random(4242);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int16_t count = 1; count <= 6; ++count) {
        // What count channels of -128..127 each can add up to.
        const int lo = -128 * count, hi = 127 * count;
        for (int trial = 0; trial < 300; ++trial) {
            Sums sums{};
            int s = 0;
            while (s < samplesPerFrame) {
                // Stretches of noise, of one value (silence, the extremes,
                // a steady level) and of a slow ramp.
                const int length = std::min(pick(1, 200), samplesPerFrame - s);
                const int kind = pick(0, 3);
                const int level = kind == 1 ? (pick(0, 2) == 0 ? 0 : (pick(0, 1) ? lo : hi)) : pick(lo, hi);
                for (int i = 0; i < length; ++i, ++s) {
                    int v = level;
                    if (kind == 0)
                        v = pick(lo, hi);
                    else if (kind == 3)
                        v = std::clamp(level + i * (level < 0 ? 3 : -3), lo, hi);
                    sums[size_t(s)] = int16_t(v);
                }
            }
            // Past the frame the sums may hold anything.
            for (size_t i = samplesPerFrame; i < sums.size(); ++i)
                sums[i] = int16_t(pick(-32768, 32767));
            expectSameMix(sums, count, "count " + std::to_string(count) + ", trial " + std::to_string(trial));
            if (HasFailure())
                return;
        }
    }
}

// Lane 1 mixes from sample 112 on and warms up on samples 96..111. A loud
// stretch lifts L to about 170 before them; then each sum is 4 - L, which holds
// L at 1, while the warm-up run from the bottom stays at or below 0, one apart
// for good. Sums of 3 keep both where they are for a while after the warm-up.
TEST(RunningMix, ALaneWhoseWarmUpNeverSettlesIsMixedExactly)
{
    Sums sums{};
    std::fill_n(sums.begin(), 96, int16_t(508));
    int32_t l = 0;
    for (int s = 0; s < 96; ++s)
        l = (l + sums[size_t(s)]) / 4;
    for (int s = 96; s < 112; ++s) {
        sums[size_t(s)] = int16_t(4 - l);
        l = (l + sums[size_t(s)]) / 4;
    }
    ASSERT_EQ(l, 1);
    for (int s = 112; s < samplesPerFrame; ++s)
        sums[size_t(s)] = int16_t(s < 130 ? 3 : s % 7 == 0 ? 300 : -40);
    expectSameMix(sums, 4, "a warm-up held apart");
}

} // namespace
} // namespace tamzel
