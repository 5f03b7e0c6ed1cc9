// Where a render can jump to at once: snapshots of its whole state (sequencer
// and channels) taken every `spacing` ticks while a render of its own runs
// ahead, fast-forwarded (the channels moved on without mixing). A seek
// restores the last snapshot at or before its target and plays the ticks left
// without mixing them.
//
// Later passes are mapped onto earlier ones only once the state is seen to
// come back: the song falls into a loop after its first pass, but what plays
// across the loop (a note held over its end, a pitch that drifts every pass,
// a slide, synth units whose tables do not divide it) may differ from one pass
// to the next. The state is compared at the ticks where it can come back: the
// loop's start, and every `candidate` ticks from there (the fewest loops whose
// ticks the arpeggio's 3-tick and the vibrato's 8-tick phases divide), each
// against one earlier such state (Brent's cycle search: the earlier one moves
// on whenever the gap reaches a power of two), so a song whose state settles
// after some passes is found too. Two equal states make the render repeat
// from the first of them for ever. Until then the index just runs on, as far
// as the seeks ask, with bounded memory: at most maxSnapshots snapshots, and
// when they are all taken every other one is dropped and the spacing doubles.
// A seek within what the index has covered then costs one restore and at most
// spacing - 1 ticks without the mix; one past it, the build's time to get
// there (the index's own render without the mix: on the dense module some
// 0.7 µs a tick, 0.13 s an hour of song).
//
// One thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/capture_audio_device.h"
#include "audio/mixer.h"
#include "replay/render_state.h"

namespace tamzel {

class SeekIndex : private CaptureSink {
public:
    static constexpr size_t maxSnapshots = 8192;
    static constexpr uint64_t closestSpacing = 32;

    // module is borrowed, parsed, and must outlive the index.
    explicit SeekIndex(const Module& module);
    ~SeekIndex() override;
    SeekIndex(const SeekIndex&) = delete;
    SeekIndex& operator=(const SeekIndex&) = delete;

    // False when its own Mixer did not open (no memory): find then gives no snapshot.
    bool ok() const { return ok_; }

    struct Landing {
        const RenderState* from; // at or before target
        uint64_t target;         // where to play up to from it
    };
    // The snapshot to start from for `tick`, and the tick of the same state
    // as `tick` that it leads to (tick itself, or its match in an earlier
    // pass once the state came back). Builds on as far as it needs to. With
    // cancel, the building stops soon after it is set: from is then null.
    Landing find(uint64_t tick, const std::atomic<bool>* cancel = nullptr);

    // What building ahead of any seek covers: on to the first tick where the
    // state may come back (for most songs, all there is), at most aheadTicks
    // (43 minutes of song; some 90 ms of building on the dense module).
    static constexpr uint64_t aheadTicks = uint64_t(1) << 17;
    uint64_t aheadEnd() const { return std::min(loopStart_ + candidate_, aheadTicks); }
    // Builds on until `tick` is covered, taking snapshots and looking for the
    // repeat; false when its Mixer did not open or cancel was set before it
    // got there (what it built so far stays).
    bool buildTo(uint64_t tick, const std::atomic<bool>* cancel = nullptr);

    // Whether find(tick) gives its answer without building on.
    bool covers(uint64_t tick) const { return tick < cursor_ || (period_ != 0 && tick >= repeatStart_ + period_); }
    // The render repeats every period() ticks from repeatStart(); 0: not seen (yet).
    uint64_t period() const { return period_; }
    uint64_t repeatStart() const { return repeatStart_; }
    uint64_t spacing() const { return spacing_; }
    size_t snapshotCount() const { return snapshots_.size(); }
    // How far the build has come: every tick before it is covered.
    uint64_t built() const { return cursor_; }

private:
    void append(const uint8_t*, size_t) override {}
    void keepSnapshot();
    // At a tick where the state may come back: compares it with the one kept.
    void compareAtCandidate();
    const RenderState& at(uint64_t tick) const;

    const Module& module_;
    Mixer mixer_;
    bool ok_ = false;
    std::unique_ptr<Sequencer> sequencer_; // never moves: the channels read its waveforms
    uint64_t cursor_ = 0;                   // the build render's next tick
    std::optional<TickReport> lastRow_;
    std::vector<RenderState> snapshots_;    // by tick: 0 and every multiple of spacing_ below cursor_
    uint64_t spacing_ = closestSpacing;
    uint64_t loopStart_ = 0;                // where the first pass ends and the loop begins
    uint64_t candidate_ = 0;                // ticks between the states compared
    // The cycle search: the state kept at candidate number `keptAt`, and the
    // gap (in candidates) at which the next one is kept instead.
    RenderState kept_;
    RenderState current_;
    uint64_t keptAt_ = 0;
    uint64_t nextGap_ = 1;
    uint64_t repeatStart_ = 0;
    uint64_t period_ = 0;
};

} // namespace tamzel
