// The block renderer and the block mix against the per-sample reference, on
// many random channels: every output byte and the channel state afterwards,
// the accumulator to the last bit, must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "audio/channel_block.h"
#include "audio/frame_mix.h"
#include "audio/mixer.h"
#include "audio/mixer_channel.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

// Owns what a random channel points at.
struct Material {
    std::vector<uint8_t> run;
    std::array<uint8_t, 160> wave{};
};

class RandomChannels {
public:
    explicit RandomChannels(uint32_t seed) : random_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Rates a player gives, and the edges: above 44100, zero and below, and
    // those whose step lies just under or on a power of two (1, 2, 4, 8
    // samples a byte, where a long run's sum is rounded).
    int32_t rate()
    {
        static constexpr int32_t edges[] = {44100, 22050, 11025, 88200, 44101, 44099, 22051, 22049, 11026, 11024,
                                            5513,  5512,  2757,  1379,  690,   1,     0,     -5,    INT32_MIN, 250000};
        switch (pick(0, 5)) {
        case 0: return edges[pick(0, int(std::size(edges)) - 1)];
        case 1: return pick(1, 600);
        case 2: return pick(44100, 400000);
        case 3: return pick(11025, 44100); // one to four samples a byte, as most notes
        default: return pick(600, 44100);
        }
    }

    int32_t volume()
    {
        static constexpr int32_t edges[] = {64, 33, 1, 0, -1, -64, 300, INT32_MIN, INT32_MAX};
        return chance(30) ? edges[pick(0, int(std::size(edges)) - 1)] : pick(0, 64);
    }

    uint16_t position(int lengthHint)
    {
        if (chance(5))
            return uint16_t(pick(65500, 65535));
        return uint16_t(pick(0, lengthHint + 8));
    }

    void fillMaterial(Material& m)
    {
        m.run.resize(size_t(chance(10) ? pick(1000, 5000) : pick(0, 300)));
        for (uint8_t& b : m.run)
            b = uint8_t(pick(0, 255));
        for (uint8_t& b : m.wave)
            b = uint8_t(pick(0, 255));
    }

    // Loops short enough to be laid out whole (3 to 128 bytes), longer ones,
    // ones reaching past the run or the image, and none (2 bytes and less).
    uint16_t loopLength(int size)
    {
        switch (pick(0, 6)) {
        case 0:
        case 1: return uint16_t(pick(3, 64));
        case 2: return uint16_t(pick(65, 160));
        case 3: return uint16_t(pick(3, size + 10));
        case 4: return uint16_t(chance(20) ? pick(60000, 65535) : pick(3, 400));
        default: return uint16_t(pick(0, 2));
        }
    }

    void override(MixerChannel& c, Material& m)
    {
        if (chance(50))
            c.setWaveform(m.wave.data(), uint16_t(pick(0, 40)), uint16_t(pick(0, int(m.wave.size()))));
        else if (chance(10))
            c.setWaveform(nullptr, 0, 32);
        else
            c.setWaveform(nullptr, 0, 0);
    }

    // What the synth units do between frames: a new waveform in the window.
    void changeWave(Material& m)
    {
        for (int i = 0; i < 8; ++i)
            m.wave[size_t(pick(0, int(m.wave.size()) - 1))] = uint8_t(pick(0, 255));
    }

    void setUp(MixerChannel& c, Material& m)
    {
        fillMaterial(m);
        const int size = int(m.run.size());
        // Part of the run may lie past the end of the image.
        const uint64_t available = chance(30) ? uint64_t(pick(0, size)) : uint64_t(size);
        const uint16_t length = position(size);
        uint16_t loopStart = position(size);
        uint16_t loopLength = this->loopLength(size);
        if (chance(15)) {
            // A synth voice: a loop of the whole wave, with the window over it.
            loopStart = 0;
            loopLength = uint16_t(pick(3, 64));
        }
        c.start(chance(3) ? nullptr : m.run.data(), available, length, loopStart, loopLength);
        c.readPos = chance(20) ? uint16_t(pick(0, size + 4)) : 0;
        c.volume = volume();
        c.leftSide = chance(50);
        c.active = chance(90);
        c.stepLength = stepLengthForRate(rate());
        // A surplus from a high rate, or a value off the grid of the new rate.
        if (chance(20))
            c.accumulator = std::uniform_real_distribution<double>(0.0, 2000.0)(random_);
        else if (chance(20))
            c.accumulator = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        else if (chance(10))
            roundsUpToOne(c);
        else if (chance(10))
            surplusNearOne(c);
        override(c, m);
        if (loopStart == 0 && loopLength <= 64 && chance(50))
            c.setWaveform(m.wave.data(), 0, loopLength);
    }

    // A step whose long runs round (1 + f or 3 + f) and an accumulator one
    // grid unit below f: the long run's sum is a tie that rounds up, and the
    // accumulator comes out at exactly 1.0.
    void roundsUpToOne(MixerChannel& c)
    {
        static constexpr double steps[] = {1.5, 1.25, 1.75, 3.5, 3.25};
        const double step = steps[pick(0, int(std::size(steps)) - 1)];
        const double unit = step < 2.0 ? 0x1p-52 : 0x1p-51;
        c.stepLength = step;
        c.accumulator = (step - std::floor(step)) - unit;
    }

    // A surplus of a few units to a few thousand with a step within a few
    // grid units of 1.0: above it the surplus drains, below it grows, and at
    // some binades the step lies halfway between two of their doubles.
    void surplusNearOne(MixerChannel& c)
    {
        c.stepLength = 1.0 + pick(-6, 6) * 0x1p-52;
        c.accumulator = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random_), pick(1, 11));
    }

    // What the replay engine may do between two frames: a new rate (or one
    // moved a little, as vibrato and the LFO move it every tick), volume,
    // waveform, a new note, the end.
    void between(MixerChannel& c, Material& m)
    {
        if (chance(30)) {
            c.stepLength = stepLengthForRate(rate());
        } else if (chance(40)) {
            const double rate = 44100.0 / c.stepLength;
            if (rate > 2 && rate < 1e6)
                c.stepLength = stepLengthForRate(int32_t(rate) + pick(-30, 30));
        }
        if (chance(15))
            c.volume = volume();
        if (chance(30))
            changeWave(m);
        if (chance(10))
            override(c, m);
        if (chance(5))
            setUp(c, m);
        if (chance(5))
            c.active = false;
    }

private:
    std::mt19937 random_;
};

void expectSameState(const MixerChannel& fast, const MixerChannel& ref, const std::string& where)
{
    EXPECT_EQ(fast.readPos, ref.readPos) << where;
    EXPECT_EQ(fast.active, ref.active) << where;
    EXPECT_EQ(std::bit_cast<uint64_t>(fast.accumulator), std::bit_cast<uint64_t>(ref.accumulator))
        << where << ": " << fast.accumulator << " vs " << ref.accumulator;
}

TEST(BlockRender, GivesTheReferenceSamplesAndStateOnRandomChannels)
{
    RandomChannels random(20240611);
    for (int trial = 0; trial < 3000; ++trial) {
        Material material;
        MixerChannel ref;
        random.setUp(ref, material);
        MixerChannel fast = ref;
        for (int block = 0; block < 6; ++block) {
            const int count = random.chance(50) ? samplesPerFrame : random.pick(0, 3000);
            std::vector<int16_t> got(size_t(count + channelBlockSlack));
            renderChannelBlock(fast, got.data(), count);
            int mismatches = 0;
            for (int s = 0; s < count; ++s) {
                uint8_t l, r;
                ref.nextSample(l, r);
                const int16_t want = int16_t(int32_t(ref.leftSide ? l : r) - 128);
                if (got[size_t(s)] != want && ++mismatches <= 3)
                    ADD_FAILURE() << "trial " << trial << " block " << block << " sample " << s << ": "
                                  << int(got[size_t(s)]) << " instead of " << int(want);
            }
            expectSameState(fast, ref, "trial " + std::to_string(trial) + " block " + std::to_string(block));
            if (HasFailure())
                return;
            random.between(ref, material);
            fast = ref;
        }
    }
}

// The skip (a seek's fast-forward, which counts runs instead of laying them
// down) against the per-sample reference on the same random channels, and
// far longer blocks too: the state afterwards, to the last bit.
TEST(BlockSkip, LeavesTheReferenceStateOnRandomChannels)
{
    RandomChannels random(20270103);
    for (int trial = 0; trial < 6000; ++trial) {
        Material material;
        MixerChannel ref;
        random.setUp(ref, material);
        MixerChannel fast = ref;
        for (int block = 0; block < 6; ++block) {
            const int count = random.chance(50) ? samplesPerFrame : random.pick(0, random.chance(20) ? 60000 : 3000);
            skipChannelBlock(fast, count);
            for (int s = 0; s < count; ++s) {
                uint8_t l, r;
                ref.nextSample(l, r);
            }
            expectSameState(fast, ref, "trial " + std::to_string(trial) + " block " + std::to_string(block));
            if (HasFailure())
                return;
            random.between(ref, material);
            fast = ref;
        }
    }
}

// A surplus draining (step just above 1.0) from just above the bottom of a
// binade, and growing (step below 1.0) to just below its top: the samples
// next to the edge are where counting the surplus would go wrong.
TEST(BlockRender, SurplusesAtTheEdgesOfABinadeFollowTheReference)
{
    const std::vector<uint8_t> bytes = {10, 200, 30, 180, 50, 160, 70, 140};
    for (int e = 1; e <= 5; ++e) {
        const double unit = std::ldexp(1.0, e - 52);
        for (int k = 0; k < 12; ++k) {
            for (int j = -40; j <= 40; ++j) {
                MixerChannel ref;
                test::play(ref, bytes, 0, uint16_t(bytes.size()));
                const bool drains = j > 0;
                ref.stepLength = drains ? 1.0 + j * 0x1p-52 + (j % 3) * 0x1p-51 : 1.0 + j * 0x1p-53;
                ref.accumulator = drains ? std::ldexp(1.0, e) + k * unit : std::ldexp(2.0, e) - 1.0 - k * unit;
                MixerChannel fast = ref;
                std::array<int16_t, 64 + channelBlockSlack> got{};
                renderChannelBlock(fast, got.data(), 64);
                for (int s = 0; s < 64; ++s) {
                    uint8_t l, r;
                    ref.nextSample(l, r);
                    ASSERT_EQ(got[size_t(s)], int16_t(int32_t(l) - 128)) << "e " << e << " k " << k << " j " << j;
                }
                expectSameState(fast, ref, "e " + std::to_string(e) + " k " + std::to_string(k) + " j " + std::to_string(j));
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(BlockMix, GivesTheReferenceFramesOnRandomChannelSets)
{
    RandomChannels random(77);
    for (int trial = 0; trial < 400; ++trial) {
        const int16_t count = int16_t(random.chance(70) ? 4 : random.pick(1, 7));
        const bool stereo = random.chance(50);
        std::vector<Material> material(static_cast<size_t>(count));
        std::vector<MixerChannel> ref(static_cast<size_t>(count));
        for (int16_t c = 0; c < count; ++c)
            random.setUp(ref[size_t(c)], material[size_t(c)]);
        std::vector<MixerChannel> fast = ref;
        auto scratch = std::make_unique<MixScratch>();
        for (int frame = 0; frame < 8; ++frame) {
            std::array<uint8_t, 2 * samplesPerFrame> want{}, got{};
            mixFramePlain(ref.data(), count, stereo, want.data());
            mixFrame(fast.data(), count, stereo, got.data(), *scratch);
            const size_t bytes = stereo ? want.size() : size_t(samplesPerFrame);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(got[i], want[i]) << "trial " << trial << " frame " << frame << " byte " << i;
            for (int16_t c = 0; c < count; ++c)
                expectSameState(fast[size_t(c)], ref[size_t(c)], "trial " + std::to_string(trial));
            if (HasFailure())
                return;
            for (int16_t c = 0; c < count; ++c)
                random.between(ref[size_t(c)], material[size_t(c)]);
            fast = ref;
        }
    }
}

// The voice levels a player shows: each channel's largest |value - 128| over
// the frame, as the per-sample reference plays it, 0 when silenced or idle;
// one to four channels on a side, so the side's sums hold one channel alone
// at the end or until the next one is added. Keeping them changes no byte.
TEST(BlockMix, KeepsEachChannelsPeakOfTheFrame)
{
    RandomChannels random(4242);
    for (int trial = 0; trial < 400; ++trial) {
        const int16_t count = int16_t(random.pick(1, 4));
        const bool stereo = random.chance(70);
        const uint32_t silenced = random.chance(25) ? uint32_t(random.pick(0, 15)) : 0;
        std::vector<Material> material(static_cast<size_t>(count));
        std::vector<MixerChannel> ref(static_cast<size_t>(count));
        for (int16_t c = 0; c < count; ++c)
            random.setUp(ref[size_t(c)], material[size_t(c)]);
        std::array<uint8_t, 4> want{};
        for (int16_t c = 0; c < count; ++c) {
            MixerChannel played = ref[size_t(c)];
            int peak = 0;
            for (int s = 0; s < samplesPerFrame; ++s) {
                uint8_t l, r;
                played.nextSample(l, r);
                peak = std::max(peak, std::abs(int(played.leftSide ? l : r) - 128));
            }
            want[size_t(c)] = (silenced >> c & 1) != 0 ? 0 : uint8_t(peak);
        }
        std::vector<MixerChannel> plain = ref;
        auto scratch = std::make_unique<MixScratch>();
        std::array<uint8_t, 2 * samplesPerFrame> withPeaks{}, without{};
        std::array<uint8_t, 4> peaks;
        peaks.fill(0xEE);
        mixFrame(ref.data(), count, stereo, withPeaks.data(), *scratch, silenced, peaks.data());
        mixFrame(plain.data(), count, stereo, without.data(), *scratch, silenced);
        for (int16_t c = 0; c < count; ++c)
            EXPECT_EQ(int(peaks[size_t(c)]), int(want[size_t(c)])) << "trial " << trial << " channel " << c;
        ASSERT_EQ(withPeaks, without) << "trial " << trial;
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace tamzel
