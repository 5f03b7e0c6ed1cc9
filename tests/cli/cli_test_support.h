// Shared by the render and play tests: a temporary directory, a shell runner
// for what needs one (resource limits), and module fixtures made with the builder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run_cli.h"
#include "tools/module_builder.h"

namespace tamzel::test {

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/tamzel-render-XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    const std::string s = readWholeFile(path);
    return {s.begin(), s.end()};
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs /bin/sh -c script with no standard input, capturing both outputs.
inline CliResult runShell(const std::string& script) { return runProgram({"/bin/sh", "-c", script}); }

// gst-discoverer-1.0's verbose report on a file, which it plays through
// GStreamer's decoders, with a registry of its own in dir.
inline CliResult discoverFile(const TempDir& dir, const std::string& path)
{
    return runProgram({"/usr/bin/env", "GST_REGISTRY=" + dir / "registry.bin", "gst-discoverer-1.0", "-v", path});
}

// ---- Fixtures

namespace fixtures {

using namespace tamzel::builder;

inline SynthTable sineTable(int amplitude)
{
    // A coarse integer sine: the fixture needs a shape, not accuracy.
    static constexpr int quarter[17] = {0, 12, 25, 37, 49, 60, 71, 81, 90, 98, 106, 112, 117, 122, 125, 127, 127};
    SynthTable t;
    for (int i = 0; i < 64; ++i) {
        const int k = i % 32;
        const int q = k <= 16 ? quarter[k] : quarter[32 - k];
        t[size_t(i)] = int8_t((i < 32 ? q : -q) * amplitude / 127);
    }
    return t;
}

inline Sample squareSample(size_t length, int period, bool loop)
{
    Sample s;
    s.name = "square";
    for (size_t i = 0; i < length; ++i)
        s.data.push_back(int8_t((int(i) % period) < period / 2 ? 90 - int(i * 60 / length) : -90 + int(i * 60 / length)));
    if (loop) {
        s.loopStart = uint16_t(length / 2);
        s.loopLengthWords = uint16_t(length / 4);
    }
    s.volume = 60;
    return s;
}

inline Sample noiseSample(size_t length)
{
    Sample s;
    s.name = "noise";
    uint32_t x = 0x1234567u;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s.data.push_back(int8_t(int(x % 200) - 100));
    }
    s.volume = 50;
    return s;
}

// Every unit of a synth at work: a looping ADSR, LFO, EG, FX towards the next
// table and MOD.
inline Synth busySynth()
{
    Synth s;
    s.waveTable = 0;
    s.adsrControl = 2, s.adsrTable = 1, s.adsrLength = 64, s.adsrSpeed = 2;
    s.lfoControl = 2, s.lfoTable = 2, s.lfoDepth = 6, s.lfoLength = 64, s.lfoDelay = 4, s.lfoSpeed = 1;
    s.egControl = 2, s.egTable = 3, s.egLength = 64, s.egDelay = 2, s.egSpeed = 3;
    s.fxControl = 4, s.fxSpeed = 2, s.fxDelay = 6;
    s.modControl = 2, s.modTable = 4, s.modLength = 64, s.modSpeed = 2, s.modDelay = 3;
    s.volume = 60;
    return s;
}

// A smoothing synth with a one-shot EG.
inline Synth softSynth()
{
    Synth s;
    s.waveTable = 3;
    s.adsrControl = 1, s.adsrTable = 1, s.adsrLength = 48, s.adsrSpeed = 1;
    s.egControl = 1, s.egTable = 2, s.egLength = 32, s.egSpeed = 2;
    s.fxControl = 1, s.fxSpeed = 3;
    s.volume = 48;
    return s;
}

// Four voices of sampled and synth sounds with arpeggio, slides, vibrato,
// volume and speed changes, transpositions, and a jump from the last step back
// to step 1: one pass plays steps 0 to 3.
inline std::vector<uint8_t> richModule()
{
    Track bass{}, lead{}, pad{}, drums{}, ending{};
    for (int r = 0; r < 16; r += 4)
        bass[size_t(r)] = note(int8_t(r % 8 == 0 ? 1 : 8), 1, r == 12 ? 8 : 0, r == 12 ? 0xFE : 0);
    const int8_t melody[] = {13, 17, 20, 25, 24, 20, 17, 15};
    for (int r = 0; r < 8; ++r)
        lead[size_t(r * 2)] = note(melody[r], 2, r % 3 == 0 ? 0 : 6, r % 3 == 0 ? 0x37 : 3);
    lead[9] = effect(5, 4);
    for (int r = 0; r < 16; r += 8)
        pad[size_t(r)] = note(int8_t(13 + r / 8 * 5), 3, 9, 0x47);
    pad[4] = note(20, 3, 14, 0x03);
    for (int r = 0; r < 16; r += 2)
        drums[size_t(r)] = note(int8_t(r % 4 == 0 ? 25 : 30), 4, 1, uint8_t(r % 4 == 0 ? 64 : 30));
    ending = lead;
    ending[0] = note(12, 2, 2, 5);
    ending[15] = effect(7, 1);
    return ModuleBuilder()
        .name("render fixture")
        .synthTable(sineTable(110))
        .synthTable(rampTable(127, -3))
        .synthTable(sineTable(60))
        .synthTable(rampTable(-128, 4))
        .synthTable(rampTable(-60, 2))
        .sample(1, squareSample(1024, 32, true))
        .synth(2, busySynth())
        .synth(3, softSynth())
        .sample(4, noiseSample(700))
        .track(1, bass)
        .track(2, lead)
        .track(3, pad)
        .track(4, drums)
        .track(5, ending)
        .step({Entry{1}, Entry{2}, Entry{3}, Entry{4}})
        .step({Entry{1, 0, 5}, Entry{2}, Entry{3, 0, -12}, Entry{4}})
        .step({Entry{1}, Entry{2, 0, 7}, Entry{3}, Entry{4}})
        .step({Entry{1}, Entry{5}, Entry{3}, Entry{4}})
        .build();
}

// One track of 16 rows with a note on row 0, for short fixtures.
inline std::vector<uint8_t> simpleModule(size_t steps)
{
    Track t{};
    t[0] = note(13, 1);
    t[8] = note(20, 1);
    ModuleBuilder b;
    b.name("simple").sample(1, squareSample(512, 16, true)).track(1, t);
    for (size_t i = 0; i < steps; ++i)
        b.step({Entry{1}, Entry{0}, Entry{0}, Entry{0}});
    return b.build();
}

// module under another name (the 26 bytes of the header's name), so that
// output tells several apart.
inline std::vector<uint8_t> renamed(std::vector<uint8_t> module, const std::string& name)
{
    std::fill(module.begin(), module.begin() + 26, 0);
    std::copy(name.begin(), name.end(), module.begin());
    return module;
}

// simpleModule under another name.
inline std::vector<uint8_t> namedModule(const std::string& name, size_t steps)
{
    return renamed(simpleModule(steps), name);
}

// Songs whose loop does not come back to the state it began with: a note
// held across the loop (its sample and its synth units run on where they
// were), a pitch that drifts every pass (effects 4 and 5 on a held note), a
// slide that never ends (effect 8), and a loop of an odd number of ticks
// under an arpeggio. Each loop is step 1, which jumps back to itself.
struct DriftingSong {
    const char* what;
    std::vector<uint8_t> image;
};

// Step 0, then step 1 for ever (row 15 of the loop's track jumps back to it):
// voice 1 plays intro, then loop, with a sample as instrument 1; voice 2
// plays other all along, with a synth as instrument 2.
inline std::vector<uint8_t> selfLoopingSong(Track intro, Track loop, Track other, Sample sample, Synth synth)
{
    loop[15] = effect(7, 1);
    return ModuleBuilder()
        .synthTable(sineTable(100))
        .synthTable(rampTable(127, -3))
        .synthTable(sineTable(50))
        .synthTable(rampTable(-128, 4))
        .synthTable(rampTable(-60, 2))
        .sample(1, sample)
        .synth(2, synth)
        .track(1, intro)
        .track(2, loop)
        .track(3, other)
        .step({Entry{1}, Entry{3}, Entry{0}, Entry{0}})
        .step({Entry{2}, Entry{3}, Entry{0}, Entry{0}})
        .build();
}

inline std::vector<DriftingSong> driftingSongs()
{
    const auto song = [](Track intro, Track loop, Track other = {}) {
        return selfLoopingSong(intro, loop, other, squareSample(1000, 30, true), busySynth());
    };
    Track held{}, synthHeld{}, drift{}, slide{}, odd{}, empty{};
    held[0] = note(13, 1);
    slide = held;
    synthHeld[2] = note(20, 2);
    drift[4] = effect(5, 3);  // the held note a little lower every pass
    drift[11] = effect(4, 1); // and a little higher, less
    slide[8] = effect(8, 0xFF); // the held note rising by one period a tick, for ever
    odd[0] = effect(2, 7);      // 112 ticks a loop: not a multiple of 3
    odd[1] = note(13, 1, 9, 0x47);
    return {
        {"held sample and synth", song(held, empty, synthHeld)},
        {"pitch drifting every pass", song(held, drift, synthHeld)},
        {"endless slide", song(slide, empty)},
        {"odd loop under an arpeggio", song(odd, empty, synthHeld)},
    };
}

} // namespace fixtures

} // namespace tamzel::test
