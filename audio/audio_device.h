// What the Mixer needs of a sound device: a looping ring of 32768 samples
// (44100 Hz, 1 or 2 channels) that starts as silence and plays from the moment
// open() succeeds, a play position, and write access to a span of the ring
// (one or two regions when it wraps). Offsets and lengths count samples: the
// Mixer's unsigned 8-bit bytes are one sample each, and a writer of signed
// 16-bit samples (writeSamples) uses the same ring. The SDL device plays 16
// bits in every case, so a byte x sounds as (x - 128) * 256, exactly.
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
    // The first offset the device has not begun to take out: sound written
    // from there on is what it plays next. Past the play position only while
    // a device copies a block out (the SDL device's callback); the worker.
    virtual uint32_t aheadPosition() { return playPosition(); }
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

    // For a writer of signed 16-bit samples at a rate of its own: open at
    // that rate, then write samples instead of bytes. A device that cannot
    // plays only the Mixer's bytes at 44100 Hz.
    virtual bool openAt(bool stereo, uint32_t rate) { return rate == sampleRate && open(stereo); }
    virtual bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count)
    {
        (void)offset, (void)samples, (void)count;
        return false;
    }

    // The device has stopped playing for good: its sound server went away,
    // or it stopped pulling sound. The worker thread, at its looks at the
    // play position.
    virtual bool lost() { return false; }
    // A device that holds the worker while its own device is lost: true while
    // it waits for reopen(), which then runs on another thread than the
    // worker's (it allocates) and says whether sound is back. Any thread.
    virtual bool awaitingReopen() const { return false; }
    virtual bool reopen() { return false; }
    // Forgets the sound written and not yet heard, where the device can: what
    // is written next plays next. Any thread.
    virtual void dropQueued() {}
    // The level the device plays at, in 1/65536 steps up to volumeUnity,
    // which plays every sample exactly as written. Any thread; heard from the
    // device's next block. A device that has no 16-bit output ignores it, so
    // the Mixer's bytes and every render stay as they are.
    static constexpr uint32_t volumeUnity = 65536;
    virtual void setVolume(uint32_t gain) { (void)gain; }
};

} // namespace tamzel
