// The offline renderer's order of calls: a skip to a step only works on a
// fresh renderer (once a tick has been rendered the channels hold state a skip
// could not reproduce, so it refuses and renders nothing more), and a second
// start in the middle of a render leaves the render going as it was.
#include <gtest/gtest.h>

#include <vector>

#include "fuzz/seed_modules.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"

namespace tamzel {
namespace {

TEST(RendererOrder, NoSkipAfterATickHasBeenRendered)
{
    LoadedModule loaded = loadModuleMemory(seeds::allFeatures().build());
    ASSERT_TRUE(loaded.ok());
    ASSERT_GE(loaded.module->length(), 2);
    OfflineRenderer renderer(*loaded.module, true);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    renderer.renderTick();
    EXPECT_FALSE(renderer.skipToStep(1));
    EXPECT_EQ(renderer.ticks(), 1u);

    // The same skip on a fresh renderer lands on the step.
    OfflineRenderer fresh(*loaded.module, true);
    ASSERT_EQ(fresh.start(), StartResult::Started);
    EXPECT_TRUE(fresh.skipToStep(1));
    EXPECT_GT(fresh.ticks(), 0u);
}

TEST(RendererOrder, ASecondStartDoesNotResetARenderUnderWay)
{
    LoadedModule loaded = loadModuleMemory(seeds::allFeatures().build());
    ASSERT_TRUE(loaded.ok());
    OfflineRenderer once(*loaded.module, true);
    OfflineRenderer twice(*loaded.module, true);
    ASSERT_EQ(once.start(), StartResult::Started);
    ASSERT_EQ(twice.start(), StartResult::Started);
    for (int tick = 0; tick < 200; ++tick) {
        if (tick == 100) {
            ASSERT_EQ(twice.start(), StartResult::Started);
        }
        const auto a = once.renderTick();
        const std::vector<uint8_t> first(a.begin(), a.end());
        const auto b = twice.renderTick();
        ASSERT_EQ(first, std::vector<uint8_t>(b.begin(), b.end())) << "tick " << tick;
    }
}

} // namespace
} // namespace tamzel
