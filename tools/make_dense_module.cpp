// Writes a dense module of about five minutes for measuring render speed: all
// four voices play all the time, each switching between looped samples and
// synth instruments whose five units (ADSR, LFO, EG, FX, MOD) all run, with
// arpeggios, slides and vibrato on top. 156 steps, each entered once per pass.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/module_builder.h"

using namespace tamzel::builder;

namespace {

// A fixed noise generator, so the file is the same everywhere.
uint32_t noiseState = 0x9E3779B9u;
int noise(int range)
{
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    return int(noiseState % uint32_t(range));
}

SynthTable triangle(int amplitude)
{
    SynthTable t;
    for (int i = 0; i < 64; ++i) {
        const int phase = i < 32 ? i : 63 - i;
        t[size_t(i)] = int8_t((phase * 8 - 124) * amplitude / 128);
    }
    return t;
}

Sample loopedSample(const char* name, int period, size_t length, bool noisy)
{
    Sample s;
    s.name = name;
    for (size_t i = 0; i < length; ++i) {
        const int square = (int(i) % period) < period / 2 ? 70 : -70;
        s.data.push_back(int8_t(noisy ? square / 2 + noise(100) - 50 : square));
    }
    s.loopStart = uint16_t(length / 4);
    s.loopLengthWords = uint16_t(length / 4);
    s.volume = 64;
    return s;
}

// Every unit on and looping, each with its own table and speed.
Synth busySynth(uint8_t wave, uint8_t fx)
{
    Synth s;
    s.waveTable = wave;
    s.adsrControl = 2, s.adsrTable = 4, s.adsrLength = 64, s.adsrSpeed = 1;
    s.lfoControl = 2, s.lfoTable = 5, s.lfoDepth = 4, s.lfoLength = 64, s.lfoDelay = 1, s.lfoSpeed = 1;
    s.egControl = 2, s.egTable = 6, s.egLength = 64, s.egDelay = 1, s.egSpeed = 2;
    s.fxControl = fx, s.fxSpeed = 1, s.fxDelay = 1;
    s.modControl = 2, s.modTable = 7, s.modLength = 64, s.modSpeed = 1, s.modDelay = 1;
    s.volume = 64;
    return s;
}

// A note on every row; instruments 1..4 sampled, 5..9 synths.
Track denseTrack(int voice, int variant)
{
    Track t{};
    for (int r = 0; r < 16; ++r) {
        const bool synth = (r / 4 + variant + voice) % 2 == 1;
        const uint8_t instrument = uint8_t(synth ? 5 + (variant + voice) % 5 : 1 + (r + voice) % 4);
        const int8_t n = int8_t(13 + (voice * 5 + r * 3 + variant * 7) % 24);
        static constexpr uint8_t effects[] = {0, 9, 6, 8, 0, 15, 14, 13};
        const uint8_t effect = effects[size_t((r + variant) % 8)];
        uint8_t param = 0;
        switch (effect) {
        case 0: param = 0x37; break;
        case 6: param = 4; break;
        case 8: param = uint8_t(r % 2 ? 0xFF : 0x01); break;
        default: param = 0x47; break;
        }
        t[size_t(r)] = note(n, instrument, effect, param);
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-dense-module OUT\n");
        return 2;
    }
    ModuleBuilder b;
    b.name("dense benchmark");
    for (int t = 0; t < 4; ++t)
        b.synthTable(triangle(60 + t * 20)); // tables 0..3: waveforms
    b.synthTable(rampTable(127, -2));         // 4: ADSR
    b.synthTable(triangle(40));               // 5: LFO
    b.synthTable(rampTable(-128, 4));         // 6: EG
    b.synthTable(rampTable(-100, 3));         // 7: MOD
    b.sample(1, loopedSample("bass", 64, 4096, false));
    b.sample(2, loopedSample("lead", 24, 2048, false));
    b.sample(3, loopedSample("snare", 40, 3000, true));
    b.sample(4, loopedSample("hat", 8, 1200, true));
    const uint8_t fxTypes[] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        b.synth(5 + i, busySynth(uint8_t(i % 4), fxTypes[i]));
    constexpr int variants = 8;
    for (int voice = 0; voice < 4; ++voice)
        for (int v = 0; v < variants; ++v)
            b.track(uint16_t(1 + voice * variants + v), denseTrack(voice, v));
    // 156 steps at speed 6: 156 x 1.92 s, just under five minutes.
    for (int s = 0; s < 156; ++s) {
        Step step;
        for (int voice = 0; voice < 4; ++voice)
            step[size_t(voice)] = Entry{uint16_t(1 + voice * variants + (s + voice) % variants), 0,
                                        int8_t((s / variants) % 3 * 2 - 2)};
        b.step(step);
    }
    return writeFile(argv[1], b.build()) ? 0 : 1;
}
