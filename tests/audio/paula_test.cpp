// Paula's timing, driven through the channel operations directly: a period
// change waits for the voice's next fetch, a volume change is heard at once,
// period 0 holds the byte, and a step lands where its fetch falls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/paula.h"
#include "module/module_file.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;

// Instrument 1: a looping run whose bytes alternate +100 and -100, so every
// fetch is a step.
LoadedModule alternatingModule()
{
    b::Sample s;
    s.name = "alternate";
    for (int i = 0; i < 64; ++i)
        s.data.push_back(int8_t(i % 2 == 0 ? 100 : -100));
    s.loopStart = 0;
    s.loopLengthWords = 32;
    b::Track t{};
    t[0] = b::note(1, 1);
    const std::vector<uint8_t> bytes = b::ModuleBuilder().step({b::Entry{1, 0, 0}, {}, {}, {}}).track(1, t).sample(1, s).build();
    LoadedModule loaded = loadModuleMemory(bytes);
    EXPECT_TRUE(loaded.ok());
    return loaded;
}

struct Rig {
    LoadedModule loaded = alternatingModule();
    AmigaSound sound = [] {
        AmigaSound s;
        s.model = SoundModel::A1200;
        s.format = SampleFormat::F32;
        s.stereo = false;
        return s;
    }();
    Paula paula{loaded.module.get(), sound};

    // n mono samples.
    std::vector<float> render(uint32_t n)
    {
        std::vector<uint8_t> bytes(size_t(n) * 4);
        paula.render(n, bytes.data());
        std::vector<float> out(n);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
};

// The largest change from one sample to the next in [from, to).
float largestChange(const std::vector<float>& x, size_t from, size_t to)
{
    float most = 0;
    for (size_t i = from + 1; i < to; ++i)
        most = std::max(most, std::abs(x[i] - x[i - 1]));
    return most;
}

// A mono step of 100 at full volume is 100 / 512 of full scale.
constexpr float stepSize = 200.0f / 512;

TEST(PaulaTiming, APeriodChangeWaitsForTheVoicesNextFetch)
{
    Rig rig;
    // Period 4000: a fetch every 54.13 output samples at 48 kHz; the last one
    // in the first 960 is at 920.4, the next due at 974.6.
    ASSERT_TRUE(rig.paula.startChannel(0, 1, 4000, 64));
    rig.render(960);
    ASSERT_TRUE(rig.paula.setPeriod(0, 200));
    const std::vector<float> after = rig.render(960);
    // Band-limited steps are late by 16 samples: quiet until the fetch at
    // 14.6 shows from about sample 22 on (the steps reach 16 samples either
    // side of their centre, the last one's at 920.4 + 16, long settled).
    EXPECT_LT(largestChange(after, 0, 14), 0.002f * stepSize);
    // From then on the voice steps every 2.7 samples.
    EXPECT_GT(largestChange(after, 40, 200), 0.3f * stepSize);
}

TEST(PaulaTiming, AVolumeChangeIsHeardAtOnce)
{
    Rig rig;
    // Period 30000: no fetch for 406 samples after the start.
    ASSERT_TRUE(rig.paula.startChannel(0, 1, 30000, 64));
    const std::vector<float> first = rig.render(200);
    ASSERT_TRUE(rig.paula.setVolume(0, 16));
    const std::vector<float> second = rig.render(100);
    // The level falls by three quarters of the byte's around sample 16 after
    // the change, long before the next fetch (the high-pass takes its small
    // share meanwhile).
    const float before = first[199];
    EXPECT_LT(largestChange(second, 0, 6), 0.002f * stepSize);
    EXPECT_NEAR(second[60] - before, -0.75f * stepSize / 2, 0.03f * stepSize / 2);
    EXPECT_LT(largestChange(second, 40, 100), 0.002f * stepSize);
}

TEST(PaulaTiming, PeriodZeroHoldsTheByteUntilAPeriodComes)
{
    Rig rig;
    ASSERT_TRUE(rig.paula.startChannel(0, 1, 0, 64));
    const std::vector<float> held = rig.render(2000);
    // Byte 0 (+100) stays: only the coupling high-pass (5.2 Hz) lets it sink,
    // as an exponential and nothing else.
    EXPECT_NEAR(held[1999] / held[100], std::exp(-1899.0 / 48000 * 2 * 3.14159265 * 5.2), 0.01);
    EXPECT_LT(largestChange(held, 100, 2000), 0.001f * stepSize);
    ASSERT_TRUE(rig.paula.setPeriod(0, 400));
    const std::vector<float> moving = rig.render(400);
    EXPECT_GT(largestChange(moving, 40, 400), 0.5f * stepSize);
}

TEST(PaulaTiming, PastTheImageTheVoicePlaysSilenceToItsEnd)
{
    // A sample that says it is 400 bytes long where the file holds 100 of
    // them (+100 each), as a cut-off module has it: the Mixer's rule is
    // silence for the rest of the run, then the end.
    b::Sample cut;
    cut.name = "cut";
    cut.data.assign(100, 100);
    cut.lengthWords = 200;
    const std::vector<uint8_t> bytes = b::ModuleBuilder().step({}).sample(1, cut).build();
    const LoadedModule loaded = loadModuleMemory(bytes);
    ASSERT_TRUE(loaded.ok());
    AmigaSound sound;
    sound.format = SampleFormat::F32;
    sound.stereo = false;
    Paula paula(loaded.module.get(), sound);
    // Period 200: 17734 fetches a second, 2.7 output samples apart.
    ASSERT_TRUE(paula.startChannel(0, 1, 200, 64));
    std::vector<uint8_t> out(4 * 4800);
    paula.render(150 * 48000 / 17734, out.data()); // some 150 fetches: past the data
    EXPECT_EQ(paula.state().voices[0].held, 0);
    EXPECT_TRUE(paula.state().voices[0].run.active);
    paula.render(4800, out.data()); // past the 400 bytes
    EXPECT_FALSE(paula.state().voices[0].run.active);
}

TEST(PaulaTiming, TheOperationsRefuseWhatNamesNothing)
{
    Rig rig;
    EXPECT_FALSE(rig.paula.startChannel(4, 1, 400, 64));
    EXPECT_FALSE(rig.paula.startChannel(-1, 1, 400, 64));
    EXPECT_FALSE(rig.paula.startChannel(0, 0, 400, 64));
    EXPECT_FALSE(rig.paula.startChannel(0, 16, 400, 64));
    EXPECT_FALSE(rig.paula.stopChannel(4));
    EXPECT_FALSE(rig.paula.setPeriod(-1, 400));
    EXPECT_FALSE(rig.paula.setVolume(4, 10));
    EXPECT_FALSE(rig.paula.setWaveform(4, nullptr, 0, 0));
}

} // namespace
} // namespace tamzel
