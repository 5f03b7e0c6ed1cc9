// The Player's life on the UI thread (construction, start, stepping, stop) and
// the worker thread's pass: timer wait, sequencer tick, frame, waveforms.
#include "replay/player.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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
// How often a lost sound device is tried again.
constexpr int reopenPeriodMs = 500;

} // namespace

Player::Player(Module* module, PlayerListener* window, bool stereo, std::unique_ptr<AudioDevice> device)
    : module_(module), mixer_(new (std::nothrow) Mixer(module, std::move(device))), window_(window), stereo_(stereo)
{
    if (module_) {
        Song& song = songs_[0];
        song.module = module_;
        song.sequencer.emplace(*module_);
        song.seeker.emplace(*module_, song.seeks, [this] { wake(); });
        tellSeeker(song);
    }
    if (mixer_) {
        mixer_->setStopSignal(this);
        mixer_->keepPeaks(true); // the heard trail's voice levels
    }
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
    if (const StartResult opened = openForPlayback(module_, mixer_.get(), stereo_, deviceRateFor(sound_)); opened != StartResult::Started)
        return opened;
    timerId_ = startTimer();
    if (timerId_ == 0)
        return StartResult::NoResources;
    keptDevice_ = mixer_->device();
    try {
        keeper_ = std::thread(&Player::keepDevice, this);
    } catch (const std::system_error&) {
        return StartResult::NoResources;
    }
    burst_ = burstPasses;
    // A thread that cannot be created is a failure to start, not a silent success.
    if (!WorkerThread::start(false))
        return StartResult::NoResources;
    // Without a builder thread, seeks build on the thread that asks for them.
    if (Song& song = songs_[size_t(shown_)]; song.seeker)
        (void)song.seeker->start();
    return StartResult::Started;
}

uint32_t Player::startTimer() { return timer_.start(timerPeriodMs); }

int Player::stop()
{
    // The stop event ends the worker's timer wait as well as its wait for
    // room, so the join never waits for more than the pass in hand.
    stopped_ = true;
    for (Song& song : songs_)
        if (song.seeker)
            song.seeker->stop();
    stopEvent().signal();
    wake_.signal();
    WorkerThread::stop();
    // A reopen under way ends first: at most the device's wait for its first block.
    if (keeper_.joinable())
        keeper_.join();
    if (closer_.joinable())
        closer_.join();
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

// The playing song's sequencer was made by this thread, which remakes a song
// only once the worker has left it: the step is the one value they share.
void Player::stepForward()
{
    if (Song& song = songs_[size_t(playing_.load(std::memory_order_acquire))]; song.sequencer)
        song.sequencer->stepForward();
}

void Player::stepBack()
{
    if (Song& song = songs_[size_t(playing_.load(std::memory_order_acquire))]; song.sequencer)
        song.sequencer->stepBack();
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
    // comes later signals wake_ as well and ends the wait, as a seek does,
    // and a change of sound (its frame is of the old one, which is dropped).
    const SeekMailbox& seeks = songs_[size_t(playing_.load(std::memory_order_relaxed))].seeks;
    const auto ends = [&] {
        return stopEvent().wait(0) || seeks.pending() || switch_.load(std::memory_order_relaxed) == switchPosted;
    };
    if (ends())
        return true;
    wake_.wait(timeoutMs);
    return ends();
}

void Player::keepDevice()
{
    while (!stopEvent().wait(reopenPeriodMs)) {
        // A sound switch reopens or replaces the device on the UI thread: never both at once.
        std::lock_guard lock(reopening_);
        AudioDevice* device = keptDevice_;
        if (device && device->awaitingReopen() && device->reopen())
            wake();
    }
}

void Player::tick()
{
    if (!mixer_ || !songs_[size_t(playing_.load(std::memory_order_relaxed))].sequencer)
        return; // nothing to play through
    // The device is being reopened at another rate: nothing is written meanwhile.
    if (switch_.load(std::memory_order_acquire) == switchHolding) {
        if (!stopEvent().wait(0))
            wake_.wait(20); // the UI thread wakes it once the device is open
        return;
    }
    // Fresh sound goes out without the timer's pace until a few frames are
    // queued: the device takes its next block soon after a start or a seek.
    if (burst_ > 0)
        --burst_;
    else
        waitForTimer();
    Song* song = &songs_[size_t(playing_.load(std::memory_order_relaxed))];
    song->seeks.take([this, song](const SeekMailbox::Seek& seek) {
        Sequencer& sequencer = *song->sequencer;
        // What is queued is the old place: the seek is heard at once instead.
        if (AudioDevice* device = mixer_->device())
            device->dropQueued();
        burst_ = burstPasses - 1; // this tick is the first

        std::optional<TickReport> row;
        if (amiga_ && seek.amiga && sameSound(seek.amigaSound, amiga_->sound())) {
            // Paula's whole state at the tick: the sound a straight render has there.
            amiga_->land(*seek.amiga, sequencer);
            row = seek.amiga->lastRow;
        } else {
            seek.state.put(sequencer, *mixer_);
            row = seek.state.lastRow;
            for (uint64_t t = seek.state.tick; t < seek.target; ++t) {
                if (const TickReport r = sequencer.tick(*mixer_); r.rowRead)
                    row = r;
                mixer_->skipFrame();
            }
            // In an Amiga model of another sound the voices go on from the channels' places.
            if (amiga_)
                amiga_->takeOver(*mixer_, sequencer);
        }
        // The shell shows the row playing at once, not from the next row on.
        if (window_ && row)
            window_->showStepAndPosition(row->step, row->position);
        lastRow_ = row.value_or(TickReport{});
        ticks_.store(seek.reported, std::memory_order_relaxed);
    });
    takeSwitch(*song->sequencer);
    if (switch_.load(std::memory_order_relaxed) == switchHolding)
        return; // this tick plays once the device is open at its new rate
    if (next_.load(std::memory_order_acquire) == queued &&
        ticks_.load(std::memory_order_relaxed) >= nextAfter_)
        takeNext();
    if (ended_.load(std::memory_order_relaxed)) {
        // Every channel stopped: silence, paced as ever.
        if (amiga_)
            amiga_->playSilence(*mixer_);
        else
            mixer_->renderFrame();
        return;
    }
    song = &songs_[size_t(playing_.load(std::memory_order_relaxed))];
    const uint64_t tick = ticks_.load(std::memory_order_relaxed);
    const uint64_t start = mixer_->writtenBytes();
    const TickReport report = amiga_ ? amiga_->playTick(*song->sequencer, *mixer_, window_)
                                     : playTick(*song->sequencer, *mixer_, window_);
    if (report.rowRead)
        lastRow_ = report;
    // A frame given up (the Player stopping) was never written: nothing to record.
    if (const uint64_t end = mixer_->writtenBytes(); end != start)
        trail_.record(start, end,
                      FrameFacts{tick, lastRow_.step, lastRow_.position, amiga_ ? amiga_->peaks() : mixer_->framePeaks()});
    ticks_.store(tick + 1, std::memory_order_relaxed);
}

void Player::takeNext()
{
    int expected = queued;
    if (!next_.compare_exchange_strong(expected, switching, std::memory_order_acquire))
        return; // taken back meanwhile
    const int playing = playing_.load(std::memory_order_relaxed);
    if (nextEnds_) {
        mixer_->restart(mixer_->module());
        if (amiga_)
            amiga_->restart(mixer_->module());
        ended_.store(true, std::memory_order_release);
    } else {
        // The next song starts as a fresh Player would: channels silent, tick 0.
        const int next = 1 - playing;
        mixer_->restart(songs_[size_t(next)].module);
        if (amiga_)
            amiga_->restart(mixer_->module());
        playing_.store(next, std::memory_order_release);
        ticks_.store(0, std::memory_order_relaxed);
        songStartByte_.store(mixer_->writtenBytes(), std::memory_order_release);
        lastRow_ = {};
    }
    next_.store(switched, std::memory_order_release);
    if (window_)
        window_->songChanged();
}

void Player::takeSwitch(const Sequencer& sequencer)
{
    int expected = switchPosted;
    if (!switch_.compare_exchange_strong(expected, switchTaking, std::memory_order_acquire))
        return;
    std::unique_ptr<LiveAmiga> next = std::move(switchTo_);
    if (next && amiga_)
        next->takeOver(*amiga_, sequencer, *mixer_);
    else if (next)
        next->takeOver(*mixer_, sequencer);
    else if (amiga_)
        amiga_->handBack(*mixer_, sequencer);
    switchTo_ = std::move(amiga_); // freed by the UI thread
    amiga_ = std::move(next);
    // What is queued is the old sound: the new one is heard at once instead.
    // A device reopened at another rate starts empty anyway, as does a new one.
    if (switchDevice_)
        mixer_->swapDevice(switchDevice_, switchRate_);
    else if (!switchReopens_)
        if (AudioDevice* device = mixer_->device())
            device->dropQueued();
    switch_.store(switchReopens_ ? switchHolding : switchDone, std::memory_order_release);
}

bool Player::setSound(const AmigaSound& wanted, std::unique_ptr<AudioDevice> device)
{
    AmigaSound sound = liveSound(wanted, stereo_);
    if (sound.model != SoundModel::Exact && !validAmigaSound(sound))
        return false;
    std::unique_ptr<LiveAmiga> next;
    if (sound.model != SoundModel::Exact)
        next = std::make_unique<LiveAmiga>(module_, sound);
    if (!running()) {
        amiga_ = std::move(next);
        sound_ = sound;
        tellSeeker(songs_[size_t(shown_)]);
        return true;
    }
    switchTo_ = std::move(next);
    switchRate_ = deviceRateFor(sound);
    switchReopens_ = switchRate_ != mixer_->deviceRate();
    // A device of the caller's plays the new rate from the moment it is taken.
    if (switchReopens_ && device &&
        (switchRate_ == outputRate ? device->open(stereo_) : device->openAt(stereo_, switchRate_))) {
        switchDevice_ = std::move(device);
        switchReopens_ = false;
        std::lock_guard lock(reopening_);
        keptDevice_ = nullptr; // the keeper leaves the old one alone from here
    }
    switch_.store(switchPosted, std::memory_order_release);
    wake();
    // The worker takes it between two ticks: within a wait for room.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        int state = switch_.load(std::memory_order_acquire);
        if (state == switchHolding || state == switchDone)
            break;
        if (state == switchPosted && std::chrono::steady_clock::now() >= giveUp &&
            switch_.compare_exchange_strong(state, switchIdle, std::memory_order_acquire)) {
            switchTo_.reset();
            switchDevice_.reset();
            std::lock_guard lock(reopening_);
            keptDevice_ = mixer_->device();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bool opened = true;
    if (switch_.load(std::memory_order_acquire) == switchHolding) {
        {
            std::lock_guard lock(reopening_); // not while the keeper reopens a lost device
            opened = mixer_->reopenDevice(deviceRateFor(sound));
        }
        switch_.store(switchDone, std::memory_order_release);
        wake();
    }
    switchTo_.reset(); // the renderer the worker left
    if (switchDevice_) {
        {
            std::lock_guard lock(reopening_);
            keptDevice_ = mixer_->device();
        }
        // The device left plays silence until it is closed, off this thread.
        if (closer_.joinable())
            closer_.join();
        try {
            closer_ = std::thread([old = std::move(switchDevice_)]() mutable { old.reset(); });
        } catch (const std::system_error&) {
            switchDevice_.reset(); // no thread: closed here instead
        }
    }
    switch_.store(switchIdle, std::memory_order_release);
    sound_ = sound;
    tellSeeker(songs_[size_t(shown_)]);
    return opened;
}

bool Player::queueNext(Module* next, uint64_t afterTick)
{
    if (!mixer_ || stopped_ || ended_.load(std::memory_order_acquire))
        return false;
    if (!cancelNext())
        return false;
    // The worker plays songs_[shown_] and never looks at the other one now.
    Song& song = songs_[size_t(1 - shown_)];
    if (song.seeker)
        song.seeker->stop();
    song.seeker.reset();
    song.sequencer.reset();
    song.module = next;
    if (next)
        song.sequencer.emplace(*next);
    song.seeks.take([](const SeekMailbox::Seek&) {});
    nextAfter_ = afterTick;
    nextEnds_ = next == nullptr;
    next_.store(queued, std::memory_order_release);
    wake(); // the end of the pass may have been reached already
    return true;
}

bool Player::cancelNext()
{
    for (;;) {
        int state = next_.load(std::memory_order_acquire);
        if (state == none)
            return true;
        if (state == switched)
            return false;
        if (state == queued && next_.compare_exchange_weak(state, none, std::memory_order_acq_rel))
            return true;
        // switching: the worker is in the middle of it, a few µs.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

const Module* Player::adoptNext()
{
    if (!nextTaken())
        return nullptr;
    const Module* before = module_;
    if (!nextEnds_) {
        Song& old = songs_[size_t(shown_)];
        if (old.seeker)
            old.seeker->stop();
        shown_ = 1 - shown_;
        Song& song = songs_[size_t(shown_)];
        module_ = song.module;
        song.seeker.emplace(*module_, song.seeks, [this] { wake(); });
        tellSeeker(song);
        if (running())
            (void)song.seeker->start();
        // The old song's builder holds the old module: gone before it is.
        old.seeker.reset();
    }
    next_.store(none, std::memory_order_release);
    return nextEnds_ ? nullptr : before;
}

void Player::tellSeeker(Song& song)
{
    if (song.seeker)
        song.seeker->setSound(sound_.model == SoundModel::Exact ? std::nullopt : std::optional<AmigaSound>(sound_));
}

void Player::seekTick(uint64_t tick)
{
    Song& song = songs_[size_t(shown_)];
    if (!song.seeker || !mixer_ || stopped_ || ended_.load(std::memory_order_acquire))
        return;
    // Between the worker's move to the next song and this thread's adoption,
    // a seek would aim at the song before: it is not asked for.
    if (next_.load(std::memory_order_acquire) >= switching)
        return;
    requested_.store(tick, std::memory_order_relaxed);
    // False: no memory for the snapshots, and playback goes on where it is.
    if (song.seeker->seek(tick, mixer_->playingChannels() & 0x0Fu))
        wake(); // taken between two ticks: the worker need not sleep out its wait first
}

} // namespace tamzel
