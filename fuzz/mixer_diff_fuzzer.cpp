// Fuzz target: the block mix against the plain per-sample mix, byte for byte,
// on channel states the fuzzer chooses: how many channels, mono or stereo,
// each channel's run (part of it past the image), length, loop, rate, volume,
// side, read position, accumulator and override window, then frames with
// rate, volume and window changes between them as the replay makes them.
// After every frame both mixes must have written the same bytes and left every
// channel in the same state, the accumulator to the last bit.
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/frame_mix.h"
#include "audio/mixer.h"
#include "audio/mixer_channel.h"
#include "fuzz/byte_source.h"

namespace {

using tamzel::MixerChannel;
using tamzel::fuzzing::ByteSource;

[[noreturn]] void fail(const char* what, int frame, int channel)
{
    std::fprintf(stderr, "mixer_diff_fuzzer: %s (frame %d, channel %d)\n", what, frame, channel);
    std::abort();
}

int32_t chooseRate(ByteSource& in)
{
    static constexpr int32_t edges[] = {44100, 22050, 11025, 88200, 44101, 44099, 22051, 22049,
                                        11026, 11024, 5513,  5512,  1,     0,     -5,    INT32_MIN};
    const uint8_t how = in.byte();
    if (how < 64)
        return edges[how % std::size(edges)];
    if (how < 128)
        return int32_t(1 + in.below(44100)); // slower than a byte a sample, as most notes
    return int32_t(in.u32()); // anything, above 44100 and below 0 included
}

int32_t chooseVolume(ByteSource& in)
{
    const uint8_t v = in.byte();
    if (v <= 64)
        return v;
    static constexpr int32_t edges[] = {-1, -64, 300, INT32_MIN, INT32_MAX};
    return edges[v % std::size(edges)];
}

double chooseAccumulator(ByteSource& in, double stepLength)
{
    const double fraction = double(in.word()) / 65536.0;
    switch (in.byte() % 3) {
    case 0: return 0.0;
    case 1: return fraction * stepLength;
    default: return fraction * 2000.0;
    }
}

void chooseWindow(ByteSource& in, MixerChannel& c, const uint8_t* wave, size_t waveSize)
{
    switch (in.byte() % 4) {
    case 0: c.setWaveform(nullptr, 0, 0); break;
    case 1: c.setWaveform(nullptr, 0, 32); break; // a length with no buffer: no override
    default:
        c.setWaveform(wave, uint16_t(in.byte() % 48), uint16_t(in.below(uint32_t(waveSize) + 1)));
        break;
    }
}

bool sameState(const MixerChannel& a, const MixerChannel& b)
{
    return a.readPos == b.readPos && a.active == b.active &&
           std::bit_cast<uint64_t>(a.accumulator) == std::bit_cast<uint64_t>(b.accumulator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteSource in(std::span<const uint8_t>(data, size));
    const int16_t channelCount = int16_t(1 + in.byte() % 4);
    const bool stereo = in.flag();
    const int frames = 1 + in.byte() % 4;

    // Each channel's run and window live in blocks of exactly their size, so
    // that a read past either is an AddressSanitizer report.
    std::array<std::vector<uint8_t>, 4> runs;
    std::array<std::array<uint8_t, 160>, 4> waves{};
    std::array<MixerChannel, 4> plain{};
    for (int16_t c = 0; c < channelCount; ++c) {
        std::vector<uint8_t>& run = runs[size_t(c)];
        run.resize(in.byte() < 32 ? 1000 + in.below(4000) : in.below(300));
        for (size_t i = 0; i < run.size(); ++i)
            run[i] = uint8_t(i * 37u + in.byte());
        for (uint8_t& b : waves[size_t(c)])
            b = in.byte();
        MixerChannel& ch = plain[size_t(c)];
        const uint64_t available = in.flag() ? in.below(uint32_t(run.size()) + 1) : run.size();
        const uint16_t length = in.word();
        const uint16_t loopStart = in.word();
        const uint16_t loopLength = in.byte() < 128 ? uint16_t(in.byte()) : in.word();
        ch.start(in.byte() < 8 ? nullptr : run.data(), available, length, loopStart, loopLength);
        ch.readPos = in.flag() ? uint16_t(in.below(uint32_t(run.size()) + 4)) : 0;
        ch.stepLength = tamzel::stepLengthForRate(chooseRate(in));
        ch.accumulator = chooseAccumulator(in, ch.stepLength);
        ch.volume = chooseVolume(in);
        ch.leftSide = in.flag();
        ch.active = in.byte() >= 16;
        chooseWindow(in, ch, waves[size_t(c)].data(), waves[size_t(c)].size());
    }
    std::array<MixerChannel, 4> block = plain;

    auto scratch = std::make_unique<tamzel::MixScratch>();
    std::vector<uint8_t> expected(tamzel::Mixer::frameBufferSize);
    std::vector<uint8_t> got(tamzel::Mixer::frameBufferSize);
    const size_t frameBytes = stereo ? tamzel::Mixer::frameBufferSize : size_t(tamzel::Mixer::frameSamples);
    for (int f = 0; f < frames; ++f) {
        tamzel::mixFramePlain(plain.data(), channelCount, stereo, expected.data());
        tamzel::mixFrame(block.data(), channelCount, stereo, got.data(), *scratch);
        if (std::memcmp(expected.data(), got.data(), frameBytes) != 0)
            fail("the frames differ", f, -1);
        for (int16_t c = 0; c < channelCount; ++c)
            if (!sameState(plain[size_t(c)], block[size_t(c)]))
                fail("the channels differ", f, c);
        // Between frames the replay moves rates, volumes and windows of some channels.
        for (int16_t c = 0; c < channelCount; ++c) {
            const uint8_t what = in.byte();
            MixerChannel& p = plain[size_t(c)];
            MixerChannel& b = block[size_t(c)];
            if (what & 1) {
                p.stepLength = b.stepLength = tamzel::stepLengthForRate(chooseRate(in));
            }
            if (what & 2) {
                p.volume = b.volume = chooseVolume(in);
            }
            if (what & 4) {
                chooseWindow(in, p, waves[size_t(c)].data(), waves[size_t(c)].size());
                b.setWaveform(p.waveOverride, p.waveOverrideStart, p.waveOverrideLength);
                for (int i = 0; i < 8; ++i)
                    waves[size_t(c)][in.byte() % 160] = in.byte();
            }
        }
    }
    return 0;
}
