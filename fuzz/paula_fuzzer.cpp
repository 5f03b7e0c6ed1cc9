// Fuzz target: any module through Paula in every Amiga model. The last 10
// bytes of the input choose the sound (they lie past the sample data of a
// complete module, where the format ignores bytes): model, LED filter,
// separation, clock, rate, stereo or mono, the voices heard and a tick to seek
// to. Each tick is rendered twice, as float and as 16-bit samples, side by
// side from the same start: every float must be finite and within the few full
// scales that four voices, the band-limited steps' overshoot and the filters
// can reach, and every 16-bit sample the float one rounded and clamped (to one
// step, for the float's own rounding). A third renderer seeks to the tick
// chosen and must give the straight render's samples from there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"

namespace {

using tamzel::fuzzing::ByteSource;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "paula_fuzzer: %s\n", what.c_str());
    std::abort();
}

constexpr size_t parameterBytes = 10;
constexpr uint64_t seekCompared = 4; // ticks compared after the seek
constexpr uint64_t maxTicks = 150;

tamzel::AmigaSound chooseSound(ByteSource& in)
{
    tamzel::AmigaSound s;
    s.model = in.flag() ? tamzel::SoundModel::A1200 : tamzel::SoundModel::A500;
    s.led = in.flag();
    s.separation = int32_t(in.below(101));
    s.clock = in.flag() ? tamzel::PaulaClock::Ntsc : tamzel::PaulaClock::Pal;
    static constexpr uint32_t rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 8001};
    const uint8_t how = in.byte();
    s.rate = how < 128 ? rates[how % std::size(rates)]
                       : tamzel::minAmigaRate + in.below(tamzel::maxAmigaRate - tamzel::minAmigaRate + 1);
    s.stereo = in.flag();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t choice = size < parameterBytes ? size : parameterBytes;
    ByteSource in(std::span<const uint8_t>(data + size - choice, choice));
    const tamzel::AmigaSound sound = chooseSound(in);
    const uint32_t voices = in.byte() & 0x0Fu;
    const uint64_t seekTo = in.byte() % maxTicks;
    if (!tamzel::validAmigaSound(sound))
        fail("chose an invalid sound");
    tamzel::LoadedModule loaded = tamzel::loadModuleMemory(std::span<const uint8_t>(data, size));
    if (!loaded.ok())
        return 0;

    tamzel::AmigaSound asFloat = sound, asShort = sound;
    asFloat.format = tamzel::SampleFormat::F32;
    asShort.format = tamzel::SampleFormat::S16;
    tamzel::AmigaRenderer floats(*loaded.module, asFloat), shorts(*loaded.module, asShort),
        seeking(*loaded.module, asFloat);
    if (floats.start() != tamzel::StartResult::Started || shorts.start() != tamzel::StartResult::Started ||
        seeking.start() != tamzel::StartResult::Started)
        return 0;
    floats.setPlayingVoices(voices);
    shorts.setPlayingVoices(voices);
    seeking.setPlayingVoices(voices);
    std::vector<uint8_t> afterSeek; // the straight render's ticks from seekTo on
    for (uint64_t t = 0; t < maxTicks; ++t) {
        const std::span<const uint8_t> f = floats.renderTick();
        const std::span<const uint8_t> s = shorts.renderTick();
        if (t >= seekTo && t < seekTo + seekCompared)
            afterSeek.insert(afterSeek.end(), f.begin(), f.end());
        const size_t samples = tamzel::AmigaRenderer::framesInTick(t, sound.rate) * sound.channels();
        if (f.size() != samples * 4 || s.size() != samples * 2)
            fail("tick " + std::to_string(t) + " has " + std::to_string(f.size()) + " bytes");
        for (size_t i = 0; i < samples; ++i) {
            float x = 0;
            std::memcpy(&x, f.data() + 4 * i, 4);
            if (!std::isfinite(x) || std::fabs(x) > 8)
                fail("tick " + std::to_string(t) + " sample " + std::to_string(i) + " is " + std::to_string(x));
            const auto v = int16_t(uint16_t(s[2 * i] | s[2 * i + 1] << 8));
            const double expected = std::fmin(std::fmax(std::round(double(x) * 32768), -32768), 32767);
            if (std::fabs(double(v) - expected) > 1)
                fail("tick " + std::to_string(t) + " sample " + std::to_string(i) + ": 16-bit " +
                     std::to_string(v) + " for float " + std::to_string(x));
        }
    }
    if (!seeking.seekTick(seekTo))
        fail("a seek without a cancel failed");
    std::vector<uint8_t> seen;
    for (uint64_t t = seekTo; t < std::min(seekTo + seekCompared, maxTicks); ++t) {
        const std::span<const uint8_t> f = seeking.renderTick();
        seen.insert(seen.end(), f.begin(), f.end());
    }
    if (seen != afterSeek)
        fail("the samples after a seek to tick " + std::to_string(seekTo) + " are not the straight render's");
    return 0;
}
