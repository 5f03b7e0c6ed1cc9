// Paula's voices on the output clock: each voice's fetches found by whole
// output samples and a remainder (in 1 / clock of a sample, so the timing is
// exact integers at any rate), each change of level written as a
// band-limited step, then the output stage and the sample format.
#include "audio/paula.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/mixer.h"
#include "module/module.h"

namespace tamzel {

namespace {

// Voices 0 and 3 drive the left bus, 1 and 2 the right.
constexpr int busOf(int voice) { return voice == 0 || voice == 3 ? 0 : 1; }

// A byte at full volume is 1 / 256 of full scale on its side.
constexpr double levelScale = 1.0 / (64.0 * 256.0);

int32_t roundClamped(double x, double scale, int32_t low, int32_t high)
{
    const double y = std::clamp(x * scale, double(low), double(high));
    return int32_t(y >= 0 ? y + 0.5 : y - 0.5); // to nearest, halves away from zero
}

uint8_t* writeSample(uint8_t* out, double x, SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16: {
        const auto v = uint32_t(roundClamped(x, 32768.0, -32768, 32767));
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        return out + 2;
    }
    case SampleFormat::S24: {
        const auto v = uint32_t(roundClamped(x, 8388608.0, -8388608, 8388607));
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        return out + 3;
    }
    case SampleFormat::F32: {
        const auto v = std::bit_cast<uint32_t>(float(x));
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 24);
        return out + 4;
    }
    }
    return out;
}

} // namespace

Paula::Paula(const Module* module, const AmigaSound& sound)
    : module_(module), sound_(sound), clock_(int64_t(clockHz(sound.clock))),
      clockInverse_(float(1.0 / double(clockHz(sound.clock))))
{
    const double p = double(std::clamp(sound.separation, 0, maxSeparation)) / 100.0;
    own_ = (1 + p) / 2;
    other_ = (1 - p) / 2;
    for (OutputStage& stage : state_.stages)
        stage = OutputStage(sound.model, sound.led, sound.rate);
}

void Paula::latchPeriod(PaulaVoice& v)
{
    if (v.period == 0) {
        v.waiting = true; // holds its byte until a period comes
        return;
    }
    // One sample every `period` colour clocks: period x rate in units of
    // 1 / (clock x rate) seconds, clock of them to an output sample.
    const int64_t units = int64_t(std::max(v.period, minPaulaPeriod)) * int64_t(sound_.rate);
    v.intervalSamples = int32_t(units / clock_);
    v.intervalFraction = units % clock_;
}

void Paula::settle(int voice, int index, int64_t fraction)
{
    PaulaVoice& v = state_.voices[size_t(voice)];
    const bool heard = (state_.heard >> voice) & 1u;
    const int32_t level = v.run.active && heard ? v.held * v.volume : 0;
    if (level == v.level)
        return;
    state_.buses[size_t(busOf(voice))].addStep(index, float(fraction) * clockInverse_, level - v.level);
    v.level = level;
}

void Paula::fetch(PaulaVoice& v)
{
    v.run.advance(); // the Mixer's rules: the loop, or the end of the run
    if (!v.run.active) {
        v.waiting = true;
        return;
    }
    v.held = int32_t(v.run.byteAt(v.run.readPos)) - 128;
    latchPeriod(v);
}

void Paula::playVoice(int voice, int frames)
{
    PaulaVoice& v = state_.voices[size_t(voice)];
    if (v.waiting)
        return;
    while (v.fetchSample < frames) {
        fetch(v);
        settle(voice, v.fetchSample, v.fetchFraction);
        if (v.waiting)
            return;
        v.fetchSample += v.intervalSamples;
        v.fetchFraction += v.intervalFraction;
        if (v.fetchFraction >= clock_) {
            v.fetchFraction -= clock_;
            v.fetchSample += 1;
        }
    }
    v.fetchSample -= frames;
}

void Paula::render(uint32_t frames, uint8_t* out)
{
    const uint32_t heard = playing_.load(std::memory_order_relaxed) & 0x0Fu;
    if (heard != state_.heard) {
        state_.heard = heard;
        for (int voice = 0; voice < 4; ++voice)
            settle(voice, 0, 0);
    }
    while (frames > 0) {
        const int n = int(std::min<uint32_t>(frames, StepBus::blockLength));
        renderBlock(n, out);
        out += size_t(n) * sound_.bytesPerFrame();
        frames -= uint32_t(n);
    }
}

void Paula::renderBlock(int frames, uint8_t* out)
{
    for (int voice = 0; voice < 4; ++voice)
        playVoice(voice, frames);
    StepBus& left = state_.buses[0];
    StepBus& right = state_.buses[1];
    const SampleFormat format = sound_.format;
    if (sound_.stereo) {
        for (int i = 0; i < frames; ++i) {
            const double a = state_.stages[0].run(double(left.take(i)) * levelScale);
            const double b = state_.stages[1].run(double(right.take(i)) * levelScale);
            out = writeSample(out, own_ * a + other_ * b, format);
            out = writeSample(out, other_ * a + own_ * b, format);
        }
    } else {
        for (int i = 0; i < frames; ++i) {
            const double mono = (double(left.take(i)) + double(right.take(i))) * (levelScale / 2);
            out = writeSample(out, state_.stages[0].run(mono), format);
        }
    }
    left.endBlock(frames);
    right.endBlock(frames);
}

bool Paula::startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume)
{
    if (instrument < 1 || instrument > instrumentCount || !validChannel(channel) || !module_)
        return false;
    PaulaVoice& v = state_.voices[size_t(channel)];
    startOnInstrument(v.run, *module_, instrument);
    v.run.active = true;
    v.volume = std::clamp(volume, 0, 64);
    v.period = period;
    // Byte 0 plays at once; the next fetch is a period away.
    v.held = int32_t(v.run.byteAt(0)) - 128;
    v.waiting = false;
    v.fetchSample = 0;
    v.fetchFraction = 0;
    latchPeriod(v);
    if (!v.waiting) {
        v.fetchSample = v.intervalSamples;
        v.fetchFraction = v.intervalFraction;
    }
    settle(channel, 0, 0);
    return true;
}

bool Paula::stopChannel(int16_t channel)
{
    if (!validChannel(channel))
        return false;
    PaulaVoice& v = state_.voices[size_t(channel)];
    v.run.active = false;
    v.waiting = true;
    settle(channel, 0, 0);
    return true;
}

bool Paula::setPeriod(int16_t channel, uint16_t period)
{
    if (!validChannel(channel))
        return false;
    PaulaVoice& v = state_.voices[size_t(channel)];
    v.period = period;
    // A voice holding its byte on period 0 starts counting again from now.
    if (v.run.active && v.waiting && period != 0) {
        v.waiting = false;
        latchPeriod(v);
        v.fetchSample = v.intervalSamples;
        v.fetchFraction = v.intervalFraction;
    }
    return true;
}

bool Paula::setVolume(int16_t channel, int32_t volume)
{
    if (!validChannel(channel))
        return false;
    state_.voices[size_t(channel)].volume = std::clamp(volume, 0, 64);
    settle(channel, 0, 0);
    return true;
}

bool Paula::setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length)
{
    if (!validChannel(channel))
        return false;
    // Read from the next fetch on; the byte held now stays.
    state_.voices[size_t(channel)].run.setWaveform(buffer, start, length);
    return true;
}

} // namespace tamzel
