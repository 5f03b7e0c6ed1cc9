// The offline renderer against the playback path: a Player started for real
// (worker thread, timer, the clocked null device) writes the same bytes into
// its device ring as the renderer gives, tick for tick. Also: starting at a
// step, frame sizes, and no allocation per tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/null_audio_device.h"
#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/player.h"
#include "replay/song_length.h"

#include "tests/support/allocation_counter.h"

namespace tamzel {
namespace {

// Passes everything to the null device and keeps a copy of each frame the
// Mixer writes, in order. The copy's room is reserved up front, so the worker
// never allocates; frames beyond it are not kept.
class RecordingDevice : public AudioDevice {
public:
    RecordingDevice(std::unique_ptr<AudioDevice> inner, size_t capacity) : inner_(std::move(inner))
    {
        bytes_.reserve(capacity);
    }
    bool open(bool stereo) override { return inner_->open(stereo); }
    void close() override { inner_->close(); }
    uint32_t playPosition() override { return inner_->playPosition(); }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        if (bytes_.size() + length <= bytes_.capacity())
            bytes_.insert(bytes_.end(), bytes, bytes + length);
        frames_.fetch_add(1, std::memory_order_release);
        return inner_->write(offset, bytes, length);
    }
    size_t frames() const { return frames_.load(std::memory_order_acquire); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::unique_ptr<AudioDevice> inner_;
    std::vector<uint8_t> bytes_;
    std::atomic<size_t> frames_{0};
};

LoadedModule richModule()
{
    LoadedModule loaded = loadModuleMemory(test::fixtures::richModule());
    EXPECT_TRUE(loaded.ok());
    return loaded;
}

std::vector<uint8_t> renderOffline(Module& module, bool stereo, uint64_t ticks)
{
    OfflineRenderer renderer(module, stereo);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    std::vector<uint8_t> out;
    for (uint64_t t = 0; t < ticks; ++t) {
        const auto frame = renderer.renderTick();
        EXPECT_EQ(frame.size(), renderer.frameLength());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// 200 ticks: four seconds of real time with the worker thread and the 15 ms timer.
void comparePlaybackWithRender(bool stereo)
{
    constexpr size_t ticks = 200;
    {
        LoadedModule loaded = richModule();
        const size_t frameLength = stereo ? 1764 : 882;
        auto recording = std::make_unique<RecordingDevice>(makeNullAudioDevice(), ticks * frameLength);
        RecordingDevice* recorder = recording.get();
        std::vector<uint8_t> played;
        {
            Player player(loaded.module.get(), nullptr, stereo, std::move(recording));
            ASSERT_EQ(player.start(), StartResult::Started);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (recorder->frames() < ticks && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            player.stop();
            ASSERT_GE(recorder->frames(), ticks);
            played = recorder->bytes();
        }
        const std::vector<uint8_t> rendered = renderOffline(*loaded.module, stereo, ticks);
        ASSERT_EQ(played.size(), ticks * frameLength);
        EXPECT_EQ(rendered, played);
        // Not silence: the comparison would prove little otherwise.
        EXPECT_NE(std::count(rendered.begin(), rendered.end(), uint8_t(128)), long(rendered.size()));
    }
}

TEST(OfflineRenderer, GivesWhatPlaybackWritesIntoTheDeviceRingInStereo) { comparePlaybackWithRender(true); }
TEST(OfflineRenderer, GivesWhatPlaybackWritesIntoTheDeviceRingInMono) { comparePlaybackWithRender(false); }

TEST(OfflineRenderer, IsDeterministic)
{
    LoadedModule a = richModule();
    LoadedModule b = richModule();
    EXPECT_EQ(renderOffline(*a.module, true, 300), renderOffline(*b.module, true, 300));
}

TEST(OfflineRenderer, StartingAtAStepGivesTheTailOfTheWholeRender)
{
    LoadedModule loaded = richModule();
    const uint64_t pass = songPassTicks(*loaded.module);
    const std::vector<uint8_t> whole = renderOffline(*loaded.module, true, pass);
    for (const uint16_t step : {uint16_t(0), uint16_t(2), uint16_t(3)}) {
        SCOPED_TRACE(step);
        const std::optional<uint64_t> before = ticksBeforeStep(*loaded.module, step);
        ASSERT_TRUE(before);
        OfflineRenderer renderer(*loaded.module, true);
        ASSERT_EQ(renderer.start(), StartResult::Started);
        ASSERT_TRUE(renderer.skipToStep(step));
        EXPECT_EQ(renderer.ticks(), *before);
        EXPECT_EQ(renderer.step(), step);
        EXPECT_EQ(renderer.position(), 0);
        std::vector<uint8_t> tail;
        for (uint64_t t = *before; t < pass; ++t) {
            const auto frame = renderer.renderTick();
            tail.insert(tail.end(), frame.begin(), frame.end());
        }
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + long(*before * 1764)));
    }
}

TEST(OfflineRenderer, RefusesAStepTheSongNeverEnters)
{
    LoadedModule loaded = richModule();
    OfflineRenderer renderer(*loaded.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    EXPECT_FALSE(renderer.skipToStep(9)) << "outside the sequence";
    EXPECT_EQ(renderer.ticks(), 0u);
}

TEST(OfflineRenderer, AllocatesNothingPerTick)
{
    LoadedModule loaded = richModule();
    OfflineRenderer renderer(*loaded.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    renderer.renderTick();
    const uint64_t before = allocations.load();
    for (int t = 0; t < 2000; ++t)
        renderer.renderTick();
    EXPECT_EQ(allocations.load(), before);
}

} // namespace
} // namespace tamzel
