// The Mixer: four channels mixed into frames of 882 samples (20 ms at 44100 Hz),
// mono or interleaved stereo, streamed into the device's 32768-byte ring. The
// wait for room in the ring is what paces the Player at 50 ticks a second.
// open/close/setChannelSide: the thread that starts the Player; everything else
// on the worker thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/audio_device.h"
#include "audio/channels.h"
#include "audio/frame_mix.h"
#include "audio/mixer_channel.h"
#include "audio/period_rate.h"
#include "audio/stop_signal.h"

namespace tamzel {

class Module;

class Mixer : public Channels {
public:
    static constexpr int frameSamples = samplesPerFrame;
    static constexpr uint32_t frameBufferSize = 2 * frameSamples;

    // module is borrowed; the device is owned and opened by open().
    Mixer(const Module* module, std::unique_ptr<AudioDevice> device);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The device opens at 44100 Hz for the Mixer's bytes, or at `rate` for
    // a writer of 16-bit samples (writeSamples) through this Mixer's pacing.
    bool open(int16_t channelCount, bool stereo, uint32_t rate = outputRate);
    void close();
    // Closes the device and opens it again at `rate`, the ring from its
    // start: the thread that starts the Player, while the worker keeps off
    // the device. False when it did not open (the device says why).
    bool reopenDevice(uint32_t rate);
    // The worker, between two frames: goes on into `device`, open already at
    // `rate`, and hands back the one it played into, its queued sound
    // overwritten with silence, for another thread to close (a close may
    // wait for the device's own thread). Allocates nothing.
    void swapDevice(std::unique_ptr<AudioDevice>& device, uint32_t rate);
    uint32_t deviceRate() const { return deviceRate_; }
    // Goes on with another module as a fresh open would start it: every
    // channel silent and back to its first state, each on the side it was
    // set to. The thread that renders, between two frames; allocates nothing.
    void restart(const Module* module);
    const Module* module() const { return module_; }
    // Mixes one frame into frameBuffer and writes it; true.
    bool renderFrame();
    // Moves the channels on by one frame as renderFrame would, without mixing
    // or writing anything: for fast-forwarding a render.
    void skipFrame();

    // Which channels are heard: bit c set, channel c plays. The others keep
    // running but add nothing, and the mix divides by the channel count still,
    // so the channels heard sound exactly as in the full mix. Read once per
    // frame; safe to set from another thread than the one that renders.
    void setPlayingChannels(uint32_t mask) { playing_.store(mask, std::memory_order_relaxed); }
    uint32_t playingChannels() const { return playing_.load(std::memory_order_relaxed); }
    // How many frames one wake-up of the wait for room is to write (1 to
    // maxFramesPerWake, default 2): more means fewer wake-ups and a queue that
    // dips further before it is topped up. Set before the worker runs.
    static constexpr uint32_t maxFramesPerWake = 4;
    void setFramesPerWake(uint32_t frames) { framesPerWake_ = std::clamp<uint32_t>(frames, 1, maxFramesPerWake); }
    // Waits for room behind the play position, then copies the frame into the
    // ring at writeOffset. Gives the frame up when its StopSignal says so
    // during the wait (a stop, or the Player's seek); a frame longer than the
    // ring is dropped.
    void writeFrame(const uint8_t* bytes, uint32_t length);
    // The same for count signed 16-bit samples, interleaved in stereo.
    void writeSamples(const int16_t* samples, uint32_t count);

    // The channel operations: false, with nothing changed, for a channel index
    // outside 0..channelCount-1 (and for startChannel, an instrument outside 1..15).
    // A period plays at rateFromPeriod(period) source bytes a second.
    bool startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume) override;
    bool stopChannel(int16_t channel) override;
    bool setPeriod(int16_t channel, uint16_t period) override;
    bool setVolume(int16_t channel, int32_t volume) override;
    bool setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length) override;
    // The same start and pitch change at any rate in source bytes a second,
    // not only those a period gives: for tests and benchmarks of the mix.
    bool startChannelAtRate(int16_t channel, uint8_t instrument, int32_t rate, int32_t volume);
    bool setRate(int16_t channel, int32_t rate);
    // Which side a channel plays on in stereo: left for a pan below 0.
    bool setChannelSide(int16_t channel, int32_t pan);

    // The wait for room gives up the frame once stop says so.
    void setStopSignal(StopSignal* stop) { stop_ = stop; }

    // Inspection, for the shell and tests.
    int16_t channelCount() const { return channelCount_; }
    bool stereo() const { return stereo_; }
    uint32_t writeOffset() const { return writeOffset_; }
    const uint8_t* frameBuffer() const { return frameBuffer_.get(); }
    uint32_t frameLength() const { return stereo_ ? frameBufferSize : uint32_t(frameSamples); }
    MixerChannel* channel(int16_t index);
    AudioDevice* device() const { return device_.get(); }
    // The last frame mixed: each of the first four channels' largest
    // contribution (0..128), 0 for a channel not heard. Kept only once asked
    // for (a player's meters): an offline render has no use for them.
    // Worker thread.
    void keepPeaks(bool keep) { keepPeaks_ = keep; }
    const std::array<uint8_t, 4>& framePeaks() const { return peaks_; }
    // Bytes handed to the device since open(): where the next frame starts in
    // the stream of written sound. Worker thread.
    uint64_t writtenBytes() const { return writtenBytes_; }

private:
    bool validChannel(int16_t channel) const;
    bool openDevice(uint32_t rate);
    // writeFrame's wait: true once length samples fit behind the play
    // position, false when the frame is given up.
    bool waitForRoom(uint32_t length);
    void advanceWrite(uint32_t length);

    const Module* module_;
    std::unique_ptr<AudioDevice> device_;
    bool deviceOpen_ = false;
    uint32_t deviceRate_ = outputRate;
    int16_t channelCount_ = 0;
    bool stereo_ = false;
    std::unique_ptr<MixerChannel[]> channels_;
    std::unique_ptr<uint8_t[]> frameBuffer_;
    std::unique_ptr<MixScratch> mixScratch_;
    uint32_t writeOffset_ = 0;
    uint64_t writtenBytes_ = 0;
    std::array<uint8_t, 4> peaks_{};
    bool keepPeaks_ = false;
    StopSignal* stop_ = nullptr;
    std::atomic<uint32_t> playing_{~uint32_t(0)};
    uint32_t framesPerWake_ = 2;
};

// Sets c on an instrument's run from its first byte: a sample with its loop,
// or a synth's waveform looping whole. instrument must be 1..15.
void startOnInstrument(MixerChannel& c, const Module& module, uint8_t instrument);

// The channel rate for a rate argument: rates of 0 and below act as 1.
double stepLengthForRate(int32_t rate);

} // namespace tamzel
