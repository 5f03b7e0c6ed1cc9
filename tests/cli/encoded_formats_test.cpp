// Every output format render writes, read back as a player would: by
// libsndfile and by GStreamer's decoders (gst-discoverer, which plays the file
// through decodebin), each with the module's name as its title and Tamzel as
// its encoder.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "cli_test_support.h"

namespace tamzel {
namespace {

using test::runCli;
using test::TempDir;

std::vector<uint8_t> named(const std::string& name)
{
    return test::fixtures::namedModule(name, 4); // 4 steps of 96 ticks
}

struct Decoded {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int major = 0;
    std::string title;
    std::string software;
};

Decoded readBack(const std::string& path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return d;
    d.opened = true;
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.major = info.format & SF_FORMAT_TYPEMASK;
    // A decoder may stop short of its promise; count what it really gives.
    std::vector<short> buffer(4096 * 2);
    for (sf_count_t n; (n = sf_readf_short(f, buffer.data(), 4096)) > 0;)
        d.frames += n;
    const char* title = sf_get_string(f, SF_STR_TITLE);
    const char* software = sf_get_string(f, SF_STR_SOFTWARE);
    d.title = title ? title : "";
    d.software = software ? software : "";
    sf_close(f);
    return d;
}

std::string discover(const TempDir& dir, const std::string& path)
{
    const test::CliResult r = test::discoverFile(dir, path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
}

struct Format {
    const char* extension;
    int major;
    int rate;
    bool softwareTag; // libsndfile reads Tamzel back as the software
};

const Format formats[] = {
    {"wav", SF_FORMAT_WAV, 44100, true},   {"flac", SF_FORMAT_FLAC, 44100, true},
    {"ogg", SF_FORMAT_OGG, 44100, true},   {"opus", SF_FORMAT_OGG, 48000, true},
    {"mp3", SF_FORMAT_MPEG, 44100, false},
};

constexpr int64_t renderedFrames = 4 * 96 * 882;

TEST(EncodedFormats, EachDecodesBackWithTheModulesNameAsItsTitle)
{
    TempDir dir;
    const std::string module = dir / "song.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Tagged tune")));
    for (const Format& f : formats) {
        SCOPED_TRACE(f.extension);
        const std::string out = dir / (std::string("song.") + f.extension);
        const test::CliResult r = runCli({"render", module, "-o", out, "-q"});
        ASSERT_EQ(r.status, 0) << r.err;

        const Decoded d = readBack(out);
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.major, f.major);
        EXPECT_EQ(d.rate, f.rate);
        EXPECT_EQ(d.channels, 2);
        // Lossy encoders add their delay and pad the last block.
        const double expected = double(renderedFrames) * f.rate / 44100.0;
        EXPECT_NEAR(double(d.frames), expected, expected * 0.02 + 3000);
        EXPECT_EQ(d.title, "Tagged tune");
        if (f.softwareTag) {
            EXPECT_NE(d.software.find("Tamzel"), std::string::npos) << d.software;
        }

        const std::string report = discover(dir, out);
        EXPECT_NE(report.find("title: Tagged tune"), std::string::npos) << report;
        EXPECT_NE(report.find("Duration: 0:00:07."), std::string::npos) << report;
    }
    // MP3's encoder lives in its ID3 tag, which GStreamer reads.
    EXPECT_NE(discover(dir, dir / "song.mp3").find("encoder: Tamzel"), std::string::npos);
}

TEST(EncodedFormats, EightBitNamesBecomeUtf8Titles)
{
    TempDir dir;
    const std::string module = dir / "cafe.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Caf\xe9 au lait")));
    for (const char* extension : {"ogg", "opus", "flac"}) {
        SCOPED_TRACE(extension);
        const std::string out = dir / (std::string("cafe.") + extension);
        ASSERT_EQ(runCli({"render", module, "-o", out, "-q", "--ticks", "20"}).status, 0);
        EXPECT_EQ(readBack(out).title, "Caf\xc3\xa9 au lait");
    }
}

// WAV's INFO list and MP3's ID3 tag keep the name's bytes as Latin-1, which
// the ID3 tag says it is and GStreamer takes an INFO text that is not UTF-8 as.
TEST(EncodedFormats, EightBitNamesStayLatin1InInfoAndId3)
{
    TempDir dir;
    const std::string module = dir / "cafe.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Caf\xe9 au lait")));
    for (const char* extension : {"wav", "mp3"}) {
        SCOPED_TRACE(extension);
        const std::string out = dir / (std::string("cafe.") + extension);
        ASSERT_EQ(runCli({"render", module, "-o", out, "-q", "--ticks", "20"}).status, 0);
        const std::string bytes = test::readWholeFile(out);
        EXPECT_NE(bytes.find("Caf\xe9 au lait"), std::string::npos);
        EXPECT_EQ(bytes.find("Caf\xc3\xa9"), std::string::npos);
        const std::string report = discover(dir, out);
        EXPECT_NE(report.find("title: Caf\xc3\xa9 au lait"), std::string::npos) << report;
    }
}

TEST(EncodedFormats, TheFormatNameAndTheExtensionAgree)
{
    TempDir dir;
    const std::string module = dir / "tune.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Table")));
    for (const Format& f : formats) {
        SCOPED_TRACE(f.extension);
        // --format names it, and the new file gets the extension of that format.
        const test::CliResult r = runCli({"render", module, "--format", f.extension, "--ticks", "10", "-q", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded d = readBack(dir / (std::string("tune.") + f.extension));
        EXPECT_EQ(d.major, f.major);
        EXPECT_EQ(d.rate, f.rate);
    }
}

// The same module gives the same bytes: in two jobs of one run (so nothing a
// library keeps per process makes them differ), in a later run, and streamed.
TEST(EncodedFormats, TheSameInputGivesTheSameBytes)
{
    TempDir dir;
    const std::vector<uint8_t> module = named("Twice");
    ASSERT_TRUE(builder::writeFile(dir / "a.vlm", module));
    ASSERT_TRUE(builder::writeFile(dir / "b.vlm", module));
    for (const Format& f : formats) {
        SCOPED_TRACE(f.extension);
        const std::string ext = std::string(".") + f.extension;
        const std::string first = dir / ("first-" + std::string(f.extension));
        const std::string second = dir / ("second-" + std::string(f.extension));
        ASSERT_TRUE(std::filesystem::create_directory(first) && std::filesystem::create_directory(second));
        ASSERT_EQ(runCli({"render", dir / "a.vlm", dir / "b.vlm", "--format", f.extension, "-o", first, "-j", "2", "-q"})
                      .status,
                  0);
        ASSERT_EQ(runCli({"render", dir / "a.vlm", "--format", f.extension, "-o", second, "-q"}).status, 0);
        const std::vector<uint8_t> a = test::readBytes(first + "/a" + ext);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == test::readBytes(first + "/b" + ext)) << "two jobs of one run";
        EXPECT_TRUE(a == test::readBytes(second + "/a" + ext)) << "two runs";

        const std::string stream = std::string(TAMZEL_CLI) + " render " + test::quoted(dir / "a.vlm") +
                                   " -q --format " + f.extension + " -o - > ";
        ASSERT_EQ(test::runShell(stream + test::quoted(dir / ("s1" + ext))).status, 0);
        ASSERT_EQ(test::runShell(stream + test::quoted(dir / ("s2" + ext))).status, 0);
        EXPECT_TRUE(test::readBytes(dir / ("s1" + ext)) == test::readBytes(dir / ("s2" + ext))) << "two streams";
    }
}

// The lossy formats decode back close to the 8-bit render, in stereo and mono.
TEST(EncodedFormats, LossyFormatsKeepTheSound)
{
    TempDir dir;
    const std::string module = dir / "sound.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Sound")));
    for (const bool stereo : {true, false}) {
        const auto render = [&](const std::string& out) {
            std::vector<std::string> a = {"render", module, "-q", "--force", "-o", out};
            if (!stereo)
                a.push_back("--mono");
            return runCli(a).status;
        };
        ASSERT_EQ(render(dir / "sound.raw"), 0);
        const std::vector<uint8_t> raw = test::readBytes(dir / "sound.raw");
        for (const char* extension : {"ogg", "mp3"}) {
            SCOPED_TRACE(std::string(extension) + (stereo ? " stereo" : " mono"));
            const std::string out = dir / (std::string("sound.") + extension);
            ASSERT_EQ(render(out), 0);
            SF_INFO info{};
            SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr);
            std::vector<short> decoded(raw.size() + 65536);
            const sf_count_t frames = sf_readf_short(f, decoded.data(), sf_count_t(decoded.size()) / info.channels);
            sf_close(f);
            // Both decoders take the encoder's delay off, so the samples line up.
            double signal = 0;
            double noise = 0;
            const size_t samples = std::min(raw.size(), size_t(frames) * size_t(info.channels));
            for (size_t i = 0; i < samples; ++i) {
                const double want = (int(raw[i]) - 128) * 256.0;
                signal += want * want;
                noise += (want - decoded[i]) * (want - decoded[i]);
            }
            ASSERT_GT(signal, 0);
            EXPECT_GT(10 * std::log10(signal / noise), 12.0) << "signal to noise in dB";
        }
    }
}

TEST(EncodedFormats, StreamToStandardOutput)
{
    TempDir dir;
    const std::string module = dir / "pipe.vlm";
    ASSERT_TRUE(builder::writeFile(module, named("Piped")));
    for (const Format& f : formats) {
        SCOPED_TRACE(f.extension);
        const std::string out = dir / (std::string("piped.") + f.extension);
        // Through a pipe, which cannot seek.
        const test::CliResult r = test::runShell(std::string(TAMZEL_CLI) + " render " + test::quoted(module) +
                                                 " -q --format " + f.extension + " -o - | cat > " + test::quoted(out));
        // The status is cat's; the render's failures show on standard error.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Decoded d = readBack(out);
        ASSERT_TRUE(d.opened);
        // A streamed MP3 has no Info frame to give its length, and libsndfile
        // stops reading a variable-rate one where the first frame's rate says
        // it would end: GStreamer, which reads it to the end, measures it.
        if (f.major != SF_FORMAT_MPEG) {
            EXPECT_NEAR(double(d.frames), double(renderedFrames) * f.rate / 44100.0,
                        double(renderedFrames) * f.rate / 44100.0 * 0.02 + 3000);
        }
        EXPECT_EQ(d.title, "Piped");
        const std::string report = discover(dir, out);
        EXPECT_NE(report.find("Duration: 0:00:07."), std::string::npos) << report;
    }
}

} // namespace
} // namespace tamzel
