// Module image writer: header, instrument records, sequence, tracks, synth
// tables and sample data, in the order the format lays them out.
#include "tools/module_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "module/instrument_fields.h"

namespace tamzel::builder {

ModuleBuilder& ModuleBuilder::name(std::string text)
{
    name_ = std::move(text);
    return *this;
}

ModuleBuilder& ModuleBuilder::version(Version v)
{
    version_ = v;
    return *this;
}

ModuleBuilder& ModuleBuilder::step(Step s)
{
    steps_.push_back(s);
    return *this;
}

// Track numbers start at 1 and number n lives in slot n - 1, so 0 has no slot and is ignored.
// Numbers skipped over stay empty until defined, and defining one again replaces it.
ModuleBuilder& ModuleBuilder::track(uint16_t number, Track rows)
{
    if (number == 0)
        return *this;
    if (tracks_.size() < number)
        tracks_.resize(number);
    tracks_[number - 1u] = rows;
    return *this;
}

ModuleBuilder& ModuleBuilder::synthTable(SynthTable table)
{
    tables_.push_back(table);
    return *this;
}

// Instruments run from 1 to 15. Clearing the synth slot keeps an instrument one kind only; build()
// looks at synths first, so a leftover synth would hide the sample.
ModuleBuilder& ModuleBuilder::sample(int instrument, Sample s)
{
    synths_[size_t(instrument - 1)].reset();
    samples_[size_t(instrument - 1)] = std::move(s);
    return *this;
}

ModuleBuilder& ModuleBuilder::synth(int instrument, Synth s)
{
    samples_[size_t(instrument - 1)].reset();
    synths_[size_t(instrument - 1)] = s;
    return *this;
}

ModuleBuilder& ModuleBuilder::trailer(std::vector<uint8_t> bytes)
{
    trailer_ = std::move(bytes);
    return *this;
}

namespace {

// High byte first: 0x1234 is stored as 0x12, 0x34.
void putWord(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void putField(uint8_t* at, const SynthField& f, const Synth& s)
{
    if (f.word)
        putWord(at, f.get(s));
    else
        at[0] = uint8_t(f.get(s));
}

// Bytes that no field covers keep the zeros build() put there.
void synthRecordV3(uint8_t* r, const Synth& s)
{
    r[0] = synthMarker;
    for (const SynthField& f : synthFields)
        putField(r + f.offset, f, s);
}

// The V.2 record: the fields it has at their old places; the bytes the old
// layout leaves unused are filled with a marker pattern so that a converter
// which carries them over is caught.
void synthRecordV2(uint8_t* r, const Synth& s)
{
    std::fill(r, r + instrumentRecordSize, uint8_t(0xA5));
    r[0] = synthMarker;
    // A negative v2Offset means V.2 has no place for the field, so it is dropped.
    for (const SynthField& f : synthFields)
        if (f.v2Offset >= 0)
            putField(r + f.v2Offset, f, s);
}

} // namespace

std::vector<uint8_t> ModuleBuilder::build() const
{
    // 32 bytes of header plus 15 records of 32 bytes make 512. This part is filled in place;
    // everything after it is appended, so the order of the loops below is the file layout.
    std::vector<uint8_t> out(512, 0);
    std::memcpy(out.data(), name_.data(), std::min<size_t>(name_.size(), 26));
    switch (version_) {
    case Version::V3: std::memcpy(&out[26], "V.3", 3); break;
    case Version::V2: std::memcpy(&out[26], "V.2", 3); break;
    case Version::KVRN: std::memcpy(&out[26], "KVRN", 4); break;
    }
    // In KVRN the fourth letter takes byte 29, so there is no table count, and the tables
    // themselves are left out further down.
    if (version_ != Version::KVRN)
        out[29] = uint8_t(tables_.size());
    putWord(&out[30], uint16_t(steps_.size()));

    for (int k = 0; k < 15; ++k) {
        // Instrument 1 starts at byte 32 and 15 at byte 480. The pointer is valid only while out
        // does not grow, so all records must be done before the first push_back.
        uint8_t* r = &out[size_t(32 + 32 * k)];
        if (synths_[size_t(k)]) {
            if (version_ == Version::V2)
                synthRecordV2(r, *synths_[size_t(k)]);
            else
                synthRecordV3(r, *synths_[size_t(k)]);
        } else if (samples_[size_t(k)]) {
            const Sample& s = *samples_[size_t(k)];
            std::memcpy(r, s.name.data(), std::min<size_t>(s.name.size(), 24));
            // Lengths count words, so 4096 bytes give 2048. A set lengthWords replaces this
            // without changing how much data is written.
            putWord(r + 24, s.lengthWords.value_or(uint16_t(s.data.size() / 2)));
            putWord(r + 26, s.loopStart);
            putWord(r + 28, s.loopLengthWords);
            putWord(r + 30, s.volume);
        }
    }

    for (const Step& s : steps_)
        for (const Entry& e : s) {
            out.push_back(uint8_t(e.track >> 8));
            out.push_back(uint8_t(e.track));
            out.push_back(uint8_t(e.soundTranspose));
            out.push_back(uint8_t(e.noteTranspose));
        }

    // The format stores exactly as many tracks as the highest one named.
    uint16_t trackCount = 0;
    for (const Step& s : steps_)
        for (const Entry& e : s)
            trackCount = std::max(trackCount, e.track);
    // If the highest entry is 3, tracks 1 to 3 are written: an undefined one as blank rows, and a
    // defined track 4 not at all.
    for (uint16_t t = 0; t < trackCount; ++t) {
        const Track rows = t < tracks_.size() && tracks_[t] ? *tracks_[t] : Track{};
        for (const Row& row : rows) {
            out.push_back(uint8_t(row.note));
            // Instrument 5 with effect 9 packs to 0x59; higher bits of either are cut off.
            out.push_back(uint8_t((row.instrument & 0x0F) << 4 | (row.effect & 0x0F)));
            out.push_back(row.param);
        }
    }

    if (version_ != Version::KVRN)
        for (const SynthTable& table : tables_)
            for (int8_t b : table)
                out.push_back(uint8_t(b));

    // Records hold no data offsets, so sample data must follow in instrument order.
    for (const auto& s : samples_)
        if (s)
            for (int8_t b : s->data)
                out.push_back(uint8_t(b));
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
}

Row note(int8_t n, uint8_t instrument, uint8_t effect, uint8_t param) { return {n, instrument, effect, param}; }

Row effect(uint8_t command, uint8_t param) { return {0, 0, command, param}; }

Synth waveSynth(uint8_t waveTable, uint16_t waveLengthWords)
{
    Synth s;
    s.waveTable = waveTable;
    s.waveLength = waveLengthWords;
    return s;
}

SynthTable constantTable(int8_t value)
{
    SynthTable t;
    t.fill(value);
    return t;
}

// The sum is made in int and then cut to 8 bits, so a ramp leaving the range wraps instead of
// clamping. From 127 by -2, entry 63 is 1.
SynthTable rampTable(int8_t from, int8_t step)
{
    SynthTable t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = int8_t(from + int(i) * step);
    return t;
}

std::vector<int8_t> noise(size_t length, uint32_t seed)
{
    // The standard fixes this generator's output, so a seed gives the same bytes on every
    // platform.
    std::mt19937 random(seed);
    std::vector<int8_t> bytes(length);
    for (int8_t& x : bytes)
        x = int8_t(random());
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also ends here as false, since the write then does nothing.
    return bool(out);
}

} // namespace tamzel::builder
