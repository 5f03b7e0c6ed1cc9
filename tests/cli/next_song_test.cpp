// The Player goes on from one song to the next without a gap: the frame
// after the last of the pass is the next song's first, as a render of it
// from the start makes it; a null next ends the music in silence; a song
// taken back leaves the first one looping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/capture_audio_device.h"
#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/player.h"
#include "replay/song_length.h"
#include "tick_hashes.h"

namespace tamzel {
namespace {

using test::hashOf;
using test::tickHashes;

struct ChangeCounter : PlayerListener {
    void showStepAndPosition(uint32_t, uint32_t) override {}
    void drawWaveform(int16_t, const uint8_t*) override {}
    void songChanged() override { changes.fetch_add(1); }
    std::atomic<int> changes{0};
};

// Counts what it holds where the test can look while the worker appends.
struct CountingSink : BufferSink {
    void append(const uint8_t* bytes, size_t length) override
    {
        BufferSink::append(bytes, length);
        size.fetch_add(length, std::memory_order_release);
    }
    std::atomic<size_t> size{0};
};

std::vector<uint64_t> frameHashes(const std::vector<uint8_t>& bytes, size_t frameBytes)
{
    std::vector<uint64_t> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(hashOf(std::span<const uint8_t>(bytes.data() + at, frameBytes)));
    return frames;
}

template <class Done> void waitUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

class NextSong : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = loadModuleMemory(test::fixtures::richModule());
        second = loadModuleMemory(test::fixtures::simpleModule(3));
        ASSERT_TRUE(first.ok() && second.ok());
        // The Player switches where it is told; the desktop program tells it
        // the end of the pass. Earlier here, so the test takes a second.
        ASSERT_GT(songPassTicks(*first.module), pass);
    }
    LoadedModule first, second;
    const uint64_t pass = 70;
};

TEST_F(NextSong, TheNextSongsFirstFrameFollowsTheLastFrameOfThePass)
{
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        const std::vector<uint64_t> a = tickHashes(*first.module, stereo, pass + 40);
        const std::vector<uint64_t> b = tickHashes(*second.module, stereo, 60);
        BufferSink sink;
        ChangeCounter listener;
        Player player(first.module.get(), &listener, stereo, makeCaptureAudioDevice(&sink));
        ASSERT_EQ(player.start(), StartResult::Started);
        // Queued while the first song plays, as the desktop program does.
        waitUntil([&] { return player.ticks() >= 10; });
        ASSERT_TRUE(player.queueNext(second.module.get(), pass));
        waitUntil([&] { return player.nextTaken(); });
        ASSERT_TRUE(player.nextTaken());
        EXPECT_EQ(player.adoptNext(), first.module.get());
        EXPECT_EQ(player.module(), second.module.get());
        waitUntil([&] { return player.ticks() >= 60; });
        player.stop();
        EXPECT_EQ(listener.changes.load(), 1);
        const std::vector<uint64_t> frames = frameHashes(sink.bytes(), stereo ? 1764 : 882);
        ASSERT_GE(frames.size(), pass + 60);
        for (uint64_t t = 0; t < pass; ++t)
            ASSERT_EQ(frames[size_t(t)], a[size_t(t)]) << "tick " << t << " of the first song's pass";
        for (uint64_t t = 0; t < 60; ++t)
            ASSERT_EQ(frames[size_t(pass + t)], b[size_t(t)]) << "tick " << t << " of the next song";
    }
}

TEST_F(NextSong, ANullNextEndsTheMusicAndATakenBackOneLeavesTheSongLooping)
{
    const std::vector<uint64_t> a = tickHashes(*first.module, true, pass + 30);
    for (const bool takeBack : {false, true}) {
        SCOPED_TRACE(takeBack ? "taken back" : "ended");
        CountingSink sink;
        Player player(first.module.get(), nullptr, true, makeCaptureAudioDevice(&sink));
        ASSERT_TRUE(player.queueNext(takeBack ? second.module.get() : nullptr, pass));
        ASSERT_EQ(player.start(), StartResult::Started);
        if (takeBack) {
            EXPECT_TRUE(player.cancelNext());
        }
        waitUntil([&] { return sink.size.load(std::memory_order_acquire) >= (pass + 30) * 1764; });
        player.stop();
        EXPECT_EQ(player.ended(), !takeBack);
        EXPECT_EQ(player.nextTaken(), !takeBack);
        EXPECT_EQ(player.adoptNext(), nullptr) << "an end leaves the module where it was";
        const std::vector<uint64_t> frames = frameHashes(sink.bytes(), 1764);
        ASSERT_GE(frames.size(), pass + 30);
        for (uint64_t t = 0; t < pass; ++t)
            ASSERT_EQ(frames[size_t(t)], a[size_t(t)]) << t;
        const std::vector<uint8_t> silence(1764, 128);
        const uint64_t quiet = hashOf(std::span<const uint8_t>(silence));
        for (uint64_t t = pass; t < pass + 30; ++t)
            ASSERT_EQ(frames[size_t(t)], takeBack ? a[size_t(t)] : quiet) << t;
    }
}

} // namespace
} // namespace tamzel
