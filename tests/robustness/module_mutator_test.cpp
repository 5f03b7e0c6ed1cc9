// The structured mutator's reader and changes: a module read into the
// builder's values and written again is the same image, a cut-off one is read
// as far as it goes, and every change gives an image that still loads as a
// module whose size the layout foretold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "fuzz/module_layout.h"
#include "fuzz/module_mutator.h"
#include "fuzz/seed_modules.h"
#include "module/module.h"
#include "module/module_file.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;

TEST(ModuleLayout, V3AndKvrnSeedsComeBackByteForByte)
{
    int checked = 0;
    for (const seeds::Seed& seed : seeds::seedModules()) {
        const auto layout = layout::read(seed.bytes);
        ASSERT_TRUE(layout) << seed.name;
        if (layout->version == b::Version::V2 || !layout->complete)
            continue;
        EXPECT_EQ(layout::toBuilder(*layout).build(), seed.bytes) << seed.name;
        EXPECT_EQ(layout::imageSize(*layout), seed.bytes.size()) << seed.name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(ModuleLayout, V2SynthRecordsComeBackWithTheirFields)
{
    // The builder writes the old record from V.3 fields; reading it back gives
    // the fields a V.2 record holds, FX and MOD at what the conversion sets.
    const std::vector<uint8_t> image = seeds::allFeatures(b::Version::V2).build();
    const auto layout = layout::read(image);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->version, b::Version::V2);
    EXPECT_EQ(layout::toBuilder(*layout).build(), image);

    auto v3 = seeds::allFeatures(b::Version::V3).build();
    auto fromV3 = layout::read(v3);
    ASSERT_TRUE(fromV3);
    int synths = 0;
    for (size_t k = 0; k < 15; ++k) {
        const auto* old = std::get_if<b::Synth>(&layout->instruments[k]);
        const auto* full = std::get_if<b::Synth>(&fromV3->instruments[k]);
        ASSERT_EQ(old != nullptr, full != nullptr) << k;
        if (!old)
            continue;
        ++synths;
        EXPECT_EQ(old->egLength, full->egLength);
        EXPECT_EQ(old->egDelay, full->egDelay);
        EXPECT_EQ(old->lfoDelay, full->lfoDelay);
        EXPECT_EQ(old->volume, full->volume);
        EXPECT_EQ(old->fxControl, 0);
        EXPECT_EQ(old->modSpeed, 1);
    }
    EXPECT_GT(synths, 0);
}

TEST(ModuleLayout, CutOffImagesAreReadAsFarAsTheyGo)
{
    const std::vector<uint8_t> image = seeds::allFeatures().build();
    const auto whole = layout::read(image);
    ASSERT_TRUE(whole);
    struct Case {
        size_t keep;
        bool complete;
    };
    // Inside the header (no module), inside the sequence, exactly at its end
    // with tracks still to come, and one byte short of the whole.
    const Case cases[] = {{511, false}, {512 + 16 + 3, false}, {512 + 16 * whole->steps.size(), false},
                          {image.size() - 1, false}, {image.size(), true}};
    for (const Case& c : cases) {
        const auto cut = layout::read(std::span<const uint8_t>(image.data(), c.keep));
        if (c.keep < 512) {
            EXPECT_FALSE(cut) << c.keep;
            continue;
        }
        ASSERT_TRUE(cut) << c.keep;
        EXPECT_EQ(cut->complete, c.complete) << c.keep;
        EXPECT_LE(cut->steps.size(), whole->steps.size());
    }
}

TEST(ModuleLayout, OtherTagsAreNoModule)
{
    std::vector<uint8_t> image = seeds::allFeatures().build();
    for (const char* tag : {"v.3", "V.4", "KVRM"}) {
        std::memcpy(&image[26], tag, 4);
        EXPECT_FALSE(layout::read(image)) << tag;
    }
}

TEST(ModuleMutator, EveryChangeLoadsAndHasTheForetoldSize)
{
    std::map<std::string, int> kinds;
    mutator::Random random(17);
    for (const seeds::Seed& seed : seeds::seedModules()) {
        auto layout = layout::read(seed.bytes);
        ASSERT_TRUE(layout);
        for (int round = 0; round < 40; ++round) {
            ++kinds[mutator::mutate(*layout, random)];
            if (layout::imageSize(*layout) > mutator::maxImage)
                break;
            const std::vector<uint8_t> image = layout::toBuilder(*layout).build();
            ASSERT_EQ(image.size(), layout::imageSize(*layout)) << seed.name << " round " << round;
            const LoadedModule loaded = loadModuleMemory(image);
            ASSERT_TRUE(loaded.ok()) << seed.name << " round " << round;
            // What the builder wrote reads back to the same image (unless a
            // sample was left shorter than its record says, on purpose).
            const auto again = layout::read(image);
            ASSERT_TRUE(again) << seed.name;
            if (again->complete && again->version != b::Version::V2) {
                EXPECT_EQ(layout::toBuilder(*again).build(), image) << seed.name;
            }
        }
    }
    // Every kind of change came up.
    for (const char* kind : {"row", "sequence entry", "step added", "step removed", "track added", "synth field",
                             "sample field", "instrument kind", "table added", "table bytes", "version"})
        EXPECT_GT(kinds[kind], 0) << kind;
}

} // namespace
} // namespace tamzel
