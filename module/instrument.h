// One of a module's 15 instruments, filled from its 32-byte record: either a
// sampled sound with a loop or a synth sound driven by five table units.
// Written only while the module is parsed; read by the replay engine afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace tamzel {

inline constexpr int instrumentCount = 15;
inline constexpr int instrumentRecordSize = 32;
inline constexpr uint8_t synthMarker = 0xFF;

struct SampleFields {
    std::array<uint8_t, 24> sampleName{};
    uint16_t length = 0;     // bytes (stored word doubled, modulo 65536)
    uint16_t loopStart = 0;  // bytes, as stored (not doubled)
    uint16_t loopLength = 0; // bytes (stored word doubled, modulo 65536)
    uint16_t volume = 0;
};

struct SynthFields {
    uint8_t marker = synthMarker;
    uint8_t waveTable = 0;
    uint16_t waveLength = 0; // bytes (stored word doubled, modulo 65536)
    uint8_t adsrControl = 0;
    uint8_t adsrTable = 0;
    uint16_t adsrLength = 0;
    uint8_t adsrSpeed = 0;
    uint8_t lfoControl = 0;
    uint8_t lfoTable = 0;
    uint8_t lfoDepth = 0;
    uint16_t lfoLength = 0;
    uint8_t lfoDelay = 0;
    uint8_t lfoSpeed = 0;
    uint8_t egControl = 0;
    uint8_t egTable = 0;
    uint16_t egLength = 0;
    uint8_t egDelay = 0;
    uint8_t egSpeed = 0;
    uint8_t fxControl = 0;
    uint8_t fxSpeed = 0;
    uint8_t fxDelay = 0;
    uint8_t modControl = 0;
    uint8_t modTable = 0;
    uint8_t modSpeed = 0;
    uint8_t modDelay = 0;
    uint8_t volume = 0;
    uint16_t modLength = 0;
};

class Instrument {
public:
    Instrument() = default;
    virtual ~Instrument() = default;

    // Fills every field of the record's kind. sampleStart and synthTables are
    // offsets into the image: where this instrument's sample data would begin,
    // and the module's first synth table.
    void fillFromRecord(const uint8_t* record, uint64_t sampleStart, uint64_t synthTables);

    // Copy the listed fields out; false (outputs untouched) for the other kind.
    bool sampleInfo(uint16_t& length, uint16_t& loopStart, uint16_t& loopLength, uint16_t& volume,
                    uint64_t& sampleData) const;
    bool adsrInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool lfoInfo(uint8_t& table, uint16_t& length, uint8_t& speed, uint8_t& depth) const;
    bool egInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool modInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool fxInfo(uint8_t& waveTable, uint8_t& fxSpeed) const;
    bool controlInfo(uint8_t& adsr, uint8_t& lfo, uint8_t& eg, uint8_t& fx, uint8_t& mod) const;
    bool delayInfo(uint8_t& eg, uint8_t& lfo, uint8_t& fx, uint8_t& mod) const;

    bool isSynth = false;
    SampleFields sample;
    SynthFields synth;
    // Offsets into the image, which may lie past its end in a damaged file.
    uint64_t sampleData = 0; // sample kind: first byte of its sample data
    uint64_t waveform = 0;   // synth kind: first byte of synth table waveTable
};

} // namespace tamzel
