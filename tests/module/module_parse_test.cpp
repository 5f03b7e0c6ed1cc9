// Parsing in place: the three versions and their conversion to V.3, the sign
// conversion of the sound data (once only), and the layout of the variable areas.
#include <gtest/gtest.h>

#include "module_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;
using test::ParsedModule;

// Shared input of the conversion tests. The two bytes of each two-byte field differ, as in 0x0405,
// so a swapped pair changes the value.
Synth richSynth()
{
    // Every field distinct, so that a byte taken from the wrong place shows.
    Synth s;
    s.waveTable = 1;
    s.waveLength = 0x0111;
    s.adsrControl = 2, s.adsrTable = 3, s.adsrLength = 0x0405, s.adsrSpeed = 6;
    s.lfoControl = 7, s.lfoTable = 8, s.lfoDepth = 9, s.lfoLength = 0x0A0B, s.lfoDelay = 12, s.lfoSpeed = 13;
    s.egControl = 14, s.egTable = 15, s.egLength = 0x1011, s.egDelay = 18, s.egSpeed = 19;
    s.fxControl = 20, s.fxSpeed = 21, s.fxDelay = 22;
    s.modControl = 23, s.modTable = 24, s.modSpeed = 25, s.modDelay = 26;
    s.volume = 27;
    s.modLength = 0x1C1D;
    return s;
}

// What a V.2 synth record means once converted: FX and MOD off, speeds of 1.
Synth withoutFxAndMod(Synth s)
{
    // These are the values the parser has to write itself when it rebuilds a V.2 record: 1 for
    // both speeds, 0 for the rest of FX and MOD.
    s.fxControl = 0, s.fxSpeed = 1, s.fxDelay = 0;
    s.modControl = 0, s.modTable = 0, s.modSpeed = 1, s.modDelay = 0;
    s.modLength = 0;
    return s;
}

// A module with samples around a synth instrument, two tables (unless left
// out, as KVRN has none) and a trailer.
ModuleBuilder fixture(Version version, const Synth& synth, bool tables = true)
{
    Track t{};
    t[0] = note(13, 1, 12, 0x40);
    t[15] = note(-5, 2);
    ModuleBuilder b;
    b.name("conversion").version(version);
    if (tables)
        b.synthTable(rampTable(-128, 4)).synthTable(constantTable(-1));
    // Samples 1 and 3 supply 6 + 2 = 8 bytes of sound data, including both ends of the signed
    // range. Synths 2 and 4 carry the same settings, so their converted records can be compared
    // with each other.
    b.sample(1, Sample{"first", {0, 1, 2, 0x7F, -0x80, -1}, {}, 2, 1, 0x0140})
        .synth(2, synth)
        .sample(3, Sample{"third", {-3, 3}})
        .synth(4, synth)
        .track(1, t)
        .track(2, Track{note(1, 3)})
        .step({Entry{1, 1, -1}, Entry{2}, Entry{0}, Entry{1}})
        .step({Entry{2}, Entry{2}, Entry{2}, Entry{2}})
        .trailer({0x11, 0x22});
    return b;
}

// The image after parse: the sound areas flipped to unsigned, nothing else touched.
std::vector<uint8_t> soundFlipped(std::vector<uint8_t> bytes, uint64_t from, uint64_t to)
{
    // Adding 128 modulo 256 flips the top bit: -128 (0x80) becomes 0, 0 becomes 0x80, 127 becomes
    // 0xFF. Done twice it restores the byte, so a repeated conversion would undo the first. The
    // range is half open and must lie within bytes, as nothing checks it here.
    for (uint64_t i = from; i < to; ++i)
        bytes[i] = uint8_t(bytes[i] + 128);
    return bytes;
}

// Compares whole images: the module is parsed from each format, and also built directly as V.3 and
// only sign-flipped. A stray write outside the expected places breaks the equality.
TEST(ModuleParse, EachVersionBecomesTheV3ImageOfTheSameModule)
{
    const Synth synth = richSynth();
    struct Case {
        Version version;
        ModuleVersion found;
        std::vector<uint8_t> expectedBefore; // the V.3 module it stands for, signed
    };
    // KVRN has no synth tables; V.2 synths lose their FX and MOD settings.
    const Case cases[] = {
        {Version::V3, ModuleVersion::V3, fixture(Version::V3, synth).build()},
        {Version::V2, ModuleVersion::V2, fixture(Version::V3, withoutFxAndMod(synth)).build()},
        {Version::KVRN, ModuleVersion::KVRN, fixture(Version::V3, synth, false).build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(versionName(c.found)));
        const std::vector<uint8_t> file = fixture(c.version, synth).build();
        ParsedModule p(file);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.module.versionFound(), c.found);
        // With both tables the layout is 512 header + 32 steps + 96 tracks + 128 tables + 8 sample
        // bytes = 776, and the trailer ends at 778. For KVRN synthTables() equals samples(), so
        // just the 8 sample bytes are flipped.
        const uint64_t tables = p.module.synthTables();
        const uint64_t soundEnd = p.module.samples() + 6 + 2;
        ASSERT_EQ(soundEnd + 2, file.size()); // the trailer follows the sound data
        EXPECT_EQ(p.image.bytes(), soundFlipped(c.expectedBefore, tables, soundEnd));
        // The tag at offset 26 is rewritten in the image itself, so afterwards it is
        // versionFound() that still tells which format the file had.
        EXPECT_EQ(p.image.data()[26], 'V');
        EXPECT_EQ(p.image.data()[27], '.');
        EXPECT_EQ(p.image.data()[28], '3');
    }
}

TEST(ModuleParse, AcceptsWhatTheProbeNamesAndFindsThatVersion)
{
    for (const Version v : {Version::V3, Version::V2, Version::KVRN}) {
        std::vector<uint8_t> image = ModuleBuilder().version(v).build();
        // Probe first: parse overwrites the tag with V.3, and a later probe would report V3 for
        // all three versions.
        const std::optional<ModuleVersion> probed = probeModuleHeader(image);
        Module module(image.data(), image.size());
        ASSERT_EQ(module.parse(), 0);
        EXPECT_EQ(probed, module.versionFound());
    }
    std::vector<uint8_t> other = ModuleBuilder().build();
    other[28] = '4'; // "V.4"
    Module refused(other.data(), other.size());
    EXPECT_EQ(probeModuleHeader(other), std::nullopt);
    EXPECT_EQ(refused.parse(), 1);
}

TEST(ModuleParse, KvrnHasNoSynthTables)
{
    const std::vector<uint8_t> file = fixture(Version::KVRN, richSynth()).build();
    ParsedModule p(file);
    ASSERT_EQ(p.result, 0);
    // Offset 29 held the 'N' of the tag but is the synth table count in V.3. Left in place, it
    // would be read as 78 tables.
    EXPECT_EQ(p.image.data()[29], 0); // "KVRN" became 'V', '.', '3', 0
    EXPECT_EQ(p.module.synthTableCount(), 0);
    EXPECT_EQ(p.module.synthTables(), p.module.samples());
    // A synth instrument's waveform then lies in the sample data.
    uint16_t waveLength = 0;
    uint64_t waveform = 0;
    ASSERT_TRUE(p.module.waveformInfo(2, waveLength, waveform));
    // The offset is synthTables() + 64 * waveTable. The table number is 1 and synthTables() equals
    // samples() here, hence 64 bytes on.
    EXPECT_EQ(waveform, p.module.samples() + 64);
}

TEST(ModuleParse, Version2RecordsAreRebuiltAndSamplesLeftAlone)
{
    const std::vector<uint8_t> file = fixture(Version::V2, richSynth()).build();
    ParsedModule p(file);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.image.data()[29], 2); // the table count stays

    // The V.2 record as stored, and as V.3 must hold it, byte by byte.
    const uint8_t* stored = &file[32 + 32 * 1];
    const uint8_t* rebuilt = p.image.data() + 32 + 32 * 1;
    // Entry i gives the old offset of new byte i, and -1 marks a byte with a fixed value. Old
    // bytes 14, 19 and 22 are dropped, so what follows moves down by one, two, then three places:
    // new byte 20 comes from old 23. The volume goes the other way, from 25 up to 29, so a
    // conversion in place has to read it before byte 25 is overwritten.
    const int fromOld[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16,
                             17, 18, 20, 21, 23, 24, -1, -1, -1, -1, -1, -1, -1, 25, -1, -1};
    auto fixed = [](int i) { return uint8_t(i == 23 || i == 27 ? 1 : 0); }; // the FX and MOD speeds
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rebuilt[i], fromOld[i] >= 0 ? stored[fromOld[i]] : fixed(i));
    }
    // Instrument 4 is rebuilt the same way; the sample records are untouched.
    EXPECT_TRUE(std::equal(rebuilt, rebuilt + 32, p.image.data() + 32 + 32 * 3));
    // 1 and 3 are samples, 5 and 15 are unused. Record 15 is the last and ends at 512, where the
    // sequence starts.
    for (int k : {1, 3, 5, 15}) {
        SCOPED_TRACE(k);
        const size_t at = size_t(32 + 32 * (k - 1));
        EXPECT_TRUE(std::equal(&file[at], &file[at] + 32, p.image.data() + at));
    }

    // Starting from 9, which is none of the expected results, shows that each output is really
    // written.
    uint8_t table = 9, speed = 9;
    uint16_t length = 9;
    ASSERT_TRUE(p.module.modInfo(2, table, length, speed));
    EXPECT_EQ(table, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(speed, 1);
    uint8_t adsr = 9, lfo = 9, eg = 9, fx = 9, mod = 9;
    ASSERT_TRUE(p.module.controlInfo(2, adsr, lfo, eg, fx, mod));
    EXPECT_EQ(adsr, 2);
    EXPECT_EQ(lfo, 7);
    EXPECT_EQ(eg, 14);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(mod, 0);
    EXPECT_EQ(p.module.instrumentVolume(2), 27);
}

TEST(ModuleParse, SoundBytesTurnUnsigned)
{
    SynthTable table = constantTable(0);
    table[0] = 0x00, table[1] = 0x7F, table[2] = -0x80, table[3] = -1;
    ParsedModule p(ModuleBuilder()
                       .synthTable(constantTable(1))
                       .synthTable(table)
                       .sample(1, Sample{"s", {0x00, 0x7F, -0x80, -1}})
                       .build());
    ASSERT_EQ(p.result, 0);
    // Each value plus 128 modulo 256: 0x7F becomes 0xFF, -0x80 becomes 0x00, and -1 (0xFF) becomes
    // 0x7F.
    const uint8_t expected[4] = {0x80, 0xFF, 0x00, 0x7F};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.module.synthTableByte(1, uint64_t(i)), expected[i]);
        // The index is not limited to one table: tables lie back to back, 64 bytes each, so 64 + i
        // from table 0 is byte i of table 1.
        EXPECT_EQ(p.module.synthTableByte(0, uint64_t(64 + i)), expected[i]); // reading on into table 1
        EXPECT_EQ(p.module.reader().byteAt(p.module.instrument(1).sampleData + uint64_t(i)), expected[i]);
    }
    EXPECT_EQ(p.module.synthTableByte(0, 0), 0x81);
}

// A second flip would turn the sound data signed again, and a second look at the tag would find
// V.3 whatever the file was. So the test copies the image and the parsed values, parses again and
// demands that nothing changed, versionFound() included.
TEST(ModuleParse, ASecondParseChangesNothing)
{
    for (Version version : {Version::V3, Version::V2, Version::KVRN}) {
        SCOPED_TRACE(int(version));
        ParsedModule p(fixture(version, richSynth()).build());
        ASSERT_EQ(p.result, 0);
        const ModuleVersion found = p.module.versionFound();
        const std::vector<uint8_t> once = p.image.bytes();
        const std::string name = p.module.name();
        const auto counts = std::make_tuple(p.module.length(), p.module.synthTableCount(), p.module.trackCount());
        const auto offsets = std::make_tuple(p.module.tracks(), p.module.synthTables(), p.module.samples());
        std::vector<std::string> instruments;
        for (int k = 1; k <= instrumentCount; ++k)
            instruments.push_back(test::describe(p.module.instrument(k)));

        EXPECT_EQ(p.module.parse(), 0);
        EXPECT_EQ(p.image.bytes(), once);
        EXPECT_EQ(p.module.name(), name);
        EXPECT_EQ(std::make_tuple(p.module.length(), p.module.synthTableCount(), p.module.trackCount()), counts);
        EXPECT_EQ(std::make_tuple(p.module.tracks(), p.module.synthTables(), p.module.samples()), offsets);
        for (int k = 1; k <= instrumentCount; ++k)
            EXPECT_EQ(test::describe(p.module.instrument(k)), instruments[size_t(k - 1)]) << "instrument " << k;
        EXPECT_EQ(p.module.versionFound(), found);
    }
}

// The count is derived from the sequence: the highest track number found there, or 0 if there is
// none. The tables and samples are placed by it, so their offsets are checked along with it.
TEST(ModuleParse, TrackCountIsTheHighestTrackNamed)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint16_t trackCount;
    };
    // In the last case a signed comparison would take 0x8001 as -32767 and prefer 0x7FFF. In the
    // one before, reading a single byte of 0x0102 would give 1 or 2.
    const Case cases[] = {
        {"no steps", {}, 0},
        {"only track 0", {{Entry{0}, Entry{0}, Entry{0}, Entry{0}}}, 0},
        {"tracks 1 and 3", {{Entry{1}, Entry{3}, Entry{0}, Entry{1}}}, 3},
        {"highest in the last voice of a later step",
         {{Entry{2}, Entry{1}, Entry{1}, Entry{1}}, {Entry{1}, Entry{0}, Entry{0}, Entry{7}}},
         7},
        {"both bytes of the number", {{Entry{0x0102}, Entry{0}, Entry{0}, Entry{0}}}, 0x0102},
        {"compared unsigned", {{Entry{0x8001}, Entry{0x7FFF}, Entry{0}, Entry{0}}}, 0x8001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleBuilder b;
        b.synthTable(constantTable(0));
        for (const Step& s : c.steps)
            b.step(s);
        ParsedModule p(b.build());
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.module.length(), c.steps.size());
        EXPECT_EQ(p.module.trackCount(), c.trackCount);
        // A step is four entries of 4 bytes, a track 16 rows of 3 bytes. With two steps and
        // highest track 7, tracks start at 544, tables at 544 + 336 = 880 and samples at 944.
        EXPECT_EQ(p.module.tracks(), 512 + 16 * c.steps.size());
        EXPECT_EQ(p.module.synthTables(), p.module.tracks() + 48u * c.trackCount);
        EXPECT_EQ(p.module.samples(), p.module.synthTables() + 64);
    }
}

TEST(ModuleParse, WithNoStepsTracksAndTablesFollowTheHeader)
{
    ParsedModule p(ModuleBuilder().synthTable(constantTable(3)).build());
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.module.length(), 0);
    EXPECT_EQ(p.module.tracks(), 512u);
    EXPECT_EQ(p.module.synthTables(), 512u);
    EXPECT_EQ(p.module.synthTableByte(0, 0), 0x83);
}

TEST(ModuleParse, SampleDataFollowsInInstrumentOrderSkippingSynths)
{
    Sample empty{"empty", {}};
    Sample halfLength{"wraps to zero", {}};
    halfLength.lengthWords = 0x8000; // doubled, 65536 is 0 in 16 bits: no bytes
    ParsedModule p(ModuleBuilder()
                       .synthTable(constantTable(0))
                       .sample(1, Sample{"a", {1, 2, 3, 4}})
                       .synth(2, Synth{})
                       .sample(3, empty)
                       .sample(4, halfLength)
                       .synth(5, Synth{})
                       .sample(6, Sample{"b", {5, 6}})
                       .trailer({7, 8})
                       .build());
    ASSERT_EQ(p.result, 0);
    const uint64_t s = p.module.samples();
    struct Case {
        int n;
        uint64_t data;
        uint16_t length;
    };
    // Synths 2 and 5 are absent: they own no sample data and do not advance the offset. Sample 4
    // must not advance it by 65536 either, or sample 6 would not start at s + 4. The unused
    // records 7 and 15 get length 0 and the offset where the data ends, s + 6.
    const Case cases[] = {{1, s, 4}, {3, s + 4, 0}, {4, s + 4, 0}, {6, s + 4, 2}, {7, s + 6, 0}, {15, s + 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        uint16_t length = 0, loopStart = 0, loopLength = 0, volume = 0;
        uint64_t data = 0;
        ASSERT_TRUE(p.module.sampleInfo(int16_t(c.n), length, loopStart, loopLength, volume, data));
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(length, c.length);
    }
    // Sample 6 reads its own bytes; the bytes after the sample data are not converted.
    EXPECT_EQ(p.module.reader().byteAt(s + 4), 5 + 128);
    EXPECT_EQ(p.module.reader().byteAt(s + 6), 7);
    EXPECT_EQ(p.module.reader().byteAt(s + 7), 8);
}

TEST(ModuleParse, NameIsTheFirst26BytesUpToAZero)
{
    struct Case {
        // A std::string rather than a C string, so that a name can contain a zero byte: the third
        // case stores all 5 bytes and reads back two.
        std::string stored;
        std::string name;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string("ab\0cd", 5), "ab"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"}, // 26 bytes: the tag never joins it
        {"\xE9t\xE9", "\xE9t\xE9"},                                       // bytes kept as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedModule p(ModuleBuilder().name(c.stored).build());
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(std::string(p.module.name()), c.name);
    }
}

TEST(ModuleRecords, SequenceEntriesAndRowsReadFromTheirPlaces)
{
    Track t2{};
    // The note is stored as 0xF4 (256 - 12); instrument and effect share one byte, here 0xF3.
    t2[0] = note(-12, 15, 3, 0xFE);
    t2[15] = effect(0xF, 0x01);
    ParsedModule p(ModuleBuilder()
                       .track(1, Track{note(1, 1)})
                       .track(2, t2)
                       .step({Entry{1}, Entry{0}, Entry{0}, Entry{0}})
                       .step({Entry{0}, Entry{0}, Entry{0}, Entry{2, -3, 24}})
                       .build());
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.module.trackNumber(0, 0), 1);
    EXPECT_EQ(p.module.trackNumber(1, 3), 2);
    const SequenceEntry e = p.module.sequenceEntry(1, 3);
    EXPECT_EQ(e.track, 2);
    // Transposes come back as raw bytes: -3 reads as 0xFD, so a caller has to take them as signed.
    EXPECT_EQ(e.soundTranspose, 0xFD);
    EXPECT_EQ(e.noteTranspose, 24);

    const TrackRow first = p.module.trackRow(2, 0);
    EXPECT_EQ(first.note, 0xF4);
    EXPECT_EQ(first.instrument(), 15);
    EXPECT_EQ(first.effect(), 3);
    EXPECT_EQ(first.param, 0xFE);
    const TrackRow last = p.module.trackRow(2, 15);
    EXPECT_EQ(last.note, 0);
    EXPECT_EQ(last.effect(), 0xF);
    EXPECT_EQ(last.param, 1);
    EXPECT_EQ(p.module.trackRow(1, 0).note, 1);
}

// With one step, tracks() is 528, and track 0 would cover 480 to 527: the record of instrument 15
// and then the step. Row 10 would end on the first byte of the step. Because the step names 0x0101
// four times, such a read would give nonzero rows, so trackRow has to treat track 0 as a case of
// its own.
TEST(ModuleRecords, TrackZeroIsEmptyWhateverPrecedesTrackOne)
{
    // Track 0 would sit just before track 1, over the last step of the sequence.
    ParsedModule p(ModuleBuilder()
                       .track(1, Track{note(5, 5, 5, 5)})
                       .step({Entry{0x0101}, Entry{0x0101}, Entry{0x0101}, Entry{0x0101}})
                       .build());
    ASSERT_EQ(p.result, 0);
    for (uint16_t row = 0; row < 16; ++row) {
        const TrackRow r = p.module.trackRow(0, row);
        EXPECT_EQ(r.note, 0);
        EXPECT_EQ(r.instrumentAndEffect, 0);
        EXPECT_EQ(r.param, 0);
    }
}

} // namespace
} // namespace tamzel
