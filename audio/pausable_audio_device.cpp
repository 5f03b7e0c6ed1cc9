// Pausing playback in either front end, and holding it while the device is
// lost. playPosition and write run on the Player's worker thread only, so the
// mapping state needs no lock; the UI thread only flips the atomic requests,
// and the Player's keeper reopens a lost device only while the worker, which
// said so with a release, keeps off it.
#include "audio/pausable_audio_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "audio/audio_format.h"

namespace tamzel {

namespace {

constexpr uint32_t ringMask = AudioDevice::ringSize - 1;
static_assert((AudioDevice::ringSize & ringMask) == 0, "ring offsets wrap by masking");


uint32_t ringDistance(uint32_t from, uint32_t to) { return (to - from) & ringMask; }

} // namespace

PausableAudioDevice::PausableAudioDevice(std::unique_ptr<AudioDevice> device) : device_(std::move(device))
{
    silence_.fill(128);
    ring_.fill(128);
}

bool PausableAudioDevice::open(bool stereo)
{
    stereo_ = stereo;
    link_.store(Link::Playing, std::memory_order_relaxed);
    held_ = false;
    paused_ = false;
    shift_ = 0;
    pausedAt_ = 0;
    written_ = 0;
    backlogLeft_ = 0;
    leadLeft_ = 0;
    lastDevicePosition_ = 0;
    lead_ = stereo ? 2 * leadFrames : leadFrames;
    playedBytes_.store(0, std::memory_order_relaxed);
    writtenTotal_ = 0;
    droppedBytes_ = 0;
    publishHeard();
    ring_.fill(128);
    // The first frame plays a lead ahead of the device, as after a drop,
    // instead of behind its play position a ring later.
    dropRequested_.store(false, std::memory_order_relaxed);
    startAhead_ = true;
    samples_.fill(0);
    wroteSamples_ = false;
    rate_ = std::exchange(openRate_, sampleRate);
    return openDevice();
}

bool PausableAudioDevice::openAt(bool stereo, uint32_t rate)
{
    openRate_ = rate;
    return open(stereo);
}

bool PausableAudioDevice::openDevice()
{
    return rate_ == sampleRate ? device_->open(stereo_) : device_->openAt(stereo_, rate_);
}

void PausableAudioDevice::close() { device_->close(); }

bool PausableAudioDevice::reopen()
{
    if (link_.load(std::memory_order_acquire) != Link::Lost)
        return false;
    device_->close();
    if (!openDevice())
        return false; // the device keeps why, for lastError()
    link_.store(Link::Reopened, std::memory_order_release);
    return true;
}

void PausableAudioDevice::playNext(uint32_t devicePosition, uint32_t from)
{
    // Past the block the device may be taking out this moment, and the lead.
    const uint32_t start = (device_->aheadPosition() + lead_) & ringMask;
    shift_ = (start - from) & ringMask;
    leadLeft_ = ringDistance(devicePosition, start);
}

void PausableAudioDevice::resumeAt(uint32_t devicePosition)
{
    playNext(devicePosition, pausedAt_);
    backlogFrom_ = pausedAt_;
    backlogLeft_ = ringDistance(pausedAt_, written_);
}

bool PausableAudioDevice::stayHeld()
{
    // A seek meanwhile: nothing written before it is to be heard.
    if (dropRequested_.exchange(false, std::memory_order_relaxed)) {
        pausedAt_ = written_;
        droppedBytes_ = writtenTotal_ - playedBytes_.load(std::memory_order_relaxed);
        publishHeard();
    }
    if (link_.load(std::memory_order_acquire) != Link::Reopened)
        return true;
    // A new device, a new play position: nothing has played on it yet.
    held_ = false;
    link_.store(Link::Playing, std::memory_order_relaxed);
    const uint32_t devicePosition = device_->playPosition();
    lastDevicePosition_ = devicePosition;
    if (!paused_)
        resumeAt(devicePosition);
    return false;
}

uint32_t PausableAudioDevice::playPosition()
{
    if (held_ && stayHeld())
        return (written_ + 1) & ringMask; // one byte of room: the Mixer waits
    const uint32_t devicePosition = device_->playPosition();
    const uint32_t playing = (devicePosition - shift_) & ringMask; // in the Mixer's offsets
    const uint32_t advance = ringDistance(lastDevicePosition_, devicePosition);
    lastDevicePosition_ = devicePosition;
    if (!paused_ && advance > leadLeft_)
        playedBytes_.store(playedBytes_.load(std::memory_order_relaxed) + (advance - leadLeft_),
                           std::memory_order_relaxed);
    leadLeft_ = leadLeft_ > advance ? leadLeft_ - advance : 0;
    if (startAhead_) {
        // The device has just opened: its ring is silence already.
        startAhead_ = false;
        playNext(devicePosition, written_);
    }
    if (device_->lost()) {
        // Where the sound stopped is where it goes on; the worker keeps off
        // the device from here until reopen() has it back.
        if (!paused_ && leadLeft_ == 0)
            pausedAt_ = playing;
        backlogLeft_ = 0;
        held_ = true;
        publishHeard();
        link_.store(Link::Lost, std::memory_order_release);
        return (written_ + 1) & ringMask;
    }
    if (dropRequested_.exchange(false, std::memory_order_relaxed)) {
        // Nothing written so far is to be heard: a resume, or a pause within
        // the lead, plays on from what is written next.
        pausedAt_ = written_;
        droppedBytes_ = writtenTotal_ - playedBytes_.load(std::memory_order_relaxed);
        if (!paused_) {
            device_->write(devicePosition, silence_.data(), ringSize);
            playNext(devicePosition, written_);
            backlogLeft_ = 0;
        }
    }
    const bool wanted = pauseRequested_.load(std::memory_order_relaxed);
    if (wanted && !paused_) {
        // Still in the silence before resumed sound, nothing new was heard.
        if (leadLeft_ == 0)
            pausedAt_ = playing;
        paused_ = true;
        backlogLeft_ = 0;
        // Silence everything queued at once: the pause is heard now, not a ring later.
        device_->write(devicePosition, silence_.data(), ringSize);
    } else if (!wanted && paused_) {
        // What was queued but not heard plays first, a little ahead of the device.
        paused_ = false;
        resumeAt(devicePosition);
    }
    if (!paused_ && backlogLeft_ > 0)
        requeue((devicePosition - shift_) & ringMask);
    publishHeard();
    if (paused_ || backlogLeft_ > 0)
        return (written_ + 1) & ringMask; // one byte of room: the Mixer waits
    return (devicePosition - shift_) & ringMask;
}

void PausableAudioDevice::publishHeard()
{
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const uint32_t sequence = heardSequence_.load(std::memory_order_relaxed);
    heardSequence_.store(sequence + 1, std::memory_order_relaxed);
    // Release stores and acquire loads order the fields against the count
    // where fences would: ThreadSanitizer checks these and not fences.
    heardByte_.store(playedBytes_.load(std::memory_order_relaxed) + droppedBytes_, std::memory_order_release);
    heardNs_.store(now, std::memory_order_release);
    heardFlowing_.store(!paused_ && !held_ && leadLeft_ == 0, std::memory_order_release);
    heardRate_.store(rate_, std::memory_order_release);
    heardSequence_.store(sequence + 2, std::memory_order_release);
}

PausableAudioDevice::Heard PausableAudioDevice::heard() const
{
    for (;;) {
        const uint32_t before = heardSequence_.load(std::memory_order_acquire);
        Heard h;
        h.streamByte = heardByte_.load(std::memory_order_acquire);
        h.atNs = heardNs_.load(std::memory_order_acquire);
        h.flowing = heardFlowing_.load(std::memory_order_acquire);
        h.rate = heardRate_.load(std::memory_order_acquire);
        if ((before & 1) == 0 && heardSequence_.load(std::memory_order_relaxed) == before)
            return h;
    }
}

int PausableAudioDevice::msUntilPlayed(uint32_t bytes)
{
    // Paused, nothing changes until the resume, after which both front ends
    // wake the worker (and the keeper does once a lost device is back); the
    // unheard sound goes back as the device makes room.
    if (paused_ || held_)
        return 100;
    if (backlogLeft_ > 0)
        return 10;
    return device_->msUntilPlayed(bytes);
}

void PausableAudioDevice::requeue(uint32_t playing)
{
    const uint32_t room = ringDistance(backlogFrom_, playing);
    if (room <= lead_)
        return;
    const uint32_t n = std::min(backlogLeft_, room - lead_);
    const uint32_t first = std::min(n, ringSize - backlogFrom_);
    const uint32_t deviceOffset = (backlogFrom_ + shift_) & ringMask;
    if (wroteSamples_) {
        device_->writeSamples(deviceOffset, samples_.data() + backlogFrom_, first);
        if (n > first)
            device_->writeSamples((deviceOffset + first) & ringMask, samples_.data(), n - first);
    } else {
        device_->write(deviceOffset, ring_.data() + backlogFrom_, first);
        if (n > first)
            device_->write((deviceOffset + first) & ringMask, ring_.data(), n - first);
    }
    backlogFrom_ = (backlogFrom_ + n) & ringMask;
    backlogLeft_ -= n;
}

bool PausableAudioDevice::write(uint32_t offset, const uint8_t* bytes, uint32_t length)
{
    length = std::min(length, ringSize);
    const uint32_t first = std::min(length, ringSize - offset);
    std::memcpy(ring_.data() + offset, bytes, first);
    std::memcpy(ring_.data(), bytes + first, length - first);
    written_ = (offset + length) & ringMask;
    writtenTotal_ += length;
    wroteSamples_ = false;
    return device_->write((offset + shift_) & ringMask, bytes, length);
}

bool PausableAudioDevice::writeSamples(uint32_t offset, const int16_t* samples, uint32_t count)
{
    count = std::min(count, ringSize);
    const uint32_t first = std::min(count, ringSize - offset);
    std::copy_n(samples, first, samples_.data() + offset);
    std::copy_n(samples + first, count - first, samples_.data());
    written_ = (offset + count) & ringMask;
    writtenTotal_ += count;
    wroteSamples_ = true;
    return device_->writeSamples((offset + shift_) & ringMask, samples, count);
}

} // namespace tamzel
