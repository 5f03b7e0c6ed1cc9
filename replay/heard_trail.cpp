// The trail of frames written, and where the listener is in it.
#include "replay/heard_trail.h"

#include <algorithm>
#include <chrono>

namespace tamzel {

void HeardTrail::record(uint64_t start, uint64_t end, const FrameFacts& facts)
{
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % capacity;
    const uint32_t sequence = e.sequence.load(std::memory_order_relaxed);
    e.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores and acquire loads order the fields against the count
    // where fences would: ThreadSanitizer checks these and not fences.
    e.start.store(start, std::memory_order_release);
    e.end.store(end, std::memory_order_release);
    e.tick.store(facts.tick, std::memory_order_release);
    e.step.store(facts.step, std::memory_order_release);
    e.row.store(facts.row, std::memory_order_release);
    uint32_t peaks = 0;
    for (size_t v = 0; v < facts.peaks.size(); ++v)
        peaks |= uint32_t(facts.peaks[v]) << (8 * v);
    e.peaks.store(peaks, std::memory_order_release);
    e.sequence.store(sequence + 2, std::memory_order_release);
}

std::optional<FrameFacts> HeardTrail::at(uint64_t streamByte) const
{
    std::optional<FrameFacts> best;
    uint64_t bestStart = 0;
    for (const Entry& e : entries_) {
        for (;;) {
            const uint32_t before = e.sequence.load(std::memory_order_acquire);
            const uint64_t start = e.start.load(std::memory_order_acquire);
            const uint64_t end = e.end.load(std::memory_order_acquire);
            FrameFacts facts;
            facts.start = start;
            facts.tick = e.tick.load(std::memory_order_acquire);
            facts.step = e.step.load(std::memory_order_acquire);
            facts.row = e.row.load(std::memory_order_acquire);
            const uint32_t peaks = e.peaks.load(std::memory_order_acquire);
            if ((before & 1) != 0 || e.sequence.load(std::memory_order_relaxed) != before)
                continue; // the worker is writing this one: read it again
            for (size_t v = 0; v < facts.peaks.size(); ++v)
                facts.peaks[v] = uint8_t(peaks >> (8 * v));
            // The latest frame that starts at or before the byte: the one
            // that holds it, or the last one written when it lies beyond.
            if (end != 0 && start <= streamByte && (!best || start >= bestStart)) {
                best = facts;
                bestStart = start;
            }
            break;
        }
    }
    return best;
}

uint64_t heardByteAt(const PausableAudioDevice::Heard& heard, int64_t nowNs, bool stereo)
{
    if (!heard.flowing || nowNs <= heard.atNs)
        return heard.streamByte;
    // The stream counts samples (bytes in the exact mode), one a side per frame.
    const uint64_t bytesPerSecond = uint64_t(heard.rate) * (stereo ? 2 : 1);
    const uint64_t most = uint64_t(2 * deviceBlockFrames) * (stereo ? 2 : 1);
    const uint64_t moved = uint64_t(nowNs - heard.atNs) * bytesPerSecond / 1000000000u;
    return heard.streamByte + std::min(moved, most);
}

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace tamzel
