// The four voices' 32-byte waveforms handed from the Player's worker thread to
// the UI thread through a sequence lock: the worker (the one writer) never
// waits and never allocates; the UI thread retries a read that overlapped a write.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace tamzel {

using WaveformBytes = std::array<uint8_t, 32>;
using WaveformSet = std::array<WaveformBytes, 4>;

class WaveformSnapshot {
public:
    // Worker thread.
    void store(int voice, const uint8_t* buffer)
    {
        const uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed); // odd: write in progress
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t w = 0; w < wordsPerVoice; ++w) {
            uint64_t word = 0;
            std::memcpy(&word, buffer + w * sizeof word, sizeof word);
            words_[size_t(voice)][w].store(word, std::memory_order_relaxed);
        }
        sequence_.store(s + 2, std::memory_order_release);
    }

    // UI thread: copies a consistent set into out when one was stored since
    // seen, and updates seen. False when nothing new arrived, or when every
    // try overlapped a write (the next call picks it up).
    bool takeIfNewer(uint32_t& seen, WaveformSet& out) const
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before == seen)
                return false;
            if (before & 1u)
                continue;
            for (size_t v = 0; v < out.size(); ++v)
                for (size_t w = 0; w < wordsPerVoice; ++w) {
                    const uint64_t word = words_[v][w].load(std::memory_order_relaxed);
                    std::memcpy(out[v].data() + w * sizeof word, &word, sizeof word);
                }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) {
                seen = before;
                return true;
            }
        }
        return false;
    }

    // How many stores so far (times two); UI thread or tests.
    uint32_t version() const { return sequence_.load(std::memory_order_acquire) & ~1u; }

private:
    static constexpr size_t wordsPerVoice = sizeof(WaveformBytes) / sizeof(uint64_t);

    std::atomic<uint32_t> sequence_{0};
    std::array<std::array<std::atomic<uint64_t>, wordsPerVoice>, 4> words_{};
};

} // namespace tamzel
