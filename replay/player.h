// Real-time playback of one loaded Module: a worker thread that runs one tick
// per pass (timer wait, sequencer tick, frame, waveforms to the shell), the
// periodic timer that paces it (a grid of deadlines the worker reads, not a
// thread of its own), the Mixer, and the one Sequencer it drives; and a
// keeper thread that reopens a lost sound device while the worker is held.
// Construction, start, stepping, stop and destruction: the UI thread.
// tick() and everything it calls: the worker thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "audio/stop_signal.h"
#include "replay/heard_trail.h"
#include "replay/live_amiga.h"
#include "replay/periodic_timer.h"
#include "replay/player_listener.h"
#include "replay/seek_builder.h"
#include "replay/seek_mailbox.h"
#include "replay/sequencer.h"
#include "replay/start_result.h"
#include "replay/worker_thread.h"

namespace tamzel {

// One wake-up of the Mixer runs all its passes on signals the timer kept.
static_assert(PeriodicTimer::maxPending >= int(2 * Mixer::maxFramesPerWake));

class Module;

class Player : public WorkerThread, private StopSignal {
public:
    // module and window are borrowed (window may be null); device is handed to the Mixer.
    Player(Module* module, PlayerListener* window, bool stereo, std::unique_ptr<AudioDevice> device);
    ~Player() override;

    // Passes that run without the timer's wait at the start and after a
    // seek: fresh sound goes out at once, more than the 2.3 frames of the
    // SDL device's next block, and the timer paces what follows.
    static constexpr int burstPasses = 4;

    // Started: playing. Otherwise why not (see openForPlayback), or
    // NoResources for a timer or worker thread it did not get.
    // A Player plays once: after stop() it refuses with Stopped.
    StartResult start();
    // Ends the worker and the timer; running() is false afterwards.
    int stop();
    // Has the worker look at its device at once instead of at the end of its
    // wait for room: after a pause, a resume or a drop of the queued sound was
    // asked of the device, so it is heard as soon as it would be with a worker
    // that polls. Any thread; never waits (it takes the wake-up event's lock
    // for a moment, as the stop does).
    void wake() { wake_.signal(); }
    // "+" and "-" while playing: the step the next row is read from.
    void stepForward();
    void stepBack();
    void tick() override;

    // Moves playback to `tick` of the song (counted from its start across
    // passes) with the state playing up to it leaves; the worker takes it
    // before its next tick. The thread that starts the Player, while it plays
    // or before it starts. While it plays, the snapshots are built ahead on a
    // thread of their own (SeekBuilder): a tick they cover is handed to the
    // worker before this returns, one past them as soon as they get there.
    // Before the start, this thread builds as far as the tick needs, so that
    // the first tick played is the target's.
    void seekTick(uint64_t tick);
    // The tick the worker plays next; the target of a seek as soon as it is
    // asked for, so that seeks in quick succession add up.
    uint64_t ticks() const
    {
        const Song& song = songs_[size_t(shown_)];
        const bool seeking = song.seeks.pending() || (song.seeker && song.seeker->queued());
        return seeking ? requested_.load(std::memory_order_relaxed) : ticks_.load(std::memory_order_relaxed);
    }
    // The song that follows this one without a gap: once the tick the worker
    // plays next reaches afterTick (the end of the pass), the worker plays
    // `next` from its start in place of the song, the frame after the pass's
    // last, and tells the window (songChanged). A null next ends the music
    // there instead: from then on the frames are silence. next is borrowed,
    // parsed, and must outlive the Player or its adoptNext(). The UI thread,
    // while it plays; replaces a song queued before, unless the worker took
    // it already (false then: see nextTaken).
    bool queueNext(Module* next, uint64_t afterTick);
    // Takes back a queued song; false when the worker took it already.
    bool cancelNext();
    // The worker has moved on to the queued song (or ended the music).
    bool nextTaken() const { return next_.load(std::memory_order_acquire) == switched; }
    // After nextTaken(): this thread's side follows the worker (module(),
    // seeks, steps), and the module played before is returned: nothing of
    // the Player reads it any more. Null when nothing was taken.
    const Module* adoptNext();
    // The music ended after a pass (a null next was taken).
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Where in the stream the Mixer writes (Mixer::writtenBytes) the song
    // playing now began: 0 for the first, the frame after the pass for one
    // the worker went on to.
    uint64_t songStartByte() const { return songStartByte_.load(std::memory_order_acquire); }

    // What it plays in: the 8-bit Mixer (model Exact) or an Amiga model,
    // Paula at the sound's rate, LED, separation and clock (16-bit samples,
    // stereo as the Player plays). Before the start it only chooses. While it
    // plays, the renderer is made here and handed to the worker, which swaps
    // it in between two ticks and keeps the place (the sequencer goes on, the
    // voices take over what the channels play); the sound queued in the old
    // renderer is dropped, so the change is heard at once. Where the device's
    // rate changes, this thread reopens it while the worker keeps off it.
    // False when the worker did not take the change within half a second (a
    // lost device holds it) or the device did not reopen at the new rate. The
    // UI thread.
    // With a device of the caller's (not open yet), a change of rate goes
    // into it instead: opened here while the old one still plays and taken
    // by the worker with the renderer, so the gap is only the new device's
    // lead; the old one is closed on a thread of its own (SDL's close waits
    // for its audio thread, up to seconds on a sound server). Without one, or
    // when it does not open, the old device reopens and the gap is its close
    // and open. mixer()->device() says which one plays.
    bool setSound(const AmigaSound& sound, std::unique_ptr<AudioDevice> device = nullptr);
    const AmigaSound& sound() const { return sound_; }

    // Which voices are heard (bit k: voice k); from the next tick.
    void setPlayingVoices(uint32_t mask)
    {
        if (mixer_)
            mixer_->setPlayingChannels(mask);
    }

    // Every frame written: its tick, row and voice peaks, by where it lies in
    // the stream of written sound (what a PausableAudioDevice's heard() counts).
    const HeardTrail& trail() const { return trail_; }

    int32_t step() const
    {
        const Song& song = songs_[size_t(playing_.load(std::memory_order_acquire))];
        return song.sequencer ? song.sequencer->step() : 0;
    }
    Mixer* mixer() const { return mixer_.get(); }
    const Module* module() const { return module_; }
    bool stereo() const { return stereo_; }
    uint32_t timerId() const { return timerId_; }

protected:
    void onThreadStart() override;
    // Starts the periodic timer; its id, 0 when it failed. Tests replace it
    // to make the timer fail or stay silent.
    virtual uint32_t startTimer();

private:
    // A pass's first step: at once when the timer has signalled since the
    // last pass, else until it does, at most 10 ms; the stop ends it early.
    void waitForTimer();
    // The Mixer's wait for room: ends with the stop, and early with wake().
    // A seek asked for ends it too, and the frame it held (from before the
    // seek) is given up: the seek is heard without it; so does a change of
    // sound, whose old sound is dropped anyway.
    bool waitForStop(int timeoutMs) override;
    // The keeper thread: every half second, a lost device is opened again.
    // It allocates, so it runs here and not on the worker, which the device
    // holds meanwhile; once sound is back the worker is woken.
    void keepDevice();

    // One song the Player can play: the one playing and the one queued after
    // it. The UI thread makes a song's sequencer before it queues it and
    // remakes it only once the worker has left it; the worker ticks only the
    // playing one's and takes only its seeks, so a seek asked for the song
    // before does not land in the next.
    struct Song {
        Module* module = nullptr;
        std::optional<Sequencer> sequencer; // none without a module
        SeekMailbox seeks;
        std::optional<SeekBuilder> seeker; // none without a module; posts into seeks
    };
    enum NextState { none, queued, switching, switched };
    // A change of renderer: posted by the UI thread, taken by the worker,
    // which holds off the device until the UI thread has reopened it when
    // the rate changes, and done.
    enum SwitchState { switchIdle, switchPosted, switchTaking, switchHolding, switchDone };
    // The worker, between two ticks: the renderer posted in place of its own.
    void takeSwitch(const Sequencer& sequencer);
    // The UI thread: the song's builder learns the sound played, for Paula's snapshots.
    void tellSeeker(Song& song);
    // The worker, between two ticks: the queued song in place of the playing one.
    void takeNext();

    Module* module_; // the song the UI thread's side stands on
    std::unique_ptr<Mixer> mixer_;
    PlayerListener* window_;
    std::array<Song, 2> songs_;
    std::atomic<int> playing_{0}; // the worker's song; flipped by the worker alone
    int shown_ = 0;               // the UI thread's: follows playing_ at adoptNext
    std::atomic<int> next_{none};
    uint64_t nextAfter_ = 0;      // written before next_ becomes queued
    bool nextEnds_ = false;       // likewise: the music ends instead
    std::atomic<bool> ended_{false};
    std::atomic<uint64_t> songStartByte_{0};
    // Null: the Mixer renders. The worker's while it runs, the UI thread's otherwise.
    std::unique_ptr<LiveAmiga> amiga_;
    AmigaSound sound_{SoundModel::Exact};
    std::atomic<int> switch_{switchIdle};
    // Posted: the renderer to take (null: the Mixer); done: the one left, for
    // the UI thread to free. Both written before switch_ is released.
    std::unique_ptr<LiveAmiga> switchTo_;
    bool switchReopens_ = false;
    std::unique_ptr<AudioDevice> switchDevice_; // posted: the device to go on in; done: the old one
    uint32_t switchRate_ = 0;
    std::thread closer_; // closes a device left by a switch
    // What the keeper looks after: the Mixer's device, but set only by this
    // thread (under reopening_), so a switch of device never races it.
    AudioDevice* keptDevice_ = nullptr;
    std::atomic<uint64_t> ticks_{0};
    std::atomic<uint64_t> requested_{0}; // the last seek's target
    HeardTrail trail_;
    TickReport lastRow_; // the worker's: the row last read, for the trail
    Event wake_{false}; // wake() and stop() signal it; the worker's waits take it
    PeriodicTimer timer_; // started and killed while the worker does not run
    std::thread keeper_;
    std::mutex reopening_; // the keeper's reopen and a sound switch's, never the worker's
    int burst_ = 0; // the worker's: passes still to run without the timer's wait
    uint32_t timerId_ = 0;
    bool stereo_;
    bool stopped_ = false; // UI thread only
};

} // namespace tamzel
