// A sound device wrapper that can pause playback exactly: the Player's worker
// is held in its wait for room, the device plays silence, and on resume the
// sound that was queued but not yet heard is played first, so nothing is lost
// or repeated. The Mixer sees its own ring positions throughout; the wrapper
// maps them onto the device's with a shift that changes at each resume.
// It also counts the module's sound the device has played, which is where a
// paused and resumed song stands in time.
// A device that is lost (its sound server went away) holds the worker the
// same way, without touching the device again, until reopen() on another
// thread has it back; the sound that was not heard then plays first.
// The first sound after open(), a drop or a resume plays after a short lead
// ahead of the device, not a ring later: a song starts with sound.
// setPaused, paused, dropQueued, playedBytes, soundLost, awaitingReopen:
// any thread. reopen: the thread that keeps the device, while it awaits it.
// Everything else as AudioDevice.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "audio/audio_device.h"

namespace tamzel {

class PausableAudioDevice final : public AudioDevice {
public:
    explicit PausableAudioDevice(std::unique_ptr<AudioDevice> device);

    bool open(bool stereo) override;
    // The same for a writer of 16-bit samples at its own rate; the device
    // reopens at that rate after a loss too.
    bool openAt(bool stereo, uint32_t rate) override;
    void close() override;
    uint32_t playPosition() override;
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override;
    bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count) override;
    // The device's own estimate while sound flows; while the Mixer is held
    // a look every 100 ms when paused, every 10 ms while the unheard sound
    // goes back first.
    int msUntilPlayed(uint32_t bytes) override;
    std::string lastError() const override { return device_->lastError(); }
    bool awaitingReopen() const override { return link_.load(std::memory_order_acquire) == Link::Lost; }
    // Closes and opens the lost device again, as open() left it; true when
    // sound is back, which the worker takes at its next look.
    bool reopen() override;

    // Sample frames kept free ahead of what the device takes out next, when
    // sound starts, resumes or follows a drop: a margin, so that what is
    // written never lands on the device's own position.
    static constexpr uint32_t leadFrames = 32;

    // Takes effect at the worker's next look at the play position.
    void setPaused(bool paused) { pauseRequested_.store(paused, std::memory_order_relaxed); }
    bool paused() const { return pauseRequested_.load(std::memory_order_relaxed); }
    // Drops the sound written but not yet heard (held in a pause or queued in
    // the ring): what the Mixer writes next plays after a short lead. A seek
    // is heard at once this way instead of a ring later. Any thread; takes
    // effect at the worker's next look at the play position.
    void dropQueued() override { dropRequested_.store(true, std::memory_order_relaxed); }
    void setVolume(uint32_t gain) override { device_->setVolume(gain); }
    // The device was lost and is not back yet: no sound is heard.
    bool soundLost() const { return link_.load(std::memory_order_relaxed) != Link::Playing; }
    // Bytes of written sound the device has played since open(): neither the
    // silence of a pause nor the short lead before resumed sound counts. As of
    // the worker's last look at the play position.
    uint64_t playedBytes() const { return playedBytes_.load(std::memory_order_relaxed); }

    // Where the listener stands in the stream of sound the Mixer wrote since
    // open() (every byte counted, dropped ones too): the next byte to be
    // heard, as of the worker's last look at the play position, with the
    // steady clock's time of that look and whether sound was flowing then
    // (not paused, not lost, not in the lead before resumed sound). Any thread.
    struct Heard {
        uint64_t streamByte = 0;
        int64_t atNs = 0;
        bool flowing = false;
        uint32_t rate = sampleRate; // the stream's sample frames a second
    };
    Heard heard() const;

private:
    // Lost: the worker keeps off the device until the keeper has reopened it.
    enum class Link { Playing, Lost, Reopened };

    void publishHeard();
    // The device at rate_: open() for the Mixer's 44100 Hz, openAt otherwise.
    bool openDevice();
    // Writes as much of the unheard sound as fits ahead of the device.
    void requeue(uint32_t playing);
    // What the Mixer wrote from `from` on is what the device plays next.
    void playNext(uint32_t devicePosition, uint32_t from);
    // The unheard sound from pausedAt_ on plays next.
    void resumeAt(uint32_t devicePosition);
    // The held worker's look while the device is lost: true while it stays held.
    bool stayHeld();

    std::unique_ptr<AudioDevice> device_;
    std::atomic<bool> pauseRequested_{false};
    std::atomic<bool> dropRequested_{false};
    std::atomic<uint64_t> playedBytes_{0};
    // heard()'s snapshot behind a sequence count: odd while the worker writes it.
    std::atomic<uint32_t> heardSequence_{0};
    std::atomic<uint64_t> heardByte_{0};
    std::atomic<int64_t> heardNs_{0};
    std::atomic<bool> heardFlowing_{false};
    std::atomic<uint32_t> heardRate_{sampleRate};
    uint64_t writtenTotal_ = 0; // bytes the Mixer wrote since open()
    uint64_t droppedBytes_ = 0; // of those, the ones dropped unheard
    // Released by the worker once it keeps off the device, and by reopen()
    // once the device is back.
    std::atomic<Link> link_{Link::Playing};
    bool stereo_ = true; // set by open(), before the worker and the keeper run
    // The worker's own state.
    bool paused_ = false;
    bool held_ = false; // lost, the worker keeping off the device
    bool startAhead_ = false; // open() done, the first look not yet
    uint32_t shift_ = 0;     // device offset = ring offset + shift_, modulo the ring
    uint32_t pausedAt_ = 0;  // the ring offset that was to play next when the pause began
    uint32_t written_ = 0;   // the ring offset after the last byte written
    uint32_t backlogFrom_ = 0; // the next unheard byte still to go to the device after a resume
    uint32_t backlogLeft_ = 0;
    uint32_t lead_ = 0;               // leadFrames in samples (set by open)
    uint32_t leadLeft_ = 0;           // silence still to play before resumed sound
    uint32_t lastDevicePosition_ = 0; // to measure how far the device played
    std::array<uint8_t, ringSize> ring_{}; // what the Mixer wrote, at its own offsets
    // The same for a writer of 16-bit samples, which the unheard sound then
    // goes back from; its rate, for open() and reopen().
    std::array<int16_t, ringSize> samples_{};
    bool wroteSamples_ = false;
    uint32_t openRate_ = sampleRate; // set by openAt just before open() takes it
    uint32_t rate_ = sampleRate;
    std::array<uint8_t, ringSize> silence_{};
};

} // namespace tamzel
