// Paula's block is built twice on x86-64, for any processor and for one with
// AVX2: the wide build packs the same operations into wider registers, so on
// the same channel operations both must give the same bytes, in every sound.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/paula.h"
#include "module/module_file.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;

// A long loop, a one-shot, a loop of 4 bytes and a sample of one held value
// (runs of equal bytes: fetches without steps).
LoadedModule instrumentsModule()
{
    // Loop lengths are given in words of two bytes, so 1000 words make a loop of 2000 of the 3000
    // bytes.
    b::Sample looped{.name = "loop", .data = b::noise(3000, 1), .loopStart = 1000, .loopLengthWords = 1000};
    b::Sample once{.name = "once", .data = b::noise(700, 2)};
    b::Sample tiny{.name = "tiny", .data = {100, -100, 50, -50}, .loopStart = 0, .loopLengthWords = 2};
    b::Sample flat{.name = "flat", .data = std::vector<int8_t>(400, 90), .loopStart = 0, .loopLengthWords = 200};
    const std::vector<uint8_t> bytes = b::ModuleBuilder()
                                           .step({})
                                           .sample(1, looped)
                                           .sample(2, once)
                                           .sample(3, tiny)
                                           .sample(4, flat)
                                           .build();
    LoadedModule loaded = loadModuleMemory(bytes);
    EXPECT_TRUE(loaded.ok());
    return loaded;
}

// Each value is drawn once and handed to both Paulas, so the build is the only difference between
// them. Both are rendered and compared after every tick, while their voices run on from one tick
// to the next.
TEST(PaulaBuilds, TheWideBuildGivesTheNarrowBuildsBytes)
{
    const LoadedModule loaded = instrumentsModule();
    // The EXPECT in instrumentsModule only records a failure and lets the test go on. This ASSERT
    // ends it before the module pointer is handed to a Paula.
    ASSERT_TRUE(loaded.ok());
    struct Case {
        const char* name;
        AmigaSound sound;
    };
    // Fields a case leaves out keep AmigaSound's defaults, so a change to those defaults also
    // changes what is compared here.
    const Case cases[] = {
        {"A500, LED, s16", {.model = SoundModel::A500, .led = true}},
        {"A1200, mono f32", {.model = SoundModel::A1200, .format = SampleFormat::F32, .stereo = false}},
        {"A500, separation 50, s24 at 44100",
         {.model = SoundModel::A500, .separation = 50, .rate = 44100, .format = SampleFormat::S24}},
        {"A1200, LED, NTSC, 8000", {.model = SoundModel::A1200, .led = true, .clock = PaulaClock::Ntsc, .rate = 8000}},
        {"A500, f32 at 192000", {.model = SoundModel::A500, .rate = 192000, .format = SampleFormat::F32}},
    };
    // Declared outside the loop over the cases so that it outlives the Paulas that are given its
    // address. The bytes run 0, 8, 16 up to 31 * 8 = 248.
    std::array<uint8_t, 32> wave{};
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = uint8_t(i * 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paula wide(loaded.module.get(), c.sound);
        Paula narrow(loaded.module.get(), c.sound);
        // The result tells whether the wide build is now in use. The skip returns from the whole
        // test, not just from this case.
        if (!wide.useWideBuild(true))
            GTEST_SKIP() << "no AVX2 build runs here";
        // False is the wanted answer here: it says the narrow build is the one in use.
        ASSERT_FALSE(narrow.useWideBuild(false));
        // The fixed seed gives every case and every run the same draws, so a failure at a given
        // tick can be repeated.
        std::mt19937 random(7);
        std::vector<uint8_t> a, b;
        for (int tick = 0; tick < 300; ++tick) {
            // A few channel operations between renders, as a sequencer's tick makes them.
            for (int k = int(random() % 4); k > 0; --k) {
                // Channel, period and volume are drawn in statements of their own, before the
                // operation is chosen and whether or not it uses them. Drawing inside the calls
                // would give the two Paulas different values.
                const auto channel = int16_t(random() % 4);
                // About one draw in eight is period 0, which holds the byte; the others lie from
                // 100 to 1599.
                const auto period = uint16_t(random() % 8 == 0 ? 0 : 100 + random() % 1500);
                const auto volume = int32_t(random() % 65);
                // Starts take two of the six values and stops, through the default, only one, so
                // that channels are started more often than stopped.
                switch (random() % 6) {
                case 0:
                case 1: {
                    const auto instrument = uint8_t(1 + random() % 4);
                    wide.startChannel(channel, instrument, period, volume);
                    narrow.startChannel(channel, instrument, period, volume);
                    break;
                }
                case 2:
                    wide.setPeriod(channel, period);
                    narrow.setPeriod(channel, period);
                    break;
                case 3:
                    wide.setVolume(channel, volume);
                    narrow.setVolume(channel, volume);
                    break;
                case 4: {
                    const auto start = uint16_t(random() % 64);
                    wide.setWaveform(channel, wave.data(), start, 32);
                    narrow.setWaveform(channel, wave.data(), start, 32);
                    break;
                }
                default:
                    wide.stopChannel(channel);
                    narrow.stopChannel(channel);
                    break;
                }
            }
            // Lengths from 1 to 1200 frames include many that are no multiple of a register's
            // width, so the ends of blocks are compared too.
            const uint32_t frames = 1 + random() % 1200;
            // Both buffers are sized and cleared anew each tick, so no bytes of the last tick
            // remain. 1200 frames of mono F32 take 4800 bytes.
            a.assign(size_t(frames) * c.sound.bytesPerFrame(), 0);
            b.assign(a.size(), 0);
            wide.render(frames, a.data());
            narrow.render(frames, b.data());
            // Stops at the first difference, because the voices carry their state on and later
            // ticks could differ merely as a result.
            ASSERT_EQ(a, b) << "tick " << tick;
        }
    }
}

} // namespace
} // namespace tamzel
