// The Player's life on the UI thread (construction, start, stepping, stop) and
// the worker thread's pass: timer wait, sequencer tick, frame, waveforms.
#include "replay/player.h"

#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

#include "module/module.h"

namespace tamzel {

namespace {

constexpr int timerPeriodMs = 15;
constexpr int timerWaitMs = 10;

} // namespace

Player::Player(Module* module, PlayerListener* window, bool stereo, std::unique_ptr<AudioDevice> device)
    : module_(module), mixer_(new (std::nothrow) Mixer(module, std::move(device))), window_(window), stereo_(stereo)
{
    // Silence until a synth note fills a buffer: the viewer draws all four from the first pass.
    for (Waveform& w : waveforms_)
        w.fill(silence);
    if (mixer_)
        mixer_->setStopEvent(&stopEvent());
}

Player::~Player()
{
    stop();
    mixer_.reset();
}

int Player::startOffline()
{
    // Reopening the Mixer under a running worker would pull its channels away mid-frame.
    if (running())
        return 0;
    if (!module_)
        return 1;
    if (const int checked = module_->parse(); checked != 0)
        return checked;
    if (!mixer_)
        return 3;
    if (!mixer_->open(voiceCount, stereo_))
        return 2;
    // Voices 0 and 3 on one side, 1 and 2 on the other, as on the Amiga.
    mixer_->setChannelSide(0, -10000);
    mixer_->setChannelSide(1, 10000);
    mixer_->setChannelSide(2, 10000);
    mixer_->setChannelSide(3, -10000);
    return 0;
}

int Player::start()
{
    if (running())
        return 0; // already playing: nothing is opened or created again
    if (const int opened = startOffline(); opened != 0)
        return opened;
    timerEvent_.reset(new (std::nothrow) Event(false));
    if (!timerEvent_)
        return 3;
    timerId_ = startTimer(timerEvent_.get());
    if (timerId_ == 0)
        return 3;
    // A thread that cannot be created is a failure to start, not a silent success.
    if (!WorkerThread::start(false))
        return 3;
    return 0;
}

uint32_t Player::startTimer(Event* target) { return timer_.start(timerPeriodMs, target); }

int Player::stop()
{
    // Wake the worker from its timer wait as well as from the wait for room, so
    // the join never waits for more than the pass in hand.
    stopEvent().signal();
    if (timerEvent_)
        timerEvent_->signal();
    WorkerThread::stop();
    if (timerId_ != 0) {
        timer_.kill();
        timerId_ = 0;
    }
    timerEvent_.reset();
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
    if (!module_)
        return;
    int32_t s = step_.load(std::memory_order_relaxed);
    s = s + 1;
    if (s >= int32_t(module_->length()))
        s = 0;
    step_.store(s, std::memory_order_relaxed);
}

void Player::stepBack()
{
    if (!module_)
        return;
    int32_t s = step_.load(std::memory_order_relaxed);
    s = s - 1;
    if (s < 0)
        s = int32_t(module_->length()) - 1;
    step_.store(s, std::memory_order_relaxed);
}

void Player::tick()
{
    if (!mixer_)
        return; // never started: nothing to play through
    if (timerEvent_)
        timerEvent_->wait(timerWaitMs);
    sequencerTick();
    mixer_->renderFrame();
    if (window_)
        for (int16_t v = 0; v < voiceCount; ++v)
            window_->drawWaveform(v, waveforms_[size_t(v)].data());
}

} // namespace tamzel
