// The SDL device's volume on its 16-bit output (the disk driver's file): at
// the full level every sample is exactly (x - 128) * 256, below it each is
// scaled, and a change is heard within a block, not a ring later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/sdl_audio_device.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

namespace fs = std::filesystem;

// What the device played of a ring filled with `byte`, at `gain`, from the
// start on; the file holds the silence of the start, then that value.
std::vector<int16_t> playedAt(uint32_t gain, uint8_t byte, const fs::path& output)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    auto device = makeSdlAudioDevice();
    EXPECT_TRUE(device->open(true)) << device->lastError();
    device->setVolume(gain);
    const std::vector<uint8_t> ring(AudioDevice::ringSize, byte);
    // Behind the play position: the whole ring but the block being played.
    const uint32_t at = device->playPosition();
    device->write((at + 8192) % AudioDevice::ringSize, ring.data(), AudioDevice::ringSize - 16384);
    EXPECT_TRUE(test::eventually([&] { return (device->playPosition() + AudioDevice::ringSize - at) %
                                                      AudioDevice::ringSize > 12288; }));
    device->close();
    return test::readSamples(output);
}

int16_t lastNonZero(const std::vector<int16_t>& samples)
{
    for (auto it = samples.rbegin(); it != samples.rend(); ++it)
        if (*it != 0)
            return *it;
    return 0;
}

TEST(SdlVolume, FullLevelIsExactAndLowerLevelsScale)
{
    char pattern[] = "/tmp/tamzel-volume-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const struct {
        uint32_t gain;
        uint8_t byte;
        int16_t expected;
    } cases[] = {
        {AudioDevice::volumeUnity, 255, 127 * 256}, // untouched
        {AudioDevice::volumeUnity, 0, -128 * 256},
        {AudioDevice::volumeUnity / 2, 255, 127 * 128},
        {AudioDevice::volumeUnity / 2, 1, -127 * 128},
        {AudioDevice::volumeUnity * 3 / 10, 200, int16_t(72 * 256 * 3 / 10)}, // truncated toward 0
        {0, 255, 0},
        {AudioDevice::volumeUnity * 4, 255, 127 * 256}, // above full is full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << ", byte " << int(c.byte));
        const std::vector<int16_t> played = playedAt(c.gain, c.byte, dir / "out.raw");
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(lastNonZero(played), c.expected);
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace tamzel
