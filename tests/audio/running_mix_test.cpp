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

// Stretches of noise, of one value (silence, the extremes, a steady level)
// and of a slow ramp, within what count channels can add up to; anything past
// the frame. Steady stretches often hold a lane's warm-up runs apart; only
// noise, as dense music gives, lets every lane settle.
Sums randomSums(std::mt19937& random, int16_t count, bool onlyNoise = false)
{
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int lo = -128 * count, hi = 127 * count;
    Sums sums{};
    int s = 0;
    while (s < samplesPerFrame) {
        const int length = std::min(pick(1, 200), samplesPerFrame - s);
        const int kind = onlyNoise ? 0 : pick(0, 3);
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
    for (size_t i = samplesPerFrame; i < sums.size(); ++i)
        sums[i] = int16_t(pick(-32768, 32767));
    return sums;
}

TEST(RunningMix, LanesGiveTheSerialMixOnRandomSums)
{
    std::mt19937 random(4242);
    for (int16_t count = 1; count <= 6; ++count) {
        for (int trial = 0; trial < 300; ++trial) {
            expectSameMix(randomSums(random, count), count,
                          "count " + std::to_string(count) + ", trial " + std::to_string(trial));
            if (HasFailure())
                return;
        }
    }
}

// Lane 1 mixes from sample 112 on and warms up on samples 96..111. A loud
// stretch lifts L to about 170 before them; then each sum is 4 - L, which holds
// L at 1, while the warm-up run from the bottom stays at or below 0, one apart
// for good. Sums of 3 keep both where they are for a while after the warm-up.
Sums heldApart()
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
    EXPECT_EQ(l, 1);
    for (int s = 112; s < samplesPerFrame; ++s)
        sums[size_t(s)] = int16_t(s < 130 ? 3 : s % 7 == 0 ? 300 : -40);
    return sums;
}

TEST(RunningMix, ALaneWhoseWarmUpNeverSettlesIsMixedExactly)
{
    expectSameMix(heldApart(), 4, "a warm-up held apart");
}

// The frame's bytes, mono and stereo, against the serial mix of each side
// clamped and interleaved; in stereo with either side held apart too.
TEST(RunningMix, FrameBytesAreTheSerialMixClampedAndInterleaved)
{
    std::mt19937 random(99);
    for (int trial = 0; trial < 600; ++trial) {
        const int16_t count = int16_t(trial % 3 == 0 ? std::uniform_int_distribution<int>(1, 6)(random) : 4);
        const bool stereo = trial % 2 == 0;
        const bool onlyNoise = trial % 4 == 2;
        Sums left = randomSums(random, count, onlyNoise), right = randomSums(random, count, onlyNoise);
        if (count == 4 && trial % 10 == 4)
            left = heldApart();
        if (count == 4 && trial % 10 == 6)
            right = heldApart();
        Sums wantLeft{}, wantRight{}, scratchLeft{}, scratchRight{};
        runningMixSerial(left.data(), count, wantLeft.data());
        runningMixSerial(right.data(), count, wantRight.data());
        // A guard past the frame's bytes, which nothing may touch.
        std::array<uint8_t, 2 * samplesPerFrame + 32> got{};
        got.fill(0xAA);
        mixFrameBytes(left.data(), right.data(), count, stereo, scratchLeft.data(), scratchRight.data(), got.data());
        const size_t bytes = stereo ? 2 * samplesPerFrame : samplesPerFrame;
        for (size_t i = bytes; i < got.size(); ++i)
            ASSERT_EQ(got[i], 0xAA) << "trial " << trial << ": byte " << i << " past the frame written";
        const auto byte = [](int16_t v) { return uint8_t(std::clamp(v + 128, 0, 255)); };
        for (int s = 0; s < samplesPerFrame; ++s) {
            const std::string where = "trial " + std::to_string(trial) + ", sample " + std::to_string(s);
            if (stereo) {
                ASSERT_EQ(got[size_t(2 * s)], byte(wantLeft[size_t(s)])) << where;
                ASSERT_EQ(got[size_t(2 * s + 1)], byte(wantRight[size_t(s)])) << where;
            } else {
                ASSERT_EQ(got[size_t(s)], byte(wantLeft[size_t(s)])) << where;
            }
        }
    }
}

} // namespace
} // namespace tamzel
