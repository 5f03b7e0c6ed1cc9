// The bundled demo as a listener meets it: one pass of about a minute that
// sounds on both sides from its first beat to its last, without a gap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

LoadedModule loadDemo()
{
    LoadedModule loaded = loadModuleFile(TAMZEL_DEMO_MODULE);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded;
}

TEST(Demo, OnePassLastsAboutAMinute)
{
    LoadedModule demo = loadDemo();
    ASSERT_TRUE(demo.ok());
    const double seconds = double(songPassTicks(*demo.module)) / ticksPerSecond;
    EXPECT_GE(seconds, 55.0);
    EXPECT_LE(seconds, 70.0);
}

// Loudness of one side over a stretch of frames, in units of the 8-bit scale.
struct Window {
    double left = 0, right = 0;
    size_t samples = 0;
    double rms(double sum) const { return std::sqrt(sum / double(samples)); }
};

TEST(Demo, BothSidesSoundThroughoutThePass)
{
    LoadedModule demo = loadDemo();
    ASSERT_TRUE(demo.ok());
    const uint64_t passTicks = songPassTicks(*demo.module);
    OfflineRenderer renderer(*demo.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);

    // Half-second windows; the first one holds the five ticks before the first row.
    constexpr uint64_t windowTicks = ticksPerSecond / 2;
    std::vector<Window> windows;
    for (uint64_t tick = 0; tick < passTicks; ++tick) {
        if (tick % windowTicks == 0)
            windows.emplace_back();
        const std::span<const uint8_t> frame = renderer.renderTick();
        Window& w = windows.back();
        for (size_t i = 0; i + 1 < frame.size(); i += 2) {
            w.left += std::pow(double(frame[i]) - 128.0, 2);
            w.right += std::pow(double(frame[i + 1]) - 128.0, 2);
            ++w.samples;
        }
    }
    ASSERT_GT(windows.size(), 100u);

    // About -40 dB below full scale: far under the quietest passage (the
    // intro's pad and hats) and far over a voice left ringing at volume 0.
    constexpr double audible = 1.3;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        EXPECT_GT(w.rms(w.left), audible) << "left side quiet at " << double(i) / 2 << " s";
        EXPECT_GT(w.rms(w.right), audible) << "right side quiet at " << double(i) / 2 << " s";
    }
}

} // namespace
} // namespace tamzel
