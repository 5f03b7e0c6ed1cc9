// The instrument record's fields, once: for each its name, where the V.3
// record holds it, its width, whether the word counts 16-bit words, where the
// V.2 record held it, and the member of SampleFields or SynthFields it fills.
// The record decode, the V.2 conversion, `tamzel-cli info`, the C API and the
// module builder all walk these tables instead of naming the fields again.
// Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "module/instrument.h"

namespace tamzel {

template <typename Fields>
struct RecordField {
    std::string_view name;          // as info prints it and the builder's fields are called
    uint8_t offset;                 // first byte in the V.3 record
    bool word;                      // a big-endian word; else one byte
    bool doubled;                   // the word counts 16-bit words: doubled into bytes, kept to 16 bits
    int8_t v2Offset;                // first byte in the V.2 record; -1 where V.2 has no such field
    uint8_t v2Default;              // the value a V.2 record converts to where it has none
    uint8_t Fields::* byteMember;   // the member of a byte field
    uint16_t Fields::* wordMember;  // the member of a word field

    uint8_t width() const { return word ? 2 : 1; }
    uint16_t get(const Fields& f) const { return word ? f.*wordMember : f.*byteMember; }
    void set(Fields& f, uint16_t value) const
    {
        if (word)
            f.*wordMember = value;
        else
            f.*byteMember = uint8_t(value);
    }
};

using SynthField = RecordField<SynthFields>;
using SampleField = RecordField<SampleFields>;

namespace fields {
using S = SynthFields;
constexpr SynthField byte(std::string_view name, uint8_t offset, int8_t v2, uint8_t S::* member, uint8_t v2Default = 0)
{
    return {name, offset, false, false, v2, v2Default, member, nullptr};
}
constexpr SynthField word(std::string_view name, uint8_t offset, int8_t v2, uint16_t S::* member, bool doubled = false)
{
    return {name, offset, true, doubled, v2, 0, nullptr, member};
}
} // namespace fields

// Bytes 1..31 of a synth record (byte 0 is the 0xFF marker), in record order.
// V.2 shares the first 14 bytes and has no FX or MOD unit: those convert to
// off, with speeds of 1.
inline constexpr std::array<SynthField, 26> synthFields = {{
    fields::byte("waveTable", 1, 1, &SynthFields::waveTable),
    fields::word("waveLength", 2, 2, &SynthFields::waveLength, true),
    fields::byte("adsrControl", 4, 4, &SynthFields::adsrControl),
    fields::byte("adsrTable", 5, 5, &SynthFields::adsrTable),
    fields::word("adsrLength", 6, 6, &SynthFields::adsrLength),
    fields::byte("adsrSpeed", 8, 8, &SynthFields::adsrSpeed),
    fields::byte("lfoControl", 9, 9, &SynthFields::lfoControl),
    fields::byte("lfoTable", 10, 10, &SynthFields::lfoTable),
    fields::byte("lfoDepth", 11, 11, &SynthFields::lfoDepth),
    fields::word("lfoLength", 12, 12, &SynthFields::lfoLength),
    fields::byte("lfoDelay", 14, 15, &SynthFields::lfoDelay),
    fields::byte("lfoSpeed", 15, 16, &SynthFields::lfoSpeed),
    fields::byte("egControl", 16, 17, &SynthFields::egControl),
    fields::byte("egTable", 17, 18, &SynthFields::egTable),
    fields::word("egLength", 18, 20, &SynthFields::egLength),
    fields::byte("egDelay", 20, 23, &SynthFields::egDelay),
    fields::byte("egSpeed", 21, 24, &SynthFields::egSpeed),
    fields::byte("fxControl", 22, -1, &SynthFields::fxControl),
    fields::byte("fxSpeed", 23, -1, &SynthFields::fxSpeed, 1),
    fields::byte("fxDelay", 24, -1, &SynthFields::fxDelay),
    fields::byte("modControl", 25, -1, &SynthFields::modControl),
    fields::byte("modTable", 26, -1, &SynthFields::modTable),
    fields::byte("modSpeed", 27, -1, &SynthFields::modSpeed, 1),
    fields::byte("modDelay", 28, -1, &SynthFields::modDelay),
    fields::byte("volume", 29, 25, &SynthFields::volume),
    fields::word("modLength", 30, -1, &SynthFields::modLength),
}};

// Bytes 24..31 of a sample record; bytes 0..23 are its name.
inline constexpr int sampleNameLength = 24;
static_assert(sampleNameLength == std::tuple_size_v<decltype(SampleFields::sampleName)>);
inline constexpr std::array<SampleField, 4> sampleFields = {{
    {"length", 24, true, true, 24, 0, nullptr, &SampleFields::length},
    {"loopStart", 26, true, false, 26, 0, nullptr, &SampleFields::loopStart}, // bytes: not doubled
    {"loopLength", 28, true, true, 28, 0, nullptr, &SampleFields::loopLength},
    {"volume", 30, true, false, 30, 0, nullptr, &SampleFields::volume},
}};

// Each table covers its part of the record without a gap or an overlap.
template <typename Table>
constexpr bool tiles(const Table& table, int from)
{
    int next = from;
    for (const auto& f : table) {
        if (f.offset != next || (f.word ? f.byteMember != nullptr || f.wordMember == nullptr
                                        : f.byteMember == nullptr || f.wordMember != nullptr))
            return false;
        if (f.doubled && !f.word)
            return false;
        next = f.offset + (f.word ? 2 : 1);
    }
    return next == instrumentRecordSize;
}
static_assert(tiles(synthFields, 1));
static_assert(tiles(sampleFields, sampleNameLength));

// The V.2 places lie inside the record, the first 14 bytes are shared with
// V.3, and no two fields share a byte.
constexpr bool v2Fits()
{
    bool used[instrumentRecordSize] = {};
    for (const SynthField& f : synthFields) {
        if (f.v2Offset < 0)
            continue;
        if ((f.offset < 14 || f.v2Offset < 14) && f.v2Offset != f.offset)
            return false;
        for (int k = f.v2Offset; k < f.v2Offset + (f.word ? 2 : 1); ++k) {
            if (k >= instrumentRecordSize || used[k])
                return false;
            used[k] = true;
        }
    }
    return true;
}
static_assert(v2Fits());

} // namespace tamzel
