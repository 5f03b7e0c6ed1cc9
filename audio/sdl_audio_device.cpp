// The SDL2 sound device: the only file that includes SDL. Three threads touch
// it. open/close run on the thread that starts and stops the Player (and on
// its keeper, which reopens a lost device while the worker keeps off it);
// playPosition/write/lost on the Player's worker; play() on SDL's audio
// thread, through the callback. The ring is shared by the last two without a
// lock: the callback alone moves the play position (released after it has
// copied out and silenced what it played), and the worker writes only behind
// the play position it has acquired.
//
// The device always plays signed 16-bit samples. Sound servers treat the
// end of an unsigned 8-bit stream badly (PipeWire's pulse server pads every
// close with bytes of 0, full-scale negative: a thump), and the Mixer's bytes
// convert to 16 bits without loss.
#include "audio/sdl_audio_device.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/audio_format.h"
#include "audio/ring_span.h"

namespace tamzel {

namespace {

// Sample frames per callback: 46 ms, small against the 372 ms a stereo ring
// holds, and half the wake-ups of 23 ms blocks for SDL's thread and the worker.
constexpr Uint16 callbackFrames = Uint16(deviceBlockFrames);
static_assert(callbackFrames == deviceBlockFrames);
// How long open() waits for the device to start pulling sound.
constexpr auto firstCallbackTimeout = std::chrono::seconds(2);
// A device that has played and then goes this many block periods without a
// callback is lost: SDL's pipewire driver stops calling back when its server
// goes, without saying so. Far beyond any scheduling hiccup (a block is 46 ms).
constexpr int64_t silentBlocksForLoss = 6;
// A new stream may stall for a while after its first blocks (PulseAudio's
// null sink for two seconds when nothing records it): a silence that
// begins within a second of the opening counts only once it is longer.
constexpr int64_t startupNs = 1'000'000'000;
constexpr int64_t startupStallNs = 3'000'000'000;
// What the sound server shows for our stream, unless the environment says otherwise.
constexpr const char* streamName = "Tamzel";
constexpr const char* streamRole = "music";

int16_t sampleFromByte(uint8_t x) { return int16_t((int(x) - 128) * 256); }
constexpr int16_t silentSample = 0;
static_assert((silenceByte - 128) * 256 == silentSample);

// ALSA's error handler: file, line, function, error number, printf format.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Where no sound card exists, ALSA prints lines of its own ("ALSA lib
// confmisc.c ...") to standard error while SDL tries it, before the program
// can say what failed. SDL loads libasound itself, at run time; the process
// holds one copy of it, so the handler set here is the one SDL's calls use.
// The library stays loaded, so the handler outlives every device.
void quietenAlsa()
{
    static const bool done = [] {
        if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL))
            if (void* set = dlsym(alsa, "snd_lib_error_set_handler"))
                reinterpret_cast<AlsaSetErrorHandler>(set)(&ignoreAlsaError);
        return true;
    }();
    (void)done;
}

// Set before SDL's audio starts, in every program that opens the device: left
// to itself SDL catches SIGINT and SIGTERM only to post a quit event that no
// program of ours reads, and the process would no longer end when told.
void keepSignalsOurs() { SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE); }

// Read when the device opens. At normal priority, so the SDL variables of the
// same names in the environment still win.
void nameStream()
{
    nameSoundStreamsEarly();
    SDL_SetHint(SDL_HINT_APP_NAME, streamName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, streamName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, streamRole);
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override { close(); }

    bool open(bool stereo) override { return openAt(stereo, sampleRate); }
    bool openAt(bool stereo, uint32_t rate) override;
    void close() override;
    uint32_t playPosition() override { return playPosition_.load(std::memory_order_acquire); }
    uint32_t aheadPosition() override { return claimed_.load(std::memory_order_acquire); }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override;
    bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count) override;
    int msUntilPlayed(uint32_t samples) override;
    bool lost() override;
    void setVolume(uint32_t gain) override { gain_.store(std::min(gain, volumeUnity), std::memory_order_relaxed); }
    std::string lastError() const override { return error_; }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int length);
    void play(int16_t* stream, uint32_t count);
    void fillRing(int16_t value);
    // The span's two regions, each sample made by convert(i) from the i-th of the input.
    template <typename Convert>
    bool store(uint32_t offset, uint32_t count, Convert convert);
    // One block period, in ns, for the block the callback last took.
    int64_t blockPeriodNs() const;
    // Which device failed, in our words, and why, in SDL's (or ours when it has none).
    void keepError(const std::string& what, const char* fallback)
    {
        const char* sdl = SDL_GetError();
        error_ = what + ": " + (sdl && *sdl ? sdl : fallback);
    }

    // Relaxed sample atomics: when the worker falls a whole ring behind, the
    // callback may read or silence the very samples it is writing. That is a
    // glitch in the sound, never undefined behaviour.
    std::array<std::atomic<int16_t>, ringSize> ring_;
    std::atomic<uint32_t> playPosition_{0};
    // Where the block the callback takes out ends, stored before it copies:
    // a write from here on is heard next, without racing the copy.
    std::atomic<uint32_t> claimed_{0};
    // Released by each write, acquired by each callback: the frames written so
    // far are visible to the callback that plays them.
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> gain_{volumeUnity}; // setVolume: any thread; read by the callback
    std::atomic<bool> started_{false};
    // When the last callback ran (steady clock, ns) and how many samples it
    // took: the play position moves a block at a time, one block a period.
    std::atomic<int64_t> lastCallbackNs_{0};
    std::atomic<uint32_t> blockSamples_{0};
    uint32_t samplesPerSecond_ = sampleRate;
    int64_t openedNs_ = 0; // when the device opened (steady clock)
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    std::string error_;
};

static_assert(std::atomic<int16_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<int64_t>::is_always_lock_free,
              "the audio callback must never take a lock");

void SdlAudioDevice::fillRing(int16_t value)
{
    for (std::atomic<int16_t>& s : ring_)
        s.store(value, std::memory_order_relaxed);
}

bool SdlAudioDevice::openAt(bool stereo, uint32_t rate)
{
    close();
    error_.clear();
    if (rate == 0 || rate > uint32_t(INT32_MAX)) {
        error_ = "no sound device plays at " + std::to_string(rate) + " Hz";
        return false;
    }
    fillRing(silentSample);
    playPosition_.store(0, std::memory_order_relaxed);
    claimed_.store(0, std::memory_order_relaxed);
    started_.store(false, std::memory_order_relaxed);
    blockSamples_.store(0, std::memory_order_relaxed);
    samplesPerSecond_ = rate * (stereo ? 2u : 1u);

    keepSignalsOurs();
    nameStream();
    quietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        keepError("no audio driver of SDL's started", "SDL's audio did not start");
        return false;
    }
    subsystem_ = true;

    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = stereo ? 2 : 1;
    want.samples = callbackFrames;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: where the output differs, SDL converts for us, and the
    // callback always sees our rate, signed 16-bit, in our channel count.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        keepError("the default output of SDL's \"" + std::string(driver ? driver : "?") + "\" driver did not open",
                  "no reason given");
        close();
        return false;
    }
    openedNs_ = steadyNs();
    SDL_PauseAudioDevice(device_, 0);

    // Until the first callback the play position stands at 0, where the first
    // frame goes: equal positions would count as a whole free ring and put it
    // under the play position. Once the device has pulled its first block the
    // first frame lands behind the play position, as it does with a ring that
    // is already playing, and is heard one ring later like every frame after it.
    const auto deadline = std::chrono::steady_clock::now() + firstCallbackTimeout;
    while (!started_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void SdlAudioDevice::close()
{
    // Closing the device ends SDL's audio thread: no callback runs after it.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

template <typename Convert>
bool SdlAudioDevice::store(uint32_t offset, uint32_t count, Convert convert)
{
    if (device_ == 0 || count > ringSize)
        return false;
    const RingSpan span = ringSpan(offset, count);
    for (uint32_t i = 0; i < span.firstLength; ++i)
        ring_[span.offset + i].store(convert(i), std::memory_order_relaxed);
    for (uint32_t i = 0; i < span.secondLength; ++i)
        ring_[i].store(convert(span.firstLength + i), std::memory_order_relaxed);
    written_.fetch_add(count, std::memory_order_release);
    return true;
}

bool SdlAudioDevice::write(uint32_t offset, const uint8_t* bytes, uint32_t length)
{
    return store(offset, length, [bytes](uint32_t i) { return sampleFromByte(bytes[i]); });
}

bool SdlAudioDevice::writeSamples(uint32_t offset, const int16_t* samples, uint32_t count)
{
    return store(offset, count, [samples](uint32_t i) { return samples[i]; });
}

int64_t SdlAudioDevice::blockPeriodNs() const
{
    return int64_t(blockSamples_.load(std::memory_order_relaxed)) * 1'000'000'000 / samplesPerSecond_;
}

// The worker thread. The position moves when a callback has taken a block:
// the samples asked for have played once enough blocks have gone, one period
// after another from the last callback. A callback that is late costs a look
// every 2 ms until it comes.
int SdlAudioDevice::msUntilPlayed(uint32_t samples)
{
    const uint32_t block = blockSamples_.load(std::memory_order_relaxed);
    if (block == 0)
        return 10; // not started yet: no period known
    const int64_t blocks = (int64_t(samples) + block - 1) / block;
    // A millisecond's grace, so the wake-up comes after the callback, not just before it.
    const int64_t due = lastCallbackNs_.load(std::memory_order_relaxed) + blocks * blockPeriodNs() + 1'000'000;
    const int64_t left = due - steadyNs();
    if (left <= 0)
        return 2;
    return int(std::min<int64_t>((left + 999'999) / 1'000'000, 1000));
}

// The worker thread. SDL marks a device whose server went away as stopped
// (we never pause ours); a driver that only stops calling back is caught by
// the time since its last callback. Neither call locks or allocates.
bool SdlAudioDevice::lost()
{
    if (device_ == 0)
        return false;
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
        return true;
    if (!started_.load(std::memory_order_acquire))
        return false; // a device still starting up is waited for, not lost
    const int64_t silentFor = steadyNs() - lastCallbackNs_.load(std::memory_order_relaxed);
    int64_t limit = silentBlocksForLoss * blockPeriodNs();
    if (lastCallbackNs_.load(std::memory_order_relaxed) - openedNs_ < startupNs)
        limit = std::max(limit, startupStallNs);
    return silentFor > limit;
}

void SDLCALL SdlAudioDevice::callback(void* self, Uint8* stream, int length)
{
    // SDL hands a buffer aligned for its format: whole 16-bit samples.
    if (length >= 2)
        static_cast<SdlAudioDevice*>(self)->play(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 2);
}

// SDL's audio thread. No allocation, no lock, no waiting.
void SdlAudioDevice::play(int16_t* stream, uint32_t count)
{
    written_.load(std::memory_order_acquire);
    uint32_t p = playPosition_.load(std::memory_order_relaxed); // only this thread stores it
    claimed_.store((p + count) % ringSize, std::memory_order_release);
    // Scaled here rather than when written, so a change is heard within a
    // block instead of a ring later; at full level the samples pass untouched.
    const int64_t gain = gain_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t sample = ring_[p].load(std::memory_order_relaxed);
        stream[i] = gain == volumeUnity ? sample : int16_t(sample * gain / int64_t(volumeUnity));
        // What has been played turns to silence, so a writer that falls behind
        // is heard as silence, not as the last ring over again.
        ring_[p].store(silentSample, std::memory_order_relaxed);
        p = (p + 1) % ringSize;
    }
    playPosition_.store(p, std::memory_order_release);
    lastCallbackNs_.store(steadyNs(), std::memory_order_relaxed);
    blockSamples_.store(count, std::memory_order_relaxed);
    started_.store(true, std::memory_order_release);
}

} // namespace

void nameSoundStreamsEarly()
{
    // SDL 2.26 gives PulseAudio no role of its own; libpulse takes one from
    // the environment for the whole client, which its streams inherit. Set
    // once, before SDL's first start, and never over the user's own.
    static const bool roleSet = [] {
        if (!std::getenv("PULSE_PROP"))
            ::setenv("PULSE_PROP", (std::string("media.role=") + streamRole).c_str(), 0);
        return true;
    }();
    (void)roleSet;
}

std::unique_ptr<AudioDevice> makeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

} // namespace tamzel
