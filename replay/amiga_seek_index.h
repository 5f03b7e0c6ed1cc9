// Where an Amiga render can jump to at once: snapshots of its whole state
// (the sequencer, and Paula's voices, band-limited steps and filters) taken
// every `spacing` ticks by a render of the index's own that runs ahead as far
// as the seeks ask. Paula's filters never come back to a state they were in,
// so no pass maps onto an earlier one: a seek past what is built renders up
// to it (at the renderer's own speed), one within it restores a snapshot and
// renders at most spacing - 1 ticks. At most maxSnapshots are kept; when they
// are all taken every other one goes and the spacing doubles.
// One thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/paula.h"
#include "module/module.h"
#include "replay/sequencer.h"

namespace tamzel {

class Module;

// A render's state between two ticks. Paula's voices may read the
// sequencer's working waveforms: those pointers are kept as voice numbers
// and pointed again into the sequencer the state is put into.
struct AmigaSnapshot {
    explicit AmigaSnapshot(const Module& module) : sequencer(module) {}

    uint64_t tick = 0;
    Sequencer sequencer;
    PaulaState paula;
    std::array<int8_t, voiceCount> waveformVoice{}; // -1: the voice reads no working waveform
    std::optional<TickReport> lastRow;

    void take(uint64_t at, const Sequencer& from, const Paula& chip, const std::optional<TickReport>& row);
    void put(Sequencer& into, Paula& chip) const;
};

// Page-aligned, on pages of its own: see sequencer_ below.
class alignas(4096) AmigaSeekIndex {
public:
    static constexpr size_t maxSnapshots = 1024;
    static constexpr uint64_t closestSpacing = 32;

    // module is borrowed, parsed, and must outlive the index; voices: the
    // voices heard (a snapshot holds what they put on the buses).
    AmigaSeekIndex(const Module& module, const AmigaSound& sound, uint32_t voices);

    // The last snapshot at or before tick, building on as far as it needs;
    // null when cancel was set before it got there.
    const AmigaSnapshot* find(uint64_t tick, const std::atomic<bool>* cancel = nullptr);
    // Room for the most snapshots kept, taken at once: from then on building
    // allocates nothing (as a builder thread must not, having nobody to
    // report a failure to).
    void reserveSnapshots() { snapshots_.reserve(maxSnapshots); }

    uint32_t voices() const { return voices_; }
    uint64_t built() const { return cursor_; }
    uint64_t spacing() const { return spacing_; }
    size_t snapshotCount() const { return snapshots_.size(); }

private:
    const Module& module_;
    uint32_t voices_;
    Paula paula_;
    // What the index's render writes every tick lies on memory pages of its
    // own (this object too: see the class): a builder thread renders here
    // beside the caller's renderer, and the processors' prefetchers pull in
    // neighbouring lines of a page, so a page shared with that renderer's
    // state sent its lines back and forth between the two cores, and its
    // ticks took up to 70% longer.
    struct alignas(4096) OwnSequencer : Sequencer {
        using Sequencer::Sequencer;
    };
    struct alignas(4096) Page {
        uint8_t bytes[4096];
    };
    std::unique_ptr<OwnSequencer> sequencer_; // never moves: Paula's voices read its waveforms
    std::vector<Page> scratch_;               // a tick's samples, dropped
    std::optional<TickReport> lastRow_;
    uint64_t cursor_ = 0; // the index render's next tick
    uint64_t spacing_ = closestSpacing;
    std::vector<AmigaSnapshot> snapshots_; // by tick: 0 and every multiple of spacing_ below cursor_
};

} // namespace tamzel
