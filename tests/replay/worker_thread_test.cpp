// Events and the worker thread base: reset modes, time-outs, a suspended
// start, and a stop that always ends the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "replay/worker_thread.h"

namespace tamzel {
namespace {

using namespace std::chrono_literals;

TEST(Event, AutoResetIsConsumedByTheWaitThatSeesIt)
{
    Event automatic(false);
    Event manual(true);
    EXPECT_FALSE(automatic.wait(0));
    automatic.signal();
    manual.signal();
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(20));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(Event, AWaitEndsWhenAnotherThreadSignals)
{
    Event event(false);
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        event.signal();
    });
    EXPECT_TRUE(event.wait(-1));
    signaller.join();
}

class Counter : public WorkerThread {
public:
    ~Counter() override { stop(); }
    void tick() override
    {
        ++ticks;
        std::this_thread::sleep_for(1ms);
    }
    std::atomic<int> ticks{0};
};

TEST(WorkerThread, ASuspendedThreadWaitsForResume)
{
    Counter counter;
    ASSERT_TRUE(counter.start(true));
    EXPECT_FALSE(counter.start(false)); // a thread is already held
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.ticks, 0);
    counter.resume();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (counter.ticks < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(counter.ticks, 3);
    counter.stop();
    EXPECT_FALSE(counter.running());
    const int ticks = counter.ticks;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counter.ticks, ticks);
}

TEST(WorkerThread, StopEndsAThreadThatWasNeverResumed)
{
    Counter counter;
    ASSERT_TRUE(counter.start(true));
    counter.stop();
    EXPECT_FALSE(counter.running());
    EXPECT_EQ(counter.ticks, 0);
    counter.stop(); // twice is harmless
}

TEST(WorkerThread, TheStopEventStaysSignalled)
{
    // A WorkerThread runs its thread once: a later start runs no pass.
    Counter counter;
    counter.stop();
    ASSERT_TRUE(counter.start(false));
    counter.stop();
    EXPECT_EQ(counter.ticks, 0);
}

} // namespace
} // namespace tamzel
