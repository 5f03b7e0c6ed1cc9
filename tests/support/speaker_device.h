// A sound device a test plays by hand from its own thread while a real Player
// writes into it from the worker: as the SDL device, the ring and the play
// position are atomics, the position released after the bytes it passed are
// copied out and silenced. What it played is kept for the test to read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/audio_device.h"

namespace tamzel::test {

class SpeakerDevice : public AudioDevice {
public:
    SpeakerDevice()
    {
        for (auto& b : ring_)
            b.store(128, std::memory_order_relaxed);
    }
    bool open(bool) override { return true; }
    void close() override {}
    uint32_t playPosition() override { return position_.load(std::memory_order_acquire); }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        for (uint32_t i = 0; i < length; ++i)
            ring_[(offset + i) % ringSize].store(bytes[i], std::memory_order_relaxed);
        return true;
    }
    // The test's thread: plays bytes more of the ring.
    void play(uint32_t bytes)
    {
        uint32_t p = position_.load(std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        for (uint32_t i = 0; i < bytes; ++i) {
            heard_.push_back(ring_[p].load(std::memory_order_relaxed));
            ring_[p].store(128, std::memory_order_relaxed);
            p = (p + 1) % ringSize;
        }
        position_.store(p, std::memory_order_release);
    }
    std::vector<uint8_t> heard() const
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    std::array<std::atomic<uint8_t>, ringSize> ring_;
    std::atomic<uint32_t> position_{0};
    mutable std::mutex mutex_;
    std::vector<uint8_t> heard_;
};

} // namespace tamzel::test
