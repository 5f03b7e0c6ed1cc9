// The two devices of the core: the clocked null device, whose play position
// follows the wall clock at 44100 sample frames a second and so paces a Mixer
// in real time, and the capture device, which never waits and hands every
// frame to its sink in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/capture_audio_device.h"
#include "audio/mixer.h"
#include "audio/null_audio_device.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

using Clock = std::chrono::steady_clock;

int64_t framesIn(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * 44100 / 1'000'000'000;
}

TEST(NullAudioDevice, ThePlayPositionFollowsTheClock)
{
    for (bool stereo : {false, true}) {
        const uint32_t bytesPerFrame = stereo ? 2 : 1;
        auto device = makeNullAudioDevice();
        const Clock::time_point beforeOpen = Clock::now();
        ASSERT_TRUE(device->open(stereo));
        const Clock::time_point afterOpen = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const Clock::time_point beforeRead = Clock::now();
        const uint32_t position = device->playPosition();
        const Clock::time_point afterRead = Clock::now();

        EXPECT_LT(position, AudioDevice::ringSize);
        EXPECT_EQ(position % bytesPerFrame, 0u) << "whole sample frames";
        // What the clock allows, however long this machine took to get here.
        // (The frame under way counts as played: one more than have passed.)
        const int64_t least = (framesIn(beforeRead - afterOpen) + 1) * bytesPerFrame;
        const int64_t most = (framesIn(afterRead - beforeOpen) + 1) * bytesPerFrame;
        const int64_t ahead = (int64_t(position) - least % AudioDevice::ringSize + AudioDevice::ringSize) %
                              AudioDevice::ringSize;
        EXPECT_LE(ahead, most - least) << (stereo ? "stereo" : "mono") << ": position " << position;
        device->close();
    }
}

TEST(NullAudioDevice, WritesOnlyWhileOpen)
{
    auto device = makeNullAudioDevice();
    const std::vector<uint8_t> frame(1764, 5);
    EXPECT_FALSE(device->write(0, frame.data(), 1764));
    ASSERT_TRUE(device->open(true));
    EXPECT_TRUE(device->write(32000, frame.data(), 1764));
    device->close();
    EXPECT_FALSE(device->write(0, frame.data(), 1764));
    EXPECT_EQ(device->playPosition(), 0u);
}

TEST(NullAudioDevice, SaysHowLongBytesTakeToPlayRoundedUpToWholeMilliseconds)
{
    struct Case {
        bool stereo;
        uint32_t bytes;
        int ms;
    };
    const Case cases[] = {
        {true, 1, 1},         // half a sample frame is a whole one, 23 us
        {true, 1764, 20},     // a frame
        {true, 1765, 21},     // a byte more: 883 sample frames, 20.02 ms
        {true, 32768, 372},   // the ring, 371.5 ms
        {false, 882, 20},
        {false, 32768, 744},  // 743.04 ms
    };
    for (const Case& c : cases) {
        auto device = makeNullAudioDevice();
        ASSERT_TRUE(device->open(c.stereo));
        EXPECT_EQ(device->msUntilPlayed(c.bytes), c.ms) << (c.stereo ? "stereo " : "mono ") << c.bytes;
    }
}

TEST(NullAudioDevice, PacesTheMixerInRealTime)
{
    // Each frame waits until the play position has passed it, and the device
    // plays 44100 sample frames a second: the tenth mono frame cannot be
    // written before the clock has run its 8820 sample frames since open (less
    // the one under way, which counts as played), however fast the machine. A
    // busy machine only makes it later, so the bound is the clock's own, in
    // the device's unit, with nothing to race.
    test::BuiltModule built(test::plainModule());
    Mixer mixer(&built.module, makeNullAudioDevice());
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(mixer.open(4, false));
    for (int i = 0; i < 10; ++i)
        mixer.renderFrame();
    const Clock::duration took = Clock::now() - opened;
    EXPECT_GE(framesIn(took) + 1, 10 * 882)
        << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
    EXPECT_EQ(mixer.writeOffset(), 8820u);
}

class CountingSink : public CaptureSink {
public:
    void append(const uint8_t* bytes, size_t length) override
    {
        ++calls;
        bytes_.insert(bytes_.end(), bytes, bytes + length);
    }
    std::vector<uint8_t> bytes_;
    int calls = 0;
};

TEST(CaptureAudioDevice, NeverWaitsAndHandsEveryFrameToTheSinkInOrder)
{
    for (bool stereo : {true, false}) {
        CountingSink sink;
        test::BuiltModule built(test::plainModule());
        Mixer mixer(&built.module, makeCaptureAudioDevice(&sink));
        ASSERT_TRUE(mixer.open(4, stereo));
        std::vector<uint8_t> ramp(600);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = uint8_t(i * 7);
        test::play(*mixer.channel(0), ramp, 0, 600);
        std::vector<uint8_t> expected;
        const Clock::time_point start = Clock::now();
        for (int frame = 0; frame < 60; ++frame) { // more than a ring: the offset wraps
            mixer.setVolume(0, 20 + frame);         // every frame differs
            ASSERT_TRUE(mixer.renderFrame());
            expected.insert(expected.end(), mixer.frameBuffer(), mixer.frameBuffer() + mixer.frameLength());
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "60 frames are 1.2 s of sound: it must not pace";
        EXPECT_EQ(sink.calls, 60);
        EXPECT_EQ(sink.bytes_, expected);
        EXPECT_EQ(mixer.writeOffset(), 60u * mixer.frameLength() % AudioDevice::ringSize);
    }
}

TEST(CaptureAudioDevice, ThePlayPositionIsWhereTheNextWriteGoes)
{
    BufferSink sink;
    auto device = makeCaptureAudioDevice(&sink);
    ASSERT_TRUE(device->open(true));
    EXPECT_EQ(device->playPosition(), 0u);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    ASSERT_TRUE(device->write(32766, bytes.data(), 4));
    EXPECT_EQ(device->playPosition(), 2u);
    EXPECT_EQ(sink.bytes(), bytes);
    device->close();
    EXPECT_FALSE(device->write(2, bytes.data(), 4));
    EXPECT_EQ(sink.bytes().size(), 4u);
}

} // namespace
} // namespace tamzel
