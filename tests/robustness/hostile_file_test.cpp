// Damaged, truncated and hand-edited module files. Each case either loads or is
// refused with the loader's message; one that loads answers every query, has
// its one-pass length scanned and plays in stereo and mono. Images are heap
// blocks of exactly the file's size, so under AddressSanitizer any read
// outside the file fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/module_workout.h"
#include "fuzz/seed_modules.h"
#include "module/module_file.h"
#include "tests/cli/run_cli.h"
#include "tests/module/module_test_support.h"

namespace tamzel::test {
namespace {

namespace b = tamzel::builder;

// A file that cannot be opened gives an empty vector, not an error; the truncation test catches
// that with its check that the source holds more than 512 bytes.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> allFeatures() { return seeds::allFeatures().build(); }

// Writes the high byte first, so 65534 becomes FF FE. There is no bounds check: at + 1 must lie
// inside bytes.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}

// Offsets of instrument record k (1..15) and of sequence entries.
size_t record(int k) { return size_t(32 + 32 * (k - 1)); }
// Each step takes 16 bytes, four for each of its four voices, and starts with a track number word.
// Step 1, voice 2 is at 512 + 16 + 8 = 536.
size_t entry(size_t step, size_t voice) { return 512 + 16 * step + 4 * voice; }

// The first byte alone decides, so a patch that changes it also changes which offsets allLengths
// and allTables would use for that record.
bool isSynthRecord(const std::vector<uint8_t>& bytes, int k) { return bytes[record(k)] == 0xFF; }

// Sets every 16-bit length of every record: sample length, loop start and
// loop length, and the wave and unit lengths of synths.
std::vector<uint8_t> allLengths(uint16_t value)
{
    std::vector<uint8_t> bytes = allFeatures();
    for (int k = 1; k <= 15; ++k) {
        const size_t r = record(k);
        // The two kinds of record lay out the same 32 bytes differently. Offset 24 is the length
        // word of a sample but a delay or speed byte of a synth, so the sample offsets must not be
        // written into a synth record.
        if (isSynthRecord(bytes, k)) {
            for (size_t at : {2, 6, 12, 18, 30})
                putWord(bytes, r + at, value);
        } else {
            for (size_t at : {24, 26, 28})
                putWord(bytes, r + at, value);
        }
    }
    return bytes;
}

// Every table number of every synth record.
std::vector<uint8_t> allTables(uint8_t table)
{
    std::vector<uint8_t> bytes = allFeatures();
    for (int k = 1; k <= 15; ++k)
        if (isSynthRecord(bytes, k))
            for (size_t at : {1, 5, 10, 17, 26})
                bytes[record(k) + at] = table;
    return bytes;
}

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    // A case that names no error must load and then play; a refused one has to say which error it
    // expects.
    LoadError expected = LoadError::None;
};

std::vector<Case> headerCases()
{
    std::vector<Case> cases;
    // Builds a new module for each call and edits it in place, so one case's damage never reaches
    // the next and the file keeps its size.
    auto patched = [](auto change) {
        std::vector<uint8_t> bytes = allFeatures();
        change(bytes);
        return bytes;
    };
    // 65535 steps of 16 bytes would end at byte 512 + 1048560 = 1049072.
    cases.push_back({"length 65535, sequence past the end", patched([](auto& m) { putWord(m, 30, 65535); })});
    cases.push_back({"length 0", patched([](auto& m) { putWord(m, 30, 0); })});
    cases.push_back({"synthTableCount 255", patched([](auto& m) { m[29] = 255; })});
    cases.push_back({"track 65535 in the sequence", patched([](auto& m) { putWord(m, entry(1, 2), 65535); })});
    cases.push_back({"every track 65535", patched([](auto& m) {
                         for (size_t s = 0; s < 3; ++s)
                             for (size_t v = 0; v < 4; ++v)
                                 putWord(m, entry(s, v), 65535);
                     })});
    cases.push_back({"every track 0", patched([](auto& m) {
                         for (size_t s = 0; s < 3; ++s)
                             for (size_t v = 0; v < 4; ++v)
                                 putWord(m, entry(s, v), 0);
                     })});
    cases.push_back({"table numbers 255", allTables(255)});
    cases.push_back({"table numbers just past the tables", allTables(4)});
    cases.push_back({"all lengths 0", allLengths(0)});
    cases.push_back({"all lengths 65535", allLengths(65535)});
    // Here the start is out of range and the length small; the next case turns that round, with a
    // start of 60 and a length of 30000.
    cases.push_back({"loop starting past the sample", patched([](auto& m) {
                         putWord(m, record(1) + 26, 65535);
                         putWord(m, record(1) + 28, 4);
                     })});
    cases.push_back({"loop running past the sample", patched([](auto& m) {
                         putWord(m, record(7) + 26, 60);
                         putWord(m, record(7) + 28, 30000);
                     })});
    cases.push_back({"sample longer than the file", patched([](auto& m) { putWord(m, record(7) + 24, 0x7FFF); })});
    cases.push_back({"volume 65535 and 255", patched([](auto& m) {
                         putWord(m, record(1) + 30, 65535);
                         m[record(3) + 29] = 255;
                     })});
    // These offsets belong to a synth record, so records 3 to 5 of the seed module must remain
    // synths for this case and the ones below to hit the fields they name.
    cases.push_back({"every delay and speed 255", patched([](auto& m) {
                         for (int k = 3; k <= 5; ++k)
                             for (size_t at : {8, 14, 15, 20, 21, 23, 24, 27, 28})
                                 m[record(k) + at] = 255;
                     })});
    cases.push_back({"every delay and speed 0", patched([](auto& m) {
                         for (int k = 3; k <= 5; ++k)
                             for (size_t at : {8, 14, 15, 20, 21, 23, 24, 27, 28})
                                 m[record(k) + at] = 0;
                     })});
    // 6 is the first value past the range and 255 the largest a byte can hold.
    cases.push_back({"FX types past 5", patched([](auto& m) {
                         m[record(3) + 22] = 6;
                         m[record(4) + 22] = 255;
                     })});
    cases.push_back({"unit controls 255", patched([](auto& m) {
                         for (int k = 3; k <= 5; ++k)
                             for (size_t at : {4, 9, 16, 22, 25})
                                 m[record(k) + at] = 255;
                     })});
    // Fills bytes 64 to 95, the whole of record 2, so the synth mark comes with every other field
    // at its maximum as well.
    cases.push_back({"a record that is synth and nothing else", patched([](auto& m) {
                         std::fill(m.begin() + ptrdiff_t(record(2)), m.begin() + ptrdiff_t(record(3)), uint8_t(0xFF));
                     })});
    cases.push_back({"name of 26 bytes, none zero", patched([](auto& m) {
                         std::fill(m.begin(), m.begin() + 26, uint8_t(0xE9));
                     })});

    // Whole modules written with the builder at the extremes of the row values.
    auto rows = [](b::Row row) {
        // Fills track 4 with one repeated row and adds a step that plays it on all four voices, so
        // the row's effect runs on each of them at once.
        b::ModuleBuilder m = seeds::allFeatures();
        b::Track t{};
        for (size_t r = 0; r < t.size(); ++r)
            t[r] = row;
        // 127 and -128 are the limits of a signed byte, so the entries push the row's own extreme
        // values further in both directions.
        m.track(4, t).step({b::Entry{4, 127, 127}, b::Entry{4, -128, -128}, b::Entry{4}, b::Entry{4, 15, 0}});
        return m.build();
    };
    cases.push_back({"speed 0 on every row", rows(b::effect(2, 0))});
    cases.push_back({"speed 255 on every row", rows(b::note(1, 1, 2, 255))});
    cases.push_back({"jump to step 255", rows(b::effect(7, 255))});
    cases.push_back({"notes -128 and 127", rows(b::note(-128, 15, 0, 0xFF))});
    // 0x80 is the byte pattern of -128 when read as signed.
    cases.push_back({"slides of -128 on instrument 15", rows(b::note(127, 15, 8, 0x80))});
    cases.push_back({"period underflow", rows(b::note(1, 3, 4, 255))});
    cases.push_back({"period overflow", rows(b::note(48, 3, 5, 255))});

    // Not modules at all.
    cases.push_back({"empty", {}, LoadError::EmptyFile});
    // One byte short of the 512 that come before the sequence; the tag is intact, so the size
    // alone must cause the refusal.
    cases.push_back({"511 bytes with a tag", prefix(allFeatures(), 511), LoadError::NotAModule});
    cases.push_back({"tag in lower case", patched([](auto& m) { m[26] = 'v'; }), LoadError::NotAModule});
    cases.push_back({"tag V.4", patched([](auto& m) { m[28] = '4'; }), LoadError::NotAModule});
    // The fourth letter shares byte 29 with the synth table count of the V.2 and V.3 tags, and it
    // must be checked for this tag.
    cases.push_back({"KVR without N", patched([](auto& m) {
                         m[26] = 'K', m[27] = 'V', m[28] = 'R', m[29] = 'X';
                     }),
                     LoadError::NotAModule});
    return cases;
}

// Random bytes after a valid tag: whatever they say, the file loads and plays.
std::vector<Case> randomCases()
{
    std::vector<Case> cases;
    // The seed is fixed and the generator's output is set by the C++ standard, so a case number
    // names the same bytes on each run. An extra draw anywhere in the loop changes all the cases
    // after it.
    std::mt19937 random(20240611);
    const char* tags[] = {"V.3", "V.2", "KVRN"};
    for (int i = 0; i < 60; ++i) {
        // At least 512 bytes, so the tag and length fit and no case is refused for being short.
        const size_t size = 512 + random() % 3000;
        std::vector<uint8_t> bytes(size);
        for (uint8_t& byte : bytes)
            byte = uint8_t(random());
        const std::string tag = tags[i % 3];
        std::copy(tag.begin(), tag.end(), bytes.begin() + 26);
        // At most 63 steps, which end at byte 512 + 1008 = 1520. Odd cases keep a fully random
        // length. As tags repeat every three cases and this choice every two, each tag meets both
        // kinds ten times.
        if (i % 2 == 0)
            putWord(bytes, 30, uint16_t(random() % 64)); // a length that reaches the tracks
        cases.push_back({"random " + std::to_string(i) + " after " + tag, std::move(bytes)});
    }
    return cases;
}

// The assertions here leave only this function, so the callers' loops go on to the next case
// unless they check for failure themselves.
void checkCase(const Case& c, workout::Limits limits)
{
    SCOPED_TRACE(c.name);
    LoadedModule loaded = loadModuleMemory(c.bytes);
    ASSERT_EQ(loaded.error, c.expected) << loaded.message();
    if (!loaded.ok()) {
        EXPECT_EQ(loaded.message(), loadErrorText(c.expected));
        EXPECT_FALSE(loaded.module);
        EXPECT_FALSE(loaded.image);
        return;
    }
    // The image must keep the file's full size, including bytes that no header field accounts for.
    ASSERT_EQ(loaded.image->size, c.bytes.size());
    EXPECT_EQ(workout::exercise(*loaded.module, limits), "");
}

TEST(HostileFiles, HeaderFieldsAtTheirExtremesLoadAndPlay)
{
    // Scan the length of every one, however long its sequence claims to be.
    for (const Case& c : headerCases())
        checkCase(c, {.ticks = 300, .maxScannedSteps = 65535});
}

TEST(HostileFiles, RandomBytesAfterAValidTagLoadAndPlay)
{
    for (const Case& c : randomCases())
        checkCase(c, {.ticks = 300, .maxScannedSteps = 65535});
}

// Every prefix of a real module: the bundled example and the builder's module
// with every feature. Split into slices so that they run in parallel.
struct Truncation {
    const char* source;
    int slice;
};
// Serves as both the number of slices and the stride of the loop over cuts; the two must be equal
// or cuts would be skipped or repeated.
constexpr int slices = 6;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Truncation. Without it a failure would show the struct's raw bytes, pointer included.
void PrintTo(const Truncation& t, std::ostream* os) { *os << t.source << " slice " << t.slice; }

std::vector<uint8_t> sourceBytes(const std::string& source)
{
    return source == "example" ? readFile(TAMZEL_EXAMPLE_MODULE) : allFeatures();
}

class TruncatedModules : public ::testing::TestWithParam<Truncation> {};

TEST_P(TruncatedModules, LoadOrAreRefusedAndPlay)
{
    const std::vector<uint8_t> whole = sourceBytes(GetParam().source);
    ASSERT_GT(whole.size(), 512u);
    // Slice 0 cuts to 1, 7, 13 and so on up to 511, the last size to be refused; slice 1 cuts to
    // 2, 8 and so on up to 512, the first that must load. The uncut file is not among them, nor is
    // a cut to nothing.
    for (size_t n = 1 + size_t(GetParam().slice); n < whole.size(); n += slices) {
        const Case c{std::string(GetParam().source) + " cut to " + std::to_string(n), prefix(whole, n),
                     n < 512 ? LoadError::NotAModule : LoadError::None};
        // Fewer ticks here: there are thousands of cuts, and 120 ticks read 20 rows.
        checkCase(c, {.ticks = 120, .maxScannedSteps = 65535});
        // Stops at the first bad cut, since its neighbours would probably fail alike and flood the
        // output.
        if (HasFailure())
            return;
    }
}

std::vector<Truncation> truncations()
{
    std::vector<Truncation> all;
    for (const char* source : {"example", "allFeatures"})
        for (int slice = 0; slice < slices; ++slice)
            all.push_back({source, slice});
    return all;
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique,
// which the source names must respect.
INSTANTIATE_TEST_SUITE_P(EveryCut, TruncatedModules, ::testing::ValuesIn(truncations()),
                         [](const auto& info) {
                             return std::string(info.param.source) + "_" + std::to_string(info.param.slice);
                         });

// tamzel-cli info reads the same files from disk and reports each.
TEST(HostileFiles, InfoReportsThem)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Shown {
        std::string file;
        Case c;
        std::string expectedText;
    };
    std::vector<Case> header = headerCases();
    // Looks a case up by its exact name, so renaming one in headerCases means renaming it here. An
    // unknown name records a failure and yields a case with no bytes.
    auto find = [&header](const std::string& name) {
        for (const Case& c : header)
            if (c.name == name)
                return c;
        ADD_FAILURE() << "no case " << name;
        return Case{};
    };
    // The wave length word is written as 65535 but expected as 65534, the even number below it.
    // The cut file keeps 188 bytes after the header, and its track count must still come out as 3.
    const std::vector<Shown> shown = {
        {"long.vlm", find("length 65535, sequence past the end"), "\"length\": 65535"},
        {"tables.vlm", find("synthTableCount 255"), "\"synthTableCount\": 255"},
        {"tracks.vlm", find("every track 65535"), "\"trackCount\": 65535"},
        {"lengths.vlm", find("all lengths 65535"), "\"waveLength\": 65534"},
        {"cut.vlm", {"cut", prefix(allFeatures(), 700)}, "\"trackCount\": 3"},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.file);
        ASSERT_TRUE(b::writeFile(dir.file(s.file), s.c.bytes));
        const CliResult result = runCli({"info", "--json", dir.file(s.file)});
        // A damaged file that loads is no error to the tool: it exits with 0 and writes nothing to
        // the error stream.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(s.expectedText), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }

    ASSERT_TRUE(b::writeFile(dir.file("short.vlm"), prefix(allFeatures(), 300)));
    const CliResult refused = runCli({"info", "--json", dir.file("short.vlm")});
    EXPECT_EQ(refused.status, 1);
    // Compares the entire error output, so any additional line there fails the test too.
    EXPECT_EQ(refused.err, dir.file("short.vlm") + ": No Velmor module\n");
}

} // namespace
} // namespace tamzel::test
