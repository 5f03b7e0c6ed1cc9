// The Player under thread stress: started, stepped and stopped thousands of
// times with random timing, on devices that play in real time, never move
// their play position, answer slowly, or never make the worker wait; the UI
// thread's stepForward/stepBack race the worker's own step changes. Every stop
// must return within 100 ms, the step must stay inside the sequence (or be -1
// with no steps), and every device must be released (LeakSanitizer checks the
// rest under the asan preset). Runs on the test's thread as the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_device.h"
#include "fuzz/seed_modules.h"
#include "module/module.h"
#include "module/module_file.h"
#include "replay/player.h"
#include "tools/module_builder.h"

namespace tamzel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Far fewer rounds under a sanitizer, which slows thread start-up tenfold.
constexpr int rounds = sanitized ? 300 : 2000;
constexpr auto stopLimit = 100ms;

enum class Kind { Clocked, Stalled, Slow, NeverWaits };
constexpr Kind kinds[] = {Kind::Clocked, Kind::Stalled, Kind::Slow, Kind::NeverWaits};

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Clocked: return "clocked";
    case Kind::Stalled: return "stalled";
    case Kind::Slow: return "slow";
    case Kind::NeverWaits: return "never waits";
    }
    return "?";
}

// open/close on the UI thread, playPosition/write on the worker.
class StressDevice : public AudioDevice {
public:
    StressDevice(Kind kind, std::atomic<int>& alive) : kind_(kind), alive_(alive) { ++alive_; }
    ~StressDevice() override { --alive_; }

    bool open(bool stereo) override
    {
        bytesPerFrame_ = stereo ? 2 : 1;
        start_ = Clock::now();
        return true;
    }
    void close() override {}

    uint32_t playPosition() override
    {
        switch (kind_) {
        case Kind::Stalled: return 0; // the device never plays: the ring stays full
        case Kind::NeverWaits: return next_;
        case Kind::Slow:
            // Every question takes a while, and it plays at a quarter of the rate.
            std::this_thread::sleep_for(3ms);
            return played(4);
        case Kind::Clocked: return played(1);
        }
        return 0;
    }

    bool write(uint32_t offset, const uint8_t*, uint32_t length) override
    {
        next_ = (offset + length) % ringSize;
        if (kind_ == Kind::Slow)
            std::this_thread::sleep_for(1ms);
        return true;
    }

private:
    uint32_t played(int slowdown) const
    {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
        const uint64_t frames = uint64_t(us) * sampleRate / 1'000'000 / uint64_t(slowdown);
        return uint32_t(frames * bytesPerFrame_ % ringSize);
    }

    Kind kind_;
    std::atomic<int>& alive_;
    Clock::time_point start_{};
    uint32_t bytesPerFrame_ = 1;
    uint32_t next_ = 0;
};

// Checks what the worker reports, without locks or allocation.
class RangeListener : public PlayerListener {
public:
    void watch(uint16_t length) { length_ = length; }
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        // A step the UI moved to -1 (no steps) arrives as its unsigned form.
        const bool stepOk = length_ == 0 ? (step == 0 || step == UINT32_MAX) : step < length_;
        if (!stepOk || position > 15)
            bad.store(true);
        rows.fetch_add(1, std::memory_order_relaxed);
    }
    void drawWaveform(int16_t voice, const uint8_t*) override
    {
        if (voice < 0 || voice > 3)
            bad.store(true);
    }

    std::atomic<bool> bad{false};
    std::atomic<int> rows{0};

private:
    std::atomic<uint32_t> length_{0};
};

bool stepInRange(int32_t step, uint16_t length)
{
    return length == 0 ? (step == 0 || step == -1) : (step >= 0 && step < int32_t(length));
}

struct Modules {
    Modules()
    {
        builder::ModuleBuilder none;
        none.sample(1, builder::Sample{.name = "s", .data = std::vector<int8_t>(64, 40), .loopLengthWords = 32});
        for (const auto& bytes : {seeds::allFeatures().build(), none.build(), jumpy()}) {
            loaded.push_back(loadModuleMemory(bytes));
            EXPECT_TRUE(loaded.back().ok());
        }
    }

    // Speed 1 and a jump past the end on every row: the worker changes step
    // as often as it can, so the UI's steps race it all the time.
    static std::vector<uint8_t> jumpy()
    {
        builder::ModuleBuilder m = seeds::allFeatures();
        builder::Track t{};
        for (size_t r = 0; r < t.size(); ++r)
            t[r] = builder::effect(r == 0 ? 2 : 7, r == 0 ? 1 : uint8_t(r * 17));
        m.track(4, t);
        for (int s = 0; s < 5; ++s)
            m.step({builder::Entry{4}, builder::Entry{1}, builder::Entry{2}, builder::Entry{3}});
        return m.build();
    }

    std::vector<LoadedModule> loaded;
};

struct Worst {
    Clock::duration stop{};
    Kind kind = Kind::Clocked;
};

void sleepMicros(std::mt19937& random, uint32_t upTo)
{
    const uint32_t us = random() % (upTo + 1);
    if (us != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

TEST(PlayerStress, StartStepAndStopThousandsOfTimes)
{
    Modules modules;
    std::atomic<int> alive{0};
    std::mt19937 random(0x7A3E1u);
    Worst worst;
    int stepped = 0;
    for (int round = 0; round < rounds; ++round) {
        LoadedModule& loaded = modules.loaded[size_t(random() % modules.loaded.size())];
        Module& module = *loaded.module;
        const Kind kind = kinds[random() % 4];
        SCOPED_TRACE("round " + std::to_string(round) + " on the " + kindName(kind) + " device");
        RangeListener listener;
        listener.watch(module.length());
        {
            Player player(&module, &listener, random() % 2 == 0, std::make_unique<StressDevice>(kind, alive));
            ASSERT_EQ(player.start(), StartResult::Started);
            // Mostly stop soon after the start; now and then once the ring has
            // filled and the worker is waiting for room.
            sleepMicros(random, random() % 10 == 0 ? 60'000 : 2'000);
            const int steps = int(random() % 24);
            for (int k = 0; k < steps; ++k) {
                if (random() % 2 == 0)
                    player.stepForward();
                else
                    player.stepBack();
                ++stepped;
                ASSERT_TRUE(stepInRange(player.step(), module.length())) << "step " << player.step();
                sleepMicros(random, 300);
            }
            const auto signalled = Clock::now();
            EXPECT_EQ(player.stop(), 0);
            const auto took = Clock::now() - signalled;
            EXPECT_FALSE(player.running());
            EXPECT_LT(took, stopLimit) << "stop took "
                                       << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
            if (took > worst.stop)
                worst = {took, kind};
            if (random() % 4 == 0) {
                EXPECT_EQ(player.stop(), 0); // a second stop does nothing
            }
            ASSERT_TRUE(stepInRange(player.step(), module.length())) << "step " << player.step();
        }
        EXPECT_EQ(alive.load(), 0) << "the device outlived its Player";
        EXPECT_FALSE(listener.bad.load()) << "the worker reported a step or row outside the sequence";
        if (HasFailure())
            return;
    }
    const auto worstUs = std::chrono::duration_cast<std::chrono::microseconds>(worst.stop).count();
    std::printf("%d rounds, %d steps by the UI thread; worst stop %lld us (%s device)\n", rounds, stepped,
                static_cast<long long>(worstUs), kindName(worst.kind));
    RecordProperty("worst_stop_us", std::to_string(worstUs));
}

// The UI thread steps as fast as it can for a while against a worker that
// changes step itself on every tick, on every kind of device.
TEST(PlayerStress, UiStepsRaceTheWorker)
{
    Modules modules;
    std::atomic<int> alive{0};
    std::mt19937 random(0x51E9u);
    for (LoadedModule& loaded : modules.loaded) {
        Module& module = *loaded.module;
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(kindName(kind)) + " device, " + std::to_string(module.length()) + " steps");
            RangeListener listener;
            listener.watch(module.length());
            Player player(&module, &listener, true, std::make_unique<StressDevice>(kind, alive));
            ASSERT_EQ(player.start(), StartResult::Started);
            const auto until = Clock::now() + (sanitized ? 150ms : 300ms);
            int64_t changes = 0;
            while (Clock::now() < until) {
                for (int k = 0; k < 64; ++k) {
                    if (random() % 2 == 0)
                        player.stepForward();
                    else
                        player.stepBack();
                    ASSERT_TRUE(stepInRange(player.step(), module.length())) << "step " << player.step();
                    ++changes;
                }
                std::this_thread::yield();
            }
            const auto signalled = Clock::now();
            player.stop();
            EXPECT_LT(Clock::now() - signalled, stopLimit);
            EXPECT_GT(changes, 0);
            EXPECT_FALSE(listener.bad.load()) << "the worker reported a step or row outside the sequence";
        }
    }
    EXPECT_EQ(alive.load(), 0);
}

} // namespace
} // namespace tamzel::test
