// Streaming frames into the device ring: the free span from writeOffset to the
// play position (equal positions count as the whole ring), the split at the
// end of the ring, the wait until the play position has passed, a failed write
// that still moves writeOffset on, and a stalled device that a stop releases.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/ring_span.h"
#include "audio_test_support.h"
#include "audio/stop_signal.h"

namespace tamzel {
namespace {

using test::eventually;

std::vector<uint8_t> numbered(uint32_t length, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

// A stop the test signals from its own thread, woken at once like the Player's.
class TestStop : public StopSignal {
public:
    void signal()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool waitForStop(int timeoutMs) override
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

TEST(RingSpan, SplitsASpanAtTheEndOfTheRing)
{
    struct Case {
        uint32_t offset, length, first, second, start;
    };
    const Case cases[] = {
        {31500, 1764, 1268, 496, 31500},
        {0, 882, 882, 0, 0},
        {31886, 882, 882, 0, 31886},
        {32767, 2, 1, 1, 32767},
        {32768 + 10, 20, 20, 0, 10},
        {5, 32768, 32763, 5, 5},
    };
    for (const Case& c : cases) {
        const RingSpan span = ringSpan(c.offset, c.length);
        EXPECT_EQ(span.offset, c.start) << c.offset;
        EXPECT_EQ(span.firstLength, c.first) << c.offset;
        EXPECT_EQ(span.secondLength, c.second) << c.offset;
    }
}

TEST(RingWrite, EqualPositionsCountAsAWholeFreeRing)
{
    test::ScriptedMixer m(true);
    const std::vector<uint8_t> big = numbered(5000);
    m.mixer.writeFrame(big.data(), uint32_t(big.size())); // play 0, writeOffset 0
    EXPECT_EQ(m.script->polls, 1);
    EXPECT_EQ(m.mixer.writeOffset(), 5000u);

    m.script->play = 5000;
    const std::vector<uint8_t> frame = numbered(1764);
    m.mixer.writeFrame(frame.data(), 1764);
    EXPECT_EQ(m.script->polls, 2) << "written at once, no wait";
    ASSERT_EQ(m.script->writeCount(), 2u);
    EXPECT_EQ(m.script->writes[1].offset, 5000u);
    EXPECT_EQ(m.mixer.writeOffset(), 6764u);
}

TEST(RingWrite, AFrameAtTheEndOfTheRingWrapsToItsStart)
{
    test::ScriptedMixer m(true);
    const std::vector<uint8_t> lead(31500, 7);
    m.mixer.writeFrame(lead.data(), uint32_t(lead.size()));
    ASSERT_EQ(m.mixer.writeOffset(), 31500u);

    m.script->play = 1000; // free: 1000 + 32768 - 31500 = 2268
    const std::vector<uint8_t> frame = numbered(1764);
    m.mixer.writeFrame(frame.data(), 1764);
    ASSERT_EQ(m.script->writeCount(), 2u);
    EXPECT_EQ(m.script->writes[1].offset, 31500u);
    EXPECT_EQ(m.script->writes[1].length, 1764u);
    EXPECT_EQ(m.mixer.writeOffset(), 496u);
    const auto& ring = m.script->ring;
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 1268, ring.begin() + 31500)) << "1268 bytes to the end";
    EXPECT_TRUE(std::equal(frame.begin() + 1268, frame.end(), ring.begin())) << "496 bytes from the start";
    EXPECT_EQ(ring[496], 7) << "the lead beyond the frame is untouched";
}

TEST(RingWrite, WaitsUntilThePlayPositionHasPassedTheFrame)
{
    test::ScriptedMixer m(false);
    m.script->play = 500; // writeOffset 0: 500 bytes free, a mono frame needs 882
    std::thread worker([&] { m.mixer.renderFrame(); });

    // The worker keeps polling and writes nothing while the room is short, nor
    // when the frame would fill it exactly: writeOffset would then stand on the
    // play position, which reads as a free ring, and the next frame would be
    // written over sound not yet played.
    for (uint32_t play : {500u, 881u, 882u}) {
        m.script->play = play;
        const int seen = m.script->polls;
        ASSERT_TRUE(eventually([&] { return m.script->polls >= seen + 2; })) << "the worker stopped polling";
        EXPECT_EQ(m.script->writeCount(), 0u) << "written with the play position at " << play;
    }
    m.script->play = 883;
    worker.join();
    ASSERT_EQ(m.script->writeCount(), 1u);
    EXPECT_EQ(m.script->writes[0].offset, 0u);
    EXPECT_EQ(m.script->writes[0].length, 882u);
    EXPECT_EQ(m.mixer.writeOffset(), 882u);
}

TEST(RingWrite, AFailedWriteStillMovesWriteOffsetOn)
{
    test::ScriptedMixer m(true);
    m.script->writesFail = true;
    for (uint32_t n = 1; n <= 3; ++n) {
        m.script->play = m.mixer.writeOffset();
        ASSERT_TRUE(m.mixer.renderFrame());
        EXPECT_EQ(m.mixer.writeOffset(), n * 1764u);
    }
    EXPECT_EQ(m.script->writeCount(), 3u);
}

TEST(RingWrite, AStalledDeviceGivesTheFrameUpWhenTheStopIsSignalled)
{
    test::ScriptedMixer m(true);
    m.script->play = 100; // never moves: 100 bytes free for ever
    TestStop stop;
    m.mixer.setStopSignal(&stop);
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point returned;
    std::thread worker([&] {
        m.mixer.renderFrame();
        returned = std::chrono::steady_clock::now();
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return m.script->polls >= 3; }));
    EXPECT_FALSE(done);

    const auto signalled = std::chrono::steady_clock::now();
    stop.signal();
    const int pollsAtStop = m.script->polls;
    ASSERT_TRUE(eventually([&] { return done.load(); })) << "the stop did not release the worker";
    worker.join();
    // The wait wakes on the signal itself: no further 10 ms sleep, and at most
    // the one poll that may have been under way when the signal came.
    EXPECT_LE(m.script->polls, pollsAtStop + 1);
    EXPECT_LT(returned - signalled, std::chrono::seconds(1)) << "generous for a loaded machine; typically well under 1 ms";
    EXPECT_EQ(m.script->writeCount(), 0u);
    EXPECT_EQ(m.mixer.writeOffset(), 0u);
}

TEST(RingWrite, AnAlreadySignalledStopStillLetsAFrameThatFitsThrough)
{
    test::ScriptedMixer m(true);
    TestStop stop;
    stop.signal();
    m.mixer.setStopSignal(&stop);
    ASSERT_TRUE(m.mixer.renderFrame()); // equal positions: room at once
    EXPECT_EQ(m.script->writeCount(), 1u);
    m.script->play = 2000; // 236 bytes free
    ASSERT_TRUE(m.mixer.renderFrame()); // no room: given up without a sleep
    EXPECT_EQ(m.script->writeCount(), 1u);
}

// A wait for room sleeps until the frame and the rest of a wake-up's frames
// fit, so that one wake-up writes them all.
TEST(RingWrite, AWaitAsksTheDeviceForTheRoomOfAWakeUpsFrames)
{
    struct Case {
        uint32_t framesPerWake; // as asked; 1 to 4 are kept
        uint32_t bytesAsked;    // with 236 bytes free and frames of 1764
    };
    for (const Case c : {Case{0, 1529}, Case{1, 1529}, Case{2, 3293}, Case{4, 6821}, Case{9, 6821}}) {
        SCOPED_TRACE(c.framesPerWake);
        test::ScriptedMixer m(true);
        m.mixer.setFramesPerWake(c.framesPerWake);
        TestStop stop;
        stop.signal(); // gives the frame up after the first look
        m.mixer.setStopSignal(&stop);
        ASSERT_TRUE(m.mixer.renderFrame()); // equal positions: room at once
        m.script->play = 2000;              // 236 bytes free after the first frame
        ASSERT_TRUE(m.mixer.renderFrame());
        EXPECT_EQ(m.script->bytesAsked, c.bytesAsked);
        EXPECT_EQ(m.script->writeCount(), 1u);
    }
}

TEST(RingWrite, AFrameLongerThanTheRingIsDroppedWithoutWaiting)
{
    test::ScriptedMixer m(true);
    const std::vector<uint8_t> huge(AudioDevice::ringSize + 1, 9);
    m.mixer.writeFrame(huge.data(), uint32_t(huge.size()));
    EXPECT_EQ(m.script->polls, 0);
    EXPECT_EQ(m.script->writeCount(), 0u);
    EXPECT_EQ(m.mixer.writeOffset(), 0u);
}

TEST(RingWrite, AMixerWhoseDeviceDidNotOpenDropsFramesAtOnce)
{
    auto script = std::make_shared<test::DeviceScript>();
    script->opens = false;
    script->play = 10;
    test::BuiltModule built(test::plainModule());
    Mixer mixer(&built.module, std::make_unique<test::ScriptedDevice>(script));
    ASSERT_FALSE(mixer.open(4, true));
    const std::vector<uint8_t> frame(1764, 1);
    mixer.writeFrame(frame.data(), 1764);
    EXPECT_EQ(script->polls, 0);
    EXPECT_EQ(script->writeCount(), 0u);
}

} // namespace
} // namespace tamzel
