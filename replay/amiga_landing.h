// An Amiga render's exact state at any tick, for a player that cannot stop
// to render there itself: snapshots built ahead (AmigaSeekIndex) and a render
// of its own that plays on from the last one before the tick, so the state
// handed over is the one a straight render has there.
// One thread at a time; building and landing allocate nothing per tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/paula.h"
#include "replay/amiga_seek_index.h"
#include "replay/sequencer.h"

namespace tamzel {

class AmigaLanding {
public:
    // module is borrowed, parsed, and must outlive this; voices: the voices heard.
    AmigaLanding(const Module& module, const AmigaSound& sound, uint32_t voices);

    const AmigaSound& sound() const { return paula_.sound(); }
    uint32_t voices() const { return index_.voices(); }
    // Ticks the snapshots reach: a landing below this renders at most a spacing.
    uint64_t built() const { return index_.built(); }
    // Snapshots on as far as tick; false when cancel was set first.
    bool buildTo(uint64_t tick, const std::atomic<bool>* cancel) { return index_.find(tick, cancel) != nullptr; }
    // The state at exactly tick into out; false when cancel was set first.
    bool land(uint64_t tick, AmigaSnapshot& out, const std::atomic<bool>* cancel);

private:
    AmigaSeekIndex index_;
    std::unique_ptr<Sequencer> sequencer_; // never moves: Paula's voices read its waveforms
    Paula paula_;
    std::vector<uint8_t> scratch_;
};

// Whether two sounds render alike.
bool sameSound(const AmigaSound& a, const AmigaSound& b);

} // namespace tamzel
