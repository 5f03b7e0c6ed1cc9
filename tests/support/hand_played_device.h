// A sound device that the test plays by hand, as the SDL device plays its
// ring: what it plays is heard (appended to a buffer), then silenced. Its
// play position moves only when the test says so. The test can also take it
// away (lost, it opens no more) and count how often it is touched.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/audio_device.h"

namespace tamzel::test {

class HandPlayedDevice : public AudioDevice {
public:
    explicit HandPlayedDevice(std::vector<uint8_t>* heard) : heard_(heard) { ring_.fill(128); }
    bool open(bool) override
    {
        ++touches;
        if (gone)
            return false;
        ring_.fill(128);
        position_ = 0;
        lost_ = false;
        return true;
    }
    void close() override { ++touches; }
    uint32_t playPosition() override
    {
        ++touches;
        return position_;
    }
    bool lost() override
    {
        ++touches;
        return lost_;
    }
    // The server goes away: the device is lost and opens no more until it is back.
    void takeAway()
    {
        gone = true;
        lost_ = true;
    }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        ++touches;
        for (uint32_t i = 0; i < length; ++i)
            ring_[(offset + i) % ringSize] = bytes[i];
        return true;
    }
    // Nothing plays on a lost device.
    void play(uint32_t bytes)
    {
        if (lost_)
            return;
        for (uint32_t i = 0; i < bytes; ++i) {
            heard_->push_back(ring_[position_]);
            ring_[position_] = 128;
            position_ = (position_ + 1) % ringSize;
        }
    }

    bool gone = false;
    int touches = 0;

private:
    bool lost_ = false;
    std::vector<uint8_t>* heard_;
    std::array<uint8_t, ringSize> ring_{};
    uint32_t position_ = 0;
};

} // namespace tamzel::test
