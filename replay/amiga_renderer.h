// The offline driver of the replay engine in an Amiga model: a Sequencer and
// Paula, ticked by the caller as fast as it likes (sequencer tick, then that
// tick's samples), as the OfflineRenderer does with the 8-bit Mixer. A tick is
// 1/50 s of output: rate / 50 frames, with the fraction carried from tick to
// tick where 50 does not divide the rate, so a song lasts as long at every
// rate. Samples come in the sound's format, interleaved in stereo.
// One thread at a time, the caller's; nothing is allocated per tick. With
// buildSeeksAhead, a thread of the renderer's own builds the seek snapshots
// while the caller renders: it reads the module and the snapshots alone, and
// a seek takes the snapshots from it under their lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/amiga_sound.h"
#include "audio/paula.h"
#include "replay/amiga_seek_index.h"
#include "replay/builder_thread.h"
#include "replay/player_listener.h"
#include "replay/sequencer.h"
#include "replay/start_result.h"

namespace tamzel {

class Module;

class AmigaRenderer {
public:
    static constexpr uint32_t ticksPerSecond = 50;

    // module is borrowed and must outlive the renderer; sound must be valid
    // (validAmigaSound). listener, when given, receives the notifications.
    AmigaRenderer(Module& module, const AmigaSound& sound, PlayerListener* listener = nullptr);
    ~AmigaRenderer();
    // The snapshot builder works on this renderer by address.
    AmigaRenderer(AmigaRenderer&&) = delete;
    AmigaRenderer& operator=(AmigaRenderer&&) = delete;

    // Started when ready to render; NotAModule when the module does not parse.
    StartResult start();

    // One tick; its samples, valid until the next call.
    std::span<const uint8_t> renderTick();

    // Lands on `tick` of the song, counted from its start across passes: the
    // next renderTick() gives that tick's samples, exactly those of a render
    // that played every tick before it (with the voices heard now), and
    // ticks() says `tick`. The first seek past a point renders up to it once
    // (snapshots kept on the way); after that any tick is a snapshot and at
    // most a few dozen ticks away. With cancel, gives up soon after it is
    // set: false, and the renderer is left where it was. While the snapshots
    // are built ahead, a seek past what is built so far builds on to it
    // itself, the builder waiting meanwhile.
    bool seekTick(uint64_t tick, const std::atomic<bool>* cancel = nullptr);

    // After start(): the snapshots for every tick up to `until` built ahead
    // on a thread of their own (some 10 µs a tick at 48 kHz), which ends when
    // they are built, or with setPlayingVoices(another mask), or with the
    // renderer. The memory for the most snapshots kept is taken now, so the
    // thread needs none: false when there is none to be had. Without a
    // thread (none left, or none in this build) the seeks build on demand.
    bool buildSeeksAhead(uint64_t until);
    // Whether the thread still builds.
    bool buildingAhead() const { return builder_ && !builder_->ended(); }
    // The state the next tick starts from, the row read last aside; false
    // before start().
    bool takeState(AmigaSnapshot& into) const;
    // Goes on from a state taken from a renderer of the same module and
    // sound: the next renderTick() gives its tick's samples. False before
    // start().
    bool putState(const AmigaSnapshot& state);

    // Frames in tick number `tick` at `rate`.
    static uint32_t framesInTick(uint64_t tick, uint32_t rate);

    // Which voices are heard from the next tick on: bit k set, voice k plays.
    // Another mask makes the snapshots stale: a build ahead stops, joined
    // before this returns, and the next seek starts them again.
    void setPlayingVoices(uint32_t mask);

    uint64_t ticks() const { return ticks_; }
    const AmigaSound& sound() const { return paula_.sound(); }
    const Sequencer& sequencer() const { return sequencer_; }
    uint32_t maxTickBytes() const { return uint32_t(samples_.size()); }

private:
    // The index for the voices heard now, made afresh (its builder stopped) when they changed.
    void indexForVoices();

    Module& module_;
    PlayerListener* listener_;
    Paula paula_;
    Sequencer sequencer_;
    std::vector<uint8_t> samples_;
    uint64_t ticks_ = 0;
    bool started_ = false;
    uint32_t voices_ = 0x0F;
    std::unique_ptr<AmigaSeekIndex> index_; // made by the first seek, again when the voices heard change
    uint64_t aheadUntil_ = 0;               // the last tick the build ahead covers
    std::unique_ptr<BuilderThread> builder_; // last: it ends before the index goes
};

} // namespace tamzel
