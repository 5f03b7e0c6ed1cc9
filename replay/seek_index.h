// Where a render can jump to at once: snapshots of its whole state (sequencer
// and channels) taken every few ticks while a render of its own runs ahead,
// fast-forwarded (the channels moved on without mixing) only as far as a seek
// asks. A seek restores the last snapshot at or before its target and plays
// the few ticks left without mixing them.
//
// The song falls into a loop after its first pass, and the state at the
// start of a loop pass comes back: the sequencer's arpeggio and vibrato
// phases cycle every 3 and 8 ticks, so it comes back after the fewest loops
// whose ticks those divide. Once that repeat is confirmed, a target in any
// later pass maps onto the same place in the first such loops, however far
// it lies.
// One thread at a time; built on demand by the renderer that seeks.
#pragma once

#include <atomic>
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
    // module is borrowed, parsed, and must outlive the index.
    explicit SeekIndex(const Module& module);
    ~SeekIndex() override;
    SeekIndex(const SeekIndex&) = delete;
    SeekIndex& operator=(const SeekIndex&) = delete;

    struct Landing {
        const RenderState* from; // at or before target
        uint64_t target;         // where to play up to from it
    };
    // The snapshot to start from for `tick`, and the tick of the same state
    // as `tick` that it leads to (tick itself, or its match in the loop).
    // With cancel, the building stops soon after it is set: from is then null.
    Landing find(uint64_t tick, const std::atomic<bool>* cancel = nullptr);

    // Whether the loop's state was seen to come back exactly (known once a
    // seek went past the first loop): false means later passes are mapped
    // onto the loop by their ticks although some state had not settled.
    bool loopRepeatsExactly() const { return exact_; }

private:
    void append(const uint8_t*, size_t) override {}
    // Runs the build render on until `tick`, taking snapshots; false when
    // cancel was set before it got there.
    bool coverTo(uint64_t tick, const std::atomic<bool>* cancel);
    const RenderState& at(uint64_t tick) const;

    const Module& module_;
    Mixer mixer_;
    std::unique_ptr<Sequencer> sequencer_; // never moves: the channels read its waveforms
    uint64_t cursor_ = 0;                   // the build render's next tick
    std::optional<TickReport> lastRow_;
    std::vector<RenderState> snapshots_;    // by tick; one at every tick divisible by spacing_
    uint64_t spacing_ = 32;
    uint64_t loopStart_ = 0;                // where the first pass ends and the loop begins
    uint64_t period_ = 0;                   // loops whose state comes back, in ticks; 0: unknown yet
    uint64_t candidate_ = 0;                // the period the phases allow
    bool exact_ = false;
};

} // namespace tamzel
