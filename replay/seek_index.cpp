// Building the snapshots as far as seeks need them, and mapping targets in
// later passes onto the loop.
#include "replay/seek_index.h"

#include <algorithm>
#include <numeric>

#include "replay/song_length.h"

namespace tamzel {

namespace {

// About this many snapshots for all the index may have to cover (of some 560
// bytes each), and no closer than this.
constexpr uint64_t snapshotBudget = 8192;
constexpr uint64_t closestSpacing = 32;

// A song without steps reads empty rows of step 0 at speed 6 for ever.
constexpr uint64_t emptyLoopStart = 5;
constexpr uint64_t emptyLoop = uint64_t(rowsPerTrack) * 6;

} // namespace

SeekIndex::SeekIndex(const Module& module)
    : module_(module), mixer_(&module, makeCaptureAudioDevice(this)), sequencer_(std::make_unique<Sequencer>(module))
{
    // Opened directly, not through openForPlayback: that parses the module
    // again, and a Player's worker may be reading it meanwhile. The sides do
    // not matter, since nothing is mixed.
    mixer_.open(voiceCount, true);
    uint64_t loop = emptyLoop;
    loopStart_ = emptyLoopStart;
    if (module.length() != 0) {
        loopStart_ = songTicksForPasses(module, 1);
        loop = songTicksForPasses(module, 2) - loopStart_;
    }
    // The phases repeat once the loops' ticks are a multiple of 3 and of 8.
    const uint64_t phases = std::lcm(uint64_t(3) / std::gcd(loop, uint64_t(3)), uint64_t(8) / std::gcd(loop, uint64_t(8)));
    candidate_ = loop * phases;
    const uint64_t reach = loopStart_ + 2 * candidate_;
    spacing_ = std::max(closestSpacing, reach / snapshotBudget + 1);
}

SeekIndex::~SeekIndex() = default;

bool SeekIndex::coverTo(uint64_t tick, const std::atomic<bool>* cancel)
{
    while (cursor_ <= tick) {
        // A long song takes a while to cover: look up now and then.
        if (cancel && cursor_ % 4096 == 0 && cancel->load(std::memory_order_relaxed))
            return false;
        if (cursor_ % spacing_ == 0 || cursor_ == loopStart_ || cursor_ == loopStart_ + candidate_) {
            snapshots_.emplace_back(module_);
            snapshots_.back().take(cursor_, *sequencer_, mixer_, lastRow_);
        }
        if (const TickReport r = sequencer_->tick(mixer_); r.rowRead)
            lastRow_ = r;
        mixer_.skipFrame();
        cursor_ = cursor_ + 1;
    }
    return true;
}

const RenderState& SeekIndex::at(uint64_t tick) const
{
    // The last snapshot at or before tick; the first is at tick 0.
    auto after = std::upper_bound(snapshots_.begin(), snapshots_.end(), tick,
                                  [](uint64_t t, const RenderState& s) { return t < s.tick; });
    return *(after - 1);
}

SeekIndex::Landing SeekIndex::find(uint64_t tick, const std::atomic<bool>* cancel)
{
    if (tick >= loopStart_ + candidate_) {
        if (period_ == 0) {
            if (!coverTo(loopStart_ + candidate_, cancel))
                return {nullptr, tick};
            exact_ = at(loopStart_).sameAs(at(loopStart_ + candidate_));
            period_ = candidate_;
        }
        tick = loopStart_ + (tick - loopStart_) % period_;
    }
    if (!coverTo(tick, cancel))
        return {nullptr, tick};
    return {&at(tick), tick};
}

} // namespace tamzel
