// The worker's side writes two atomics per row and one seqlock record per
// voice and tick; the UI side reads them when its timer fires.
#include "app/shell_feed.h"

namespace tamzel {

void ShellFeed::showStepAndPosition(uint32_t step, uint32_t position)
{
    stepAndPosition_.store(uint64_t(step) << 32 | position, std::memory_order_relaxed);
    rows_.fetch_add(1, std::memory_order_release);
}

void ShellFeed::drawWaveform(int16_t voice, const uint8_t* buffer)
{
    if (!viewerShown_.load(std::memory_order_acquire))
        return;
    if (voice < 0 || voice > 3 || buffer == nullptr)
        return;
    waveforms_.store(voice, buffer);
}

bool ShellFeed::takeStepAndPosition(uint32_t& step, uint32_t& position)
{
    const uint32_t rows = rows_.load(std::memory_order_acquire);
    if (rows == rowsTaken_)
        return false;
    rowsTaken_ = rows;
    const uint64_t both = stepAndPosition_.load(std::memory_order_relaxed);
    step = uint32_t(both >> 32);
    position = uint32_t(both);
    return true;
}

void ShellFeed::discardPending() { rowsTaken_ = rows_.load(std::memory_order_acquire); }

} // namespace tamzel
