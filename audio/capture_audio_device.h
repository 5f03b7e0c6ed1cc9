// A device that never waits: every frame written is handed to a sink at once.
// Offline rendering drives the Player with it, through the same Mixer code as
// playback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_device.h"

namespace tamzel {

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Called on the thread that renders, once per frame, in order.
    virtual void append(const uint8_t* bytes, size_t length) = 0;
};

// Collects everything in memory.
class BufferSink : public CaptureSink {
public:
    void append(const uint8_t* bytes, size_t length) override { bytes_.insert(bytes_.end(), bytes, bytes + length); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// sink is borrowed and must outlive the device.
std::unique_ptr<AudioDevice> makeCaptureAudioDevice(CaptureSink* sink);

} // namespace tamzel
