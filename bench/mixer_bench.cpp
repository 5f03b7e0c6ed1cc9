// How fast the Mixer mixes: one frame of four active channels (two looping
// samples, two 32-byte synth loops with a waveform override, each at its own
// rate, the synth rates moving a little every frame as an LFO would move them),
// in stereo and mono, through the block mix and through the plain per-sample
// reference. The device never waits, so only the mixing is measured.
// The dense* cases play the render benchmark module (tools/make_dense_module):
// the whole engine tick by tick, and its mix alone, replayed from the channel
// states the engine left before each frame.
// amigaDenseTicks plays the same song through Paula (A500 or A1200, the LED
// filter on or off, 48 kHz 16-bit stereo): the sequencer, the band-limited
// voices, the output stage and the samples, a tick per iteration.
// Single-threaded; pin it to one core for steady figures (taskset -c N).
// "realtime" is seconds of audio mixed per second of CPU time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/capture_audio_device.h"
#include "audio/channel_block.h"
#include "audio/frame_mix.h"
#include "audio/mixer.h"
#include "module/module.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "replay/offline_renderer.h"
#include "replay/playback.h"
#include "replay/sequencer.h"
#include "replay/song_length.h"
#include "tools/module_builder.h"

namespace {

using namespace tamzel;
namespace b = tamzel::builder;

class DiscardSink : public CaptureSink {
public:
    void append(const uint8_t*, size_t) override {}
};

struct Rig {
    explicit Rig(bool stereo)
    {
        b::Sample drum{.name = "drum", .data = b::noise(6000, 1), .loopStart = 2000, .loopLengthWords = 2000};
        b::Sample pad{.name = "pad", .data = b::noise(9000, 2), .loopStart = 1000, .loopLengthWords = 4000};
        b::Synth lead = b::waveSynth(0, 16);
        b::Synth bass = b::waveSynth(1, 16);
        image = b::ModuleBuilder()
                    .name("bench")
                    .step({})
                    .synthTable(b::rampTable(-64, 4))
                    .synthTable(b::constantTable(40))
                    .sample(1, drum)
                    .sample(2, pad)
                    .synth(3, lead)
                    .synth(4, bass)
                    .build();
        module = std::make_unique<Module>(image.data(), image.size());
        module->parse();
        mixer = std::make_unique<Mixer>(module.get(), makeCaptureAudioDevice(&sink));
        mixer->open(4, stereo);
        const int32_t pans[4] = {-10000, 10000, 10000, -10000};
        for (int16_t c = 0; c < 4; ++c)
            mixer->setChannelSide(c, pans[c]);
        mixer->startChannelAtRate(0, 1, 8363, 64);  // C-2 of the classic tuning
        mixer->startChannelAtRate(1, 2, 16726, 48); // an octave higher
        mixer->startChannelAtRate(2, 3, 14080, 40); // A-440 as a 32-byte wave
        mixer->startChannelAtRate(3, 4, 4400, 56);  // a low bass note
        for (uint8_t i = 0; i < 32; ++i) {
            leadWave[i] = uint8_t(i * 8);
            bassWave[i] = uint8_t(255 - i * 8);
        }
        mixer->setWaveform(2, leadWave.data(), 0, 32);
        mixer->setWaveform(3, bassWave.data(), 0, 32);
    }

    // The synth rates wander by a few bytes a second, as vibrato moves them.
    void wobble(int64_t frame)
    {
        const int32_t offset = int32_t(frame % 9) - 4;
        mixer->setRate(2, 14080 + 7 * offset);
        mixer->setRate(3, 4400 + 3 * offset);
    }

    DiscardSink sink;
    std::vector<uint8_t> image;
    std::unique_ptr<Module> module;
    std::unique_ptr<Mixer> mixer;
    std::array<uint8_t, 32> leadWave{};
    std::array<uint8_t, 32> bassWave{};
};

void report(benchmark::State& state)
{
    constexpr double frameSeconds = double(Mixer::frameSamples) / AudioDevice::sampleRate;
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * frameSeconds,
                                                    benchmark::Counter::kIsRate);
}

// With peaks:1 the Mixer keeps each voice's peak as well, as a player does
// for its meters; an offline render does not.
void renderFrame(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    rig.mixer->keepPeaks(state.range(1) != 0);
    int64_t frame = 0;
    for (auto _ : state) {
        rig.wobble(frame++);
        rig.mixer->renderFrame();
        benchmark::DoNotOptimize(rig.mixer->frameBuffer());
    }
    report(state);
}

void plainFrame(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    Mixer& mixer = *rig.mixer;
    std::array<uint8_t, Mixer::frameBufferSize> frame{};
    int64_t n = 0;
    for (auto _ : state) {
        rig.wobble(n++);
        mixFramePlain(mixer.channel(0), mixer.channelCount(), mixer.stereo(), frame.data());
        mixer.writeFrame(frame.data(), mixer.frameLength());
        benchmark::DoNotOptimize(frame.data());
    }
    report(state);
}

// The two halves of the block mix on their own: rendering the four channels,
// and the running mix with its bytes (no channel active, so only the mix).
void channelsOnly(benchmark::State& state)
{
    Rig rig(true);
    std::array<int16_t, Mixer::frameSamples + channelBlockSlack> block{};
    int64_t frame = 0;
    for (auto _ : state) {
        rig.wobble(frame++);
        for (int16_t c = 0; c < 4; ++c)
            renderChannelBlock(*rig.mixer->channel(c), block.data(), Mixer::frameSamples);
        benchmark::DoNotOptimize(block.data());
    }
    report(state);
}

void mixOnly(benchmark::State& state)
{
    std::array<MixerChannel, 4> channels{};
    auto scratch = std::make_unique<MixScratch>();
    std::array<uint8_t, Mixer::frameBufferSize> frame{};
    for (auto _ : state) {
        mixFrame(channels.data(), 4, state.range(0) != 0, frame.data(), *scratch);
        benchmark::DoNotOptimize(frame.data());
    }
    report(state);
}

// The dense module, from the file the build wrote (TAMZEL_DENSE_MODULE
// overrides where it is read from).
LoadedModule loadDense()
{
    const char* path = std::getenv("TAMZEL_DENSE_MODULE");
    LoadedModule loaded = loadModuleFile(path ? path : TAMZEL_DENSE_MODULE_PATH);
    return loaded;
}

// The whole engine: sequencer, synth units and mix, one tick per iteration,
// starting the song again at its end.
void denseTicks(benchmark::State& state)
{
    LoadedModule loaded = loadDense();
    if (!loaded.ok()) {
        state.SkipWithError("no dense module");
        return;
    }
    const uint64_t song = songPassTicks(*loaded.module);
    auto renderer = std::make_unique<OfflineRenderer>(*loaded.module, state.range(0) != 0);
    renderer->start();
    for (auto _ : state) {
        if (renderer->ticks() == song) {
            state.PauseTiming();
            renderer = std::make_unique<OfflineRenderer>(*loaded.module, state.range(0) != 0);
            renderer->start();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(renderer->renderTick().data());
    }
    report(state);
}

void amigaDenseTicks(benchmark::State& state)
{
    LoadedModule loaded = loadDense();
    if (!loaded.ok()) {
        state.SkipWithError("no dense module");
        return;
    }
    AmigaSound sound;
    sound.model = state.range(0) != 0 ? SoundModel::A1200 : SoundModel::A500;
    sound.led = state.range(1) != 0;
    const uint64_t song = songPassTicks(*loaded.module);
    auto renderer = std::make_unique<AmigaRenderer>(*loaded.module, sound);
    renderer->start();
    for (auto _ : state) {
        if (renderer->ticks() == song) {
            state.PauseTiming();
            renderer = std::make_unique<AmigaRenderer>(*loaded.module, sound);
            renderer->start();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(renderer->renderTick().data());
    }
    // A tick is 1/50 s in every model.
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

// The channel states before each frame of the dense module's song, with a copy
// of the synth waveform each one plays, so that the mix can be replayed alone.
struct DenseFrames {
    struct Frame {
        std::array<MixerChannel, 4> channels;
        std::array<std::array<uint8_t, 32>, 4> waves;
    };

    explicit DenseFrames(bool stereo)
    {
        loaded = loadDense();
        if (!loaded.ok())
            return;
        const uint64_t song = songPassTicks(*loaded.module);
        DiscardSink sink;
        Mixer mixer(loaded.module.get(), makeCaptureAudioDevice(&sink));
        openForPlayback(loaded.module.get(), &mixer, stereo);
        Sequencer sequencer(*loaded.module);
        frames.resize(size_t(song));
        for (Frame& f : frames) {
            sequencer.tick(mixer);
            for (int16_t c = 0; c < 4; ++c) {
                MixerChannel& channel = f.channels[size_t(c)];
                channel = *mixer.channel(c);
                if (channel.waveOverride) {
                    const size_t n = std::min<size_t>(channel.waveOverrideLength, 32);
                    std::copy_n(channel.waveOverride, n, f.waves[size_t(c)].begin());
                    channel.waveOverride = f.waves[size_t(c)].data();
                }
            }
            mixer.renderFrame();
        }
    }

    LoadedModule loaded;
    std::vector<Frame> frames;
};

void denseMix(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    DenseFrames dense(stereo);
    if (dense.frames.empty()) {
        state.SkipWithError("no dense module");
        return;
    }
    auto scratch = std::make_unique<MixScratch>();
    std::array<uint8_t, Mixer::frameBufferSize> out{};
    std::array<MixerChannel, 4> channels{};
    size_t i = 0;
    for (auto _ : state) {
        channels = dense.frames[i].channels;
        mixFrame(channels.data(), 4, stereo, out.data(), *scratch);
        benchmark::DoNotOptimize(out.data());
        i = i + 1 == dense.frames.size() ? 0 : i + 1;
    }
    report(state);
}

// The dense module's channels rendered, without the running mix.
void denseChannels(benchmark::State& state)
{
    DenseFrames dense(true);
    if (dense.frames.empty()) {
        state.SkipWithError("no dense module");
        return;
    }
    std::array<int16_t, Mixer::frameSamples + channelBlockSlack> block{};
    std::array<MixerChannel, 4> channels{};
    size_t i = 0;
    for (auto _ : state) {
        channels = dense.frames[i].channels;
        for (MixerChannel& c : channels)
            renderChannelBlock(c, block.data(), Mixer::frameSamples);
        benchmark::DoNotOptimize(block.data());
        i = i + 1 == dense.frames.size() ? 0 : i + 1;
    }
    report(state);
}

BENCHMARK(renderFrame)->ArgNames({"stereo", "peaks"})->Args({1, 0})->Args({0, 0})->Args({1, 1});
BENCHMARK(plainFrame)->ArgName("stereo")->Arg(1)->Arg(0);
BENCHMARK(channelsOnly);
BENCHMARK(mixOnly)->ArgName("stereo")->Arg(1)->Arg(0);
BENCHMARK(denseTicks)->ArgName("stereo")->Arg(1);
BENCHMARK(amigaDenseTicks)->ArgNames({"a1200", "led"})->Args({0, 1})->Args({0, 0})->Args({1, 0});
BENCHMARK(denseMix)->ArgName("stereo")->Arg(1)->Arg(0);
BENCHMARK(denseChannels);

} // namespace

BENCHMARK_MAIN();
