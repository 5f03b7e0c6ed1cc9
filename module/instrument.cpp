// Instrument records: decoding the 32 bytes and the per-kind queries.
#include "module/instrument.h"

#include <algorithm>

#include "module/instrument_fields.h"

namespace tamzel {

namespace {

// A field's value as the Instrument holds it: the byte, or the big-endian
// word, doubled where it counts words.
template <typename Field>
uint16_t decoded(const uint8_t* record, const Field& f)
{
    if (!f.word)
        return record[f.offset];
    // The high byte comes first: bytes 0x12 0x34 read as 0x1234, whatever the host's byte order.
    const uint16_t stored = uint16_t(record[f.offset] << 8 | record[f.offset + 1]);
    // The cast drops the carry of the doubling: a stored 0x8001 becomes 0x0002, not 0x10002.
    return f.doubled ? uint16_t(stored * 2) : stored;
}

} // namespace

// Reads all 32 bytes of the record without a bounds check, so the caller must supply that many.
// Fields of the other kind keep their previous values; isSynth tells which set counts.
void Instrument::fillFromRecord(const uint8_t* record, uint64_t sampleStart, uint64_t synthTables)
{
    // The first byte alone decides the kind, so a sample name cannot begin with 0xFF.
    if (record[0] == synthMarker) {
        isSynth = true;
        synth.marker = synthMarker;
        for (const SynthField& f : synthFields)
            f.set(synth, decoded(record, f));
        // Needs waveTable from the loop above. Table 3 starts 192 bytes after synthTables; the
        // result is not checked against the image size.
        waveform = synthTables + 64 * uint64_t(synth.waveTable); // 64 bytes a table
        return;
    }
    isSynth = false;
    // All 24 bytes are copied as they are, with no terminator added.
    std::copy(record, record + sampleNameLength, sample.sampleName.begin());
    for (const SampleField& f : sampleFields)
        f.set(sample, decoded(record, f));
    sampleData = sampleStart;
}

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

// The length is the stored word, not doubled: among the synth fields only waveLength is.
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

// The FX unit has no table number of its own; waveTable is the one whose byte offset waveform
// holds.
bool Instrument::fxInfo(uint8_t& waveTable, uint8_t& fxSpeed) const
{
    if (!isSynth)
        return false;
    waveTable = synth.waveTable;
    fxSpeed = synth.fxSpeed;
    return true;
}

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

// There is no ADSR delay in the record. The outputs run eg, lfo, fx, mod, while controlInfo puts
// lfo before eg; all are uint8_t, so swapped arguments still compile.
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
