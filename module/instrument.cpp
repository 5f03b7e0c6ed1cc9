// Instrument records: decoding the 32 bytes and the per-kind queries.
#include "module/instrument.h"

#include <algorithm>

namespace tamzel {

namespace {
// Big-endian, high byte first: the bytes 0x01, 0x20 give 0x0120, or 288.
uint16_t word(const uint8_t* record, int at) { return uint16_t(record[at] << 8 | record[at + 1]); }
// Turns a count of 16-bit words into bytes, keeping the low 16 bits: 0x7FFF gives 65534, but
// 0x8000 gives 0.
uint16_t doubled(uint16_t words) { return uint16_t(words * 2); }
} // namespace

// Needs all 32 bytes of the record. The first byte picks the layout, and only that kind's fields
// are written; the others keep what they held, so isSynth must be checked before reading either
// set.
void Instrument::fillFromRecord(const uint8_t* record, uint64_t sampleStart, uint64_t synthTables)
{
    if (record[0] == synthMarker) {
        isSynth = true;
        SynthFields& s = synth;
        s.marker = synthMarker;
        s.waveTable = record[1];
        s.waveLength = doubled(word(record, 2));
        s.adsrControl = record[4];
        s.adsrTable = record[5];
        s.adsrLength = word(record, 6);
        s.adsrSpeed = record[8];
        s.lfoControl = record[9];
        s.lfoTable = record[10];
        s.lfoDepth = record[11];
        s.lfoLength = word(record, 12);
        s.lfoDelay = record[14];
        s.lfoSpeed = record[15];
        s.egControl = record[16];
        s.egTable = record[17];
        s.egLength = word(record, 18);
        s.egDelay = record[20];
        s.egSpeed = record[21];
        s.fxControl = record[22];
        s.fxSpeed = record[23];
        s.fxDelay = record[24];
        s.modControl = record[25];
        s.modTable = record[26];
        s.modSpeed = record[27];
        s.modDelay = record[28];
        s.volume = record[29];
        // Stored after the volume, away from the other mod fields.
        s.modLength = word(record, 30);
        // Wave tables lie 64 bytes apart, so table 3 starts at synthTables + 192.
        waveform = synthTables + 64 * uint64_t(s.waveTable);
        return;
    }
    isSynth = false;
    // All 24 bytes are kept as they are, with or without a terminating zero. The first one is also
    // the byte tested above, so a sample's name cannot begin with synthMarker.
    std::copy(record, record + 24, sample.sampleName.begin());
    // Stored in words: 0x1000 becomes 8192 bytes. The loop start below is not doubled.
    sample.length = doubled(word(record, 24));
    sample.loopStart = word(record, 26);
    sample.loopLength = doubled(word(record, 28));
    sample.volume = word(record, 30);
    sampleData = sampleStart;
}

// Returns false for a synth and leaves every output as it was, so callers must test the result
// before using them.
bool Instrument::sampleInfo(uint16_t& length, uint16_t& loopStart, uint16_t& loopLength, uint16_t& volume,
                            uint64_t& data) const
{
    if (isSynth)
        return false;
    length = sample.length;
    loopStart = sample.loopStart;
    loopLength = sample.loopLength;
    volume = sample.volume;
    data = sampleData;
    return true;
}

// The mirror of sampleInfo, as are the queries below: false for a sample, with the outputs
// untouched.
bool Instrument::adsrInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    if (!isSynth)
        return false;
    table = synth.adsrTable;
    length = synth.adsrLength;
    speed = synth.adsrSpeed;
    return true;
}

bool Instrument::lfoInfo(uint8_t& table, uint16_t& length, uint8_t& speed, uint8_t& depth) const
{
    if (!isSynth)
        return false;
    table = synth.lfoTable;
    length = synth.lfoLength;
    speed = synth.lfoSpeed;
    depth = synth.lfoDepth;
    return true;
}

bool Instrument::egInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    if (!isSynth)
        return false;
    table = synth.egTable;
    length = synth.egLength;
    speed = synth.egSpeed;
    return true;
}

bool Instrument::modInfo(uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    if (!isSynth)
        return false;
    table = synth.modTable;
    length = synth.modLength;
    speed = synth.modSpeed;
    return true;
}

// The record holds no table number or length for fx, so the wave table is handed out along with
// the speed.
bool Instrument::fxInfo(uint8_t& waveTable, uint8_t& fxSpeed) const
{
    if (!isSynth)
        return false;
    waveTable = synth.waveTable;
    fxSpeed = synth.fxSpeed;
    return true;
}

// All five outputs have the same type, so the compiler will not notice swapped arguments.
bool Instrument::controlInfo(uint8_t& adsr, uint8_t& lfo, uint8_t& eg, uint8_t& fx, uint8_t& mod) const
{
    if (!isSynth)
        return false;
    adsr = synth.adsrControl;
    lfo = synth.lfoControl;
    eg = synth.egControl;
    fx = synth.fxControl;
    mod = synth.modControl;
    return true;
}

// Here eg comes before lfo, unlike in controlInfo. There is no adsr output because the record has
// no delay for it.
bool Instrument::delayInfo(uint8_t& eg, uint8_t& lfo, uint8_t& fx, uint8_t& mod) const
{
    if (!isSynth)
        return false;
    eg = synth.egDelay;
    lfo = synth.lfoDelay;
    fx = synth.fxDelay;
    mod = synth.modDelay;
    return true;
}

} // namespace tamzel
