// The one offline driver of the replay engine: a Sequencer and a Mixer on the
// capture device, ticked by its caller as fast as it likes (sequencer tick,
// then frame) through the same playTick as playback, with no timer and no thread. Each tick gives exactly the bytes the Mixer hands
// the device: 1764 a tick in stereo, 882 in mono. tamzel-cli render, the C
// library and the stream element all render through it.
// One thread at a time; nothing is allocated per tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/capture_audio_device.h"
#include "audio/mixer.h"
#include "replay/player_listener.h"
#include "replay/render_state.h"
#include "replay/seek_index.h"
#include "replay/sequencer.h"
#include "replay/start_result.h"

namespace tamzel {

class Module;

class OfflineRenderer : private CaptureSink {
public:
    // module is borrowed and must outlive the renderer. listener, when given,
    // receives the notifications as they happen.
    OfflineRenderer(Module& module, bool stereo, PlayerListener* listener = nullptr);
    ~OfflineRenderer() override;
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // openForPlayback's results: Started when ready to render.
    StartResult start();

    // One tick; the frame it rendered, valid until the next call.
    std::span<const uint8_t> renderTick();

    // Renders and drops frames up to the tick that first reads row 0 of step,
    // so the next renderTick() gives the step's first frame with the state that
    // playing up to it leaves. False, with nothing rendered, when the song never
    // enters that step at row 0, or when ticks were rendered already.
    bool skipToStep(uint16_t step);

    // Lands on `tick` of the song, counted from its start across passes: the
    // next renderTick() gives that tick's frame, byte for byte what a render
    // that played every tick before it gives, and ticks() says `tick`. A seek
    // past what the snapshots cover builds them up to it (see SeekIndex);
    // after that any tick is a snapshot and a few ticks without mixing away,
    // and once the song's state is seen to repeat, ticks past it land on
    // their match at once. With cancel, building the snapshots gives up soon
    // after it is set: false, and the renderer is left where it was (also
    // when there is no memory for them).
    bool seekTick(uint64_t tick, const std::atomic<bool>* cancel = nullptr);

    // The replay state as it stands before the next renderTick(), into a
    // RenderState of this renderer's module (its tick is ticks(); the row
    // read last is the listener's to say). False before start().
    bool takeState(RenderState& into);
    // Goes on from a state taken from a renderer of the same module, of
    // either channel count: the next renderTick() gives the frame of
    // state.tick that the other renderer would have given, and the listener
    // hears of the row read last. False before start().
    bool putState(const RenderState& state);
    // Builds the snapshots ahead of any seek (SeekIndex::aheadEnd), so that
    // the first seek costs no more than the others. False when there is no
    // memory for them. Once started.
    bool prepareSeeks();

    // Which voices are heard from the next tick on: bit k set, voice k plays
    // (0x0F: all). The others run on unheard; see Mixer::setPlayingChannels.
    void setPlayingVoices(uint32_t mask) { mixer_.setPlayingChannels(mask); }
    uint32_t playingVoices() const { return mixer_.playingChannels(); }
    // Each voice's peak in the frame renderTick() mixed last (see Mixer::framePeaks).
    const std::array<uint8_t, 4>& framePeaks() const { return mixer_.framePeaks(); }
    // The frame of the tick renderTick() gave last, mixed again with the
    // voices heard now; nothing else changes (the voices run on alike
    // whichever are heard). Valid until the next call. Empty when the last
    // call was no renderTick() (none yet, or a seek since). Allocates nothing.
    std::span<const uint8_t> remixTick();

    // Ticks rendered so far, dropped ones included.
    uint64_t ticks() const { return ticks_; }
    // The step and row the sequencer reads next.
    int32_t step() const { return sequencer_.step(); }
    int32_t position() const { return sequencer_.position(); }
    uint32_t frameLength() const { return stereo_ ? Mixer::frameBufferSize : uint32_t(Mixer::frameSamples); }
    // The replay state as it stands between ticks.
    const Sequencer& sequencer() const { return sequencer_; }

private:
    void append(const uint8_t* bytes, size_t length) override;
    // The index's landing for tick; none when cancelled or out of memory.
    SeekIndex::Landing findLanding(uint64_t tick, const std::atomic<bool>* cancel);

    Module& module_;
    bool stereo_;
    PlayerListener* listener_;
    std::array<uint8_t, Mixer::frameBufferSize> frame_{};
    size_t frameFill_ = 0;
    uint64_t ticks_ = 0;
    Mixer mixer_;
    Sequencer sequencer_;
    bool started_ = false;
    MixerChannelState beforeMix_; // the channels as the last frame found them
    bool remixable_ = false;
    std::unique_ptr<SeekIndex> index_; // made by prepareSeeks or the first seek
};

} // namespace tamzel
