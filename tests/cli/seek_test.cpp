// Seeking the offline renderer: after a seek to any tick (before the first
// row, on and around step starts, inside rows, in the first pass and in later
// ones, backwards after forwards) the frames are byte for byte those of a
// render that played every tick up to there, in stereo and mono, on the dense
// benchmark module and the render fixture. Far seeks on an endless render
// land on their match in the loop. And the voice mask: nothing heard is
// silence, everything is the full mix, and a voice not heard adds nothing.
// One thread (the Player's seeks are in player_seek_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "tick_hashes.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/row_walk.h"
#include "replay/seek_index.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

using namespace builder;

using test::hashOf;
using test::tickHashes;

// The ticks worth landing on: the start, around the first row, around step
// starts (every few, over all the passes), inside rows, around pass ends.
std::vector<uint64_t> landingTicks(const Module& module, uint64_t total)
{
    std::vector<uint64_t> ticks{0, 1, 4, 5, 6, 7};
    RowWalk walk(module);
    int stepStarts = 0;
    for (RowWalk::Row row = walk.next(); row.tick < total; row = walk.next())
        if (row.position == 0 && stepStarts++ % 5 == 0)
            for (const uint64_t d : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(40)})
                ticks.insert(ticks.end(), {row.tick - 1, row.tick + d});
    for (uint32_t pass = 1; pass <= 3; ++pass) {
        const uint64_t end = songTicksForPasses(module, pass);
        ticks.insert(ticks.end(), {end - 2, end - 1, end, end + 1});
    }
    return ticks;
}

void expectSeeksMatch(Module& module, bool stereo, uint64_t passes)
{
    constexpr uint64_t span = 12;
    const uint64_t total = songTicksForPasses(module, uint32_t(passes));
    const std::vector<uint64_t> reference = tickHashes(module, stereo, total + span);
    OfflineRenderer renderer(module, stereo);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    std::vector<uint64_t> ticks = landingTicks(module, total);
    // Forwards, then the same ticks backwards on the same renderer.
    std::vector<uint64_t> back(ticks.rbegin(), ticks.rend());
    ticks.insert(ticks.end(), back.begin(), back.end());
    for (const uint64_t tick : ticks) {
        if (tick + span > reference.size())
            continue;
        renderer.seekTick(tick);
        ASSERT_EQ(renderer.ticks(), tick);
        for (uint64_t t = tick; t < tick + span; ++t)
            ASSERT_EQ(hashOf(renderer.renderTick()), reference[size_t(t)])
                << (stereo ? "stereo" : "mono") << ": seek to " << tick << ", frame " << t;
    }
}

class Seek : public ::testing::Test {
protected:
    void SetUp() override
    {
        dense = loadModuleFile(TAMZEL_DENSE_MODULE);
        ASSERT_TRUE(dense.ok());
        rich = loadModuleMemory(test::fixtures::richModule());
        ASSERT_TRUE(rich.ok());
    }
    LoadedModule dense, rich;
};

TEST_F(Seek, AnyTickOfThreePassesGivesTheBytesOfPlayingUpToIt)
{
    for (const bool stereo : {true, false}) {
        expectSeeksMatch(*rich.module, stereo, 3);
        expectSeeksMatch(*dense.module, stereo, 3);
    }
}

TEST_F(Seek, FarTicksLandOnTheirMatchInTheLoop)
{
    for (Module* module : {rich.module.get(), dense.module.get()}) {
        const uint64_t first = songTicksForPasses(*module, 1);
        const uint64_t loop = songTicksForPasses(*module, 2) - first;
        // Whatever number of loops (up to 24, for the phases) the state takes
        // to come back, 24 loops are a whole number of them.
        const uint64_t period = loop * 24;
        const std::vector<uint64_t> reference = tickHashes(*module, true, first + 2 * loop + 16);
        OfflineRenderer renderer(*module, true);
        ASSERT_EQ(renderer.start(), StartResult::Started);
        for (const uint64_t into : {uint64_t(0), uint64_t(7), loop / 2, loop + 5, 2 * loop - 1}) {
            for (const uint64_t far : {first + period * 1000 + into, first + period * (uint64_t(1) << 40) + into}) {
                renderer.seekTick(far);
                EXPECT_EQ(renderer.ticks(), far);
                for (uint64_t t = 0; t < 3; ++t)
                    ASSERT_EQ(hashOf(renderer.renderTick()), reference[size_t(first + into + t)])
                        << "seek to " << far;
            }
        }
        renderer.seekTick(UINT64_MAX);
        EXPECT_EQ(renderer.ticks(), UINT64_MAX);
        EXPECT_FALSE(renderer.renderTick().empty());
    }
}

TEST(SeekDrift, RandomTicksInAnyPassGiveTheBytesOfPlayingUpToThem)
{
    constexpr uint64_t span = 6;
    for (const test::fixtures::DriftingSong& song : test::fixtures::driftingSongs()) {
        LoadedModule m = loadModuleMemory(song.image);
        ASSERT_TRUE(m.ok()) << song.what;
        const uint64_t total = songTicksForPasses(*m.module, 12);
        for (const bool stereo : {true, false}) {
            SCOPED_TRACE(std::string(song.what) + (stereo ? ", stereo" : ", mono"));
            const std::vector<uint64_t> reference = tickHashes(*m.module, stereo, total + span);
            OfflineRenderer renderer(*m.module, stereo);
            ASSERT_EQ(renderer.start(), StartResult::Started);
            std::mt19937_64 random(7);
            for (int i = 0; i < 40; ++i) {
                const uint64_t tick = random() % total;
                renderer.seekTick(tick);
                bool same = true;
                for (uint64_t t = tick; t < tick + span; ++t)
                    same = hashOf(renderer.renderTick()) == reference[size_t(t)] && same;
                EXPECT_TRUE(same) << "seek to " << tick;
            }
        }
    }
}

// A note held across the loop on a sample that ends in the fourth pass: from
// there on every pass is the same, and the index finds that out.
std::vector<uint8_t> settlingSong()
{
    Track intro{}, other{};
    intro[0] = note(1, 1); // 82 bytes a tick: the sample lasts some 490 ticks
    for (int r = 0; r < 16; r += 4)
        other[size_t(r)] = note(int8_t(13 + r), 2);
    return test::fixtures::selfLoopingSong(intro, Track{}, other, test::fixtures::squareSample(40000, 30, false),
                                           waveSynth(0, 16));
}

TEST(SeekDrift, AStateThatSettlesRepeatsFromThereOn)
{
    LoadedModule m = loadModuleMemory(settlingSong());
    ASSERT_TRUE(m.ok());
    const uint64_t first = songTicksForPasses(*m.module, 1);
    const uint64_t loop = songTicksForPasses(*m.module, 2) - first;
    SeekIndex index(*m.module);
    ASSERT_TRUE(index.ok());
    (void)index.find(UINT64_MAX);
    ASSERT_NE(index.period(), 0u) << "the state comes back once the sample has ended";
    EXPECT_GT(index.repeatStart(), first + loop) << "not from the loop's start: the sample still plays there";
    EXPECT_EQ(index.period() % loop, 0u);

    const uint64_t settled = index.repeatStart();
    const std::vector<uint64_t> reference = tickHashes(*m.module, true, settled + 2 * loop);
    OfflineRenderer renderer(*m.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    for (const uint64_t into : {uint64_t(0), uint64_t(1), loop / 2, loop + 7})
        for (const uint64_t passes : {uint64_t(3), uint64_t(1) << 40}) {
            const uint64_t far = settled + into + passes * loop;
            renderer.seekTick(far);
            for (uint64_t t = 0; t < 4; ++t)
                ASSERT_EQ(hashOf(renderer.renderTick()), reference[size_t(settled + into + t)]) << "seek to " << far;
        }
}

TEST(SeekDrift, FarIntoASongThatNeverRepeatsTheSnapshotsThinOutAndStayExact)
{
    LoadedModule m = loadModuleMemory(test::fixtures::driftingSongs()[1].image);
    ASSERT_TRUE(m.ok());
    // Past what the snapshots hold at their closest spacing.
    const uint64_t far = SeekIndex::maxSnapshots * SeekIndex::closestSpacing + 1000;
    SeekIndex index(*m.module);
    const SeekIndex::Landing landing = index.find(far);
    ASSERT_NE(landing.from, nullptr);
    EXPECT_EQ(index.period(), 0u);
    EXPECT_EQ(landing.target, far);
    EXPECT_EQ(index.spacing(), 2 * SeekIndex::closestSpacing);
    EXPECT_LE(index.snapshotCount(), SeekIndex::maxSnapshots);
    EXPECT_LT(far - landing.from->tick, index.spacing());

    const std::vector<uint64_t> reference = tickHashes(*m.module, false, far + 8);
    OfflineRenderer renderer(*m.module, false);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    for (const uint64_t tick : {far, far - 100, uint64_t(123457), uint64_t(5)}) {
        renderer.seekTick(tick);
        for (uint64_t t = tick; t < tick + 4; ++t)
            ASSERT_EQ(hashOf(renderer.renderTick()), reference[size_t(t)]) << "seek to " << tick;
    }
}

// The render fixture with the tracks of some voices left out: what the mix
// must sound like when those voices are not heard. None of them carries a
// speed or jump command, so the song's timing stays.
LoadedModule withoutVoices(uint32_t left)
{
    std::vector<uint8_t> image = test::fixtures::richModule();
    LoadedModule probe = loadModuleMemory(image);
    // Sequence entries follow the 512-byte header, 4 bytes a voice, 4 voices a step.
    for (uint16_t s = 0; s < probe.module->length(); ++s)
        for (int v = 0; v < 4; ++v)
            if (left >> v & 1)
                for (int b = 0; b < 4; ++b)
                    image[512 + size_t(s) * 16 + size_t(v) * 4 + size_t(b)] = 0;
    LoadedModule m = loadModuleMemory(image);
    EXPECT_TRUE(m.ok());
    return m;
}

TEST_F(Seek, VoicesNotHeardAddNothingAndTheOthersSoundAsInTheFullMix)
{
    const uint64_t ticks = songPassTicks(*rich.module) + 50;
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        const std::vector<uint64_t> full = tickHashes(*rich.module, stereo, ticks);
        EXPECT_EQ(tickHashes(*rich.module, stereo, ticks, 0x0F), full) << "all voices: the full mix";
        EXPECT_EQ(tickHashes(*rich.module, stereo, ticks, 0xFF), full) << "bits past the voices change nothing";
        const std::array<uint8_t, 1764> silence = [] {
            std::array<uint8_t, 1764> s{};
            s.fill(128);
            return s;
        }();
        const uint64_t silent = hashOf(std::span<const uint8_t>(silence.data(), stereo ? 1764 : 882));
        EXPECT_EQ(tickHashes(*rich.module, stereo, ticks, 0), std::vector<uint64_t>(size_t(ticks), silent));
        // Voice 1 (bit 1) carries the speed and the jump, so it always plays here.
        for (const uint32_t muted : {0b0001u, 0b1000u, 0b0101u, 0b1100u, 0b1101u}) {
            SCOPED_TRACE(muted);
            LoadedModule without = withoutVoices(muted);
            EXPECT_EQ(tickHashes(*rich.module, stereo, ticks, 0x0F & ~muted), tickHashes(*without.module, stereo, ticks));
        }
    }
}

TEST_F(Seek, VoiceMaskActsFromTheNextTickAndSurvivesASeek)
{
    const uint64_t ticks = 300;
    const std::vector<uint64_t> full = tickHashes(*rich.module, true, ticks);
    const std::vector<uint64_t> solo = tickHashes(*rich.module, true, ticks, 0b0010);
    OfflineRenderer renderer(*rich.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    for (uint64_t t = 0; t < ticks; ++t) {
        if (t == 100)
            renderer.setPlayingVoices(0b0010);
        if (t == 200)
            renderer.seekTick(t); // the mask is the renderer's, not the state's
        ASSERT_EQ(hashOf(renderer.renderTick()), (t < 100 ? full : solo)[size_t(t)]) << t;
    }
}

} // namespace
} // namespace tamzel
