// Parsing a module image in place: version conversion, sign conversion of the
// sound data (once), the layout of the variable areas, and the instrument queries.
#include "module/module.h"

#include <algorithm>
#include <cstring>

#include "module/instrument_fields.h"

namespace tamzel {

std::string_view versionName(ModuleVersion version)
{
    switch (version) {
    case ModuleVersion::V3: return "V.3";
    case ModuleVersion::V2: return "V.2";
    case ModuleVersion::KVRN: return "KVRN";
    }
    // Reached only by a value that is none of the three enumerators, so the function returns text
    // for it too.
    return "V.3";
}

// Until parse succeeds, the three area offsets keep their default of 512 and the counts stay 0.
Module::Module(uint8_t* image, uint64_t imageSize) : image_(image), reader_(image, imageSize) {}

std::optional<ModuleVersion> probeModuleHeader(std::span<const uint8_t> header)
{
    if (header.size() < headerSize)
        return std::nullopt;
    // The size check above keeps bytes 26 to 29 in range. Only the tag's own characters are
    // compared: after a three-character tag, byte 29 is the synth table count and may hold any
    // value.
    const auto tagged = [&](std::string_view tag) { return std::memcmp(header.data() + 26, tag.data(), tag.size()) == 0; };
    if (tagged("KVRN"))
        return ModuleVersion::KVRN;
    if (tagged("V.2"))
        return ModuleVersion::V2;
    if (tagged("V.3"))
        return ModuleVersion::V3;
    return std::nullopt;
}

// The order matters: records are brought to the V.3 layout first, then each area's offset is
// derived from the end of the one before it, and the instruments come last because they need the
// sample and synth table offsets.
int Module::parse()
{
    // Shorter than the header: no module, and nothing of it is touched.
    if (reader_.size() < headerSize)
        return 1;

    const std::optional<ModuleVersion> found = probeModuleHeader({image_, size_t(reader_.size())});
    if (found == ModuleVersion::KVRN) {
        // The oldest version becomes a V.3 image with no synth tables.
        const uint8_t v3[] = {'V', '.', '3', 0};
        // The fourth byte, a zero, lands on offset 29, which is read below as the synth table
        // count.
        std::memcpy(image_ + 26, v3, sizeof v3);
    } else if (found == ModuleVersion::V2) {
        convertVersion2();
    }
    std::memcpy(name_.data(), image_, 26);
    name_[26] = 0;
    if (!found)
        return 1;
    // A repeated parse finds the V.3 tag written by the first one, so the version is recorded only
    // once.
    if (!parsed_)
        versionFound_ = *found;

    synthTableCount_ = image_[29];
    length_ = reader_.wordAt(30);
    // With 10 steps the tracks start at 512 + 16 * 10 = 672.
    tracks_ = sequence() + stepSize * length_;

    // trackCount is not stored: it is the highest track the sequence names.
    uint16_t highest = 0;
    for (uint16_t step = 0; step < length_; ++step)
        for (uint16_t voice = 0; voice < voiceCount; ++voice)
            highest = std::max(highest, trackNumber(step, voice));
    trackCount_ = highest;

    // Tracks count from 1, so the highest number is also how many are stored. Continuing from 672,
    // 5 tracks put the synth tables at 672 + 48 * 5 = 912, and 2 tables put the samples at 1040.
    synthTables_ = tracks_ + trackSize * trackCount_;
    samples_ = synthTables_ + synthTableSize * synthTableCount_;
    // Adding 128 twice would restore the signed bytes, hence the parsed_ guard here and in the
    // loop below.
    if (synthTableCount_ != 0 && !parsed_)
        signToUnsigned(synthTables_, synthTableSize * synthTableCount_);

    // Samples lie back to back in instrument order and synths take no space: lengths 1000, synth,
    // 500 from 1040 give samples at 1040 and 2040.
    uint64_t p = samples_;
    for (int k = 1; k <= instrumentCount; ++k) {
        Instrument& instrument = instruments_[size_t(k - 1)];
        instrument.fillFromRecord(image_ + 32 + instrumentRecordSize * (k - 1), p, synthTables_);
        if (!instrument.isSynth) {
            if (!parsed_)
                signToUnsigned(p, instrument.sample.length);
            p += instrument.sample.length;
        }
    }
    // Set only after the last conversion, since the guards above all depend on it.
    parsed_ = true;
    return 0;
}

void Module::convertVersion2()
{
    // Byte 29, the synth table count, is left as it was. The new tag keeps a later parse from
    // moving the fields again.
    std::memcpy(image_ + 26, "V.3", 3);
    for (int k = 0; k < instrumentCount; ++k) {
        uint8_t* record = image_ + 32 + instrumentRecordSize * k;
        if (record[0] != synthMarker)
            continue;
        // Fields are moved within one record, so they are read from a copy; otherwise a write
        // could destroy a source byte still to be read.
        uint8_t old[instrumentRecordSize];
        std::memcpy(old, record, sizeof old);
        // Every field to its V.3 place; those V.2 did not have (the FX and
        // MOD units) switched off, with speeds of 1.
        for (const SynthField& f : synthFields)
            for (int k = 0; k < f.width(); ++k)
                record[f.offset + k] = f.v2Offset >= 0 ? old[f.v2Offset + k] : uint8_t(f.word ? 0 : f.v2Default);
    }
}

void Module::signToUnsigned(uint64_t first, uint64_t count)
{
    // Only the bytes that lie inside the image exist to be converted.
    const uint64_t inside = std::min(count, reader_.available(first));
    // The sum wraps to 8 bits: signed -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    for (uint64_t i = 0; i < inside; ++i)
        image_[first + i] = uint8_t(image_[first + i] + 128);
}

// Needs only the fixed sequence offset, so parse can call it before the other areas are known.
// Step 3, voice 2 is read at 512 + 48 + 8 = 568.
uint16_t Module::trackNumber(uint16_t step, uint16_t voice) const
{
    return reader_.wordAt(sequence() + stepSize * step + sequenceEntrySize * voice);
}

SequenceEntry Module::sequenceEntry(uint16_t step, uint16_t voice) const
{
    const uint64_t at = sequence() + stepSize * step + sequenceEntrySize * voice;
    return {reader_.wordAt(at), reader_.byteAt(at + 2), reader_.byteAt(at + 3)};
}

TrackRow Module::trackRow(uint16_t track, uint16_t row) const
{
    if (track == 0)
        return {};
    // Track 2, row 3 lies 48 + 9 = 57 bytes into the track area. The row is not checked, so row 16
    // would read the next track's first row.
    const uint64_t at = tracks_ + trackSize * (track - 1u) + trackRowSize * row;
    return {reader_.byteAt(at), reader_.byteAt(at + 1), reader_.byteAt(at + 2)};
}

uint8_t Module::synthTableByte(uint8_t table, uint64_t index) const
{
    return reader_.byteAt(synthTables_ + synthTableSize * table + index, silence);
}

// The range check behind the queries below: 0, negative numbers and 16 upwards give null, which
// each caller tests before using the pointer.
const Instrument* Module::numbered(int16_t n) const
{
    return n >= 1 && n <= instrumentCount ? &instruments_[size_t(n - 1)] : nullptr;
}

bool Module::isSynth(int16_t n) const
{
    const Instrument* i = numbered(n);
    return i && i->isSynth;
}

bool Module::sampleInfo(int16_t n, uint16_t& length, uint16_t& loopStart, uint16_t& loopLength,
                        uint16_t& volume, uint64_t& sampleData) const
{
    const Instrument* i = numbered(n);
    return i && i->sampleInfo(length, loopStart, loopLength, volume, sampleData);
}

bool Module::waveformInfo(int16_t n, uint16_t& waveLength, uint64_t& waveform) const
{
    const Instrument* i = numbered(n);
    // The kind is tested here because the fields are read directly; the neighbouring queries leave
    // that test to the Instrument method they call.
    if (!i || !i->isSynth)
        return false;
    waveLength = i->synth.waveLength;
    waveform = i->waveform;
    return true;
}

bool Module::adsrInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    const Instrument* i = numbered(n);
    return i && i->adsrInfo(table, length, speed);
}

bool Module::lfoInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed, uint8_t& depth) const
{
    const Instrument* i = numbered(n);
    return i && i->lfoInfo(table, length, speed, depth);
}

bool Module::egInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    const Instrument* i = numbered(n);
    return i && i->egInfo(table, length, speed);
}

bool Module::modInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const
{
    const Instrument* i = numbered(n);
    return i && i->modInfo(table, length, speed);
}

bool Module::fxInfo(int16_t n, uint8_t& waveTable, uint8_t& fxSpeed) const
{
    const Instrument* i = numbered(n);
    return i && i->fxInfo(waveTable, fxSpeed);
}

bool Module::controlInfo(int16_t n, uint8_t& adsr, uint8_t& lfo, uint8_t& eg, uint8_t& fx, uint8_t& mod) const
{
    const Instrument* i = numbered(n);
    return i && i->controlInfo(adsr, lfo, eg, fx, mod);
}

bool Module::delayInfo(int16_t n, uint8_t& eg, uint8_t& lfo, uint8_t& fx, uint8_t& mod) const
{
    const Instrument* i = numbered(n);
    return i && i->delayInfo(eg, lfo, fx, mod);
}

// Unlike the queries above, this one answers for both kinds, taking the volume from whichever part
// of the instrument applies.
uint8_t Module::instrumentVolume(int16_t n) const
{
    const Instrument* i = numbered(n);
    if (!i)
        return 0;
    return i->isSynth ? i->synth.volume : uint8_t(i->sample.volume);
}

} // namespace tamzel
