// The SDL2 device through SDL itself, without sound hardware: the dummy driver
// for opening, playing and closing, a driver that does not exist for the
// failure and its message, and the disk driver, which writes what the
// callback plays to a file, for the whole path from the Mixer to the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "audio/mixer.h"
#include "audio/sdl_audio_device.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;
namespace fs = std::filesystem;

void useDriver(const char* name) { ASSERT_EQ(setenv("SDL_AUDIODRIVER", name, 1), 0); }

TEST(SdlAudioDevice, OpensPlaysAndClosesOnTheDummyDriver)
{
    useDriver("dummy");
    auto device = makeSdlAudioDevice();
    for (bool stereo : {true, false}) {
        ASSERT_TRUE(device->open(stereo)) << device->lastError();
        EXPECT_EQ(device->lastError(), "");
        // The callback runs: the play position moves on, by whole sample frames.
        const uint32_t first = device->playPosition();
        EXPECT_TRUE(test::eventually([&] { return device->playPosition() != first; }));
        EXPECT_LT(device->playPosition(), AudioDevice::ringSize);
        if (stereo) {
            EXPECT_EQ(device->playPosition() % 2, 0u);
        }
        const std::vector<uint8_t> frame(1764, 200);
        EXPECT_TRUE(device->write(32000, frame.data(), 1764));
        device->close();
        device->close();
        EXPECT_FALSE(device->write(0, frame.data(), 1764)) << "closed";
    }
}

TEST(SdlAudioDevice, SaysHowLongBytesTakeToPlayFromItsCallbacks)
{
    useDriver("dummy");
    auto device = makeSdlAudioDevice();
    EXPECT_EQ(device->msUntilPlayed(1), 10) << "never opened: no period known, a look every 10 ms";
    ASSERT_TRUE(device->open(true)) << device->lastError();
    // Blocks of 2048 stereo sample frames, 4096 bytes, one every 46.4 ms: n
    // bytes have gone at the latest ceil(n / 4096) periods after the last
    // callback (and a millisecond's grace). A late callback only makes it less.
    struct Case {
        uint32_t bytes;
        int most;
    };
    for (const Case c : {Case{1, 48}, Case{4096, 48}, Case{4097, 94}, Case{16384, 187}}) {
        const int ms = device->msUntilPlayed(c.bytes);
        EXPECT_GE(ms, 1) << c.bytes;
        EXPECT_LE(ms, c.most) << c.bytes;
    }
    device->close();
}

TEST(SdlAudioDevice, ADeviceThatCannotOpenKeepsSdlsMessage)
{
    useDriver("tamzel-no-such-driver");
    auto device = makeSdlAudioDevice();
    EXPECT_FALSE(device->open(true));
    const std::string error = device->lastError();
    EXPECT_NE(error, "");
    EXPECT_NE(error, "SDL's audio did not start") << "SDL's own message, not the stand-in";
    device->close();
    EXPECT_EQ(device->lastError(), error) << "kept after close";

    test::BuiltModule built(test::plainModule());
    Mixer mixer(&built.module, makeSdlAudioDevice());
    EXPECT_FALSE(mixer.open(4, true));
    EXPECT_NE(mixer.device()->lastError(), "");
}

TEST(SdlAudioDevice, LeavesTheProcesssSignalsAlone)
{
    // SDL would catch these to post a quit event that no program of ours reads.
    const int signals[] = {SIGINT, SIGTERM};
    struct sigaction before[2] {};
    for (size_t i = 0; i < 2; ++i)
        ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
    useDriver("dummy");
    auto device = makeSdlAudioDevice();
    ASSERT_TRUE(device->open(true)) << device->lastError();
    for (size_t i = 0; i < 2; ++i) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signals[i], nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, before[i].sa_handler) << "signal " << signals[i];
    }
    device->close();
}

TEST(SdlAudioDevice, AFailedAlsaOpeningSaysWhatFailedWithoutAlsasOwnLines)
{
    useDriver("alsa");
    // Standard error into a file for the opening only.
    char path[] = "/tmp/sdl_device_test_stderr_XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    auto device = makeSdlAudioDevice();
    const bool opened = device->open(true);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    if (opened)
        GTEST_SKIP() << "this machine has a sound card that ALSA opens";
    EXPECT_EQ(printed, "") << "nothing of ALSA's own on standard error";
    const std::string error = device->lastError();
    // Which device, in our words, and SDL's reason after it.
    const bool noDriver = error.rfind("no audio driver of SDL's started: ", 0) == 0;
    const bool noOutput = error.rfind("the default output of SDL's \"alsa\" driver did not open: ", 0) == 0;
    EXPECT_TRUE(noDriver || noOutput) << error;
    EXPECT_GT(error.size(), error.find(": ") + 2) << "a reason follows";
}

class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("tamzel-sdl-" + std::to_string(getpid())))
    {
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// How the device plays a byte of the Mixer: exactly, on 16 bits.
int16_t asPlayed(uint8_t x) { return int16_t((x - 128) * 256); }

TEST(SdlAudioDevice, FramesFromTheMixerComeOutInOrderAfterTheSilence)
{
    TempDir dir;
    const fs::path output = dir / "out.raw";
    useDriver("disk");
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", output.c_str(), 1), 0);
    // The disk driver plays at half speed: the frames stay far ahead of the
    // callback even when this machine is busy, and the test is about order
    // and completeness, not the speed of a clock.
    ASSERT_EQ(setenv("SDL_DISKAUDIODELAY", "46", 1), 0);

    std::vector<int8_t> sample(2000);
    for (size_t i = 0; i < sample.size(); ++i)
        sample[i] = int8_t(i * 13 % 256);
    test::BuiltModule built(b::ModuleBuilder()
                                .name("disk")
                                .step({})
                                .synthTable(b::rampTable(-60, 3))
                                .sample(1, b::Sample{.name = "s", .data = sample, .loopLengthWords = 1000})
                                .synth(2, b::waveSynth(0, 16)));
    std::vector<uint8_t> expected;
    uint32_t deliveredPastWholeRings = 0;
    {
        Mixer mixer(&built.module, makeSdlAudioDevice());
        ASSERT_TRUE(mixer.open(4, true)) << mixer.device()->lastError();
        const int32_t pans[4] = {-1, 1, 1, -1};
        for (int16_t c = 0; c < 4; ++c)
            mixer.setChannelSide(c, pans[c]);
        mixer.startChannelAtRate(0, 1, 8363, 64);
        mixer.startChannelAtRate(1, 2, 14080, 50);
        mixer.startChannelAtRate(2, 1, 16726, 40);
        mixer.startChannelAtRate(3, 2, 5000, 60);
        // More than a ring of frames, each different from the one before.
        for (int frame = 0; frame < 24; ++frame) {
            mixer.setVolume(0, 10 + 2 * frame);
            ASSERT_TRUE(mixer.renderFrame());
            expected.insert(expected.end(), mixer.frameBuffer(), mixer.frameBuffer() + mixer.frameLength());
        }
        // Silent frames until the device has played past the last real one:
        // each waits for the play position, which stays less than a ring behind.
        for (int16_t c = 0; c < 4; ++c)
            mixer.stopChannel(c);
        for (uint32_t written = 0; written < AudioDevice::ringSize + 2 * Mixer::frameBufferSize;
             written += Mixer::frameBufferSize)
            mixer.renderFrame();
        // Closing ends SDL's audio thread and the file. The play position then
        // stands where the callback stopped: it has moved by what the callback
        // delivered, whole rings and this much more.
        mixer.close();
        deliveredPastWholeRings = mixer.device()->playPosition();
    }

    const std::vector<int16_t> played = test::readSamples(output);
    ASSERT_FALSE(played.empty());
    std::vector<int16_t> expectedSamples(expected.size());
    std::transform(expected.begin(), expected.end(), expectedSamples.begin(), asPlayed);
    const auto firstSound = [](const std::vector<int16_t>& samples) {
        return size_t(std::find_if(samples.begin(), samples.end(), [](int16_t x) { return x != 0; }) -
                      samples.begin());
    };
    ASSERT_LT(firstSound(expectedSamples), expectedSamples.size());
    ASSERT_LT(firstSound(played), played.size()) << "nothing but silence came out";
    ASSERT_GE(firstSound(played), firstSound(expectedSamples));
    const size_t start = firstSound(played) - firstSound(expectedSamples);
    // SDL's thread starts with the device paused and writes blocks of silence
    // of its own until open() lets the callback run; how many depends on the
    // scheduler. The rest of the file is what the callback delivered, so the
    // file's length less the final play position is that lead of SDL's, give
    // or take whole rings.
    constexpr size_t ring = AudioDevice::ringSize;
    ASSERT_EQ(deliveredPastWholeRings % 2, 0u) << "whole stereo sample frames";
    const size_t sdlLead = (played.size() + ring - deliveredPastWholeRings) % ring;
    // The first frame goes behind the play position and is heard when the ring
    // comes round: after SDL's lead and whole rings of the ring's own silence,
    // at the ring's offset 0, where the Mixer wrote it.
    EXPECT_GE(start, ring);
    EXPECT_EQ((start + ring - sdlLead) % ring, 0u)
        << "the first frame came out " << start << " samples in, " << sdlLead << " of them (less whole rings) SDL's";
    ASSERT_GE(played.size(), start + expectedSamples.size()) << "frames missing at the end";
    size_t wrong = 0;
    for (size_t i = 0; i < expectedSamples.size(); ++i) {
        if (played[start + i] != expectedSamples[i] && ++wrong <= 5)
            ADD_FAILURE() << "sample " << i << " of the frames came out as " << played[start + i] << ", not "
                          << expectedSamples[i];
    }
    for (size_t i = start + expectedSamples.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << "after the frames, at " << i;
}

TEST(SdlAudioDevice, PlaysSixteenBitSamplesAtTheRateAsked)
{
    TempDir dir;
    const fs::path output = dir / "wide.raw";
    useDriver("disk");
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", output.c_str(), 1), 0);
    ASSERT_EQ(setenv("SDL_DISKAUDIODELAY", "20", 1), 0);
    auto device = makeSdlAudioDevice();
    EXPECT_FALSE(device->openAt(true, 0));
    EXPECT_NE(device->lastError(), "");
    // 48000 Hz mono, a ramp over the whole 16-bit range, extremes included.
    ASSERT_TRUE(device->openAt(false, 48000)) << device->lastError();
    std::vector<int16_t> ramp(4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(-32768 + int(i) * 16);
    ramp.back() = 32767;
    constexpr uint32_t ring = AudioDevice::ringSize;
    uint32_t last = device->playPosition();
    ASSERT_TRUE(device->writeSamples((last + 8192) % ring, ramp.data(), uint32_t(ramp.size())));
    // Until the device has played past the ramp, a block or more of silence after it.
    uint32_t played = 0;
    ASSERT_TRUE(test::eventually([&] {
        const uint32_t p = device->playPosition();
        played += (p + ring - last) % ring;
        last = p;
        return played > 8192 + ramp.size() + 4096;
    }));
    device->close();
    const std::vector<int16_t> file = test::readSamples(output);
    EXPECT_NE(std::search(file.begin(), file.end(), ramp.begin(), ramp.end()), file.end())
        << "the samples came out as written";
}

} // namespace
} // namespace tamzel
