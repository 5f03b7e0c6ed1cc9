// Paula's voices on the output clock: each voice's fetches found by whole
// output samples and a remainder (in 1 / clock of a sample, so the timing is
// exact integers at any rate), each change of level written as a
// band-limited step, then the output stage and the sample format.
#include "audio/paula.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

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
    // To nearest (halves to even): adding 1.5 x 2^52 leaves no fraction bits,
    // so the sum is rounded there, and its bits less the shift's are the
    // rounded value. Positive doubles' bits grow with their values, and a sum
    // below zero has the sign bit (a negative integer), so clamping the
    // integer clamps every value, and it runs on vectors where comparing
    // doubles would branch.
    constexpr double shift = 6755399441055744.0;
    const double y = x * scale;
    const int64_t rounded = std::bit_cast<int64_t>(y + shift) - std::bit_cast<int64_t>(shift);
    return int32_t(std::clamp<int64_t>(rounded, low, high));
}

template <SampleFormat format>
uint8_t* writeSample(uint8_t* out, double x)
{
    if constexpr (format == SampleFormat::S16) {
        const auto v = uint16_t(roundClamped(x, 32768.0, -32768, 32767));
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &v, 2);
        } else {
            out[0] = uint8_t(v);
            out[1] = uint8_t(v >> 8);
        }
        return out + 2;
    } else if constexpr (format == SampleFormat::S24) {
        const auto v = uint32_t(roundClamped(x, 8388608.0, -8388608, 8388607));
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        return out + 3;
    } else {
        const auto v = std::bit_cast<uint32_t>(float(x));
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 24);
        return out + 4;
    }
}

// The separation's mix of the two filtered buses, written as samples.
template <SampleFormat format>
void writeFrames(const double* a, const double* b, int frames, bool stereo, double own, double other, uint8_t* out)
{
    if constexpr (format == SampleFormat::S16 && std::endian::native == std::endian::little) {
        // The common case as whole arrays, so that the rounding runs on
        // vectors: the same operations as writeSample's, sample by sample.
        std::array<int16_t, 2 * StepBus::blockLength> samples;
        const int count = stereo ? 2 * frames : frames;
        if (stereo) {
            for (int i = 0; i < frames; ++i) {
                samples[size_t(2 * i)] = int16_t(roundClamped(own * a[i] + other * b[i], 32768.0, -32768, 32767));
                samples[size_t(2 * i + 1)] = int16_t(roundClamped(other * a[i] + own * b[i], 32768.0, -32768, 32767));
            }
        } else {
            for (int i = 0; i < frames; ++i)
                samples[size_t(i)] = int16_t(roundClamped(a[i], 32768.0, -32768, 32767));
        }
        std::memcpy(out, samples.data(), size_t(count) * 2);
        return;
    }
    if (stereo) {
        for (int i = 0; i < frames; ++i) {
            out = writeSample<format>(out, own * a[i] + other * b[i]);
            out = writeSample<format>(out, other * a[i] + own * b[i]);
        }
    } else {
        for (int i = 0; i < frames; ++i)
            out = writeSample<format>(out, a[i]);
    }
}

// The buses read sample by sample straight into the stage, on its own copy
// so that nothing it keeps between samples goes through memory. The stage's
// chain from one output to the next bounds the loop; the reads fit beside it.
using IntPair = int32_t __attribute__((vector_size(8)));
using FloatPair = float __attribute__((vector_size(8)));

template <bool led, bool stereo>
void takeThroughStage(StepBus& left, StepBus& right, OutputStage& stage, double* a, double* b, int frames)
{
    OutputStage s = stage;
    int32_t levelA = left.level, levelB = right.level;
    const int32_t* const changeA = left.levelChange.data();
    const int32_t* const changeB = right.levelChange.data();
    const float* const residualA = left.residual.data();
    const float* const residualB = right.residual.data();
    // Unrolled, the sections pass their memories on in registers instead of
    // moving them from one register to another every sample.
#pragma GCC unroll 4
    for (int i = 0; i < frames; ++i) {
        // As StepBus::take.
        levelA += changeA[i];
        levelB += changeB[i];
        SideLanes in;
        if constexpr (stereo) {
            // Both sides at once: the same conversions and operations, lane by lane.
            const FloatPair x = __builtin_convertvector((IntPair{levelA, levelB}), FloatPair) +
                                FloatPair{residualA[i], residualB[i]};
            in = __builtin_convertvector(x, SideLanes) * levelScale;
        } else {
            const float x = float(levelA) + residualA[i];
            const float y = float(levelB) + residualB[i];
            in = SideLanes{(double(x) + double(y)) * (levelScale / 2), 0};
        }
        const SideLanes out = s.run<led>(in);
        a[i] = out[0];
        b[i] = out[1];
    }
    left.level = levelA;
    right.level = levelB;
    stage = s;
}

} // namespace

Paula::Paula(const Module* module, const AmigaSound& sound)
    : module_(module), sound_(sound), clock_(int64_t(clockHz(sound.clock))),
      clockInverse_(float(1.0 / double(clockHz(sound.clock)))), kernel_(&stepKernel())
{
    const double p = double(std::clamp(sound.separation, 0, maxSeparation)) / 100.0;
    own_ = (1 + p) / 2;
    other_ = (1 - p) / 2;
    state_.stage = OutputStage(sound.model, sound.led, sound.rate);
    useWideBuild(true);
}

bool Paula::useWideBuild(bool wide)
{
#if defined(__x86_64__) && defined(__GNUC__)
    wide_ = wide && __builtin_cpu_supports("avx2");
#else
    (void)wide;
#endif
    return wide_;
}

inline void Paula::latchPeriod(PaulaVoice& v)
{
    if (v.period == 0) {
        v.waiting = true; // holds its byte until a period comes
        return;
    }
    if (v.period == v.intervalPeriod)
        return;
    // One sample every `period` colour clocks: period x rate in units of
    // 1 / (clock x rate) seconds, clock of them to an output sample.
    const int64_t units = int64_t(std::max(v.period, minPaulaPeriod)) * int64_t(sound_.rate);
    v.intervalSamples = int32_t(units / clock_);
    v.intervalFraction = units % clock_;
    v.intervalPeriod = v.period;
}

inline void Paula::settle(int voice, int index, int64_t fraction)
{
    PaulaVoice& v = state_.voices[size_t(voice)];
    const bool heard = (state_.heard >> voice) & 1u;
    const int32_t level = v.run.active && heard ? v.held * v.volume : 0;
    if (level == v.level)
        return;
    state_.buses[size_t(busOf(voice))].addStep(kernel_, index, float(fraction) * clockInverse_, level - v.level);
    v.level = level;
}

namespace {

// The positions after readPos that read bytes from one pointer, with no loop
// or end of the run among them: where they start, where they stop (exclusive)
// and the pointer; an empty span where the next fetch needs the full rules.
struct PlainRun {
    const uint8_t* bytes = nullptr;
    uint32_t from = 0, to = 0;
};

PlainRun plainRunAfter(const MixerChannel& c)
{
    PlainRun r;
    r.from = uint32_t(c.readPos) + 1;
    // The loop's end or the run's end is where advance() does something else;
    // past 65535 the 16-bit position wraps.
    uint32_t end = c.loopLength > 2 ? uint32_t(c.loopStart) + c.loopLength : c.length;
    end = std::min<uint32_t>(end, 65535);
    const bool windowed = c.waveOverride && c.waveOverrideLength != 0;
    const uint32_t windowStart = c.waveOverrideStart;
    const uint32_t windowEnd = windowStart + c.waveOverrideLength;
    if (windowed && r.from >= windowStart && r.from < windowEnd) {
        r.bytes = c.waveOverride - windowStart;
        end = std::min(end, windowEnd);
    } else {
        if (r.from >= c.dataAvailable) {
            r.to = r.from; // silence past the image: the full rules, from the position reached
            return r;
        }
        r.bytes = c.data;
        end = std::min(end, c.dataAvailable);
        if (windowed && r.from < windowStart)
            end = std::min(end, windowStart);
    }
    r.to = std::max(end, r.from);
    return r;
}

// The fetches of one plain run up to its end or the block's, each change of
// level a step; returns the position after the last byte fetched.
// phaseScale is 1 / clock times stepPhases: a fraction of a clock's worth
// times it gives the kernel's position (scaling by a power of two changes
// no rounding, so this is the fraction, then the position, in one multiply).
inline uint32_t fetchPlain(PaulaVoice& w, const PlainRun& run, int frames, int32_t volume, int64_t clock,
                           float phaseScale, const StepKernel* kernel, StepLanes& lanes, StepBus& bus)
{
    // Everything the loop reads or changes in locals, so nothing it stores
    // can be what it loads next, and no store of one fetch holds up the next.
    int32_t sample = w.fetchSample;
    int64_t fraction = w.fetchFraction;
    int32_t level = w.level;
    const int32_t intervalSamples = w.intervalSamples;
    const int64_t intervalFraction = w.intervalFraction;
    // How many fetches fall before the block's end, in clock units of an
    // output sample: one counter then ends the loop.
    const int64_t now = int64_t(sample) * clock + fraction;
    const int64_t end = int64_t(frames) * clock;
    const int64_t interval = int64_t(intervalSamples) * clock + intervalFraction;
    const int64_t due = now >= end ? 0 : interval > 0 ? (end - now + interval - 1) / interval
                                                        : std::numeric_limits<int64_t>::max();
    const uint32_t count = uint32_t(std::min<int64_t>(due, int64_t(run.to - run.from)));
    if (count == 0)
        return run.from;
    const uint8_t* p = run.bytes + run.from;
    const uint8_t* const last = p + count;
    int32_t* const change = bus.levelChange.data();
    for (; p != last; ++p) {
        const int32_t next = (int32_t(*p) - 128) * volume;
        if (next != level) {
            float* const lane = lanes.residual[size_t(sample & (StepLanes::count - 1))].data();
            addResidualAt(kernel, lane + sample + 1, float(fraction) * phaseScale, next - level);
            change[sample + stepDelay + 1] += next - level;
            level = next;
        }
        sample += intervalSamples;
        fraction += intervalFraction;
        const bool carry = fraction >= clock;
        fraction -= carry ? clock : 0;
        sample += carry ? 1 : 0;
    }
    w.held = int32_t(p[-1]) - 128;
    w.fetchSample = sample;
    w.fetchFraction = fraction;
    w.level = level;
    return run.from + count;
}

} // namespace

inline void Paula::playVoice(int voice, int frames)
{
    PaulaVoice& v = state_.voices[size_t(voice)];
    if (v.waiting)
        return;
    // The fetch loop works on a copy of the voice, so that its read position
    // and the rest stay in registers: through memory, every fetch would wait
    // for the last one's store.
    PaulaVoice w = v;
    StepBus& bus = state_.buses[size_t(busOf(voice))];
    StepLanes& lanes = lanes_;
    const int32_t volume = (state_.heard >> voice) & 1u ? w.volume : 0;
    const auto nextFetch = [&] {
        w.fetchSample += w.intervalSamples;
        w.fetchFraction += w.intervalFraction;
        const bool carry = w.fetchFraction >= clock_;
        w.fetchFraction -= carry ? clock_ : 0;
        w.fetchSample += carry ? 1 : 0;
    };
    const auto heardAt = [&](int32_t next) {
        if (next != w.level) {
            lanes.addStep(bus, kernel_, w.fetchSample, float(w.fetchFraction) * clockInverse_, next - w.level);
            w.level = next;
        }
    };
    while (w.fetchSample < frames) {
        // Most fetches read the next byte of one run and nothing else happens:
        // those go without the loop's, the end's and the window's checks.
        if (w.period == w.intervalPeriod && w.run.active) {
            const PlainRun run = plainRunAfter(w.run);
            const uint32_t after =
                fetchPlain(w, run, frames, volume, clock_, clockInverse_ * float(stepPhases), kernel_, lanes, bus);
            w.run.readPos = uint16_t(after - 1);
            if (w.fetchSample >= frames)
                break;
        }
        w.run.advance(); // the Mixer's rules: the loop, or the end of the run
        const bool playing = w.run.active;
        if (playing)
            w.held = int32_t(w.run.byteAt(w.run.readPos)) - 128;
        heardAt(playing ? w.held * volume : 0);
        if (!playing) {
            w.waiting = true;
            break;
        }
        if (w.period != w.intervalPeriod) {
            latchPeriod(w);
            if (w.waiting)
                break;
        }
        nextFetch();
    }
    if (!w.waiting)
        w.fetchSample -= frames;
    v = w;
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
        if (wide_)
            renderBlockWide(n, out);
        else
            renderBlock(n, out);
        out += size_t(n) * sound_.bytesPerFrame();
        frames -= uint32_t(n);
    }
}

// The block's whole work inlined into one function, built twice where the
// compiler can: for any x86-64 and for one with AVX2, picked once at
// construction. The wide build only packs more of the same operations into
// a register (no fused multiply-add, no reordering), so both give the same
// bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#define TAMZEL_PAULA_WIDE 1
__attribute__((target("avx2"), flatten)) void Paula::renderBlockWide(int frames, uint8_t* out)
{
    renderBlockBody(frames, out);
}
#else
#define TAMZEL_PAULA_WIDE 0
void Paula::renderBlockWide(int frames, uint8_t* out) { renderBlockBody(frames, out); }
#endif

__attribute__((flatten)) void Paula::renderBlock(int frames, uint8_t* out) { renderBlockBody(frames, out); }

inline void Paula::renderBlockBody(int frames, uint8_t* out)
{
    // One side's voices at a time through the one set of lanes, so that
    // they and the kernel stay in the first-level cache.
    StepBus& left = state_.buses[0];
    StepBus& right = state_.buses[1];
    for (int side = 0; side < 2; ++side) {
        playVoice(side == 0 ? 0 : 1, frames);
        playVoice(side == 0 ? 3 : 2, frames);
        lanes_.addInto(side == 0 ? left : right);
    }
    std::array<double, StepBus::blockLength> a, b;
    const bool stereo = sound_.stereo;
    if (sound_.led) {
        if (stereo)
            takeThroughStage<true, true>(left, right, state_.stage, a.data(), b.data(), frames);
        else
            takeThroughStage<true, false>(left, right, state_.stage, a.data(), b.data(), frames);
    } else {
        if (stereo)
            takeThroughStage<false, true>(left, right, state_.stage, a.data(), b.data(), frames);
        else
            takeThroughStage<false, false>(left, right, state_.stage, a.data(), b.data(), frames);
    }
    left.endBlock(frames);
    right.endBlock(frames);
    switch (sound_.format) {
    case SampleFormat::S16:
        writeFrames<SampleFormat::S16>(a.data(), b.data(), frames, stereo, own_, other_, out);
        break;
    case SampleFormat::S24:
        writeFrames<SampleFormat::S24>(a.data(), b.data(), frames, stereo, own_, other_, out);
        break;
    case SampleFormat::F32:
        writeFrames<SampleFormat::F32>(a.data(), b.data(), frames, stereo, own_, other_, out);
        break;
    }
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
