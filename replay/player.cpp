// The Player's life on the UI thread (construction, start, stepping, stop) and
// the worker thread's pass: timer wait, sequencer tick, frame, waveforms.
#include "replay/player.h"

#include <algorithm>
#include <chrono>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

#include "module/module.h"
#include "replay/playback.h"

namespace tamzel {

namespace {

constexpr int timerPeriodMs = 15;
constexpr int timerWaitMs = 10;

} // namespace

Player::Player(Module* module, PlayerListener* window, bool stereo, std::unique_ptr<AudioDevice> device)
    : module_(module), mixer_(new (std::nothrow) Mixer(module, std::move(device))), window_(window), stereo_(stereo)
{
    if (module_) {
        sequencer_.emplace(*module_);
        seeker_.emplace(*module_, seeks_, [this] { wake(); });
    }
    if (mixer_)
        mixer_->setStopSignal(this);
}

Player::~Player()
{
    stop();
    mixer_.reset();
}

StartResult Player::start()
{
    // The stop event stays signalled: a worker started now would leave at once.
    if (stopped_)
        return StartResult::Stopped;
    if (running())
        return StartResult::Started; // already playing: nothing is opened or created again
    if (const StartResult opened = openForPlayback(module_, mixer_.get(), stereo_); opened != StartResult::Started)
        return opened;
    timerId_ = startTimer();
    if (timerId_ == 0)
        return StartResult::NoResources;
    // A thread that cannot be created is a failure to start, not a silent success.
    if (!WorkerThread::start(false))
        return StartResult::NoResources;
    // Without a builder thread, seeks build on the thread that asks for them.
    if (seeker_)
        (void)seeker_->start();
    return StartResult::Started;
}

uint32_t Player::startTimer() { return timer_.start(timerPeriodMs); }

int Player::stop()
{
    // The stop event ends the worker's timer wait as well as its wait for
    // room, so the join never waits for more than the pass in hand.
    stopped_ = true;
    if (seeker_)
        seeker_->stop();
    stopEvent().signal();
    wake_.signal();
    WorkerThread::stop();
    if (timerId_ != 0) {
        timer_.kill();
        timerId_ = 0;
    }
    return 0;
}

void Player::onThreadStart()
{
#if defined(__unix__) || defined(__APPLE__)
    // The highest priority the system grants; without the right to it the
    // thread plays at normal priority, which the ring's 370 ms of lead absorbs.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) {
#if defined(__linux__)
            // On Linux the nice value is per thread: 0 names the calling one.
            (void)setpriority(PRIO_PROCESS, 0, -20);
#endif
        }
    }
#endif
}

void Player::stepForward()
{
    if (sequencer_)
        sequencer_->stepForward();
}

void Player::stepBack()
{
    if (sequencer_)
        sequencer_->stepBack();
}

void Player::waitForTimer()
{
    using Clock = PeriodicTimer::Clock;
    Clock::duration untilNext{};
    if (timer_.take(Clock::now(), untilNext))
        return;
    // Rounded up, so the wake-up does not come before the signal.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(untilNext).count();
    if (waitForStop(int(std::min<int64_t>(ms, timerWaitMs))))
        return;
    // A signal that came during the wait is the one this wait took.
    (void)timer_.take(Clock::now(), untilNext);
}

bool Player::waitForStop(int timeoutMs)
{
    // The stop is looked at first: once it has come, no wait begins. One that
    // comes later signals wake_ as well and ends the wait.
    if (stopEvent().wait(0))
        return true;
    wake_.wait(timeoutMs);
    return stopEvent().wait(0);
}

void Player::tick()
{
    if (!mixer_ || !sequencer_)
        return; // nothing to play through
    waitForTimer();
    seeks_.take([this](const SeekMailbox::Seek& seek) {
        seek.state.put(*sequencer_, *mixer_);
        std::optional<TickReport> row = seek.state.lastRow;
        for (uint64_t t = seek.state.tick; t < seek.target; ++t) {
            if (const TickReport r = sequencer_->tick(*mixer_); r.rowRead)
                row = r;
            mixer_->skipFrame();
        }
        // The shell shows the row playing at once, not from the next row on.
        if (window_ && row)
            window_->showStepAndPosition(row->step, row->position);
        ticks_.store(seek.reported, std::memory_order_relaxed);
    });
    playTick(*sequencer_, *mixer_, window_);
    ticks_.store(ticks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void Player::seekTick(uint64_t tick)
{
    if (!seeker_ || !mixer_ || stopped_)
        return;
    requested_.store(tick, std::memory_order_relaxed);
    // False: no memory for the snapshots, and playback goes on where it is.
    if (seeker_->seek(tick))
        wake(); // taken between two ticks: the worker need not sleep out its wait first
}

} // namespace tamzel
