// What is heard, not what the worker plays: a real Player writes into a device
// the test plays by hand, and at each point the frame the trail names for the
// byte the device plays next must be the frame whose sound the device then
// plays, tick and all, before a seek and after it (with the queue dropped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/null_audio_device.h"
#include "audio/pausable_audio_device.h"
#include "module/module_file.h"
#include "replay/heard_trail.h"
#include "replay/offline_renderer.h"
#include "replay/player.h"
#include "tests/support/speaker_device.h"
#include "replay_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {


std::vector<std::vector<uint8_t>> renderTicks(const std::vector<uint8_t>& bytes, size_t ticks)
{
    LoadedModule loaded = loadModuleMemory(bytes);
    OfflineRenderer renderer(*loaded.module, true);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    std::vector<std::vector<uint8_t>> out;
    while (out.size() < ticks) {
        const auto frame = renderer.renderTick();
        out.emplace_back(frame.begin(), frame.end());
    }
    return out;
}

// Waits a while for the worker to look at the position after the device
// played: for the count to move past `from` with sound flowing, and for the
// frame there to be written.
PausableAudioDevice::Heard heardOnceLooked(const PausableAudioDevice& device, const HeardTrail& trail,
                                           uint64_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    PausableAudioDevice::Heard h = device.heard();
    while ((h.streamByte <= from || !h.flowing || !trail.at(h.streamByte)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        h = device.heard();
    }
    return h;
}

TEST(HeardPosition, TheFrameNamedIsTheFrameThatPlays)
{
    const std::vector<uint8_t> bytes = test::busyTune();
    const auto render = renderTicks(bytes, 400);
    const uint32_t frame = Mixer::frameBufferSize;
    LoadedModule loaded = loadModuleMemory(bytes);
    auto s = std::make_unique<test::SpeakerDevice>();
    test::SpeakerDevice* speaker = s.get();
    auto d = std::make_unique<PausableAudioDevice>(std::move(s));
    PausableAudioDevice* device = d.get();
    Player player(loaded.module.get(), nullptr, true, std::move(d));
    ASSERT_EQ(player.start(), StartResult::Started);

    const uint64_t seekTo = 250;
    bool seeked = false;
    uint64_t streamAfterSeek = 0;
    uint64_t last = 0;
    int checked = 0;
    // Pieces that do not divide a frame, so the checks fall all over the frames.
    for (int piece = 0; piece < 60; ++piece) {
        if (piece == 30) {
            player.seekTick(seekTo);
            device->dropQueued();
            player.wake();
            seeked = true;
            streamAfterSeek = device->heard().streamByte;
        }
        const PausableAudioDevice::Heard h = heardOnceLooked(*device, player.trail(), piece == 0 ? 0 : last);
        const std::optional<FrameFacts> facts = player.trail().at(h.streamByte);
        const size_t heardBefore = speaker->heard().size();
        speaker->play(1500);
        // In the lead after the drop nothing is heard and the count stands.
        if (!facts || !h.flowing || h.streamByte == last || h.streamByte - facts->start >= frame)
            continue;
        last = h.streamByte;
        const uint64_t offset = h.streamByte - facts->start;
        const std::vector<uint8_t> heard = speaker->heard();
        ASSERT_LT(facts->tick, render.size());
        // The next bytes heard are the named tick's, from the named offset on.
        const size_t n = std::min<size_t>(64, frame - offset);
        ASSERT_GE(heard.size(), heardBefore + n);
        EXPECT_TRUE(std::equal(heard.begin() + long(heardBefore), heard.begin() + long(heardBefore + n),
                               render[facts->tick].begin() + long(offset)))
            << "piece " << piece << ": tick " << facts->tick << " at offset " << offset;
        if (seeked && facts->start >= streamAfterSeek) {
            EXPECT_GE(facts->tick, seekTo);
            EXPECT_LT(facts->tick, seekTo + 30);
        }
        ++checked;
    }
    player.stop();
    EXPECT_GT(checked, 40);
}

// A device that plays in real time (the clocked null device): the heard
// place, looked up at any moment, stays within 20 ms of the clock, though the
// worker looks at the device only when it writes (some 11 times a second).
TEST(HeardPosition, FollowsAClockedDeviceWithin20Ms)
{
    LoadedModule loaded = loadModuleMemory(test::busyTune());
    auto d = std::make_unique<PausableAudioDevice>(makeNullAudioDevice());
    PausableAudioDevice* device = d.get();
    Player player(loaded.module.get(), nullptr, true, std::move(d));
    if (Mixer* mixer = player.mixer())
        mixer->setFramesPerWake(Mixer::maxFramesPerWake); // as the front ends play
    ASSERT_EQ(player.start(), StartResult::Started);
    constexpr double bytesPerMs = 44.1 * 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> offsets; // heard place less the clock, in ms
    for (int i = 0; i < 300; ++i) {
        const int64_t now = steadyNowNs();
        const uint64_t byte = heardByteAt(device->heard(), now, true);
        offsets.push_back(double(byte) / bytesPerMs - double(now) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    player.stop();
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < offsets.size(); ++i)
        ASSERT_LE(std::abs(offsets[i] - median), 20.0) << "look " << i;
}

TEST(HeardPosition, MovesOnWithTheClockWhileSoundFlows)
{
    constexpr int64_t ms = 1000000;
    const PausableAudioDevice::Heard flowing{10000, 100 * ms, true};
    const PausableAudioDevice::Heard held{10000, 100 * ms, false};
    struct Case {
        const char* what;
        PausableAudioDevice::Heard heard;
        int64_t now;
        bool stereo;
        uint64_t expected;
    };
    const Case cases[] = {
        {"at the look", flowing, 100 * ms, true, 10000},
        {"10 ms later, stereo", flowing, 110 * ms, true, 10000 + 882},
        {"10 ms later, mono", flowing, 110 * ms, false, 10000 + 441},
        {"10 ms later at an Amiga model's 48000 Hz", {10000, 100 * ms, true, 48000}, 110 * ms, true, 10000 + 960},
        {"a second later: at most two device blocks", flowing, 1100 * ms, true, 10000 + 2 * 2048 * 2},
        {"paused or in the lead: where it stands", held, 150 * ms, true, 10000},
        {"a clock before the look", flowing, 90 * ms, true, 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heardByteAt(c.heard, c.now, c.stereo), c.expected) << c.what;
}

} // namespace
} // namespace tamzel
