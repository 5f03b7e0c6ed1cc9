// The Player's life: construction values, start results, stop in every
// state, a stop while the device is stalled, the timer wait, and the UI
// thread stepping while the worker plays. Also what every driver shares:
// the Mixer opened for playback and one tick into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "module/module.h"
#include "replay/periodic_timer.h"
#include "replay/playback.h"
#include "replay/player.h"
#include "replay_test_support.h"

namespace tamzel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counts what the worker reports, without locks or allocation.
class CountingListener : public PlayerListener {
public:
    // The length is the song's step count, the bound badRow is judged by. The callbacks set flags
    // instead of using EXPECT, so that the test thread judges them once the player has stopped.
    explicit CountingListener(uint32_t length) : length_(length) {}
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        // Both values are unsigned, so a step or row of -1 would arrive as 4294967295 and fail the
        // same upper bounds. A step has 16 rows, 0 to 15.
        if (step >= length_ || position > 15)
            badRow = true;
        ++rows;
    }
    void drawWaveform(int16_t voice, const uint8_t*) override
    {
        // The draws so far, modulo 4, give the voice due next: after 5 draws it is 5 % 4 = 1. The
        // count must therefore rise after the comparison, not before it.
        if (voice != draws.load() % 4)
            badOrder = true;
        ++draws;
    }

    // Atomic because the test thread polls the counts while the player is still reporting.
    std::atomic<int> rows{0};
    std::atomic<int> draws{0};
    std::atomic<bool> badRow{false};
    std::atomic<bool> badOrder{false};

private:
    uint32_t length_;
};

// A Player whose periodic timer either fails or never signals.
class QuietTimerPlayer : public Player {
public:
    QuietTimerPlayer(Module* module, PlayerListener* window, std::unique_ptr<AudioDevice> device, uint32_t id)
        : Player(module, window, true, std::move(device)), id_(id)
    {
    }

protected:
    // No real timer is started here. The player takes 0 as a failed start and any other id as a
    // running timer, whose signal then never comes.
    uint32_t startTimer() override { return id_; }

private:
    uint32_t id_;
};

// Four steps in which every voice plays: samples and a synth with every unit on.
b::ModuleBuilder busyModule()
{
    b::Synth synth;
    synth.adsrControl = 2, synth.adsrTable = 1, synth.adsrLength = 40;
    synth.lfoControl = 2, synth.lfoTable = 2, synth.lfoLength = 30, synth.lfoDepth = 2;
    synth.egControl = 2, synth.egTable = 1, synth.egLength = 20;
    synth.fxControl = 2, synth.fxSpeed = 3;
    synth.modControl = 2, synth.modTable = 2, synth.modLength = 50;
    b::ModuleBuilder m;
    // 1000 words of two bytes are the 2000 bytes of data, so the loop is as long as the sample and
    // the voice does not run out.
    m.sample(1, b::Sample{.name = "a", .data = std::vector<int8_t>(2000, 30), .loopLengthWords = 1000});
    m.synth(2, synth);
    m.synthTable(b::rampTable(-64, 2)).synthTable(b::rampTable(0, 2)).synthTable(b::rampTable(-100, 3));
    b::Track t1, t2;
    // A new note falls on each of the 16 rows: 1 to 16 on track 1 with the sample, 13 to 28 on
    // track 2 with the synth. The third argument on track 2 alternates between 6 on even rows and
    // 8 on odd ones.
    for (size_t r = 0; r < 16; ++r) {
        t1[r] = b::note(int8_t(1 + r), 1, 0, 0x37);
        t2[r] = b::note(int8_t(13 + r), 2, r % 2 ? 8 : 6, 3);
    }
    m.track(1, t1).track(2, t2);
    // Voices 0 and 2 take track 1, voices 1 and 3 track 2, so sample and synth sound side by side.
    // The four steps are the 4 that several tests hand to CountingListener; change both together.
    for (int s = 0; s < 4; ++s)
        m.step({b::Entry{1, 0, int8_t(s)}, b::Entry{2, 0, 0}, b::Entry{1, 1, 0}, b::Entry{2, 0, -12}});
    return m;
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. Callers pass the raw
// module pointer on, so they declare the result before the player or mixer, which is then
// destroyed first.
LoadedModule load(const b::ModuleBuilder& m)
{
    LoadedModule loaded = loadModuleMemory(m.build());
    EXPECT_TRUE(loaded.ok());
    return loaded;
}

// Polls once a millisecond. The condition is looked at before the clock, so one that already holds
// succeeds without a sleep, and one that came true during the last sleep still counts.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = 5000ms)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PlayerConstruction, StartsFromTheDocumentedValues)
{
    // The log is shared with the device, so its counts can still be read after the player has
    // destroyed the device it was given.
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
    EXPECT_EQ(player.step(), 0);
    EXPECT_EQ(player.timerId(), 0u);
    EXPECT_FALSE(player.running());
    // The Mixer is constructed, not opened.
    ASSERT_NE(player.mixer(), nullptr);
    // A null channel is how these tests tell a Mixer that has not been opened; after a successful
    // open, channel(0) is not null.
    EXPECT_EQ(player.mixer()->channel(0), nullptr);
    EXPECT_EQ(log->opens, 0);
}

TEST(SequencerConstruction, StartsFromTheDocumentedValues)
{
    LoadedModule loaded = load(busyModule());
    const Sequencer sequencer(*loaded.module);
    EXPECT_EQ(sequencer.position(), 0);
    EXPECT_EQ(sequencer.step(), 0);
    // Steps count from 0, so -1 cannot be mistaken for a jump to a step.
    EXPECT_EQ(sequencer.jumpStep(), -1);
    EXPECT_EQ(sequencer.speed(), 6);
    EXPECT_EQ(sequencer.tickCounter(), 0);
    EXPECT_EQ(sequencer.arpeggioPhase(), 0);
    EXPECT_EQ(sequencer.vibratoPhase(), 0);
    for (int v = 0; v < 4; ++v) {
        const VoiceState& s = sequencer.voice(v);
        EXPECT_EQ(s.note, 0);
        EXPECT_EQ(s.instrument, 0);
        EXPECT_EQ(s.period, 0);
        EXPECT_EQ(s.volume, 0);
        EXPECT_EQ(s.adsrCountdown, 0);
        EXPECT_EQ(s.fxControl, 0);
        EXPECT_EQ(s.newNote, 0);
        // 128 is the middle of the unsigned range 0 to 255, so each waveform starts as a flat
        // line.
        EXPECT_TRUE(std::all_of(sequencer.waveform(v).begin(), sequencer.waveform(v).end(),
                                [](uint8_t x) { return x == 128; }));
    }
}

TEST(SequencerValue, ACopyPlaysOnAloneFromWhereItWasTaken)
{
    // Taken mid-song: ticking the copy leaves the original where it was, and
    // the original then makes the same channel calls the copy made.
    LoadedModule loaded = load(busyModule());
    Sequencer original(*loaded.module);
    NullChannels none;
    // Runs the song well away from its start values, so that a copy which merely began afresh
    // would make different calls.
    for (int i = 0; i < 100; ++i)
        original.tick(none);
    // Everything the checks compare with is taken at this point, before either sequencer moves on.
    Sequencer copy = original;
    const Waveform wave = original.waveform(1);
    const VoiceState voice = original.voice(1);
    const int32_t position = original.position();
    RecordingChannels fromOriginal, fromCopy;
    // The copy runs first and the original is checked while it stands still. Ticking both together
    // would hide state they share.
    for (int i = 0; i < 50; ++i)
        copy.tick(fromCopy);
    EXPECT_EQ(original.position(), position);
    EXPECT_EQ(original.waveform(1), wave);
    EXPECT_EQ(original.voice(1).adsrIndex, voice.adsrIndex);
    EXPECT_EQ(original.voice(1).note, voice.note);
    for (int i = 0; i < 50; ++i)
        original.tick(fromOriginal);
    // The loop below indexes both lists by one count, so the sizes must match first. The check for
    // an empty list keeps the test from passing with nothing compared.
    ASSERT_EQ(fromOriginal.calls.size(), fromCopy.calls.size());
    ASSERT_FALSE(fromCopy.calls.empty());
    for (size_t i = 0; i < fromCopy.calls.size(); ++i) {
        const ChannelCall& a = fromOriginal.calls[i];
        const ChannelCall& b = fromCopy.calls[i];
        EXPECT_EQ(a.op, b.op) << i;
        EXPECT_EQ(a.channel, b.channel) << i;
        EXPECT_EQ(a.rate, b.rate) << i;
        EXPECT_EQ(a.volume, b.volume) << i;
        EXPECT_EQ(a.bytes, b.bytes) << i;
        // Each hands over its own buffers.
        if (a.op == ChannelCall::Op::Waveform) {
            // The two pointers differ by design and are compared with their own sequencer, not
            // with each other. A copy that still pointed into the original's buffers would fail on
            // the second line.
            EXPECT_EQ(a.buffer, original.waveform(a.channel).data());
            EXPECT_EQ(b.buffer, copy.waveform(b.channel).data());
        }
    }
    // Both have now made 150 ticks, 100 of them shared, so they must stand at the same place.
    EXPECT_EQ(original.step(), copy.step());
    EXPECT_EQ(original.position(), copy.position());
}

TEST(StartResult, EveryResultHasItsOwnSentence)
{
    // Written out by hand: a new StartResult is not tested until it is added to this list.
    const StartResult results[] = {StartResult::Started, StartResult::NotAModule, StartResult::NoDevice,
                                   StartResult::NoResources, StartResult::Stopped};
    std::vector<std::string_view> seen;
    for (const StartResult r : results) {
        const std::string_view text = startResultText(r);
        EXPECT_FALSE(text.empty()) << int(r);
        EXPECT_EQ(text.find("unknown"), std::string_view::npos) << int(r);
        // Searched before it is added, so a text can match only that of an earlier result.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
        seen.push_back(text);
    }
}

TEST(PlayerStart, ResultsInOrderOfTheChecks)
{
    struct Case {
        const char* name;
        bool module;
        DeviceLog::Mode device;
        uint32_t timerId; // 0: the timer fails
        StartResult expected;
        // These two differ when the timer fails: the device is already open by then, yet no worker
        // runs.
        bool opened, running;
    };
    using R = StartResult;
    // Each case also carries the faults that later checks would find. The first has a bad module,
    // a refusing device and a failing timer, and must still answer NotAModule, which proves the
    // module is checked first.
    const Case cases[] = {
        {"not a module", false, DeviceLog::Mode::FailsToOpen, 0, R::NotAModule, false, false},
        {"device does not open", true, DeviceLog::Mode::FailsToOpen, 0, R::NoDevice, false, false},
        {"timer fails", true, DeviceLog::Mode::NeverWaits, 0, R::NoResources, true, false},
        {"playing", true, DeviceLog::Mode::NeverWaits, 1, R::Started, true, true},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        log->mode = c.device;
        // An image of zeros has no version tag.
        std::vector<uint8_t> zeros(1024, 0);
        Module notAModule(zeros.data(), zeros.size());
        LoadedModule loaded = load(busyModule());
        {
            // The inner block ends the player's life before the log is asked whether the device is
            // gone.
            QuietTimerPlayer player(c.module ? loaded.module.get() : &notAModule, nullptr, makeTestDevice(log),
                                    c.timerId);
            EXPECT_EQ(player.start(), c.expected) << c.name;
            // The log counts attempts: a device that refuses to open still adds one.
            EXPECT_EQ(log->opens, c.expected == R::NotAModule ? 0 : 1) << c.name; // a module that fails its check opens nothing
            EXPECT_EQ(player.mixer()->channel(0) != nullptr, c.opened) << c.name;
            EXPECT_EQ(player.running(), c.running) << c.name;
            // Stopping must return 0 after a failed start too, and a second time on a player
            // already stopped.
            EXPECT_EQ(player.stop(), 0) << c.name;
            EXPECT_EQ(player.stop(), 0) << c.name;
            EXPECT_FALSE(player.running()) << c.name;
            EXPECT_EQ(player.timerId(), 0u) << c.name;
        }
        EXPECT_EQ(log->alive, 0) << c.name; // the destructor released the device
        if (c.opened) {
            EXPECT_EQ(log->closes, 1) << c.name;
        }
    }
}

TEST(OpenForPlayback, OpensTheMixerWithTheVoicesOnTheirSides)
{
    struct Case {
        bool stereo;
        std::array<bool, 4> left;
    };
    // In stereo voices 0 and 3 go left and 1 and 2 right. In mono all four are marked left.
    const Case cases[] = {{true, {true, false, false, true}}, {false, {true, true, true, true}}};
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        LoadedModule loaded = load(busyModule());
        Mixer mixer(loaded.module.get(), makeTestDevice(log));
        // ASSERT, because the loop below dereferences the channels, which exist only once the
        // mixer is open.
        ASSERT_EQ(openForPlayback(loaded.module.get(), &mixer, c.stereo), StartResult::Started);
        EXPECT_EQ(log->opens, 1);
        EXPECT_EQ(mixer.channelCount(), 4);
        EXPECT_EQ(mixer.stereo(), c.stereo);
        for (int16_t i = 0; i < 4; ++i)
            EXPECT_EQ(mixer.channel(i)->leftSide, c.left[size_t(i)]) << "stereo " << c.stereo << " channel " << i;
    }
}

TEST(OpenForPlayback, ResultsInOrderOfTheChecks)
{
    std::vector<uint8_t> zeros(1024, 0);
    Module notAModule(zeros.data(), zeros.size());
    LoadedModule loaded = load(busyModule());
    auto log = std::make_shared<DeviceLog>();
    log->mode = DeviceLog::Mode::FailsToOpen;
    // One refusing mixer serves the whole test. As long as opens stays 0, the earlier results came
    // from checks made before the device was touched.
    Mixer refusing(loaded.module.get(), makeTestDevice(log));
    EXPECT_EQ(openForPlayback(nullptr, &refusing, true), StartResult::NotAModule);
    EXPECT_EQ(openForPlayback(&notAModule, &refusing, true), StartResult::NotAModule);
    EXPECT_EQ(openForPlayback(loaded.module.get(), nullptr, true), StartResult::NoResources);
    EXPECT_EQ(log->opens, 0);
    EXPECT_EQ(openForPlayback(loaded.module.get(), &refusing, true), StartResult::NoDevice);
    EXPECT_EQ(log->opens, 1);
}

TEST(PlayerStart, ASecondStartWhilePlayingOpensNothingAgain)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
    ASSERT_EQ(player.start(), StartResult::Started);
    // The address is kept to show that the second start leaves the existing channels in place; new
    // ones could pull the buffers from under the running worker.
    const MixerChannel* channels = player.mixer()->channel(0);
    EXPECT_EQ(player.start(), StartResult::Started);
    // The qualified name goes past Player::start to the thread's own start, which must refuse
    // while a worker runs.
    EXPECT_FALSE(player.WorkerThread::start(false));
    EXPECT_EQ(player.mixer()->channel(0), channels);
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(player.stop(), 0);
}

TEST(PlayerStart, AStoppedPlayerRefusesToStartAgain)
{
    // The stop event stays signalled, so a worker started after a stop would
    // leave at once: the start must say so instead of claiming to play.
    struct Case {
        const char* name;
        bool startedFirst;
    };
    const Case cases[] = {{"stopped while playing", true}, {"stopped before it ever started", false}};
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        LoadedModule loaded = load(busyModule());
        Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
        if (c.startedFirst) {
            ASSERT_EQ(player.start(), StartResult::Started) << c.name;
            EXPECT_TRUE(player.running()) << c.name;
        }
        // In the second case there is no worker to end, but the stop must still be remembered and
        // make the later start fail before it opens the device.
        player.stop();
        EXPECT_FALSE(player.running()) << c.name;
        EXPECT_EQ(player.start(), StartResult::Stopped) << c.name;
        EXPECT_FALSE(player.running()) << c.name;
        EXPECT_EQ(player.timerId(), 0u) << c.name;
        EXPECT_EQ(log->opens, c.startedFirst ? 1 : 0) << c.name; // nothing opened again
    }
}

TEST(PlayerStop, IsSafeOnAPlayerThatNeverStarted)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    {
        // The player is destroyed inside the block after two stops, so its destructor too must
        // cope with a worker that never ran.
        Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
        EXPECT_EQ(player.stop(), 0);
        EXPECT_EQ(player.stop(), 0);
    }
    EXPECT_EQ(log->alive, 0);
    EXPECT_EQ(log->opens, 0);
}

TEST(PlayerStop, EndsTheWorkerAndNothingIsReportedAfterwards)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    CountingListener listener(4);
    Player player(loaded.module.get(), &listener, true, makeTestDevice(log));
    ASSERT_EQ(player.start(), StartResult::Started);
    // Two reported rows show that the worker is in the middle of playing, so the stop does not
    // merely catch it at its start.
    ASSERT_TRUE(waitFor([&] { return listener.rows >= 2; }));
    EXPECT_EQ(player.stop(), 0);
    // Both counts are read after stop() has returned. The sleep then gives a worker that had
    // outlived the stop time to change them.
    const int draws = listener.draws;
    const int writes = log->writes;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.draws, draws);
    EXPECT_EQ(log->writes, writes);
    // Every pass that began completed: one frame and four waveforms each.
    EXPECT_EQ(draws, 4 * writes);
    EXPECT_FALSE(listener.badOrder);
}

TEST(PlayerStop, ReturnsPromptlyWhileTheDeviceIsStalled)
{
    // A device that is looked at every 10 ms, and one that says its sound
    // takes far longer to play than the stop may take.
    for (const int ms : {10, 5000}) {
        SCOPED_TRACE(ms);
        auto log = std::make_shared<DeviceLog>();
        log->mode = DeviceLog::Mode::Stalled;
        log->msUntilPlayed = ms;
        LoadedModule loaded = load(busyModule());
        Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
        ASSERT_EQ(player.start(), StartResult::Started);
        // The play position never moves: 18 stereo frames fill the ring, then the worker waits for room.
        ASSERT_TRUE(waitFor([&] { return log->writes >= 18; }));
        // Time for a 19th frame to show up if the worker wrote without room.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(log->writes, 18);
        const auto before = Clock::now();
        EXPECT_EQ(player.stop(), 0);
        EXPECT_LT(Clock::now() - before, 100ms);
        EXPECT_FALSE(player.running());
        EXPECT_EQ(log->writes, 18);
    }
}

TEST(PlayerWake, TheWorkerSleepsAsLongAsTheDeviceSaysUntilWoken)
{
    auto log = std::make_shared<DeviceLog>();
    log->mode = DeviceLog::Mode::Stalled;
    log->msUntilPlayed = 5000;
    LoadedModule loaded = load(busyModule());
    Player player(loaded.module.get(), nullptr, true, makeTestDevice(log));
    ASSERT_EQ(player.start(), StartResult::Started);
    // One look per frame: 18 that fit, then the 19th finds no room and sleeps.
    ASSERT_TRUE(waitFor([&] { return log->writes >= 18 && log->polls >= 19; }));
    // The worker is now in its 5000 ms wait, so the count must stand still for the 100 ms that
    // follow.
    const int asleep = log->polls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log->polls, asleep) << "no look at the device before the time it gave";
    player.wake();
    // The limit of 1000 ms is well below the 5000 ms the device gave, so a new look within it
    // comes from wake() and not from the wait running out.
    EXPECT_TRUE(waitFor([&] { return log->polls > asleep; }, 1000ms)) << "woken, the worker looks at once";
    // Waking makes no room: the device is still stalled, so nothing more is written.
    EXPECT_EQ(log->writes, 18);
    EXPECT_EQ(player.stop(), 0);
}

TEST(PlayerTick, APassWithoutATimerSignalGoesOnAfter10Ms)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    CountingListener listener(4);
    // Id 1 makes the start succeed although no timer runs, so a pass after the burst can go on
    // only by its timeout.
    QuietTimerPlayer player(loaded.module.get(), &listener, makeTestDevice(log), 1);
    const auto before = Clock::now();
    ASSERT_EQ(player.start(), StartResult::Started);
    // Passes go on although the timer never signals, and each one after the
    // start's burst waits its 10 ms.
    ASSERT_TRUE(waitFor([&] { return listener.draws >= 4 * (Player::burstPasses + 5); }));
    // Five passes beyond the burst wait 10 ms each, about 50 ms together; 45 leaves some slack.
    // The clock was read before the start, so the span cannot come out too short.
    EXPECT_GE(Clock::now() - before, 45ms);
    EXPECT_EQ(player.stop(), 0);
}

TEST(PlayTick, RendersAFrameAndDrawsTheFourWaveforms)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    RecordingListener listener;
    Mixer mixer(loaded.module.get(), makeTestDevice(log));
    ASSERT_EQ(openForPlayback(loaded.module.get(), &mixer, true), StartResult::Started);
    Sequencer sequencer(*loaded.module);
    // Six ticks at the starting speed of 6 make up one row. That gives 6 frames and 6 * 4 = 24
    // waveforms, but a single report of step 0, position 0.
    for (int i = 0; i < 6; ++i)
        playTick(sequencer, mixer, &listener);
    EXPECT_EQ(log->writes, 6);
    EXPECT_EQ(listener.drawn.size(), 24u);
    for (size_t i = 0; i < listener.drawn.size(); ++i)
        EXPECT_EQ(listener.drawn[i], int16_t(i % 4));
    EXPECT_EQ(listener.shown, (std::vector<RecordingListener::Shown>{{0, 0}}));
    EXPECT_TRUE(mixer.channel(0)->active);

    // Without a listener the tick runs the same and reports nothing.
    Mixer quiet(loaded.module.get(), makeTestDevice(log));
    ASSERT_EQ(openForPlayback(loaded.module.get(), &quiet, false), StartResult::Started);
    Sequencer alone(*loaded.module);
    for (int i = 0; i < 6; ++i)
        playTick(alone, quiet, nullptr);
    // Both mixers' devices write to the same log, so the 6 frames from before are included.
    EXPECT_EQ(log->writes, 12);
    EXPECT_TRUE(quiet.channel(0)->active);
}

TEST(PlayerThreads, TheUiThreadStepsWhileTheWorkerPlays)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    CountingListener listener(loaded.module->length());
    Player player(loaded.module.get(), &listener, true, makeTestDevice(log));
    ASSERT_EQ(player.start(), StartResult::Started);
    // A fixed seed repeats the same order of presses; how they fall between the worker's passes
    // still varies from run to run.
    std::mt19937 random(7);
    const auto until = Clock::now() + 300ms;
    int presses = 0;
    // Goes on for at least 300 ms and until three rows have been shown, so a slow machine still
    // gets enough playback to check.
    while (Clock::now() < until || listener.rows < 3) {
        random() % 2 ? player.stepForward() : player.stepBack();
        ++presses;
        // Presses come in bursts of 64 without a pause, to collide with the worker, and the short
        // sleep then lets it get on.
        if (presses % 64 == 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(player.stop(), 0);
    EXPECT_GE(listener.rows, 3);
    EXPECT_FALSE(listener.badRow);
    EXPECT_FALSE(listener.badOrder);
    // Stepping must neither draw nor write by itself, so the ratio of four waveforms to a frame
    // holds however many presses there were.
    EXPECT_EQ(listener.draws, 4 * log->writes);
    EXPECT_GE(player.step(), 0);
    EXPECT_LT(player.step(), 4);
}

TEST(PlayerThreads, StartAndStopManyTimes)
{
    auto log = std::make_shared<DeviceLog>();
    LoadedModule loaded = load(busyModule());
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        // A new listener each round starts again at voice 0, while the log runs on through all
        // rounds. Frames are therefore counted as a difference: from 40 to 55 writes means 60
        // draws. It stands outside the block so that it outlives the player.
        CountingListener listener(4);
        const int writesBefore = log->writes;
        {
            Player player(loaded.module.get(), &listener, round % 2 == 0, makeTestDevice(log));
            ASSERT_EQ(player.start(), StartResult::Started) << round;
            // Between 0 and 19 ms, so that stops land both right after the start and some passes
            // into the song.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            if (round % 3 == 0)
                player.stepForward();
            ASSERT_EQ(player.stop(), 0) << round;
            EXPECT_FALSE(player.running()) << round;
        }
        // Read after the block, when the player's destructor has run.
        EXPECT_EQ(log->alive, 0) << round;
        EXPECT_EQ(listener.draws, 4 * (log->writes - writesBefore)) << round;
        EXPECT_FALSE(listener.badOrder) << round;
    }
    EXPECT_EQ(log->opens, 60);
    EXPECT_EQ(log->closes, 60);
}

TEST(PeriodicTimer, SignalsOncePerDeadlineAndKeepsAFewSignalsNotTaken)
{
    // The timer is told the time on each take, so the test moves through a whole hour without
    // sleeping.
    PeriodicTimer timer;
    PeriodicTimer::Clock::duration left{};
    EXPECT_FALSE(timer.take(Clock::now(), left)) << "a timer that does not run never signals";
    // A period of 0 is refused, and the id 0 says that no timer runs.
    EXPECT_EQ(timer.start(0), 0u);
    const uint32_t id = timer.start(1000);
    // Read after the start, so the first deadline lies no later than t + 1000 ms. That is why 1001
    // ms is certain to be past it, and why the time left can never exceed 1000 ms.
    const auto t = Clock::now();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(timer.id(), id);

    EXPECT_FALSE(timer.take(t, left));
    EXPECT_GT(left, 0ms);
    EXPECT_LE(left, 1000ms);
    EXPECT_TRUE(timer.take(t + 1001ms, left));
    // Taken: the next signal is the next deadline of the grid, not a period after the take.
    EXPECT_FALSE(timer.take(t + 1001ms, left));
    // The second deadline is no later than t + 2000 ms, which leaves at most 999 ms from t + 1001.
    // A period counted from the take would leave 1000.
    EXPECT_LE(left, 999ms);
    // Two deadlines passed while nobody looked: two signals, then none.
    EXPECT_TRUE(timer.take(t + 3001ms, left));
    EXPECT_TRUE(timer.take(t + 3001ms, left));
    EXPECT_FALSE(timer.take(t + 3001ms, left));
    // Many passed: only maxPending are kept, then the grid goes on.
    for (int i = 0; i < PeriodicTimer::maxPending; ++i)
        EXPECT_TRUE(timer.take(t + 60s, left)) << i;
    // Well over fifty deadlines went by in that minute, but the surplus is dropped, so a worker
    // that was held up does not race through them all.
    EXPECT_FALSE(timer.take(t + 60s, left));
    EXPECT_LE(left, 1000ms);
    // Adding the time left lands exactly on the next deadline, and a signal is due at that
    // instant, not just after it.
    EXPECT_TRUE(timer.take(t + 60s + left, left));

    timer.kill();
    EXPECT_EQ(timer.id(), 0u);
    // An hour holds many deadlines, yet a killed timer must not hand out any of them.
    EXPECT_FALSE(timer.take(t + 1h, left));
    timer.kill(); // a second kill finds nothing to stop
}

} // namespace
} // namespace tamzel::test
