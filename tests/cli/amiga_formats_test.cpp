// Every output format in the Amiga models, read back as a player would: the
// lossless ones (WAV, FLAC) give back the raw render's samples exactly, the
// lossy ones (Ogg Vorbis, Opus, MP3) decode close to it, each carries the
// module's name, the same input gives the same bytes, and a format that cannot
// hold the rate or sample format asked for is refused before anything renders.
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace tamzel {
namespace {

using test::readBytes;
using test::runCli;
using test::TempDir;

// One way of rendering and what must come of it. The args go to the command line as they are,
// while rate, sampleFormat and stereo tell the tests how to read the raw bytes, so both halves
// have to be changed together.
struct Model {
    const char* label;
    std::vector<std::string> args;
    uint32_t rate;
    const char* sampleFormat;
    bool stereo;
};

// The first entry passes no rate, sample format or channel option, so it also pins the defaults:
// 48000 Hz, s16, stereo. The last entry has to be one that every format takes, because the
// GStreamer check reads the files it leaves behind.
const Model models[] = {
    {"a500 s16 48000", {"--sound", "a500"}, 48000, "s16", true},
    {"a1200 led ntsc s24 44100 mono",
     {"--sound", "a1200", "--led", "--clock", "ntsc", "--rate", "44100", "--sample-format", "s24", "--mono"},
     44100,
     "s24",
     false},
    {"a500 f32 32000 separation 50",
     {"--sound", "a500", "--separation", "50", "--rate", "32000", "--sample-format", "f32"},
     32000,
     "f32",
     true},
    {"a1200 s24 22050", {"--sound", "a1200", "--rate", "22050", "--sample-format", "s24"}, 22050, "s24", true},
};

// Each name serves both as a file extension and as the value of --format.
const char* const formats[] = {"wav", "flac", "ogg", "opus", "mp3"};

bool takes(const char* format, const Model& m)
{
    // FLAC stores integers only, so f32 has no lossless place in it. The conversions to
    // std::string make this a comparison of text; == on the bare pointers would compare addresses.
    return !(std::string(format) == "flac" && std::string(m.sampleFormat) == "f32");
}

// The raw render's samples as floats of full scale 1.0, as libsndfile reads them.
std::vector<float> rawSamples(const std::vector<uint8_t>& raw, const std::string& format)
{
    // Samples are put together from little-endian bytes, whatever the host's order. For s24 the
    // three bytes go to the top of the word and the arithmetic shift brings the sign down: FF FF
    // FF becomes 0xFFFFFF00, then -1, then -1/8388608. An incomplete sample at the end is dropped.
    std::vector<float> out;
    const size_t width = format == "s16" ? 2 : format == "s24" ? 3 : 4;
    for (size_t i = 0; i + width <= raw.size(); i += width) {
        const uint8_t* p = raw.data() + i;
        if (format == "s16")
            out.push_back(float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f);
        else if (format == "s24")
            out.push_back(float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
                          8388608.0f);
        else
            out.push_back(std::bit_cast<float>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                               uint32_t(p[3]) << 24));
    }
    return out;
}

// What libsndfile makes of a file. With opened false the other fields keep their defaults and mean
// nothing, so callers check it first.
struct Decoded {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int subtype = 0;
    std::vector<float> samples;
    std::vector<int32_t> ints; // the same, left-justified 32-bit, for the integer formats
    std::string title;
};

Decoded decode(const std::string& path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return d;
    d.opened = true;
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.subtype = info.format & SF_FORMAT_SUBMASK;
    const char* title = sf_get_string(f, SF_STR_TITLE);
    // libsndfile returns null for a missing title, which must not reach std::string; it becomes an
    // empty title and fails the comparison instead.
    d.title = title ? title : "";
    std::vector<float> buffer(4096 * size_t(info.channels));
    // sf_readf_float counts frames, not single values, hence the factor of channels here and in
    // the buffer's size: 4096 stereo frames are 8192 floats.
    for (sf_count_t n; (n = sf_readf_float(f, buffer.data(), 4096)) > 0;)
        d.samples.insert(d.samples.end(), buffer.begin(), buffer.begin() + n * info.channels);
    if (d.subtype != SF_FORMAT_FLOAT) {
        // The float pass has left the read position at the end. Without going back to the start,
        // ints would stay empty.
        sf_seek(f, 0, SEEK_SET);
        std::vector<int32_t> ints(4096 * size_t(info.channels));
        for (sf_count_t n; (n = sf_readf_int(f, ints.data(), 4096)) > 0;)
            d.ints.insert(d.ints.end(), ints.begin(), ints.begin() + n * info.channels);
    }
    sf_close(f);
    return d;
}

// The raw render's samples left-justified in 32 bits, as libsndfile reads integers.
std::vector<int32_t> rawInts(const std::vector<uint8_t>& raw, const std::string& format)
{
    // For s16 and s24 only; another format would be cut into groups of three bytes. The sample
    // sits at the top with zeros below: s16 bytes 34 12 give 0x12340000, s24 bytes 56 34 12 give
    // 0x12345600.
    std::vector<int32_t> out;
    const size_t width = format == "s16" ? 2 : 3;
    for (size_t i = 0; i + width <= raw.size(); i += width) {
        const uint8_t* p = raw.data() + i;
        out.push_back(width == 2 ? int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24)
                                 : int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24));
    }
    return out;
}

std::string discover(const TempDir& dir, const std::string& path)
{
    const test::CliResult r = test::discoverFile(dir, path);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns a string. The report comes back even after a failure.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
}

// GoogleTest builds a new fixture for each test, so each has its own directory and its own copy of
// the module, titled "Paula tune". If writing it fails, the ASSERT in SetUp keeps the test body
// from running.
class AmigaFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = dir / "tune.vlm";
        ASSERT_TRUE(builder::writeFile(module, test::fixtures::renamed(test::fixtures::richModule(), "Paula tune")));
    }

    test::CliResult render(const Model& m, const std::string& out, std::vector<std::string> extra = {})
    {
        // No --format is passed, so the extension of out picks the format. The models write to the
        // same names in turn, which is why --force is there.
        std::vector<std::string> args = {"render", module, "--ticks", "150", "-q", "--force", "-o", out};
        args.insert(args.end(), m.args.begin(), m.args.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return runCli(args);
    }

    TempDir dir;
    std::string module;
};

TEST_F(AmigaFormats, EachFormatDecodesToTheRawRenderWithItsTitle)
{
    for (const Model& m : models) {
        ASSERT_EQ(render(m, dir / "tune.raw").status, 0);
        const std::vector<uint8_t> raw = readBytes(dir / "tune.raw");
        const std::vector<float> want = rawSamples(raw, m.sampleFormat);
        const size_t channels = m.stereo ? 2 : 1;
        // A tick lasts a fiftieth of a second, under the NTSC clock too: 150 ticks at 22050 Hz are
        // 66150 frames, or 132300 samples in stereo.
        ASSERT_EQ(want.size(), 150 * m.rate / 50 * channels);
        for (const char* format : formats) {
            if (!takes(format, m))
                continue;
            SCOPED_TRACE(std::string(format) + " in " + m.label);
            const std::string out = dir / (std::string("tune.") + format);
            const test::CliResult r = render(m, out);
            ASSERT_EQ(r.status, 0) << r.err;
            const Decoded d = decode(out);
            ASSERT_TRUE(d.opened) << sf_strerror(nullptr);
            EXPECT_EQ(size_t(d.channels), channels);
            EXPECT_EQ(d.title, "Paula tune");
            const std::string f = format;
            // Opus comes back at 48000 Hz whatever the render's rate, so its samples are compared
            // only for the 48000 Hz model; for the others the length has to do.
            EXPECT_EQ(uint32_t(d.rate), f == "opus" ? 48000u : m.rate);
            if (f == "wav" || f == "flac") {
                // Lossless: every sample back as it was rendered.
                const std::string s = m.sampleFormat;
                // The width stored in the file is checked apart from the samples, since s16 values
                // kept in a wider format would read back equal.
                EXPECT_EQ(d.subtype, s == "s16" ? SF_FORMAT_PCM_16 : s == "s24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
                if (s == "f32")
                    EXPECT_TRUE(d.samples == want);
                else
                    EXPECT_TRUE(d.ints == rawInts(raw, s));
                continue;
            }
            // Lossy: as long as the render (give or take the encoder's
            // padding), and where the rate is the render's, close to it.
            const double seconds = double(d.samples.size()) / double(channels) / double(d.rate);
            EXPECT_NEAR(seconds, 3.0, 0.1);
            if (uint32_t(d.rate) != m.rate)
                continue;
            // Samples are compared index by index with no search for an offset, so a delay left in
            // by an encoder counts as noise. The shorter length bounds the loop because padding
            // may differ.
            double signal = 0, noise = 0;
            for (size_t i = 0; i < std::min(want.size(), d.samples.size()); ++i) {
                signal += double(want[i]) * want[i];
                noise += double(want[i] - d.samples[i]) * (want[i] - d.samples[i]);
            }
            // A silent render would leave nothing to measure the noise against. The 12 dB below
            // mean that the noise has less than about a sixteenth of the signal's power.
            ASSERT_GT(signal, 0);
            EXPECT_GT(10 * std::log10(signal / noise), 12.0) << "signal to noise in dB";
        }
    }
    // GStreamer's decoders read them too, with the title.
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string report = discover(dir, dir / (std::string("tune.") + format));
        EXPECT_NE(report.find("title: Paula tune"), std::string::npos) << report;
        // The text match takes durations from 3 seconds up to just under 4; one of 2.99 fails.
        EXPECT_NE(report.find("Duration: 0:00:03."), std::string::npos) << report;
    }
}

// In two jobs of one run (nothing a library keeps per process may make them
// differ), in a later run, and streamed.
TEST_F(AmigaFormats, TheSameInputGivesTheSameBytes)
{
    // The same module under a second name, so an input's file name finding its way into the output
    // would show as a difference.
    ASSERT_TRUE(std::filesystem::copy_file(module, dir / "copy.vlm"));
    for (const Model& m : models) {
        for (const char* format : formats) {
            if (!takes(format, m))
                continue;
            SCOPED_TRACE(std::string(format) + " in " + m.label);
            const std::string both = dir / "both", again = dir / "again";
            // Both directories start out empty for each pair, so a file left by the previous model
            // cannot pass for a new one.
            std::filesystem::remove_all(both);
            std::filesystem::remove_all(again);
            ASSERT_TRUE(std::filesystem::create_directory(both) && std::filesystem::create_directory(again));
            const auto run = [&](std::vector<std::string> inputs, const std::string& out) {
                std::vector<std::string> args = {"render", "--ticks", "60", "-q", "--format", format, "-j", "2",
                                                 "-o", out};
                // The inputs go right after "render", ahead of the options.
                args.insert(args.begin() + 1, inputs.begin(), inputs.end());
                args.insert(args.end(), m.args.begin(), m.args.end());
                return runCli(args).status;
            };
            ASSERT_EQ(run({module, dir / "copy.vlm"}, both), 0);
            ASSERT_EQ(run({module}, again), 0);
            const std::string ext = std::string(".") + format;
            const std::vector<uint8_t> a = readBytes(both + "/tune" + ext);
            // Two empty results would compare equal, so the first must hold something.
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a == readBytes(both + "/copy" + ext)) << "two jobs of one run";
            EXPECT_TRUE(a == readBytes(again + "/tune" + ext)) << "two runs";

            std::string stream = std::string(TAMZEL_CLI) + " render " + test::quoted(module) +
                                 " --ticks 60 -q --format " + format;
            // The arguments go to the shell unquoted, which works because none in models holds a
            // space or a character special to the shell.
            for (const std::string& arg : m.args)
                stream += " " + arg;
            // Through a pipe the encoder cannot seek back to fill in a header, so the bytes may
            // differ from the file's; a stream is compared only with another stream.
            ASSERT_EQ(test::runShell(stream + " -o - | cat > " + test::quoted(dir / ("s1" + ext))).status, 0);
            ASSERT_EQ(test::runShell(stream + " -o - | cat > " + test::quoted(dir / ("s2" + ext))).status, 0);
            const std::vector<uint8_t> s1 = readBytes(dir / ("s1" + ext));
            ASSERT_FALSE(s1.empty());
            EXPECT_TRUE(s1 == readBytes(dir / ("s2" + ext))) << "two streams";
        }
    }
}

TEST_F(AmigaFormats, AFormatThatCannotHoldTheSamplesIsAUsageErrorNamingWhatItTakes)
{
    struct Case {
        std::vector<std::string> args;
        const char* named; // what the message says the format takes
    };
    // Each refusal must name something that would work: the depths FLAC takes, 48000 as the
    // highest MP3 rate for 96000, and 22050 as the one next to 22051.
    const Case cases[] = {
        {{"--sound", "a500", "--sample-format", "f32", "--format", "flac"}, "s16 or s24"},
        {{"--sound", "a1200", "--rate", "96000", "--format", "mp3"}, "48000"},
        {{"--sound", "a500", "--rate", "22051", "--format", "mp3"}, "22050"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", module, "--ticks", "10", "-o", dir / "refused"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliResult r = runCli(args);
        // Status 2 marks a usage error.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(test::fileExists(dir / "refused.flac") || test::fileExists(dir / "refused.mp3"));
    }
    // The rates MP3 has are taken, f32 goes to the other formats.
    EXPECT_EQ(runCli({"render", module, "--ticks", "10", "--sound", "a500", "--rate", "22050", "-o", dir / "ok.mp3"})
                  .status,
              0);
    // The same 96000 Hz that MP3 refuses, together with the f32 that FLAC refuses, goes through to
    // Ogg Vorbis.
    EXPECT_EQ(runCli({"render", module, "--ticks", "10", "--sound", "a500", "--rate", "96000", "--sample-format",
                      "f32", "-o", dir / "ok.ogg"})
                  .status,
              0);
}

} // namespace
} // namespace tamzel
