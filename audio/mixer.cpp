// The Mixer: the device opened and closed with it, one frame mixed (by
// frame_mix) and written per tick with the wait for room, and the channel
// operations the replay engine drives.
#include "audio/mixer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <thread>

#include "module/module.h"

namespace tamzel {

// A sample or table byte the module does not hold plays as the zero line.
static_assert(silence == silenceByte);

void startOnInstrument(MixerChannel& c, const Module& module, uint8_t instrument)
{
    const ImageReader& image = module.reader();
    if (module.isSynth(instrument)) {
        uint16_t waveLength = 0;
        uint64_t waveform = 0;
        module.waveformInfo(instrument, waveLength, waveform);
        c.start(image.pointerAt(waveform), image.available(waveform), waveLength, 0, waveLength);
    } else {
        uint16_t length = 0, loopStart = 0, loopLength = 0, ownVolume = 0;
        uint64_t data = 0;
        module.sampleInfo(instrument, length, loopStart, loopLength, ownVolume, data);
        c.start(image.pointerAt(data), image.available(data), length, loopStart, loopLength);
    }
}

double stepLengthForRate(int32_t rate)
{
    return double(AudioDevice::sampleRate) / double(rate <= 0 ? 1 : rate);
}

Mixer::Mixer(const Module* module, std::unique_ptr<AudioDevice> device)
    : module_(module), device_(std::move(device))
{
}

Mixer::~Mixer() { close(); }

bool Mixer::open(int16_t channelCount, bool stereo, uint32_t rate)
{
    if (!module_)
        return false;
    close(); // a second open starts from scratch instead of leaking the device
    // The mix divides by the channel count: no channels, no mixer.
    if (channelCount < 1)
        return false;
    channelCount_ = channelCount;
    stereo_ = stereo;
    channels_.reset(new (std::nothrow) MixerChannel[size_t(channelCount)]);
    if (!channels_)
        return false;
    frameBuffer_.reset(new (std::nothrow) uint8_t[frameBufferSize]);
    if (!frameBuffer_)
        return false;
    std::fill_n(frameBuffer_.get(), frameBufferSize, silenceByte);
    mixScratch_.reset(new (std::nothrow) MixScratch);
    if (!mixScratch_)
        return false;
    if (!openDevice(rate)) {
        close();
        return false;
    }
    return true;
}

bool Mixer::openDevice(uint32_t rate)
{
    deviceRate_ = rate;
    writeOffset_ = 0;
    writtenBytes_ = 0;
    deviceOpen_ = device_ && (rate == outputRate ? device_->open(stereo_) : device_->openAt(stereo_, rate));
    return deviceOpen_;
}

void Mixer::swapDevice(std::unique_ptr<AudioDevice>& device, uint32_t rate)
{
    // What the old device still holds is not to be heard beside the new one.
    static const std::array<uint8_t, AudioDevice::ringSize> silence = [] {
        std::array<uint8_t, AudioDevice::ringSize> bytes{};
        bytes.fill(silenceByte);
        return bytes;
    }();
    if (deviceOpen_)
        device_->write(device_->playPosition() % AudioDevice::ringSize, silence.data(), AudioDevice::ringSize);
    device_.swap(device);
    deviceOpen_ = device_ != nullptr;
    deviceRate_ = rate;
    writeOffset_ = 0;
    writtenBytes_ = 0;
}

bool Mixer::reopenDevice(uint32_t rate)
{
    if (!channels_)
        return false; // never opened: nothing to reopen
    if (deviceOpen_)
        device_->close();
    return openDevice(rate);
}

void Mixer::close()
{
    if (deviceOpen_)
        device_->close();
    deviceOpen_ = false;
    channels_.reset();
    frameBuffer_.reset();
    mixScratch_.reset();
}

void Mixer::restart(const Module* module)
{
    module_ = module;
    if (!channels_)
        return;
    for (int16_t c = 0; c < channelCount_; ++c) {
        MixerChannel& channel = channels_[size_t(c)];
        const bool left = channel.leftSide;
        channel = MixerChannel{};
        channel.leftSide = left;
    }
}

MixerChannel* Mixer::channel(int16_t index) { return validChannel(index) ? &channels_[size_t(index)] : nullptr; }

bool Mixer::validChannel(int16_t channel) const
{
    return channels_ && channel >= 0 && channel < channelCount_;
}

bool Mixer::renderFrame()
{
    if (!channels_ || !frameBuffer_ || !mixScratch_)
        return true;
    // The peaks are kept for the first four channels, the voices a module has.
    uint8_t* peaks = keepPeaks_ && channelCount_ <= int16_t(peaks_.size()) ? peaks_.data() : nullptr;
    mixFrame(channels_.get(), channelCount_, stereo_, frameBuffer_.get(), *mixScratch_,
             ~playing_.load(std::memory_order_relaxed), peaks);
    writeFrame(frameBuffer_.get(), frameLength());
    return true;
}

void Mixer::skipFrame()
{
    if (channels_ && mixScratch_)
        tamzel::skipFrame(channels_.get(), channelCount_, *mixScratch_);
}

void Mixer::writeFrame(const uint8_t* bytes, uint32_t length)
{
    if (!waitForRoom(length))
        return;
    device_->write(writeOffset_, bytes, length);
    advanceWrite(length);
}

void Mixer::writeSamples(const int16_t* samples, uint32_t count)
{
    if (!waitForRoom(count))
        return;
    device_->writeSamples(writeOffset_, samples, count);
    advanceWrite(count);
}

bool Mixer::waitForRoom(uint32_t length)
{
    constexpr uint32_t ring = AudioDevice::ringSize;
    // No room can ever be large enough for it: waiting would never end.
    if (!deviceOpen_ || length > ring)
        return false;
    for (;;) {
        const uint32_t play = device_->playPosition() % ring;
        // The span from writeOffset forward to the play position has been played
        // and may be overwritten; equal positions count as a whole free ring.
        // A frame that would fill the room exactly waits for one more byte:
        // it would leave writeOffset on the play position, which then reads as
        // a free ring, and the next frame would overwrite a ring of sound not
        // yet played. A device that plays in blocks (SDL's 4096 bytes against
        // frames of 1764) lands there every 441 blocks, about every 20 s.
        const uint32_t room = play > writeOffset_ ? play - writeOffset_ : play + ring - writeOffset_;
        if (room > length)
            return true;
        // Sleep until the device expects to have made room for this frame
        // and the next ones, so that one wake-up writes framesPerWake frames
        // (the lead of queued sound dips that much before it is topped up), but
        // wake at once when the Player stops, so a device whose play position
        // never moves cannot hold the worker. A frame that fits when the
        // device is looked at is written: this is only how long to sleep.
        const int ms = std::max(device_->msUntilPlayed(length + 1 - room + (framesPerWake_ - 1) * length), 1);
        if (stop_) {
            if (stop_->waitForStop(ms))
                return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
}

void Mixer::advanceWrite(uint32_t length)
{
    writtenBytes_ += length;
    // Advances even when the write failed, so the ring stays in step with the frames.
    writeOffset_ += length;
    if (writeOffset_ >= AudioDevice::ringSize)
        writeOffset_ -= AudioDevice::ringSize;
}

bool Mixer::startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume)
{
    return startChannelAtRate(channel, instrument, rateFromPeriod(period), volume);
}

bool Mixer::setPeriod(int16_t channel, uint16_t period) { return setRate(channel, rateFromPeriod(period)); }

bool Mixer::startChannelAtRate(int16_t channel, uint8_t instrument, int32_t rate, int32_t volume)
{
    if (instrument < 1 || instrument > instrumentCount)
        return false;
    if (!validChannel(channel))
        return false;
    if (volume > 64)
        volume = 64;
    MixerChannel& c = channels_[size_t(channel)];
    startOnInstrument(c, *module_, instrument);
    c.volume = volume;
    c.stepLength = stepLengthForRate(rate);
    c.active = true;
    return true;
}

bool Mixer::stopChannel(int16_t channel)
{
    if (!validChannel(channel))
        return false;
    channels_[size_t(channel)].active = false;
    return true;
}

bool Mixer::setChannelSide(int16_t channel, int32_t pan)
{
    if (!validChannel(channel))
        return false;
    channels_[size_t(channel)].leftSide = !(stereo_ && pan >= 0);
    return true;
}

bool Mixer::setRate(int16_t channel, int32_t rate)
{
    if (!validChannel(channel))
        return false;
    channels_[size_t(channel)].stepLength = stepLengthForRate(rate);
    return true;
}

bool Mixer::setVolume(int16_t channel, int32_t volume)
{
    if (!validChannel(channel))
        return false;
    channels_[size_t(channel)].volume = volume > 64 ? 64 : volume;
    return true;
}

bool Mixer::setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length)
{
    if (!validChannel(channel))
        return false;
    channels_[size_t(channel)].setWaveform(buffer, start, length);
    return true;
}

} // namespace tamzel
