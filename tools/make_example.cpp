// Writes the small example module that `make run` shows: two steps, a plucked
// sample and a synth lead with an ADSR envelope and a vibrato LFO.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/module_builder.h"

using namespace tamzel::builder;

namespace {

Sample pluck()
{
    Sample s;
    s.name = "pluck";
    // A decaying square-ish tone, 64 bytes per cycle.
    for (int i = 0; i < 2048; ++i) {
        const double decay = std::exp(-i / 600.0);
        const double wave = (i % 64) < 32 ? 1.0 : -1.0;
        s.data.push_back(int8_t(std::lround(100.0 * decay * wave)));
    }
    s.volume = 48;
    return s;
}

Synth lead()
{
    Synth s;
    s.waveTable = 0;
    s.adsrControl = 1, s.adsrTable = 1, s.adsrLength = 64, s.adsrSpeed = 1;
    s.lfoControl = 2, s.lfoTable = 2, s.lfoDepth = 8, s.lfoLength = 64, s.lfoDelay = 10, s.lfoSpeed = 1;
    s.volume = 56;
    return s;
}

SynthTable sine(double amplitude)
{
    SynthTable t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = int8_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * double(i) / 64.0)));
    return t;
}

SynthTable envelope()
{
    // Signed values: -128 is silence after the sign conversion, 127 full.
    SynthTable t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = int8_t(i < 4 ? 127 - int(i) * 10 : std::max(-128, 90 - int(i) * 3));
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example OUT\n");
        return 2;
    }
    Track bass{};
    for (int r = 0; r < 16; r += 4)
        bass[size_t(r)] = note(r % 8 == 0 ? 1 : 8, 1);
    Track melody{};
    const int8_t notes[] = {13, 17, 20, 25, 20, 17, 13, 12};
    for (int r = 0; r < 8; ++r)
        melody[size_t(r * 2)] = note(notes[r], 2);
    melody[15] = effect(7, 0); // back to the start

    const auto bytes = ModuleBuilder()
                           .name("Tamzel example")
                           .synthTable(sine(100))
                           .synthTable(envelope())
                           .synthTable(sine(127))
                           .sample(1, pluck())
                           .synth(2, lead())
                           .track(1, bass)
                           .track(2, melody)
                           .step({Entry{1}, Entry{2}, Entry{0}, Entry{0}})
                           .step({Entry{1, 0, 5}, Entry{2, 0, 5}, Entry{0}, Entry{0}})
                           .build();
    return writeFile(argv[1], bytes) ? 0 : 1;
}
