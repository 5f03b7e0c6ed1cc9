// A sound device that the test plays by hand, as the SDL device plays its
// ring: what it plays is heard (appended to a buffer), then silenced. Its
// play position moves only when the test says so.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/audio_device.h"

namespace tamzel::test {

class HandPlayedDevice : public AudioDevice {
public:
    explicit HandPlayedDevice(std::vector<uint8_t>* heard) : heard_(heard) { ring_.fill(128); }
    bool open(bool) override { return true; }
    void close() override {}
    uint32_t playPosition() override { return position_; }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        for (uint32_t i = 0; i < length; ++i)
            ring_[(offset + i) % ringSize] = bytes[i];
        return true;
    }
    void play(uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes; ++i) {
            heard_->push_back(ring_[position_]);
            ring_[position_] = 128;
            position_ = (position_ + 1) % ringSize;
        }
    }

private:
    std::vector<uint8_t>* heard_;
    std::array<uint8_t, ringSize> ring_{};
    uint32_t position_ = 0;
};

} // namespace tamzel::test
