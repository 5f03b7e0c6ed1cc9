// The Amiga renderer's snapshots built ahead on a thread of their own, on the
// dense module: a seek once they are built, and one racing the build, give
// the samples of a straight render in every model; the build allocates
// nothing; the renderer's end and a change of the voices heard stop it at
// once, and the seeks after such a change hear the new voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "tests/support/allocation_counter.h"

namespace tamzel {
namespace {

using Clock = std::chrono::steady_clock;

// What a render that played from the start gives, tick by tick.
struct Straight {
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets{0}; // where each tick's samples begin
};

Straight straightRender(Module& module, const AmigaSound& sound, uint32_t voices, uint64_t ticks)
{
    Straight out;
    AmigaRenderer renderer(module, sound);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    renderer.setPlayingVoices(voices);
    for (uint64_t t = 0; t < ticks; ++t) {
        const std::span<const uint8_t> tick = renderer.renderTick();
        out.bytes.insert(out.bytes.end(), tick.begin(), tick.end());
        out.offsets.push_back(out.bytes.size());
    }
    return out;
}

// Lands on tick and checks the three ticks that follow against the straight render.
void expectSeekLandsOnTheStraightRender(AmigaRenderer& renderer, const Straight& straight, uint64_t tick)
{
    SCOPED_TRACE("seek to tick " + std::to_string(tick));
    ASSERT_TRUE(renderer.seekTick(tick));
    ASSERT_EQ(renderer.ticks(), tick);
    for (uint64_t t = tick; t < tick + 3; ++t) {
        const std::span<const uint8_t> got = renderer.renderTick();
        const auto from = straight.bytes.begin() + long(straight.offsets[t]);
        const auto to = straight.bytes.begin() + long(straight.offsets[t + 1]);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), from, to)) << "tick " << t;
    }
}

bool waitUntilBuilt(const AmigaRenderer& renderer)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (renderer.buildingAhead() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !renderer.buildingAhead();
}

AmigaSound soundOf(SoundModel model, bool led, uint32_t rate, bool stereo, SampleFormat format)
{
    AmigaSound sound;
    sound.model = model, sound.led = led, sound.rate = rate, sound.stereo = stereo, sound.format = format;
    return sound;
}

class AmigaSeekAhead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loaded.ok()); }

    struct Case {
        AmigaSound sound;
        uint32_t voices;
    };
    const std::vector<Case> cases = {
        {soundOf(SoundModel::A500, true, 48000, true, SampleFormat::S16), 0x0F},
        {soundOf(SoundModel::A1200, false, 22050, false, SampleFormat::F32), 0x0F},
        {soundOf(SoundModel::A500, false, 11025, true, SampleFormat::S24), 0x0B},
    };
    // The build ahead ends here; the seeks go on past it.
    static constexpr uint64_t until = 1500;
    static constexpr uint64_t ticks = 1800;

    LoadedModule loaded = loadModuleFile(TAMZEL_DENSE_MODULE);
};

TEST_F(AmigaSeekAhead, ASeekOnceBuiltGivesTheSamplesOfAStraightRenderInEachModel)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sound.model));
        const Straight straight = straightRender(*loaded.module, c.sound, c.voices, ticks);
        AmigaRenderer renderer(*loaded.module, c.sound);
        ASSERT_EQ(renderer.start(), StartResult::Started);
        renderer.setPlayingVoices(c.voices);
        ASSERT_TRUE(renderer.buildSeeksAhead(until));
        // Rendering goes on beside the build, undisturbed.
        for (uint64_t t = 0; t < 50; ++t) {
            const std::span<const uint8_t> got = renderer.renderTick();
            ASSERT_TRUE(std::equal(got.begin(), got.end(), straight.bytes.begin() + long(straight.offsets[t]),
                                   straight.bytes.begin() + long(straight.offsets[t + 1])));
        }
        ASSERT_TRUE(waitUntilBuilt(renderer));
        // Either side of a snapshot, the build's last tick, and past it.
        for (const uint64_t tick : {until - 7, uint64_t(0), uint64_t(31), uint64_t(32), uint64_t(33), uint64_t(777),
                                    until, until + 1, ticks - 3, uint64_t(5)})
            expectSeekLandsOnTheStraightRender(renderer, straight, tick);
    }
}

TEST_F(AmigaSeekAhead, ASeekRacingTheBuildGivesTheSamplesOfAStraightRender)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sound.model));
        const Straight straight = straightRender(*loaded.module, c.sound, c.voices, ticks);
        // Asked at once, and after the build has come some way.
        for (const int waitMs : {0, 1, 5}) {
            AmigaRenderer renderer(*loaded.module, c.sound);
            ASSERT_EQ(renderer.start(), StartResult::Started);
            renderer.setPlayingVoices(c.voices);
            ASSERT_TRUE(renderer.buildSeeksAhead(until));
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            for (const uint64_t tick : {uint64_t(900), uint64_t(40), until + 100, uint64_t(1200), until})
                expectSeekLandsOnTheStraightRender(renderer, straight, tick);
        }
    }
}

TEST_F(AmigaSeekAhead, TheBuildAllocatesNothing)
{
    AmigaRenderer renderer(*loaded.module, cases[0].sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    ASSERT_TRUE(renderer.buildSeeksAhead(until));
    const uint64_t before = allocations.load();
    ASSERT_TRUE(waitUntilBuilt(renderer));
    EXPECT_EQ(allocations.load(), before);
}

TEST_F(AmigaSeekAhead, TheRenderersEndStopsALongBuildAtOnce)
{
    // A day of song at the highest rate: minutes of building.
    const AmigaSound sound = soundOf(SoundModel::A500, true, 192000, true, SampleFormat::F32);
    for (const int waitMs : {0, 20}) {
        std::optional<AmigaRenderer> renderer;
        renderer.emplace(*loaded.module, sound);
        ASSERT_EQ(renderer->start(), StartResult::Started);
        ASSERT_TRUE(renderer->buildSeeksAhead(uint64_t(24) * 3600 * 50));
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        ASSERT_TRUE(renderer->buildingAhead());
        const auto asked = Clock::now();
        renderer.reset();
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    }
}

TEST_F(AmigaSeekAhead, AChangeOfVoicesStopsTheBuildAndLaterSeeksHearTheNewVoices)
{
    const AmigaSound sound = cases[0].sound;
    const Straight heardFromTheStart = straightRender(*loaded.module, sound, 0x06, ticks);
    AmigaRenderer renderer(*loaded.module, sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    ASSERT_TRUE(renderer.buildSeeksAhead(uint64_t(24) * 3600 * 50));
    for (int t = 0; t < 5; ++t)
        renderer.renderTick();
    const auto asked = Clock::now();
    renderer.setPlayingVoices(0x0F); // the same voices: the build goes on
    EXPECT_TRUE(renderer.buildingAhead());
    renderer.setPlayingVoices(0x06);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_FALSE(renderer.buildingAhead());
    for (const uint64_t tick : {uint64_t(700), uint64_t(100)})
        expectSeekLandsOnTheStraightRender(renderer, heardFromTheStart, tick);
}

} // namespace
} // namespace tamzel
