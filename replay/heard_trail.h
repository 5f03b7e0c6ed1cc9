// What each frame of sound written was, kept for the front ends that show
// what is heard rather than what the worker plays (it runs about a ring
// ahead): the Player's worker records every frame it writes, keyed by where
// the frame lies in the stream of written sound, and the UI thread looks up
// the frame the device plays now. Lock-free both ways: each entry sits behind
// a sequence count the worker makes odd while it writes the entry, and a
// reader that saw it change reads again. The worker never waits; a reader
// retries at most while one entry is being written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/pausable_audio_device.h"

namespace tamzel {

// One frame (one tick) as it was played.
struct FrameFacts {
    uint64_t tick = 0;   // of the song, counted from its start across passes
    uint32_t step = 0;   // the row last read when the frame was mixed
    uint32_t row = 0;
    std::array<uint8_t, 4> peaks{}; // each voice's largest contribution, 0..128
    uint64_t start = 0;  // where the frame begins in the stream (set by the trail)
};

class HeardTrail {
public:
    // More frames than the ring holds in mono (743 ms), and the lead besides.
    static constexpr uint32_t capacity = 64;

    // The frame that takes the stream's bytes [start, end). Worker thread, in
    // the order the frames are written.
    void record(uint64_t start, uint64_t end, const FrameFacts& facts);
    // The frame that holds streamByte; past the last frame recorded, that
    // frame. None before the first frame, or for a byte too long ago. Any thread.
    std::optional<FrameFacts> at(uint64_t streamByte) const;

private:
    struct Entry {
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> start{0};
        std::atomic<uint64_t> end{0}; // 0: never written
        std::atomic<uint64_t> tick{0};
        std::atomic<uint32_t> step{0};
        std::atomic<uint32_t> row{0};
        std::atomic<uint32_t> peaks{0}; // voice 0 in the low byte
    };
    std::array<Entry, capacity> entries_;
    uint32_t next_ = 0; // the worker's
};

// The stream byte heard at nowNs: the device's count at the worker's last look,
// moved on at the rate sound plays while it flows, by at most two device blocks
// (the worker looks again long before that), so a row is shown within a few
// milliseconds of the sound and not only at the worker's looks.
uint64_t heardByteAt(const PausableAudioDevice::Heard& heard, int64_t nowNs, bool stereo);

// The steady clock in nanoseconds, the clock heard() is stamped with.
int64_t steadyNowNs();

} // namespace tamzel
