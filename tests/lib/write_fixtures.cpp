// Writes the modules the library and stream-element tests play, one of each
// version and the files the loader refuses, into the directory it is given.
// The C tests state what they expect of each module; the layout is here.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "tests/unpack/packed_fixtures.h"
#include "tools/module_builder.h"
#include "tools/pp20_cruncher.h"

using namespace tamzel::builder;

namespace {

SynthTable sine(double amplitude)
{
    SynthTable t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = int8_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * double(i) / 64.0)));
    return t;
}

// A looped tone that rings on across step boundaries, so a seek that skipped
// mixing the frames before a step would start its channel at the wrong place.
Sample ringingSample(const char* name, int period)
{
    Sample s;
    s.name = name;
    for (int i = 0; i < 1000; ++i)
        s.data.push_back(int8_t(std::lround(90 * std::sin(2 * std::numbers::pi * i / period))));
    s.loopStart = 200;
    s.loopLengthWords = 400; // 800 bytes
    s.volume = 50;
    return s;
}

Synth lead()
{
    Synth s;
    s.waveTable = 0;
    s.adsrControl = 2, s.adsrTable = 1, s.adsrLength = 40, s.adsrSpeed = 2;
    s.lfoControl = 2, s.lfoTable = 0, s.lfoDepth = 6, s.lfoLength = 64, s.lfoDelay = 3, s.lfoSpeed = 1;
    s.egControl = 2, s.egTable = 0, s.egLength = 16, s.egDelay = 1, s.egSpeed = 3;
    s.fxControl = 1, s.fxSpeed = 2, s.fxDelay = 4;
    s.modControl = 2, s.modTable = 1, s.modSpeed = 2, s.modDelay = 5, s.modLength = 12;
    s.volume = 48;
    return s;
}

Track melody(int8_t base, uint8_t instrument)
{
    Track t{};
    for (int r = 0; r < 16; r += 3)
        t[size_t(r)] = note(int8_t(base + r % 7), instrument);
    return t;
}

bool write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes)
{
    if (writeFile(dir + "/" + name, bytes))
        return true;
    std::fprintf(stderr, "write-lib-fixtures: cannot write %s/%s\n", dir.c_str(), name);
    return false;
}

// Steps 0 1 2 3, then back to 1 for ever; step 4 is never played. Step 1
// sets speed 4, which steps 2 and 3 keep: one pass is 5 + 96 + 3 * 64 = 293
// ticks, the next ones 192.
std::vector<uint8_t> version3()
{
    Track bass = melody(1, 1);
    Track lead1 = melody(13, 2);
    Track faster = melody(8, 1);
    faster[0] = Row{note(8, 1).note, 1, 2, 4}; // speed 4
    Track back = melody(20, 2);
    back[15] = effect(7, 1); // continue at step 1
    return ModuleBuilder()
        .name("Lib fixture V3")
        .synthTable(sine(100))
        .synthTable(sine(60))
        .sample(1, ringingSample("ring", 40))
        .synth(2, lead())
        .sample(3, ringingSample("low", 90))
        .track(1, bass)
        .track(2, lead1)
        .track(3, faster)
        .track(4, back)
        .step({Entry{1}, Entry{2}, Entry{0}, Entry{0}})
        .step({Entry{3}, Entry{2, 0, 3}, Entry{1}, Entry{0}})
        .step({Entry{1, 2, 0}, Entry{2}, Entry{3}, Entry{0}})
        .step({Entry{2}, Entry{1}, Entry{0}, Entry{4}})
        .step({Entry{1}, Entry{1}, Entry{1}, Entry{1}})
        .build();
}

// Two steps at speed 6: 5 + 2 * 96 = 197 ticks.
std::vector<uint8_t> version2()
{
    Synth s = lead();
    s.fxControl = 0, s.modControl = 0;
    return ModuleBuilder()
        .name("Lib fixture V2")
        .version(Version::V2)
        .synthTable(sine(110))
        .synthTable(sine(40))
        .synth(1, s)
        .sample(2, ringingSample("old", 50))
        .track(1, melody(10, 1))
        .track(2, melody(3, 2))
        .step({Entry{1}, Entry{2}, Entry{0}, Entry{0}})
        .step({Entry{2}, Entry{1}, Entry{0}, Entry{0}})
        .build();
}

// The oldest version: samples only, no synth tables. One step: 101 ticks.
std::vector<uint8_t> kvrn()
{
    return ModuleBuilder()
        .name("Lib fixture KVRN")
        .version(Version::KVRN)
        .sample(1, ringingSample("kvrn", 64))
        .track(1, melody(5, 1))
        .step({Entry{1}, Entry{0}, Entry{0}, Entry{1}})
        .build();
}

// Waveforms a viewer can tell apart: voice 2 holds a rising ramp that no unit
// touches, voice 0 an EG that reshapes the ramp on every tick until a sample
// note takes the voice over in step 1; voices 1 and 3 never play a synth.
// Two steps at speed 6: 5 + 2 * 96 = 197 ticks.
std::vector<uint8_t> waveforms()
{
    Synth still;
    still.waveTable = 0;
    Synth moving = still;
    moving.egControl = 2, moving.egTable = 1, moving.egLength = 64, moving.egSpeed = 1;
    Track stillTrack{};
    stillTrack[0] = note(13, 1);
    Track movingTrack{};
    movingTrack[0] = note(13, 2);
    Track sampleTrack{};
    sampleTrack[0] = note(13, 3);
    return ModuleBuilder()
        .name("Lib fixture waves")
        .synthTable(rampTable(-128, 8)) // unsigned 0, 8, ... 248 in the first 32 bytes
        .synthTable(rampTable(0, 4))
        .synth(1, still)
        .synth(2, moving)
        .sample(3, ringingSample("plain", 32))
        .track(1, stillTrack)
        .track(2, movingTrack)
        .track(3, sampleTrack)
        .step({Entry{2}, Entry{0}, Entry{1}, Entry{0}})
        .step({Entry{3}, Entry{0}, Entry{0}, Entry{0}})
        .build();
}

// An archive whose first entry is no module.
std::vector<uint8_t> songsZip()
{
    std::vector<tamzel::test::ArchiveEntry> entries(2);
    entries[0].name = "readme.txt";
    entries[0].bytes.assign(700, 'r');
    entries[1].name = "old/kvrn.vlm";
    entries[1].bytes = kvrn();
    return tamzel::test::archived(tamzel::test::ArchiveFormat::Zip, entries);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-lib-fixtures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::vector<uint8_t> v3 = version3();
    std::vector<uint8_t> notModule(600, 0);
    const char tag[] = "XYZW";
    std::copy(tag, tag + 4, notModule.begin() + 26);
    const std::vector<uint8_t> shortModule(v3.begin(), v3.begin() + 300);
    const bool ok = write(dir, "v3.vlm", v3) && write(dir, "v2.vlm", version2()) && write(dir, "kvrn.vlm", kvrn()) &&
                    write(dir, "waves.vlm", waveforms()) &&
                    write(dir, "not-a-module.vlm", notModule) && write(dir, "short.vlm", shortModule) &&
                    write(dir, "empty.vlm", {}) &&
                    // The same song without the .vlm ending, found by its content alone.
                    write(dir, "song", v3) &&
                    // Packed forms: compressed, crunched, and inside an archive.
                    write(dir, "v3.vlm.gz", tamzel::test::compressed(v3, tamzel::test::Filter::Gzip)) &&
                    write(dir, "v2.pp", *tamzel::pp20::crunch(version2())) &&
                    write(dir, "songs.zip", songsZip());
    return ok ? 0 : 1;
}
