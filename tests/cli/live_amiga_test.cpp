// The live Player in the Amiga models: what it writes into a 16-bit device at
// the model's rate is the Amiga renderer's samples (those of `render
// --sound`), and a change of model while it plays keeps its place: the rows
// go on as a straight run reads them, the device reopens where the rate
// changes, and the exact mode's bytes before the switch are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "replay/player.h"
#include "tick_hashes.h"

namespace tamzel {
namespace {

// A device that plays at once (its play position is where the next write
// goes, so the worker never waits) and keeps what each opening received.
class RecordingDevice final : public AudioDevice {
public:
    struct Opening {
        uint32_t rate = 0;
        std::vector<uint8_t> bytes;    // the Mixer's
        std::vector<int16_t> samples;  // a 16-bit writer's
    };

    // Openings are kept in a deque: a new device opens while an old one is
    // written, and each writes through a pointer to its own.
    explicit RecordingDevice(std::deque<Opening>* openings, std::atomic<size_t>* written)
        : openings_(openings), written_(written)
    {
    }
    bool open(bool stereo) override { return openAt(stereo, sampleRate); }
    bool openAt(bool, uint32_t rate) override
    {
        openings_->push_back(Opening{rate, {}, {}});
        opening_ = &openings_->back();
        position_ = 0;
        return true;
    }
    void close() override {}
    uint32_t playPosition() override { return position_; }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        // A whole ring at once is the silence over a device given up: no frame.
        if (length == ringSize)
            return true;
        auto& to = opening_->bytes;
        to.insert(to.end(), bytes, bytes + length);
        return moved(offset, length);
    }
    bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count) override
    {
        auto& to = opening_->samples;
        to.insert(to.end(), samples, samples + count);
        return moved(offset, count);
    }

private:
    bool moved(uint32_t offset, uint32_t count)
    {
        position_ = (offset + count) % ringSize;
        written_->fetch_add(count, std::memory_order_release);
        return true;
    }
    std::deque<Opening>* openings_;
    Opening* opening_ = nullptr;
    std::atomic<size_t>* written_;
    uint32_t position_ = 0;
};

struct RowLog : PlayerListener {
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        rows.emplace_back(step, position);
    }
    void drawWaveform(int16_t, const uint8_t*) override {}
    std::mutex mutex; // a test's listener may lock: the worker only waits for the test's reads
    std::vector<std::pair<uint32_t, uint32_t>> rows;
};

template <class Done> void waitUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<int16_t> rendered(Module& module, const AmigaSound& sound, uint64_t ticks)
{
    AmigaRenderer renderer(module, sound);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    std::vector<int16_t> out;
    for (uint64_t t = 0; t < ticks; ++t) {
        const auto bytes = renderer.renderTick();
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    }
    return out;
}

AmigaSound amiga(SoundModel model, bool led, int32_t separation, PaulaClock clock, uint32_t rate, bool stereo)
{
    AmigaSound s;
    s.model = model;
    s.led = led;
    s.separation = separation;
    s.clock = clock;
    s.rate = rate;
    s.stereo = stereo;
    return s;
}

class LiveAmigaPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        rich = loadModuleMemory(test::fixtures::richModule());
        ASSERT_TRUE(rich.ok());
    }
    void switchAround(bool offerDevices);
    void checkOpenings(const std::deque<RecordingDevice::Opening>& openings, uint64_t played);
    void expectStraightRows(RowLog& log, uint64_t played);
    LoadedModule rich;
};

TEST_F(LiveAmigaPlay, AnAmigaModelPlaysTheRenderersSamplesAtItsRate)
{
    const AmigaSound cases[] = {
        amiga(SoundModel::A500, false, 100, PaulaClock::Pal, 48000, true),
        amiga(SoundModel::A1200, true, 50, PaulaClock::Ntsc, 44100, true),
        amiga(SoundModel::A500, true, 100, PaulaClock::Pal, 22050, false), // 50 does not divide it
    };
    constexpr uint64_t ticks = 120;
    for (const AmigaSound& sound : cases) {
        SCOPED_TRACE(std::to_string(sound.rate) + (sound.stereo ? " stereo" : " mono"));
        const std::vector<int16_t> expected = rendered(*rich.module, sound, ticks);
        std::deque<RecordingDevice::Opening> openings;
        std::atomic<size_t> written{0};
        Player player(rich.module.get(), nullptr, sound.stereo, std::make_unique<RecordingDevice>(&openings, &written));
        ASSERT_TRUE(player.setSound(sound));
        ASSERT_EQ(player.start(), StartResult::Started);
        waitUntil([&] { return written.load(std::memory_order_acquire) >= expected.size(); });
        player.stop();
        ASSERT_EQ(openings.size(), 1u);
        EXPECT_EQ(openings[0].rate, sound.rate);
        EXPECT_TRUE(openings[0].bytes.empty());
        ASSERT_GE(openings[0].samples.size(), expected.size());
        openings[0].samples.resize(expected.size());
        EXPECT_TRUE(openings[0].samples == expected);
    }
}

TEST_F(LiveAmigaPlay, TheNextSongFollowsWithoutAGapInAnAmigaModel)
{
    LoadedModule second = loadModuleMemory(test::fixtures::simpleModule(3));
    ASSERT_TRUE(second.ok());
    const AmigaSound sound = amiga(SoundModel::A500, false, 100, PaulaClock::Pal, 48000, true);
    constexpr uint64_t pass = 70, after = 60;
    std::deque<RecordingDevice::Opening> openings;
    std::atomic<size_t> written{0};
    Player player(rich.module.get(), nullptr, true, std::make_unique<RecordingDevice>(&openings, &written));
    ASSERT_TRUE(player.setSound(sound));
    ASSERT_EQ(player.start(), StartResult::Started);
    waitUntil([&] { return player.ticks() >= 10; });
    ASSERT_TRUE(player.queueNext(second.module.get(), pass));
    waitUntil([&] { return player.nextTaken(); });
    ASSERT_EQ(player.adoptNext(), rich.module.get());
    waitUntil([&] { return written.load(std::memory_order_acquire) >= (pass + after) * 1920; });
    player.stop();
    ASSERT_EQ(openings.size(), 1u);
    const std::vector<int16_t>& played = openings[0].samples;
    ASSERT_GE(played.size(), (pass + after) * 1920);
    const std::vector<int16_t> first = rendered(*rich.module, sound, pass);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), played.begin())) << "the first song's pass as rendered";
    // The next song from its start, as a render of it gives it once the first
    // song's tail has died away in the filters (the coupling high-pass keeps
    // the last of it, well under a step, after 20 ticks).
    const std::vector<int16_t> next = rendered(*second.module, sound, after);
    int worst = 0;
    for (size_t i = 20 * 1920; i < next.size(); ++i)
        worst = std::max(worst, std::abs(int(played[pass * 1920 + i]) - int(next[i])));
    EXPECT_LE(worst, 2);
}

// A seek while playing in A500 with the LED filter: what follows it is the
// straight render's samples from the target tick on, the filters' and the
// band-limited steps' state included, and what came before is the render's
// from the start.
TEST_F(LiveAmigaPlay, ASeekInAnAmigaModelPlaysOnAsAStraightRender)
{
    const AmigaSound sound = amiga(SoundModel::A500, true, 100, PaulaClock::Pal, 48000, true);
    constexpr uint64_t target = 437, after = 20, perTick = 1920;
    std::deque<RecordingDevice::Opening> openings;
    std::atomic<size_t> written{0};
    Player player(rich.module.get(), nullptr, true, std::make_unique<RecordingDevice>(&openings, &written));
    ASSERT_TRUE(player.setSound(sound));
    ASSERT_EQ(player.start(), StartResult::Started);
    waitUntil([&] { return player.ticks() >= 10; });
    player.seekTick(target);
    waitUntil([&] { return player.ticks() >= target + after + 2; });
    player.stop();
    ASSERT_EQ(openings.size(), 1u);
    const std::vector<int16_t>& played = openings[0].samples;
    const std::vector<int16_t> straight = rendered(*rich.module, sound, target + after);
    const auto landed = std::search(played.begin(), played.end(), straight.begin() + target * perTick, straight.end());
    ASSERT_NE(landed, played.end()) << "the target's ticks as a straight render plays them";
    const size_t before = size_t(landed - played.begin());
    EXPECT_EQ(before % perTick, 0u);
    EXPECT_GE(before, 10 * perTick);
    EXPECT_LT(before, target * perTick);
    EXPECT_TRUE(std::equal(played.begin(), landed, straight.begin())) << "the ticks before the seek from the start";
}

TEST_F(LiveAmigaPlay, SwitchesKeepThePlaceAndReopenWhereTheRateChanges) { switchAround(false); }

TEST_F(LiveAmigaPlay, ANewDeviceTakesANewRateAndTheOldOneIsLeft) { switchAround(true); }

// Exact, A500, A500 with the LED filter, A1200 at 32000 Hz and exact again,
// 25 ticks each; offering a new device at each change, or reopening the one.
void LiveAmigaPlay::switchAround(bool offerDevices)
{
    std::deque<RecordingDevice::Opening> openings;
    std::atomic<size_t> written{0};
    RowLog log;
    Player player(rich.module.get(), &log, true, std::make_unique<RecordingDevice>(&openings, &written));
    ASSERT_EQ(player.start(), StartResult::Started);
    const AmigaSound a500 = amiga(SoundModel::A500, false, 100, PaulaClock::Pal, 48000, true);
    AmigaSound a500Led = a500;
    a500Led.led = true;
    AmigaSound a1200 = a500;
    a1200.model = SoundModel::A1200;
    a1200.rate = 32000;
    const AmigaSound steps[] = {a500, a500Led, a1200, AmigaSound{SoundModel::Exact}};
    uint64_t at = 0;
    for (const AmigaSound& sound : steps) {
        at += 25;
        waitUntil([&] { return player.ticks() >= at; });
        const AudioDevice* before = player.mixer()->device();
        auto fresh = offerDevices ? std::make_unique<RecordingDevice>(&openings, &written) : nullptr;
        const AudioDevice* offered = fresh.get();
        ASSERT_TRUE(player.setSound(sound, std::move(fresh)));
        EXPECT_EQ(player.sound().model, sound.model);
        // Only a change of rate takes a device offered.
        EXPECT_EQ(player.mixer()->device(), offered && &sound != &steps[1] ? offered : before);
    }
    waitUntil([&] { return player.ticks() >= at + 25; });
    player.stop();
    checkOpenings(openings, player.ticks());
    // The rows read are a straight run's: the sequencer went on through every switch.
    expectStraightRows(log, player.ticks());
}

void LiveAmigaPlay::checkOpenings(const std::deque<RecordingDevice::Opening>& openings, uint64_t played)
{
    // Exact at 44100, A500 at 48000 (LED on in the same opening), A1200 at 32000, exact again.
    ASSERT_EQ(openings.size(), 4u);
    const uint32_t rates[] = {44100, 48000, 32000, 44100};
    for (size_t i = 0; i < openings.size(); ++i) {
        EXPECT_EQ(openings[i].rate, rates[i]) << i;
        EXPECT_EQ(openings[i].bytes.empty(), i == 1 || i == 2) << i;
        EXPECT_EQ(openings[i].samples.empty(), i == 0 || i == 3) << i;
    }
    // Each tick is one frame, whichever renderer made it: no tick was lost or played twice.
    EXPECT_EQ(openings[1].samples.size() % 1920 + openings[2].samples.size() % 1280, 0u) << "whole ticks";
    const size_t frames = openings[0].bytes.size() / 1764 + openings[1].samples.size() / 1920 +
                          openings[2].samples.size() / 1280 + openings[3].bytes.size() / 1764;
    EXPECT_EQ(frames, played);
    // Before the first switch the exact mode's own bytes.
    const std::vector<uint64_t> exact = test::tickHashes(*rich.module, true, 25);
    ASSERT_GE(openings[0].bytes.size(), 25u * 1764);
    for (size_t t = 0; t < 25; ++t)
        EXPECT_EQ(test::hashOf(std::span<const uint8_t>(openings[0].bytes.data() + t * 1764, 1764)), exact[t]) << t;
    // The Amiga models sound: the voices went on from where the channels were.
    for (size_t i : {size_t(1), size_t(2)}) {
        int peak = 0;
        for (int16_t s : openings[i].samples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 1000) << i;
    }
}

void LiveAmigaPlay::expectStraightRows(RowLog& log, uint64_t played)
{
    Sequencer straight(*rich.module);
    NullChannels none;
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (uint64_t t = 0; t < played; ++t)
        if (const TickReport r = straight.tick(none); r.rowRead)
            rows.emplace_back(r.step, r.position);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.rows, rows);
}

} // namespace
} // namespace tamzel
