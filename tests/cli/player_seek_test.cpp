// The Player takes a seek on its worker between two ticks, the snapshots
// built on the seeking thread: the frames it plays afterwards are those of a
// render from the start at the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/capture_audio_device.h"
#include "cli_test_support.h"
#include "tick_hashes.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/player.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

using test::hashOf;
using test::tickHashes;

// Somewhere from `from` on, `count` frames follow the reference from tick on;
// where they begin (frames.size() when they do not).
size_t runFrom(const std::vector<uint64_t>& frames, size_t from, const std::vector<uint64_t>& reference,
               uint64_t tick, size_t count)
{
    const auto start = std::find(frames.begin() + ptrdiff_t(std::min(from, frames.size())), frames.end(),
                                 reference[size_t(tick)]);
    EXPECT_GE(frames.end() - start, ptrdiff_t(count)) << "no run from tick " << tick;
    if (frames.end() - start < ptrdiff_t(count))
        return frames.size();
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(start[ptrdiff_t(i)], reference[size_t(tick + i)]) << "frame " << i << " after the seek to " << tick;
    return size_t(start - frames.begin());
}

// The Player takes a seek on its worker between two ticks: posted before it
// starts, the first tick played is the target's; posted while it plays (the
// snapshots built on this thread meanwhile), the frames from the target on
// follow from the next tick.
TEST(PlayerSeek, PlaysOnFromWhereASeekLands)
{
    LoadedModule rich = loadModuleMemory(test::fixtures::richModule());
    ASSERT_TRUE(rich.ok());
    Module& module = *rich.module;
    const uint64_t far = songPassTicks(module) + 37; // inside a row of the loop
    const std::vector<uint64_t> reference = tickHashes(module, true, far + 400);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto waitUntil = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    for (const bool seekFirst : {true, false}) {
        SCOPED_TRACE(seekFirst ? "seek before the start" : "seeks while playing only");
        BufferSink sink;
        Player player(&module, nullptr, true, makeCaptureAudioDevice(&sink));
        if (seekFirst)
            player.seekTick(far);
        ASSERT_EQ(player.start(), StartResult::Started);
        if (!seekFirst) {
            waitUntil([&] { return player.ticks() >= 20; });
            player.seekTick(far);
            waitUntil([&] { return player.ticks() >= far; });
        }
        waitUntil([&] { return player.ticks() >= far + 12; });
        player.seekTick(50);
        waitUntil([&] { return player.ticks() < far && player.ticks() >= 62; });
        player.stop();
        const std::vector<uint8_t>& bytes = sink.bytes();
        std::vector<uint64_t> frames;
        for (size_t at = 0; at + 1764 <= bytes.size(); at += 1764)
            frames.push_back(hashOf(std::span<const uint8_t>(bytes.data() + at, 1764)));
        ASSERT_GE(frames.size(), 24u);
        if (seekFirst) {
            EXPECT_EQ(frames[0], reference[size_t(far)]) << "the first tick played is the target's";
        }
        const size_t first = runFrom(frames, 0, reference, far, 12);
        runFrom(frames, first + 12, reference, 50, 12);
    }
}

// A seek asked for at once after the start, to a tick the snapshots being
// built ahead do not cover yet (the end of the dense module's second pass;
// far into a song whose state never comes back, which is built only as far
// as asked): the Player reports the target at once and plays on from it,
// byte for byte, as soon as the build gets there.
TEST(PlayerSeek, ASeekPastWhatIsBuiltLandsOnceTheBuildGetsThere)
{
    LoadedModule dense = loadModuleFile(TAMZEL_DENSE_MODULE);
    ASSERT_TRUE(dense.ok());
    LoadedModule drifting = loadModuleMemory(test::fixtures::driftingSongs()[1].image);
    ASSERT_TRUE(drifting.ok());
    struct Case {
        Module* module;
        uint64_t target;
    };
    for (const Case& c : {Case{dense.module.get(), songTicksForPasses(*dense.module, 2) - 40},
                          Case{drifting.module.get(), 20011}}) {
        const std::vector<uint64_t> reference = tickHashes(*c.module, true, c.target + 12);
        BufferSink sink;
        Player player(c.module, nullptr, true, makeCaptureAudioDevice(&sink));
        ASSERT_EQ(player.start(), StartResult::Started);
        player.seekTick(c.target);
        EXPECT_GE(player.ticks(), c.target) << "the target is reported as soon as it is asked for";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (player.ticks() < c.target + 12 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        player.stop();
        const std::vector<uint8_t>& bytes = sink.bytes();
        std::vector<uint64_t> frames;
        for (size_t at = 0; at + 1764 <= bytes.size(); at += 1764)
            frames.push_back(hashOf(std::span<const uint8_t>(bytes.data() + at, 1764)));
        runFrom(frames, 0, reference, c.target, 12);
    }
}

} // namespace
} // namespace tamzel
