// Writes Velmor module images from plain C++ values, so tests, fuzz seeds and the
// bundled examples state their modules in a few readable lines. Values are given
// as the file stores them (signed sound bytes, undoubled length words) unless a
// field says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/instrument.h"

namespace tamzel::builder {

enum class Version { V3, V2, KVRN };

struct Row {
    int8_t note = 0;
    uint8_t instrument = 0; // 0..15
    uint8_t effect = 0;     // 0..15
    uint8_t param = 0;
};
using Track = std::array<Row, 16>;

struct Entry {
    uint16_t track = 0;
    int8_t soundTranspose = 0;
    int8_t noteTranspose = 0;
};
using Step = std::array<Entry, 4>;

using SynthTable = std::array<int8_t, 64>; // signed, as stored

struct Sample {
    std::string name;
    std::vector<int8_t> data;             // signed, as stored
    std::optional<uint16_t> lengthWords{}; // default: data.size() / 2
    uint16_t loopStart = 0;               // bytes, as stored
    uint16_t loopLengthWords = 0;
    uint16_t volume = 64;
};

// The synth record's fields as the file stores them, so waveLength counts
// words (16: 32 bytes); by default every unit is off with a speed of 1, at
// volume 64. A V.2 module is written in the old layout, which has no FX and
// MOD fields.
struct Synth : SynthFields {
    Synth()
    {
        waveLength = 16;
        adsrSpeed = lfoSpeed = egSpeed = fxSpeed = modSpeed = 1;
        volume = 64;
    }
};

class ModuleBuilder {
public:
    ModuleBuilder& name(std::string text);
    ModuleBuilder& version(Version v);
    ModuleBuilder& step(Step s);
    // Track n (1-based); gaps up to the highest track are written empty.
    ModuleBuilder& track(uint16_t number, Track rows);
    ModuleBuilder& synthTable(SynthTable table);
    ModuleBuilder& sample(int instrument, Sample s);
    ModuleBuilder& synth(int instrument, Synth s);
    // Bytes appended after the sample data.
    ModuleBuilder& trailer(std::vector<uint8_t> bytes);

    std::vector<uint8_t> build() const;

private:
    std::string name_;
    Version version_ = Version::V3;
    std::vector<Step> steps_;
    std::vector<std::optional<Track>> tracks_;
    std::vector<SynthTable> tables_;
    std::array<std::optional<Sample>, 15> samples_;
    std::array<std::optional<Synth>, 15> synths_;
    std::vector<uint8_t> trailer_;
};

// Small helpers for readable fixtures.
Row note(int8_t n, uint8_t instrument, uint8_t effect = 0, uint8_t param = 0);
Row effect(uint8_t command, uint8_t param);
// A synth playing table waveTable, waveLengthWords words long, every unit off.
Synth waveSynth(uint8_t waveTable, uint16_t waveLengthWords);
SynthTable constantTable(int8_t value);
SynthTable rampTable(int8_t from, int8_t step);
// length bytes of sample data, each drawn at random from its seed.
std::vector<int8_t> noise(size_t length, uint32_t seed);

// Writes bytes to path; false when that fails.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace tamzel::builder
