// The capture device. Its play position is always where the next write goes,
// and equal positions count as a whole free ring, so the Mixer never waits.
// Everything but open/close runs on the thread that renders.
#include "audio/capture_audio_device.h"

#include "audio/ring_span.h"

namespace tamzel {

namespace {

class CaptureAudioDevice final : public AudioDevice {
public:
    explicit CaptureAudioDevice(CaptureSink* sink) : sink_(sink) {}

    bool open(bool) override
    {
        next_ = 0;
        open_ = true;
        return true;
    }

    void close() override { open_ = false; }

    uint32_t playPosition() override { return next_; }

    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        if (!open_)
            return false;
        next_ = uint32_t((uint64_t(offset % ringSize) + length) % ringSize);
        if (sink_ && length > 0)
            sink_->append(bytes, length);
        return true;
    }

private:
    CaptureSink* sink_;
    uint32_t next_ = 0;
    bool open_ = false;
};

} // namespace

std::unique_ptr<AudioDevice> makeCaptureAudioDevice(CaptureSink* sink)
{
    return std::make_unique<CaptureAudioDevice>(sink);
}

} // namespace tamzel
