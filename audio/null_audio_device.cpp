// The clocked null device. open/close on the thread that starts the Player,
// playPosition/write on the worker: the two never overlap, so nothing here is
// shared between threads while it runs.
#include "audio/null_audio_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "audio/ring_span.h"

namespace tamzel {

namespace {

class NullAudioDevice final : public AudioDevice {
public:
    bool open(bool stereo) override { return openAt(stereo, sampleRate); }
    bool openAt(bool stereo, uint32_t rate) override
    {
        if (rate == 0)
            return false;
        rate_ = rate;
        bytesPerFrame_ = stereo ? 2 : 1;
        ring_.fill(silenceByte);
        start_ = std::chrono::steady_clock::now();
        open_ = true;
        return true;
    }

    void close() override { open_ = false; }

    uint32_t playPosition() override
    {
        if (!open_)
            return 0;
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
        // Whole sample frames played since open, split so the product cannot
        // overflow however long it runs.
        constexpr int64_t second = 1'000'000'000;
        const int64_t frames = ns / second * int64_t(rate_) + ns % second * int64_t(rate_) / second;
        // The frame under way counts as played: a ring that has started is
        // never found where it started, so the first frame goes behind the play
        // position and is heard a ring later, like every frame after it.
        const uint64_t framesInRing = ringSize / bytesPerFrame_;
        return uint32_t((uint64_t(frames) + 1) % framesInRing * bytesPerFrame_);
    }

    // The play position follows the clock sample by sample: the time is exact.
    int msUntilPlayed(uint32_t bytes) override
    {
        const uint64_t frames = (uint64_t(bytes) + bytesPerFrame_ - 1) / bytesPerFrame_;
        return int(std::min<uint64_t>((frames * 1000 + rate_ - 1) / rate_, 1000));
    }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        if (!open_ || length > ringSize)
            return false;
        const RingSpan span = ringSpan(offset, length);
        std::memcpy(ring_.data() + span.offset, bytes, span.firstLength);
        std::memcpy(ring_.data(), bytes + span.firstLength, span.secondLength);
        return true;
    }

    // 16-bit samples play nowhere just as well: only the position matters.
    bool writeSamples(uint32_t, const int16_t*, uint32_t count) override { return open_ && count <= ringSize; }

private:
    std::array<uint8_t, ringSize> ring_{};
    uint32_t rate_ = sampleRate;
    std::chrono::steady_clock::time_point start_{};
    uint32_t bytesPerFrame_ = 1;
    bool open_ = false;
};

} // namespace

std::unique_ptr<AudioDevice> makeNullAudioDevice() { return std::make_unique<NullAudioDevice>(); }

} // namespace tamzel
