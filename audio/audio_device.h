// What the Mixer needs of a sound device: a looping 32768-byte ring in the
// output format (44100 Hz, unsigned 8-bit, 1 or 2 channels) that starts as
// silence and plays from the moment open() succeeds, a play position in bytes,
// and write access to a span of the ring (one or two regions when it wraps).
// open/close run on the thread that starts the Player; playPosition/write on
// the Player's worker thread.
#pragma once

#include <cstdint>
#include <string>

#include "audio/audio_format.h"

namespace tamzel {

class AudioDevice {
public:
    static constexpr uint32_t ringSize = ringBytes;
    static constexpr uint32_t sampleRate = outputRate;

    virtual ~AudioDevice() = default;

    virtual bool open(bool stereo) = 0;
    virtual void close() = 0;
    // Byte offset 0..ringSize-1 of what the device plays next.
    virtual uint32_t playPosition() = 0;
    // Copies length bytes into the ring at offset, wrapping past its end.
    // False when the device could not be written (the frame is dropped).
    virtual bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) = 0;
    // How long, in milliseconds (at least 1), until bytes more of the ring
    // have played, as far as the device can tell: the Mixer sleeps this long
    // before it looks at the play position again. A device that cannot tell
    // is looked at every 10 ms.
    virtual int msUntilPlayed(uint32_t bytes)
    {
        (void)bytes;
        return 10;
    }
    // Why open() failed, in the device's own words; empty when it did not.
    virtual std::string lastError() const { return {}; }
};

} // namespace tamzel
