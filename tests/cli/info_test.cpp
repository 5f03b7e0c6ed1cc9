// tamzel-cli info, run as a user runs it: the JSON of modules of each version
// read back with a small strict parser, several files, failures and usage errors.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>

#include <gtest/gtest.h>

#include "module/module_file.h"
#include "replay/song_length.h"
#include "run_cli.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;
using test::CliResult;
using test::runCli;

// ---- A strict JSON reader, just enough to check the output's values and key order.

struct Json;
using JsonMembers = std::vector<std::pair<std::string, Json>>;
using JsonArray = std::vector<Json>;

// One parsed value. The alternative held by the variant is the JSON type, and an accessor used on
// the wrong type throws std::bad_variant_access, which gtest reports as a failed test. Members are
// a vector of pairs rather than a map, so that written order and repeated keys survive parsing.
// The first alternative is nullptr_t, so a default-constructed Json is null; JsonReader::value()
// relies on that.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonMembers> value;
    // Kept next to the double because the double can't tell 4 from 4.0 and rounds integers above
    // 2^53. It stays empty for values that are not numbers.
    std::string numberText; // a number as written

    // A linear search that returns the first match. A missing key throws instead of returning
    // null, so a chain such as j["a"]["b"] stops at the key that is really absent.
    const Json& operator[](const std::string& key) const
    {
        for (const auto& [k, v] : std::get<JsonMembers>(value))
            if (k == key)
                return v;
        throw std::runtime_error("no key " + key);
    }
    // at() makes an index past the end throw, so a list that is too short fails the test instead
    // of reading beyond it.
    const Json& operator[](size_t i) const { return std::get<JsonArray>(value).at(i); }
    // Counts elements of an array or members of an object; for a string, number, bool or null the
    // second std::get throws.
    size_t size() const
    {
        return std::holds_alternative<JsonArray>(value) ? std::get<JsonArray>(value).size()
                                                        : std::get<JsonMembers>(value).size();
    }
    bool isObject() const { return std::holds_alternative<JsonMembers>(value); }
    bool isArray() const { return std::holds_alternative<JsonArray>(value); }
    double number() const { return std::get<double>(value); }
    // Checks the text as written, not the double: "4.0", "4e0" and "-1" are refused even where
    // their value would compare equal. For a value that is no number the text is empty, passes the
    // digit check, and then makes stoull throw.
    uint64_t integer() const
    {
        if (numberText.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("not an integer: " + numberText);
        return std::stoull(numberText);
    }
    int64_t signedInteger() const
    {
        // A single leading minus is skipped before the digit check: for "-128" digits is 1 and the
        // search starts at '1'. The size comparison below refuses both an empty text (0 == 0) and
        // a lone "-" (1 == 1).
        const size_t digits = numberText.starts_with('-') ? 1 : 0;
        if (numberText.size() == digits || numberText.find_first_not_of("0123456789", digits) != std::string::npos)
            throw std::runtime_error("not an integer: " + numberText);
        return std::stoll(numberText);
    }
    const std::string& text() const { return std::get<std::string>(value); }
    // Keys in the order they were written, duplicates included, so comparing with an expected
    // vector checks names, order and number of members at once.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto& member : std::get<JsonMembers>(value))
            out.push_back(member.first);
        return out;
    }
};

// A recursive descent parser over one text, with i_ as the only state. Each reading method starts
// at the cursor and leaves it just behind what it consumed; any error throws, so there is no
// partial result. It is strict on purpose: a lenient reader would let malformed output pass the
// tests.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    // One value, then nothing but whitespace. Without the end check a second document or a stray
    // bracket after the first would go unnoticed.
    Json document()
    {
        Json v = value();
        space();
        if (i_ != s_.size())
            fail("text after the document");
        return v;
    }

private:
    // Being noreturn, it lets callers such as string() and peek() end a path here without a dummy
    // return value.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error(why + " at offset " + std::to_string(i_));
    }
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }
    // Looks at the next significant character without consuming it. After it returns, i_ stands
    // exactly on that character, so callers can step over it with a plain ++i_.
    char peek()
    {
        space();
        if (i_ >= s_.size())
            fail("unexpected end");
        return s_[i_];
    }
    // Whitespace before c is accepted because peek() skips it; c itself is consumed.
    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("expected ") + c);
        ++i_;
    }
    // The first character decides the type; whatever is not a bracket, quote or literal must be a
    // number. Containers call back into value() for their contents, so nesting depth is limited
    // only by the stack.
    Json value()
    {
        const char c = peek();
        Json v;
        if (c == '{') {
            ++i_;
            JsonMembers members;
            // The empty object is settled before the loop. Inside the loop a comma must therefore
            // be followed by a member, and {"a":1,} fails because string() finds '}' where it
            // needs a quote.
            if (peek() != '}')
                for (;;) {
                    std::string key = string();
                    expect(':');
                    // std::move is only a cast here: the key is moved from when the pair is built,
                    // after value() has returned, so the recursion can't disturb it.
                    members.emplace_back(std::move(key), value());
                    if (peek() == '}')
                        break;
                    expect(',');
                }
            // Steps over the closing brace, on which the last peek() left the cursor.
            ++i_;
            v.value = std::move(members);
        } else if (c == '[') {
            ++i_;
            JsonArray items;
            // As for objects, the empty case comes first. A trailing comma as in [1,] reaches
            // value() with ']' and ends as a bad number.
            if (peek() != ']')
                for (;;) {
                    items.push_back(value());
                    if (peek() == ']')
                        break;
                    expect(',');
                }
            ++i_;
            v.value = std::move(items);
        } else if (c == '"') {
            v.value = string();
        } else if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
            // The whole word has been compared by now, so its first letter is enough to tell true
            // from false here and in the cursor step below.
            v.value = s_[i_] == 't';
            i_ += s_[i_] == 't' ? 4 : 5;
        } else if (s_.compare(i_, 4, "null") == 0) {
            // Only the cursor moves, since v already holds null from its default construction.
            i_ += 4;
        } else {
            const size_t start = i_;
            if (s_[i_] == '-')
                ++i_;
            // After an optional minus there must be a digit, and a 0 may not be followed by
            // another digit: "0" and "0.5" pass, "012", "-" and ".5" do not. uint8_t keeps
            // isdigit's argument in its permitted range for bytes of 0x80 and above.
            if (i_ >= s_.size() || !std::isdigit(uint8_t(s_[i_])) || (s_[i_] == '0' && i_ + 1 < s_.size() &&
                                                                      std::isdigit(uint8_t(s_[i_ + 1]))))
                fail("bad number");
            while (i_ < s_.size() && (std::isdigit(uint8_t(s_[i_])) || std::strchr(".eE+-", s_[i_])))
                ++i_;
            // The complete run of number characters is kept, so integer() and signedInteger() can
            // later refuse a point or an exponent that the double would hide.
            v.numberText = s_.substr(start, i_ - start);
            v.value = std::stod(v.numberText);
        }
        return v;
    }
    // Reads a quoted string and returns it decoded, as UTF-8. Only the opening quote goes through
    // expect(); from there on the text is read directly, because peek() would swallow spaces that
    // belong to the string.
    std::string string()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (i_ >= s_.size())
                fail("unterminated string");
            const char c = s_[i_++];
            if (c == '"')
                return out;
            // JSON demands that control characters be escaped, so a raw newline from a module name
            // fails here. Without the cast, bytes from 0x80 up would be negative where char is
            // signed and count as control characters.
            if (uint8_t(c) < 0x20)
                fail("raw control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // at() throws if the text ends right after the backslash.
            const char e = s_.at(i_++);
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const unsigned cp = unsigned(std::stoul(s_.substr(i_, 4), nullptr, 16));
                i_ += 4;
                // Half of a surrogate pair has no UTF-8 form. Characters above U+FFFF could be
                // escaped only as such pairs, so they are refused too.
                if (cp >= 0xD800 && cp < 0xE000)
                    fail("surrogates are not expected here");
                appendUtf8(out, cp);
                break;
            }
            default: fail("bad escape");
            }
        }
    }
    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // A reference, not a copy: the text has to outlive the reader.
    const std::string& s_;
    size_t i_ = 0;
};

// The reader lives only for this expression. The returned tree owns its strings and keeps no link
// to the text.
Json parseJson(const std::string& text) { return JsonReader(text).document(); }

// ---- Fixtures.

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the name it chose in place of the X's. Each test
        // gets a directory of its own, and if it can't be made the fatal assertion keeps the test
        // body from running.
        char pattern[] = "/tmp/tamzel-info-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code doesn't throw, so a failed clean-up doesn't fail the
        // test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Returns the full path, in the form in which tests pass it to the program and expect it back.
    // EXPECT is used because gtest's ASSERT macros work only in functions returning void.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    std::string dir_;
};

// No two fields share a value, so a field read from the wrong offset or shown under the wrong key
// is noticed. The two bytes of each 16-bit value differ as well (0x0405 would become 0x0504),
// which exposes a swapped byte order.
Synth everyFieldDistinct()
{
    Synth s;
    s.waveTable = 1, s.waveLength = 0x8010; // doubled in 16 bits: 0x0020
    s.adsrControl = 2, s.adsrTable = 3, s.adsrLength = 0x0405, s.adsrSpeed = 6;
    s.lfoControl = 7, s.lfoTable = 8, s.lfoDepth = 9, s.lfoLength = 0x0A0B, s.lfoDelay = 12, s.lfoSpeed = 13;
    s.egControl = 14, s.egTable = 15, s.egLength = 0x1011, s.egDelay = 18, s.egSpeed = 19;
    s.fxControl = 20, s.fxSpeed = 21, s.fxDelay = 22;
    s.modControl = 23, s.modTable = 24, s.modSpeed = 25, s.modDelay = 26;
    s.volume = 27, s.modLength = 0x1C1D;
    return s;
}

// The module most tests share: instrument 1 a sample, instrument 2 a synth, the others empty, and
// three steps. Only tracks 1 and 4 get notes, but the tests expect a track count of 4, since the
// highest number counts. The two synth tables are added for each version, though a KVRN file is
// expected to report none.
std::vector<uint8_t> fixture(Version version, const std::string& name)
{
    Sample drum{"drum", {1, 2, 3, 4}};
    // 0x8002 words double to 0x10004, of which 16 bits keep 4. That equals the four data bytes
    // above, so the file is complete and missingBytes is expected to be 0.
    drum.lengthWords = 0x8002; // 4 bytes once doubled in 16 bits
    drum.loopStart = 0x0102;   // not doubled
    drum.loopLengthWords = 0x0001;
    drum.volume = 0x0140;
    return ModuleBuilder()
        .name(name)
        .version(version)
        .synthTable(constantTable(0))
        .synthTable(constantTable(1))
        .sample(1, drum)
        .synth(2, everyFieldDistinct())
        .track(1, Track{note(13, 1)})
        .track(4, Track{note(13, 2)})
        .step({Entry{1}, Entry{0}, Entry{4}, Entry{0}})
        .step({Entry{1}, Entry{1}, Entry{1}, Entry{1}})
        .step({Entry{0}, Entry{0}, Entry{0}, Entry{0}})
        .build();
}

// Compared with Json::keys(), so the order in this list matters as much as the names. With --song,
// "sequence" and "tracks" follow after these.
const std::vector<std::string> topKeys{"file",         "name",            "format",          "length",
                                       "synthTableCount", "trackCount",   "durationTicks",   "durationSeconds",
                                       "missingBytes", "instruments"};
const std::vector<std::string> sampleKeys{"number", "kind", "name", "length", "loopStart", "loopLength", "volume"};
// A synth record shares only number, kind and volume with a sample record; it has no name, length
// or loop.
const std::vector<std::string> synthKeys{
    "number",    "kind",      "waveTable",  "waveLength", "adsrControl", "adsrTable", "adsrLength",
    "adsrSpeed", "lfoControl", "lfoTable",  "lfoDepth",   "lfoLength",   "lfoDelay",  "lfoSpeed",
    "egControl", "egTable",   "egLength",   "egDelay",    "egSpeed",     "fxControl", "fxSpeed",
    "fxDelay",   "modControl", "modTable",  "modSpeed",   "modDelay",    "volume",    "modLength"};

TEST_F(InfoTest, JsonHoldsTheValuesOfEachVersionAfterParse)
{
    struct Case {
        Version version;
        const char* format;
        uint64_t synthTableCount;
        bool fxAndMod; // V.2 has none: they read as off, with speeds of 1
    };
    for (const Case c : {Case{Version::V3, "V.3", 2, true}, Case{Version::V2, "V.2", 2, false},
                         Case{Version::KVRN, "KVRN", 0, true}}) {
        SCOPED_TRACE(c.format);
        // The loop's versions all use this one path, so the file from the round before is
        // replaced.
        const std::string path = write("m.vlm", fixture(c.version, "tune"));
        const CliResult r = runCli({"info", "--json", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Json j = parseJson(r.out);
        ASSERT_TRUE(j.isObject()); // one file: an object, not an array
        EXPECT_EQ(j.keys(), topKeys);
        EXPECT_EQ(j["file"].text(), path);
        EXPECT_EQ(j["missingBytes"].integer(), 0u);
        EXPECT_EQ(j["name"].text(), "tune");
        EXPECT_EQ(j["format"].text(), c.format);
        EXPECT_EQ(j["length"].integer(), 3u);
        EXPECT_EQ(j["synthTableCount"].integer(), c.synthTableCount);
        EXPECT_EQ(j["trackCount"].integer(), 4u);

        const LoadedModule loaded = loadModuleFile(path.c_str());
        ASSERT_TRUE(loaded.ok());
        // The duration is not written down as a constant: the test loads the same file through the
        // library and expects the program to print what songPassTicks() gives. A second is 50
        // ticks.
        const uint64_t ticks = songPassTicks(*loaded.module);
        EXPECT_EQ(j["durationTicks"].integer(), ticks);
        // Allows a difference of four units in the last place at most, so the seconds have to be
        // printed with nearly the full precision of a double.
        EXPECT_DOUBLE_EQ(j["durationSeconds"].number(), double(ticks) / 50);

        const Json& instruments = j["instruments"];
        // All 15 slots are listed, although the fixture fills two; the empty ones appear as
        // samples with zero length.
        ASSERT_EQ(instruments.size(), 15u);
        for (size_t k = 0; k < 15; ++k) {
            EXPECT_EQ(instruments[k]["number"].integer(), k + 1);
            EXPECT_EQ(instruments[k].keys(), k == 1 ? synthKeys : sampleKeys) << "instrument " << k + 1;
        }
        const Json& drum = instruments[0];
        EXPECT_EQ(drum["kind"].text(), "sample");
        EXPECT_EQ(drum["name"].text(), "drum");
        EXPECT_EQ(drum["length"].integer(), 4u);
        EXPECT_EQ(drum["loopStart"].integer(), 0x0102u);
        EXPECT_EQ(drum["loopLength"].integer(), 2u);
        EXPECT_EQ(drum["volume"].integer(), 0x0140u);

        const Json& synth = instruments[1];
        EXPECT_EQ(synth["kind"].text(), "synth");
        // Expected values after loading: waveLength is 0x8010 doubled and cut to 16 bits, 0x20,
        // while the other lengths stay as stored. The fx and mod fields depend on the version.
        const std::pair<const char*, uint64_t> fields[] = {
            {"waveTable", 1},   {"waveLength", 0x20}, {"adsrControl", 2},  {"adsrTable", 3},    {"adsrLength", 0x0405},
            {"adsrSpeed", 6},   {"lfoControl", 7},    {"lfoTable", 8},     {"lfoDepth", 9},     {"lfoLength", 0x0A0B},
            {"lfoDelay", 12},   {"lfoSpeed", 13},     {"egControl", 14},   {"egTable", 15},     {"egLength", 0x1011},
            {"egDelay", 18},    {"egSpeed", 19},      {"volume", 27},
            {"fxControl", c.fxAndMod ? 20u : 0u},     {"fxSpeed", c.fxAndMod ? 21u : 1u},
            {"fxDelay", c.fxAndMod ? 22u : 0u},       {"modControl", c.fxAndMod ? 23u : 0u},
            {"modTable", c.fxAndMod ? 24u : 0u},      {"modSpeed", c.fxAndMod ? 25u : 1u},
            {"modDelay", c.fxAndMod ? 26u : 0u},      {"modLength", c.fxAndMod ? 0x1C1Du : 0u},
        };
        for (const auto& [key, value] : fields)
            EXPECT_EQ(synth[key].integer(), value) << key;

        EXPECT_EQ(instruments[2]["kind"].text(), "sample"); // an empty record
        EXPECT_EQ(instruments[2]["length"].integer(), 0u);
        EXPECT_EQ(instruments[2]["name"].text(), "");
    }
}

TEST_F(InfoTest, NamesAreLatin1WrittenAsEscapedUtf8)
{
    // 26 name bytes without a zero: the version tag must not join the name.
    const std::string stored = std::string("a\"b\\c/\x01\n\t\x1F\x7F\x80\x9F\xA0\xE9\xFF", 16) + "0123456789";
    ASSERT_EQ(stored.size(), 26u);
    Sample s{std::string(24, 'x'), {}}; // 24 bytes without a zero: the length word must not join it
    // The bytes 0x41 and 0x42 are the letters A and B, so a name running on into the length word
    // would visibly end in "AB". The sample data is then made 2 * 0x4142 = 33412 bytes long to
    // match that length.
    s.lengthWords = 0x4142;
    s.data.assign(2 * 0x4142, 0);
    const std::string path =
        write("names.vlm", ModuleBuilder().name(stored).sample(1, s).sample(2, Sample{"\xC4gypten", {}}).build());
    // The option stands after the file here, so this order is covered as well.
    const CliResult r = runCli({"info", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Looks at the raw output before parsing: the reader would accept a tab between tokens, while
    // here the newline is the only control byte allowed.
    for (const char c : r.out)
        ASSERT_FALSE(uint8_t(c) < 0x20 && c != '\n') << "raw control byte " << int(c);
    const Json j = parseJson(r.out);
    // Each Latin-1 byte from 0x80 up becomes two UTF-8 bytes, as 0xE9 gives C3 A9. The literal is
    // split before the digits because a hex escape takes in every hex digit that follows: "\xBF0"
    // would be one character.
    EXPECT_EQ(j["name"].text(),
              "a\"b\\c/\x01\n\t\x1F\x7F\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9\xC3\xBF"
              "0123456789");
    EXPECT_EQ(j["instruments"][0]["name"].text(), std::string(24, 'x'));
    EXPECT_EQ(j["instruments"][1]["name"].text(), "\xC3\x84gypten");
}

TEST_F(InfoTest, JsonKeepsItsLayoutAMemberALineAndAnInstrumentALine)
{
    const std::string path = write("m.vlm", fixture(Version::V3, "tune"));
    const CliResult one = runCli({"info", "--json", path});
    ASSERT_EQ(one.status, 0) << one.err;
    // The duration lines are left out of the exact comparison; the check resumes below at
    // "missingBytes".
    EXPECT_TRUE(one.out.starts_with("{\n  \"file\": \"" + path + "\",\n  \"name\": \"tune\",\n  \"format\": \"V.3\",\n"
                                    "  \"length\": 3,\n  \"synthTableCount\": 2,\n  \"trackCount\": 4,\n"))
        << one.out;
    // The numbers are the fixture's in decimal: loopStart 0x0102 is 258, volume 0x0140 is 320, and
    // the doubled waveLength 0x20 is 32.
    EXPECT_NE(one.out.find("  \"missingBytes\": 0,\n  \"instruments\": [\n    {\"number\": 1, \"kind\": \"sample\", "
                           "\"name\": \"drum\", \"length\": 4, \"loopStart\": 258, \"loopLength\": 2, \"volume\": 320},\n"
                           "    {\"number\": 2, \"kind\": \"synth\", \"waveTable\": 1, \"waveLength\": 32, "),
              std::string::npos)
        << one.out;
    EXPECT_TRUE(one.out.ends_with("\"volume\": 0}\n  ]\n}\n")) << one.out;

    // In an array every line moves in by two; a failure stays on one line.
    const std::string missing = dir_ + "/missing.vlm";
    const CliResult two = runCli({"info", "--json", path, missing});
    EXPECT_EQ(two.status, 1);
    EXPECT_TRUE(two.out.starts_with("[\n  {\n    \"file\": \"" + path + "\",\n")) << two.out;
    EXPECT_NE(two.out.find("    \"instruments\": [\n      {\"number\": 1, "), std::string::npos) << two.out;
    EXPECT_TRUE(two.out.ends_with("\n    ]\n  },\n  {\"file\": \"" + missing + "\", \"error\": \"" + missing +
                                  ": Could not open file: No such file or directory\"}\n]\n"))
        << two.out;
}

TEST_F(InfoTest, PathBytesThatAreNotUtf8BecomeReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string shown; // as the output's bytes hold it
    };
    // Some literals are broken in two because the next letter is a hex digit: "\x82" followed
    // directly by "A" would be read as one longer escape. In the row that was cut off, E2 82 could
    // still begin a character, so the pair gives one replacement; C0 and AF can't begin one, so
    // each gives its own.
    const Case cases[] = {
        {"caf\xE9.vlm", "caf" + fffd + ".vlm"},                           // Latin-1
        {"\xFF\xFE\x80 x.vlm", fffd + fffd + fffd + " x.vlm"},           // no UTF-8 lead at all
        {"cut\xE2\x82" "A.vlm", "cut" + fffd + "A.vlm"},                  // a sequence broken off: one for all of it
        {"over\xC0\xAF.vlm", "over" + fffd + fffd + ".vlm"},              // overlong
        {"m\xC3\xB3" "dulo \xE2\x98\x83.vlm", "m\xC3\xB3" "dulo \xE2\x98\x83.vlm"}, // valid UTF-8 passes
        {"del\x7F" "c1\xC2\x85.vlm", "del\\u007fc1\\u0085.vlm"},          // controls a terminal might act on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Needs a file system that accepts names which are not valid UTF-8.
        const std::string path = write(c.name, fixture(Version::V3, "tune"));
        // A second path with the same bytes that doesn't exist, so one run covers both the "file"
        // member of a module and the "file" and "error" members of a failure.
        const std::string gone = dir_ + "/gone " + c.name;
        const CliResult r = runCli({"info", "--json", path, gone});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("    \"file\": \"" + dir_ + "/" + c.shown + "\",\n"), std::string::npos) << r.out;
        // The error line carries the path too; standard error has it as it is.
        EXPECT_NE(r.out.find("{\"file\": \"" + dir_ + "/gone " + c.shown + "\", \"error\": \"" + dir_ + "/gone " +
                             c.shown + ": Could not open file"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, gone + ": Could not open file: No such file or directory\n");
        const Json j = parseJson(r.out);
        EXPECT_EQ(j[0]["name"].text(), "tune");
    }
}

TEST_F(InfoTest, SeveralFilesGiveAnArrayInTheirOrder)
{
    // Format and position are mixed (V.3, KVRN, V.2), so an array sorted by version would show up
    // below.
    const std::string a = write("a.vlm", fixture(Version::V3, "first"));
    const std::string b = write("b.vlm", fixture(Version::KVRN, "second"));
    const std::string c = write("c.vlm", fixture(Version::V2, "third"));
    const CliResult r = runCli({"info", "--json", a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parseJson(r.out);
    ASSERT_TRUE(j.isArray());
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["name"].text(), "first");
    EXPECT_EQ(j[1]["format"].text(), "KVRN");
    EXPECT_EQ(j[2]["format"].text(), "V.2");
    EXPECT_EQ(j[2]["name"].text(), "third");
}

TEST_F(InfoTest, ABrokenFileIsReportedAndTheOthersStillShown)
{
    const std::string good = write("good.vlm", fixture(Version::V3, "good"));
    // One byte less than the 512-byte header, the longest file that can't hold one. It is told
    // apart from the empty file, which has a message of its own.
    const std::string shortFile = write("short.vlm", std::vector<uint8_t>(511, 0));
    const std::string empty = write("empty.vlm", {});
    const std::string missing = dir_ + "/missing.vlm";
    // The good file is named twice and stands between and after failures: an error must not end
    // the run, and a repeated argument gets an entry each time.
    const CliResult r = runCli({"info", "--json", missing, good, shortFile, empty, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, missing + ": Could not open file: No such file or directory\n" + shortFile + ": No Velmor module\n" + empty +
                         ": Empty file\n");
    // Every file in argument order, each naming itself; a failure carries
    // the very line standard error got.
    const Json j = parseJson(r.out);
    ASSERT_TRUE(j.isArray());
    ASSERT_EQ(j.size(), 5u);
    const std::string files[] = {missing, good, shortFile, empty, good};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(j[i]["file"].text(), files[i]) << i;
    // A failure has these two members only, with no empty name or instruments that a script could
    // take for a real module.
    EXPECT_EQ(j[0].keys(), (std::vector<std::string>{"file", "error"}));
    EXPECT_EQ(j[0]["error"].text(), missing + ": Could not open file: No such file or directory");
    EXPECT_EQ(j[1]["name"].text(), "good");
    EXPECT_EQ(j[2]["error"].text(), shortFile + ": No Velmor module");
    EXPECT_EQ(j[3]["error"].text(), empty + ": Empty file");
    EXPECT_EQ(j[4]["name"].text(), "good");

    // One file that fails: its object, not nothing.
    const CliResult alone = runCli({"info", "--json", dir_});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, dir_ + ": Could not open file: Is a directory\n");
    const Json one = parseJson(alone.out);
    ASSERT_TRUE(one.isObject());
    EXPECT_EQ(one["file"].text(), dir_);
    EXPECT_EQ(one["error"].text(), dir_ + ": Could not open file: Is a directory");

    // Without --json the failing file goes to standard error, and standard output still gets the
    // summary of the one that loads.
    const CliResult text = runCli({"info", shortFile, good});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, shortFile + ": No Velmor module\n");
    EXPECT_NE(text.out.find("good"), std::string::npos);
}

TEST_F(InfoTest, TheSummaryNamesEachPart)
{
    // The byte count is given so that the bell character is stored as the fifth byte; the summary
    // is expected to show it as '?'.
    const std::string path = write("v2.vlm", fixture(Version::V2, std::string("bell\x07", 5)));
    const CliResult r = runCli({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : {path + "\n", std::string("  name          bell?\n"),
                                   std::string("  version       V.2\n"), std::string("  steps         3\n"),
                                   std::string("  tracks        4\n"), std::string("  synth tables  2\n"),
                                   std::string("   1  sample  \"drum\"  length 4  loop 258+2  volume 320\n")})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    EXPECT_NE(r.out.find("   2  synth   wave table 1 (32 bytes)  volume 27"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  15  sample  "), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos); // no control characters reach the terminal
}

// ---- The song as data.

// The same numbers every run.
struct NumberSource {
    uint32_t state;
    // A linear congruential generator in 32 bits; unsigned overflow wraps, which it depends on.
    // The shift drops the lowest 8 bits because they repeat soonest: bit 0 merely alternates. What
    // is left has 24 bits, enough for the byte, nibble and modulo draws below.
    uint32_t next() { return (state = state * 1664525u + 1013904223u) >> 8; }
};

struct StoredSong {
    std::vector<Step> steps;
    // Being an ordered map, it lists the tracks in ascending numeric order, which is the key order
    // expectSong() demands.
    std::map<uint16_t, Track> tracks; // every track the sequence names, as it should read
};

// What the JSON must hold: each step's entries, then each named track's rows
// with the track numbers as keys in ascending order.
void expectSong(const Json& module, const StoredSong& song)
{
    const Json& sequence = module["sequence"];
    // A fatal failure leaves only this helper, not the calling test. It has to be fatal, since the
    // loop would otherwise index past a shorter list.
    ASSERT_EQ(sequence.size(), song.steps.size());
    for (size_t s = 0; s < song.steps.size(); ++s) {
        ASSERT_EQ(sequence[s].size(), 4u) << "step " << s;
        for (size_t v = 0; v < 4; ++v) {
            SCOPED_TRACE("step " + std::to_string(s) + " voice " + std::to_string(v));
            const Json& e = sequence[s][v];
            EXPECT_EQ(e.keys(), (std::vector<std::string>{"track", "soundTranspose", "noteTranspose"}));
            // Track numbers are read with integer(), which refuses a minus sign, and the
            // transpositions with signedInteger(), as they run from -128 to 127.
            EXPECT_EQ(e["track"].integer(), song.steps[s][v].track);
            EXPECT_EQ(e["soundTranspose"].signedInteger(), song.steps[s][v].soundTranspose);
            EXPECT_EQ(e["noteTranspose"].signedInteger(), song.steps[s][v].noteTranspose);
        }
    }
    const Json& tracks = module["tracks"];
    std::vector<std::string> keys;
    for (const auto& [number, rows] : song.tracks)
        keys.push_back(std::to_string(number));
    // The order is numeric, so "2" comes before "10", unlike a sort by text. Stopping on a
    // mismatch also keeps the lookups below from throwing for a missing track.
    ASSERT_EQ(tracks.keys(), keys);
    for (const auto& [number, rows] : song.tracks) {
        const Json& shown = tracks[std::to_string(number)];
        ASSERT_EQ(shown.size(), 16u);
        for (size_t r = 0; r < 16; ++r) {
            SCOPED_TRACE("track " + std::to_string(number) + " row " + std::to_string(r));
            EXPECT_EQ(shown[r].keys(), (std::vector<std::string>{"note", "instrument", "effect", "param"}));
            EXPECT_EQ(shown[r]["note"].signedInteger(), rows[r].note);
            EXPECT_EQ(shown[r]["instrument"].integer(), rows[r].instrument);
            EXPECT_EQ(shown[r]["effect"].integer(), rows[r].effect);
            EXPECT_EQ(shown[r]["param"].integer(), rows[r].param);
        }
    }
}

TEST_F(InfoTest, SongJsonHoldsTheStoredSequenceAndRowsOfEachVersion)
{
    for (const Version version : {Version::V3, Version::V2, Version::KVRN}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("version " + std::to_string(int(version)) + " seed " + std::to_string(seed));
            NumberSource n{seed};
            // Five tracks stored, track 3 named by no step (so not shown), track 0 named.
            std::array<Track, 6> stored{};
            // Starts at 1, so track 0 stays empty. Instrument and effect are masked to 4 bits
            // because the two share one byte of a stored row. Braced initialisers are evaluated
            // from left to right, so the draws come in the same order with every compiler.
            for (size_t t = 1; t < stored.size(); ++t)
                for (Row& row : stored[t])
                    row = Row{int8_t(n.next()), uint8_t(n.next() & 15), uint8_t(n.next() & 15), uint8_t(n.next())};
            const uint16_t named[] = {0, 1, 2, 4, 5};
            StoredSong song;
            for (int s = 0; s < 7; ++s) {
                Step step;
                for (Entry& e : step)
                    e = Entry{named[n.next() % 5], int8_t(n.next()), int8_t(n.next())};
                song.steps.push_back(step);
            }
            // Three entries are set by hand so that, whatever the seed draws, every song names
            // track 0 and the last stored track and contains both ends of the transposition range.
            song.steps[0][1].track = 0;
            song.steps[1][3].track = 5;
            song.steps[2][0].soundTranspose = -128, song.steps[2][0].noteTranspose = 127;

            ModuleBuilder b;
            b.version(version).synthTable(constantTable(3)).sample(1, Sample{"s", {1, 2}});
            for (uint16_t t = 1; t < stored.size(); ++t)
                b.track(t, stored[t]);
            // Only named tracks enter the expectation, so track 3, which is stored but never
            // named, must be absent from the JSON. Track 0 is expected with 16 empty rows.
            for (const Step& step : song.steps) {
                b.step(step);
                for (const Entry& e : step)
                    song.tracks[e.track] = e.track == 0 ? Track{} : stored[e.track];
            }
            const std::string path = write("song.vlm", b.build());
            const CliResult r = runCli({"info", "--json", "--song", path});
            ASSERT_EQ(r.status, 0) << r.err;
            const Json j = parseJson(r.out);
            std::vector<std::string> keys = topKeys;
            keys.insert(keys.end(), {"sequence", "tracks"});
            EXPECT_EQ(j.keys(), keys);
            expectSong(j, song);
        }
    }
}

// The engine's reading of a damaged file: a byte past the end is 0.
struct Bytes {
    const std::vector<uint8_t>& b;
    uint8_t at(size_t i) const { return i < b.size() ? b[i] : 0; }
};

TEST_F(InfoTest, SongJsonReadsADamagedFileAsTheEngineDoes)
{
    Track first{}, second{};
    for (size_t r = 0; r < 16; ++r) {
        // Instrument r and effect 15 - r are never equal, so two swapped nibbles are noticed in
        // every row. The parameter reaches 0x11 * 15 = 0xFF and still fits its byte.
        first[r] = note(int8_t(r + 1), uint8_t(r), uint8_t(15 - r), uint8_t(0x11 * r));
        second[r] = note(int8_t(-int(r) - 1), 7, 9, 0xA0);
    }
    const std::vector<uint8_t> whole = ModuleBuilder()
                                           .track(1, first)
                                           .track(2, second)
                                           .step({Entry{1, 3, -5}, Entry{0}, Entry{2}, Entry{4, -1, 12}})
                                           .step({Entry{2, 1, 2}, Entry{1}, Entry{3}, Entry{0, -7, 7}})
                                           .step({Entry{4}, Entry{4}, Entry{4}, Entry{1}})
                                           .build();
    // The header takes 512 bytes and each step 16 (four voices of 4 bytes), so the tracks begin at
    // 560. Each track has 16 rows of 3 bytes, 48 in all. With no synth tables or samples the file
    // ends after the tracks.
    const size_t tracksAt = 512 + 3 * 16;
    struct Case {
        const char* what;
        size_t size;
    };
    // Sizes at which the file is cut. In the second case 560 + 48 + 15 + 1 = 624 keeps byte 623,
    // the note of row 5 in track 2, and loses the rest of that row. In the fourth, step 1 voice 1
    // starts at 532 and the cut at 535 takes only its last byte.
    const Case cases[] = {
        {"whole: track 0 named, tracks 3 and 4 stored empty", whole.size()},
        {"cut in row 5 of track 2: its note byte kept; tracks 3 and 4 missing", tracksAt + 48 + 5 * 3 + 1},
        {"cut after the sequence: no track stored", tracksAt},
        {"cut in step 1, voice 1's note transposition", 512 + 16 + 4 + 3},
        {"cut after the header: every step reads track 0", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(c.size));
        const Bytes file{bytes};
        StoredSong song;
        // The expectation is decoded from the file's bytes here, without the loader. Three steps
        // are expected even where the sequence is cut away, because the count stands in the
        // header.
        for (size_t s = 0; s < 3; ++s) {
            Step step;
            for (size_t v = 0; v < 4; ++v) {
                const size_t at = 512 + 16 * s + 4 * v;
                // The track number is stored with its high byte first. If the cut falls between
                // its two bytes, the low one reads as 0.
                step[v] = Entry{uint16_t(file.at(at) << 8 | file.at(at + 1)), int8_t(file.at(at + 2)),
                                int8_t(file.at(at + 3))};
                Track rows{};
                // Track 0 has no stored rows, so the loop is skipped for it; without that
                // condition the subtraction below would wrap around.
                for (size_t r = 0; step[v].track != 0 && r < 16; ++r) {
                    // Track numbers start at 1 in the file: row 5 of track 2 lies at 560 + 48 * 1
                    // + 3 * 5 = 623.
                    const size_t row = tracksAt + 48 * (step[v].track - 1u) + 3 * r;
                    rows[r] = Row{int8_t(file.at(row)), uint8_t(file.at(row + 1) >> 4),
                                  uint8_t(file.at(row + 1) & 15), file.at(row + 2)};
                }
                song.tracks[step[v].track] = rows;
            }
            song.steps.push_back(step);
        }
        const std::string path = write("damaged.vlm", bytes);
        const CliResult r = runCli({"info", "--song", "--json", path});
        ASSERT_EQ(r.status, 0) << r.err;
        expectSong(parseJson(r.out), song);
    }
    // The cases above must reach what they say.
    EXPECT_EQ(whole.size(), tracksAt + 4 * 48);

    // A song without steps must still give valid JSON, with both members present but empty, so a
    // script finds the same keys as for any other module.
    const std::string empty = write("empty.vlm", ModuleBuilder().build());
    const CliResult none = runCli({"info", "--song", "--json", empty});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(none.out.ends_with("  ],\n  \"sequence\": [],\n  \"tracks\": {}\n}\n")) << none.out;
    EXPECT_TRUE(runCli({"info", "--song", empty}).out.ends_with("  sequence      no steps\n"));
}

TEST_F(InfoTest, SongTextShowsTheSequenceAndTracksInTrackerNotation)
{
    Track melody{};
    // Notes count from 1 with twelve to an octave, and the octave is a hex digit: 13 shows as C-2
    // and 48, being 3 * 12 + 12, as B-4. A negative note begins with a small letter. Instrument,
    // effect and parameter are in hex, so 2, 7 and 0x3B read "2 73B".
    melody[0] = note(13, 1);
    melody[1] = effect(15, 0x0A);
    melody[2] = note(-12, 15, 12, 0xFF);
    melody[15] = note(48, 2, 7, 0x3B);
    Track bass{};
    bass[0] = note(1, 3);
    const std::string path =
        write("small.vlm", ModuleBuilder()
                               .track(1, melody)
                               .track(2, bass)
                               .step({Entry{1, 1, -12}, Entry{0}, Entry{2, -128, 127}, Entry{0}})
                               .build());
    const CliResult r = runCli({"info", path, "--song"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string empty = "  --- 0 000";
    std::string rows;
    // Rows 3 to 14 are empty in all three columns. Track 0 has a column too, since the step names
    // it.
    for (int row = 3; row < 15; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "  %2d", row);
        rows += label + empty + empty + empty + "\n";
    }
    // The summary comes first, the song after its last instrument.
    EXPECT_NE(r.out.find("  instruments\n   1  sample  \"\"  length 0  loop 0+0  volume 0\n"), std::string::npos)
        << r.out;
    // The end of the output is compared character by character, so a change in column widths or
    // signs, or anything printed after the last row, fails here.
    EXPECT_TRUE(r.out.ends_with(
        "  15  sample  \"\"  length 0  loop 0+0  volume 0\n"
        "  sequence      track, sound and note transposition of voices 1 to 4\n"
        "   step   track  snd note   track  snd note   track  snd note   track  snd note\n"
        "      0       1   +1  -12       0   +0   +0       2 -128 +127       0   +0   +0\n"
        "  tracks        note, instrument, effect and parameter of each track named\n"
        "      #0         #1         #2\n"
        "   0  --- 0 000  C-2 1 000  C-1 3 000\n"
        "   1  --- 0 000  --- 0 F0A  --- 0 000\n"
        "   2  --- 0 000  b-1 F CFF  --- 0 000\n" +
        rows + "  15  --- 0 000  B-4 2 73B  --- 0 000\n"))
        << r.out;
}

TEST_F(InfoTest, SongTextStaysWithin80ColumnsSixTracksABlock)
{
    // Eight tracks named, the widest numbers each column can hold; only the
    // first seven are stored, track 65535 is missing and reads empty.
    ModuleBuilder b;
    b.step({Entry{65535, -128, -128}, Entry{1, 127, 127}, Entry{2, -1, -1}, Entry{3}});
    b.step({Entry{4}, Entry{5}, Entry{6}, Entry{7, -100, 100}});
    for (uint16_t t = 1; t <= 7; ++t)
        b.track(t, Track{note(-128, 15, 15, 0xFF), note(127, 15, 15, 0xFF)});
    std::vector<uint8_t> bytes = b.build();
    // 512 + 32 + 336 = 880 bytes: the header, two steps and seven tracks. What lies behind track 7
    // is dropped, so track 65535 is named but not stored.
    bytes.resize(512 + 2 * 16 + 7 * 48);
    const std::string path = write("wide.vlm", bytes);
    const CliResult r = runCli({"info", "--song", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // If the heading is missing, find() gives npos and substr() throws, which fails the test at
    // this point.
    const std::string text = r.out.substr(r.out.find("  sequence"));
    size_t lines = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1, ++lines) {
        end = text.find('\n', at);
        // The length excludes the newline. A track row takes 4 characters for its number and 11
        // for each track: six tracks make 70, and a seventh would make 81.
        EXPECT_LE(end - at, 80u) << text.substr(at, end - at);
    }
    // Two heading lines and two steps for the sequence, one heading for the tracks, then two
    // blocks of a title line and 16 rows: 39 lines. Eight named tracks split into six and two.
    EXPECT_EQ(lines, 2 + 2 + 1 + 2 * 17u);
    EXPECT_NE(text.find("      0   65535 -128 -128       1 +127 +127       2   -1   -1       3   +0   +0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("      #1         #2         #3         #4         #5         #6\n"
                        "   0  d#A F FFF  d#A F FFF  d#A F FFF  d#A F FFF  d#A F FFF  d#A F FFF\n"
                        "   1  F#B F FFF  F#B F FFF"),
              std::string::npos)
        << text;
    // The second block starts again at row 0 with its own titles. Track 65535 comes last by its
    // number, although the first step names it first.
    EXPECT_NE(text.find("      #7         #65535\n   0  d#A F FFF  --- 0 000\n"), std::string::npos) << text;
}

TEST_F(InfoTest, UsageErrorsExitWith2)
{
    const std::string good = write("good.vlm", fixture(Version::V3, "good"));
    // In turn: no file, an option but no file, an unknown option, no command at all, and a command
    // that only resembles a real one. None may print to standard output, so a script that reads it
    // never takes a usage text for data.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info"}, {"info", "--json"}, {"info", "--bogus", good}, {}, {"infos", good}}) {
        const CliResult r = runCli(args);
        // The argument count is printed too, because the empty list has no first word to name the
        // case by.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

} // namespace
} // namespace tamzel
