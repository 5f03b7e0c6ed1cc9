// Building the snapshots as far as seeks need them, looking for the tick
// from which the render repeats, and mapping targets past it.
#include "replay/seek_index.h"

#include <algorithm>
#include <numeric>

#include "replay/song_length.h"

namespace tamzel {

namespace {

// A song without steps reads empty rows of step 0 at speed 6 for ever.
constexpr uint64_t emptyLoopStart = 5;
constexpr uint64_t emptyLoop = uint64_t(rowsPerTrack) * 6;

// How often a build looks at its cancel flag: some 40 µs apart on the dense module.
constexpr uint64_t cancelCheckTicks = 32;

} // namespace

SeekIndex::SeekIndex(const Module& module)
    : module_(module), mixer_(&module, makeCaptureAudioDevice(this)), sequencer_(std::make_unique<Sequencer>(module)),
      kept_(module), current_(module)
{
    // Opened directly, not through openForPlayback: that parses the module
    // again, and a Player's worker may be reading it meanwhile. The sides do
    // not matter, since nothing is mixed.
    ok_ = mixer_.open(voiceCount, true);
    uint64_t loop = emptyLoop;
    loopStart_ = emptyLoopStart;
    if (module.length() != 0) {
        loopStart_ = songTicksForPasses(module, 1);
        loop = songTicksForPasses(module, 2) - loopStart_;
    }
    // The phases come back once the ticks between are a multiple of 3 and of 8.
    const uint64_t phases = std::lcm(uint64_t(3) / std::gcd(loop, uint64_t(3)), uint64_t(8) / std::gcd(loop, uint64_t(8)));
    candidate_ = std::max<uint64_t>(loop * phases, 1);
    // Room for what a song that repeats from its loop needs; more only if it does not.
    const uint64_t firstCompare = loopStart_ + candidate_;
    snapshots_.reserve(size_t(std::min<uint64_t>(maxSnapshots, firstCompare / closestSpacing + 2)));
}

SeekIndex::~SeekIndex() = default;

void SeekIndex::keepSnapshot()
{
    if (snapshots_.size() == maxSnapshots) {
        // Full: every other one goes, tick 0 stays, and the spacing doubles.
        const uint64_t wider = spacing_ * 2;
        size_t kept = 0;
        for (size_t i = 0; i < snapshots_.size(); ++i)
            if (snapshots_[i].tick % wider == 0)
                snapshots_[kept++] = snapshots_[i];
        snapshots_.erase(snapshots_.begin() + ptrdiff_t(kept), snapshots_.end());
        spacing_ = wider;
        if (cursor_ % spacing_ != 0)
            return;
    }
    if (snapshots_.size() == snapshots_.capacity())
        snapshots_.reserve(std::min(maxSnapshots, std::max<size_t>(16, snapshots_.size() * 2)));
    snapshots_.emplace_back(module_);
    snapshots_.back().take(cursor_, *sequencer_, mixer_, lastRow_);
}

void SeekIndex::compareAtCandidate()
{
    const uint64_t k = (cursor_ - loopStart_) / candidate_;
    current_.take(cursor_, *sequencer_, mixer_, lastRow_);
    if (k != 0 && current_.sameAs(kept_)) {
        repeatStart_ = loopStart_ + keptAt_ * candidate_;
        period_ = (k - keptAt_) * candidate_;
        return;
    }
    if (k == 0 || k - keptAt_ == nextGap_) {
        kept_ = current_;
        nextGap_ = k == 0 ? 1 : nextGap_ * 2;
        keptAt_ = k;
    }
}

bool SeekIndex::buildTo(uint64_t tick, const std::atomic<bool>* cancel)
{
    if (!ok_)
        return false;
    while (!covers(tick)) {
        if (cancel && cursor_ % cancelCheckTicks == 0 && cancel->load(std::memory_order_relaxed))
            return false;
        if (cursor_ % spacing_ == 0)
            keepSnapshot();
        if (cursor_ >= loopStart_ && (cursor_ - loopStart_) % candidate_ == 0) {
            compareAtCandidate();
            if (period_ != 0)
                break; // everything from here on is a tick already covered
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
    if (!buildTo(tick, cancel))
        return {nullptr, tick};
    if (period_ != 0 && tick >= repeatStart_ + period_)
        tick = repeatStart_ + (tick - repeatStart_) % period_;
    return {&at(tick), tick};
}

} // namespace tamzel
