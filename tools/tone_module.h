// Tone modules for measuring the Amiga models: one looping cycle of a wave on
// one voice, a note on its first row, rendered in float and split into sides.
// Used by the models' tests and the response plot.
#pragma once

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/amiga_sound.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "tools/module_builder.h"

namespace tamzel::tones {

// One cycle of a sine, `length` signed bytes at the given peak.
inline std::vector<int8_t> sineCycle(int length, double peak = 100)
{
    std::vector<int8_t> out;
    for (int i = 0; i < length; ++i)
        out.push_back(int8_t(std::lround(peak * std::sin(2 * std::numbers::pi * i / length))));
    return out;
}

// The amplitude of the cycle's fundamental as the bytes hold it (they are
// rounded, so not quite the peak asked for).
inline double fundamentalOf(const std::vector<int8_t>& cycle)
{
    double re = 0, im = 0;
    const double n = double(cycle.size());
    for (size_t i = 0; i < cycle.size(); ++i) {
        re += cycle[i] * std::cos(2 * std::numbers::pi * double(i) / n);
        im += cycle[i] * std::sin(2 * std::numbers::pi * double(i) / n);
    }
    return 2 * std::hypot(re, im) / n;
}

inline double sinc(double x) { return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

struct Tone {
    int8_t note = 13;
    std::vector<int8_t> cycle = sineCycle(32);
    int voice = 0;
    uint16_t volume = 64;
};

inline builder::ModuleBuilder toneModule(const Tone& tone)
{
    builder::Sample s;
    s.name = "tone";
    s.data = tone.cycle;
    s.loopStart = 0;
    s.loopLengthWords = uint16_t(s.data.size() / 2);
    s.volume = tone.volume;
    builder::Track t{};
    t[0] = builder::note(tone.note, 1);
    builder::Step step{};
    step[size_t(tone.voice)] = builder::Entry{1, 0, 0};
    return std::move(builder::ModuleBuilder().step(step).track(1, t).sample(1, s));
}

struct Sides {
    std::vector<double> left, right;
};

// A second of sound (or `seconds`) from the 12th tick on, well after the note
// (read on the 6th) and the high-pass's settling.
inline Sides render(const Tone& tone, const AmigaSound& sound, double seconds = 1.0)
{
    const std::vector<uint8_t> bytes = toneModule(tone).build();
    LoadedModule loaded = loadModuleMemory(bytes);
    Sides out;
    if (!loaded.ok())
        return out;
    AmigaSound asked = sound;
    asked.format = SampleFormat::F32;
    AmigaRenderer renderer(*loaded.module, asked);
    if (renderer.start() != StartResult::Started)
        return out;
    const auto ticks = uint64_t(12 + seconds * 50);
    for (uint64_t t = 0; t < ticks; ++t) {
        const std::span<const uint8_t> tick = renderer.renderTick();
        if (t < 12)
            continue;
        const size_t channels = asked.channels();
        for (size_t i = 0; i + 4 * channels <= tick.size(); i += 4 * channels) {
            float l = 0, r = 0;
            std::memcpy(&l, tick.data() + i, 4);
            out.left.push_back(l);
            if (channels == 2) {
                std::memcpy(&r, tick.data() + i + 4, 4);
                out.right.push_back(r);
            }
        }
    }
    return out;
}

} // namespace tamzel::tones
