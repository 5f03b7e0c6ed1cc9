// Instruments: decoding the 32-byte record of each kind, and the queries by
// number with their refusals.
#include <gtest/gtest.h>

#include "module_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;
using test::ParsedModule;

using Record = std::array<uint8_t, 32>;

// Stores the word high byte first, the order the record uses: 0x1234 at 24 puts 0x12 in byte 24
// and 0x34 in byte 25. Indexing is unchecked, so at must be 30 or less.
void putWord(Record& r, size_t at, uint16_t value)
{
    r[at] = uint8_t(value >> 8);
    r[at + 1] = uint8_t(value);
}

// Builds a sample record from raw words: both lengths count words, not bytes, and the loop start
// goes in as given. The name starts with 'b', not 0xFF, which is what makes the record decode as a
// sample.
Record sampleRecord(uint16_t lengthWords, uint16_t loopStart, uint16_t loopLengthWords, uint16_t volume)
{
    Record r{};
    const char name[] = "bass drum";
    // Copies nine characters without the terminator; the other 15 name bytes stay zero from the
    // initialiser.
    std::copy(name, name + sizeof name - 1, r.begin());
    putWord(r, 24, lengthWords);
    putWord(r, 26, loopStart);
    putWord(r, 28, loopLengthWords);
    putWord(r, 30, volume);
    return r;
}

// Filling the remaining 31 bytes with 0xFF makes a decoder that looked at a different byte, or at
// several, call every case a synth. 0xFE is the near miss: only the exact value 0xFF marks a
// synth.
TEST(InstrumentRecord, ByteZeroAloneDecidesTheKind)
{
    struct Case {
        uint8_t first;
        bool synth;
    };
    for (const Case c : {Case{0xFF, true}, Case{0xFE, false}, Case{'A', false}, Case{0x00, false}}) {
        SCOPED_TRACE(int(c.first));
        Record r;
        r.fill(0xFF);
        r[0] = c.first;
        Instrument i;
        i.fillFromRecord(r.data(), 1000, 2000);
        EXPECT_EQ(i.isSynth, c.synth);
    }
}

// The record counts words, the decoded fields count bytes, and the doubling keeps only 16 bits. So
// 0x8001 gives 0x10002, which is stored as 2. The loop start is already in bytes and must come
// through untouched, even at 0xFFFF.
TEST(InstrumentRecord, SampleLengthsAreDoubledIn16BitsAndTheLoopStartIsNot)
{
    struct Case {
        uint16_t lengthWords, loopStart, loopLengthWords;
        uint16_t length, loopLength;
    };
    // The second row wraps to exactly zero (0x8000 * 2 = 0x10000), and the fourth gives the
    // largest length possible, 0xFFFE, since a doubled word is always even.
    const Case cases[] = {
        {0x0100, 0x0010, 0x0080, 512, 256},
        {0x8000, 0x8000, 0x8000, 0, 0},
        {0x8001, 0xFFFF, 0x8001, 2, 2},
        {0xFFFF, 0, 0xFFFF, 0xFFFE, 0xFFFE},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthWords);
        // Both bytes of the volume differ and are non-zero, so losing or swapping either would
        // show. The decoded field keeps the whole word; it is instrumentVolume that cuts it to the
        // low byte.
        const Record r = sampleRecord(c.lengthWords, c.loopStart, c.loopLengthWords, 0x1234);
        Instrument i;
        i.fillFromRecord(r.data(), 777, 2000);
        ASSERT_FALSE(i.isSynth);
        EXPECT_EQ(i.sample.length, c.length);
        EXPECT_EQ(i.sample.loopStart, c.loopStart);
        EXPECT_EQ(i.sample.loopLength, c.loopLength);
        EXPECT_EQ(i.sample.volume, 0x1234);
        // The second argument is the offset of the sample's data and is stored as it is; the
        // third, the base of the synth tables, has no part in a sample.
        EXPECT_EQ(i.sampleData, 777u);
        EXPECT_TRUE(std::equal(r.begin(), r.begin() + 24, i.sample.sampleName.begin()));
    }
}

// Each byte holds 0x40 plus its own index, so an expected value names its source: adsrLength
// 0x4647 must come from bytes 6 and 7, high byte first. A field read from a neighbouring byte, or
// a word with its bytes swapped, fails on its own line.
TEST(InstrumentRecord, SynthFieldsComeFromTheirBytes)
{
    Record r;
    for (size_t b = 0; b < r.size(); ++b)
        r[b] = uint8_t(0x40 + b); // every byte tells where it came from
    // The first two bytes leave the pattern: 0xFF is needed to get a synth at all, and table 3
    // gives a waveform offset of 2000 + 3 * 64 = 2192.
    r[0] = 0xFF;
    r[1] = 3;
    Instrument i;
    i.fillFromRecord(r.data(), 777, 2000);
    ASSERT_TRUE(i.isSynth);
    const SynthFields& s = i.synth;
    EXPECT_EQ(s.marker, 0xFF);
    EXPECT_EQ(s.waveTable, 3);
    EXPECT_EQ(s.waveLength, uint16_t(0x4243 * 2)); // the one doubled word
    EXPECT_EQ(i.waveform, 2000u + 192);
    EXPECT_EQ(s.adsrControl, 0x44);
    EXPECT_EQ(s.adsrTable, 0x45);
    EXPECT_EQ(s.adsrLength, 0x4647);
    EXPECT_EQ(s.adsrSpeed, 0x48);
    EXPECT_EQ(s.lfoControl, 0x49);
    EXPECT_EQ(s.lfoTable, 0x4A);
    EXPECT_EQ(s.lfoDepth, 0x4B);
    EXPECT_EQ(s.lfoLength, 0x4C4D);
    EXPECT_EQ(s.lfoDelay, 0x4E);
    EXPECT_EQ(s.lfoSpeed, 0x4F);
    EXPECT_EQ(s.egControl, 0x50);
    EXPECT_EQ(s.egTable, 0x51);
    EXPECT_EQ(s.egLength, 0x5253);
    EXPECT_EQ(s.egDelay, 0x54);
    EXPECT_EQ(s.egSpeed, 0x55);
    EXPECT_EQ(s.fxControl, 0x56);
    EXPECT_EQ(s.fxSpeed, 0x57);
    EXPECT_EQ(s.fxDelay, 0x58);
    EXPECT_EQ(s.modControl, 0x59);
    EXPECT_EQ(s.modTable, 0x5A);
    EXPECT_EQ(s.modSpeed, 0x5B);
    EXPECT_EQ(s.modDelay, 0x5C);
    // Volume is byte 29 and sits before the two bytes of modLength, so the order here follows the
    // record and not the grouping of the mod fields.
    EXPECT_EQ(s.volume, 0x5D);
    EXPECT_EQ(s.modLength, 0x5E5F);
}

// Table 255 read as a signed byte would be -1 and put the waveform at 1000 - 64 = 936, before the
// tables. The length word 0x8001 doubles to 0x10002 and keeps only its low 16 bits, 2.
TEST(InstrumentRecord, WaveTableIsUnsignedAndWaveLengthWraps)
{
    Record r{};
    r[0] = 0xFF;
    r[1] = 0xFF;
    r[2] = 0x80, r[3] = 0x01;
    Instrument i;
    i.fillFromRecord(r.data(), 0, 1000);
    EXPECT_EQ(i.waveform, 1000u + 64u * 255);
    EXPECT_EQ(i.synth.waveLength, 2);
}

// Decoding works from the record and not from what the object held before: a second fill must not
// double a length again or add an offset twice. The text from describe is compared so that one
// check covers the fields it lists.
TEST(InstrumentRecord, RefillingGivesTheSameObject)
{
    Record synth{};
    synth[0] = 0xFF;
    synth[1] = 2;
    const Record sample = sampleRecord(10, 2, 3, 40);
    Instrument i;
    i.fillFromRecord(synth.data(), 5, 600);
    const std::string once = test::describe(i);
    i.fillFromRecord(synth.data(), 5, 600);
    EXPECT_EQ(test::describe(i), once);
    // And a record of the other kind turns it over completely.
    i.fillFromRecord(sample.data(), 5, 600);
    EXPECT_FALSE(i.isSynth);
    // The record holds 10 words, so 20 bytes.
    EXPECT_EQ(i.sample.length, 20);
}

// A module with a sample at 1 and a synth at 2 whose every queried field is distinct.
std::vector<uint8_t> twoInstruments()
{
    // Six bytes of data with a loop of two words, which the query must report as 6 and 4. The
    // volume 0x0140 has a non-zero high byte, so the full word from sampleInfo and the low byte
    // from instrumentVolume differ.
    Sample s{"s", {1, 2, 3, 4, 5, 6}};
    s.loopStart = 2, s.loopLengthWords = 2, s.volume = 0x0140;
    Synth y;
    y.waveTable = 1, y.waveLength = 8;
    // The controls, tables, speeds, delays and the depth run from 1 to 19 without a repeat, so two
    // swapped outputs cannot cancel out. The curve lengths, 300 to 303, do not fit in a byte, so a
    // narrowed one would show as well.
    y.adsrControl = 1, y.adsrTable = 2, y.adsrLength = 300, y.adsrSpeed = 3;
    y.lfoControl = 4, y.lfoTable = 5, y.lfoDepth = 6, y.lfoLength = 301, y.lfoDelay = 7, y.lfoSpeed = 8;
    y.egControl = 9, y.egTable = 10, y.egLength = 302, y.egDelay = 11, y.egSpeed = 12;
    y.fxControl = 13, y.fxSpeed = 14, y.fxDelay = 15;
    y.modControl = 16, y.modTable = 17, y.modSpeed = 18, y.modDelay = 19;
    y.volume = 48, y.modLength = 303;
    return ModuleBuilder().synthTable(constantTable(0)).synthTable(constantTable(1)).sample(1, s).synth(2, y).build();
}

// The output order of a query is part of its contract and often differs from the record's. As
// several outputs share a type, the compiler would accept a swap; only the distinct values from
// twoInstruments reveal it.
TEST(InstrumentQueries, AnswerInTheirOrder)
{
    ParsedModule p(twoInstruments());
    ASSERT_EQ(p.result, 0);
    const Module& m = p.module;

    uint16_t length = 0, loopStart = 0, loopLength = 0, volume = 0;
    uint64_t data = 0;
    ASSERT_TRUE(m.sampleInfo(1, length, loopStart, loopLength, volume, data));
    EXPECT_EQ(std::make_tuple(length, loopStart, loopLength, volume), std::make_tuple(6, 2, 4, 0x0140));
    // Nothing precedes sample 1, so its data begins at the start of the sample area.
    EXPECT_EQ(data, m.samples());

    uint16_t waveLength = 0;
    uint64_t waveform = 0;
    ASSERT_TRUE(m.waveformInfo(2, waveLength, waveform));
    EXPECT_EQ(waveLength, 16);
    // The synth uses table 1, which lies one table of 64 bytes past the first.
    EXPECT_EQ(waveform, m.synthTables() + 64);

    // These variables are reused by the queries below. Each call is asserted first, so a refusal
    // ends the test instead of comparing values left by the query before.
    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0;
    uint16_t curveLength = 0;
    ASSERT_TRUE(m.adsrInfo(2, a, curveLength, b));
    EXPECT_EQ(std::make_tuple(a, curveLength, b), std::make_tuple(2, 300, 3));
    ASSERT_TRUE(m.lfoInfo(2, a, curveLength, b, c));
    // Speed comes before depth here, though the record stores depth first.
    EXPECT_EQ(std::make_tuple(a, curveLength, b, c), std::make_tuple(5, 301, 8, 6));
    ASSERT_TRUE(m.egInfo(2, a, curveLength, b));
    EXPECT_EQ(std::make_tuple(a, curveLength, b), std::make_tuple(10, 302, 12));
    ASSERT_TRUE(m.modInfo(2, a, curveLength, b));
    EXPECT_EQ(std::make_tuple(a, curveLength, b), std::make_tuple(17, 303, 18));
    ASSERT_TRUE(m.fxInfo(2, a, b));
    EXPECT_EQ(std::make_tuple(a, b), std::make_tuple(1, 14));
    ASSERT_TRUE(m.controlInfo(2, a, b, c, d, e));
    EXPECT_EQ(std::make_tuple(a, b, c, d, e), std::make_tuple(1, 4, 9, 13, 16));
    ASSERT_TRUE(m.delayInfo(2, a, b, c, d));
    // The EG delay comes first and the LFO delay second, while controlInfo above puts the LFO
    // before the EG.
    EXPECT_EQ(std::make_tuple(a, b, c, d), std::make_tuple(11, 7, 15, 19));

    EXPECT_FALSE(m.isSynth(1));
    EXPECT_TRUE(m.isSynth(2));
    EXPECT_FALSE(m.isSynth(3)); // an all-zero record is an empty sample
}

// Unlike the other queries this one has no way to refuse, so a number outside 1 to 15 gives 0, the
// same as the empty instrument 3. Sample 1 stores 0x0140 and answers 0x40.
TEST(InstrumentQueries, VolumeIsTheLowByteOfASampleVolume)
{
    ParsedModule p(twoInstruments());
    ASSERT_EQ(p.result, 0);
    struct Case {
        int16_t n;
        uint8_t volume;
    };
    for (const Case c : {Case{1, 0x40}, Case{2, 48}, Case{3, 0}, Case{0, 0}, Case{16, 0}, Case{-1, 0},
                         Case{INT16_MIN, 0}, Case{INT16_MAX, 0}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(p.module.instrumentVolume(c.n), c.volume);
    }
}

// Every query with outputs preset to a sentinel; true when it answered, and
// whether any output moved.
struct Outcome {
    bool answered;
    bool touched;
};

std::vector<std::pair<const char*, Outcome>> askEverything(const Module& m, int16_t n)
{
    // No value in twoInstruments equals a sentinel; if one did, writing it would go unnoticed.
    // Keep that true when changing the fixture.
    constexpr uint8_t s8 = 0xAB;
    constexpr uint16_t s16 = 0xABCD;
    constexpr uint64_t s64 = 0xABCDEF;
    std::vector<std::pair<const char*, Outcome>> out;
    {
        uint16_t a = s16, b = s16, c = s16, d = s16;
        uint64_t e = s64;
        const bool r = m.sampleInfo(n, a, b, c, d, e);
        // One changed output is enough to count as touched, so a query that writes some outputs
        // and then refuses is caught.
        out.push_back({"sampleInfo", {r, a != s16 || b != s16 || c != s16 || d != s16 || e != s64}});
    }
    {
        uint16_t a = s16;
        uint64_t b = s64;
        const bool r = m.waveformInfo(n, a, b);
        out.push_back({"waveformInfo", {r, a != s16 || b != s64}});
    }
    // These three queries share one signature, so a member pointer selects which one runs.
    auto three = [&](const char* what, auto query) {
        uint8_t a = s8, c = s8;
        uint16_t b = s16;
        const bool r = (m.*query)(n, a, b, c);
        out.push_back({what, {r, a != s8 || b != s16 || c != s8}});
    };
    three("adsrInfo", &Module::adsrInfo);
    three("egInfo", &Module::egInfo);
    three("modInfo", &Module::modInfo);
    {
        uint8_t a = s8, c = s8, d = s8;
        uint16_t b = s16;
        const bool r = m.lfoInfo(n, a, b, c, d);
        out.push_back({"lfoInfo", {r, a != s8 || b != s16 || c != s8 || d != s8}});
    }
    {
        uint8_t a = s8, b = s8;
        const bool r = m.fxInfo(n, a, b);
        out.push_back({"fxInfo", {r, a != s8 || b != s8}});
    }
    {
        uint8_t a = s8, b = s8, c = s8, d = s8, e = s8;
        const bool r = m.controlInfo(n, a, b, c, d, e);
        out.push_back({"controlInfo", {r, a != s8 || b != s8 || c != s8 || d != s8 || e != s8}});
    }
    {
        uint8_t a = s8, b = s8, c = s8, d = s8;
        const bool r = m.delayInfo(n, a, b, c, d);
        out.push_back({"delayInfo", {r, a != s8 || b != s8 || c != s8 || d != s8}});
    }
    return out;
}

TEST(InstrumentQueries, RefuseOtherNumbersAndTheOtherKindAndWriteNothing)
{
    ParsedModule p(twoInstruments());
    ASSERT_EQ(p.result, 0);
    // Valid numbers are 1 to 15, so 0 and 16 are the nearest refusals. -15 would pass if a range
    // check dropped the sign.
    for (int16_t n : {int16_t(0), int16_t(16), int16_t(-1), int16_t(-15), int16_t(INT16_MIN), int16_t(INT16_MAX)}) {
        for (const auto& [query, outcome] : askEverything(p.module, n)) {
            SCOPED_TRACE(std::string(query) + " of " + std::to_string(n));
            EXPECT_FALSE(outcome.answered);
            EXPECT_FALSE(outcome.touched);
        }
    }
    // Instrument 1 is a sample, 2 a synth: each answers only its own kind.
    for (int16_t n : {int16_t(1), int16_t(2)}) {
        for (const auto& [query, outcome] : askEverything(p.module, n)) {
            SCOPED_TRACE(std::string(query) + " of " + std::to_string(n));
            // True for sampleInfo on instrument 1 and for the other queries on instrument 2. For
            // example, adsrInfo of 1 compares false with true and must be refused.
            const bool ownKind = (std::string(query) == "sampleInfo") == (n == 1);
            EXPECT_EQ(outcome.answered, ownKind);
            EXPECT_EQ(outcome.touched, ownKind);
        }
    }
}

} // namespace
} // namespace tamzel
