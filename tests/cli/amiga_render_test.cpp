// tamzel-cli render in the Amiga models, run as a user runs it: raw output
// against the renderer in this process, WAV in each sample format read back by
// libsndfile, lengths at rates that 50 does not divide, starts, voices and
// fades, and the options that make no sense together refused with status 2.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

using test::readBytes;
using test::runCli;
using test::TempDir;

// Each test gets a fresh fixture, and so its own directory holding rich.vlm, removed when dir is
// destroyed. The tests run the program on that file and compare its output with what expected()
// renders from the same file, so they show that options reach the renderer and samples reach the
// file intact, not that the sound itself is right.
class AmigaRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        rich = dir / "rich.vlm";
        // A fatal failure in SetUp keeps the test body from running, so the tests can use rich and
        // pass without checking them.
        ASSERT_TRUE(builder::writeFile(rich, test::fixtures::richModule()));
        LoadedModule loaded = loadModuleFile(rich.c_str());
        ASSERT_TRUE(loaded.ok());
        pass = songPassTicks(*loaded.module);
    }

    // The renderer in this process: what the raw output must hold.
    std::vector<uint8_t> expected(const AmigaSound& sound, uint64_t ticks, uint64_t skip = 0, uint32_t voices = 0x0F)
    {
        // The module is loaded anew for each call, so nothing carries over from an earlier render.
        // m is declared before the renderer and therefore outlives it.
        LoadedModule m = loadModuleFile(rich.c_str());
        AmigaRenderer renderer(*m.module, sound);
        EXPECT_EQ(renderer.start(), StartResult::Started);
        // Bit 0 of the mask is voice 1 and bit 3 is voice 4: 0x0F plays all four, 0x0A only voices
        // 2 and 4.
        renderer.setPlayingVoices(voices);
        std::vector<uint8_t> out;
        // Skipped ticks are rendered and dropped rather than jumped over, so the first kept tick
        // has the state of a song played up to there. With skip 75 and ticks 40, 115 ticks are
        // rendered and the last 40 kept.
        for (uint64_t t = 0; t < skip + ticks; ++t) {
            const auto samples = renderer.renderTick();
            if (t >= skip)
                out.insert(out.end(), samples.begin(), samples.end());
        }
        return out;
    }

    // The 16-bit samples of a raw, WAV or FLAC output, as raw output holds them.
    static std::vector<uint8_t> samplesOf(const std::string& path)
    {
        // A raw file carries no description of its format, so its bytes come back as they are.
        // They compare with the other branch only if the render was 16-bit.
        if (path.ends_with(".raw"))
            return readBytes(path);
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the empty result below makes the caller's size check fail.
        EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
        if (!f)
            return {};
        std::vector<int16_t> samples(size_t(info.frames) * size_t(info.channels));
        // The readf calls of libsndfile count frames, not single samples, while the buffer must
        // hold frames times channels.
        EXPECT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames);
        sf_close(f);
        std::vector<uint8_t> bytes;
        for (const int16_t s : samples) {
            // Low byte first, as in the raw output. Going through uint16_t keeps the bit pattern
            // of negative samples: -2 becomes 0xFFFE and is stored as FE FF.
            bytes.push_back(uint8_t(uint16_t(s)));
            bytes.push_back(uint8_t(uint16_t(s) >> 8));
        }
        return bytes;
    }

    TempDir dir;
    std::string rich;
    // Ticks in one pass of the song; the seek test uses it to aim at the second and third pass.
    uint64_t pass = 0;
};

TEST_F(AmigaRender, RawHoldsTheRenderersSamplesInEachModel)
{
    struct Case {
        std::vector<std::string> args;
        AmigaSound sound;
    };
    // Sets each of these fields outright, so a case spells out what the program must choose when
    // an option is absent: the first one passes only --sound and expects PAL, 48000 Hz, 16-bit
    // stereo at separation 100.
    const auto sound = [](SoundModel m, bool led, int32_t separation, PaulaClock clock, uint32_t rate,
                          SampleFormat format, bool stereo) {
        AmigaSound s;
        s.model = m, s.led = led, s.separation = separation, s.clock = clock, s.rate = rate, s.format = format,
        s.stereo = stereo;
        return s;
    };
    const Case cases[] = {
        {{"--sound", "a500"}, sound(SoundModel::A500, false, 100, PaulaClock::Pal, 48000, SampleFormat::S16, true)},
        {{"--sound", "a500", "--led", "--separation", "50"},
         sound(SoundModel::A500, true, 50, PaulaClock::Pal, 48000, SampleFormat::S16, true)},
        {{"--sound", "a1200", "--clock", "ntsc", "--rate", "44100", "--sample-format", "s24"},
         sound(SoundModel::A1200, false, 100, PaulaClock::Ntsc, 44100, SampleFormat::S24, true)},
        {{"--sound", "a1200", "--led", "--mono", "--rate", "11025", "--sample-format", "f32"},
         sound(SoundModel::A1200, true, 100, PaulaClock::Pal, 11025, SampleFormat::F32, false)},
    };
    for (const Case& c : cases) {
        // Two cases share the model a500, so the argument count (2 or 5) tells them apart in a
        // failure.
        SCOPED_TRACE(c.args[1] + " with " + std::to_string(c.args.size()) + " arguments");
        // All cases write the same out.raw, hence --force.
        std::vector<std::string> args = {"render", rich, "--ticks", "101", "-o", dir / "out.raw", "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliResult r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> raw = readBytes(dir / "out.raw");
        // 101 ticks at 11025 Hz: 22270 frames (the fraction carried), not 101 x 220.
        EXPECT_EQ(raw.size(), 101 * c.sound.rate / 50 * c.sound.bytesPerFrame());
        EXPECT_TRUE(raw == expected(c.sound, 101));
    }
}

TEST_F(AmigaRender, ExactIsTheDefaultsBytes)
{
    ASSERT_EQ(runCli({"render", rich, "--ticks", "60", "-o", dir / "a.raw"}).status, 0);
    ASSERT_EQ(runCli({"render", rich, "--ticks", "60", "--sound", "exact", "-o", dir / "b.raw"}).status, 0);
    EXPECT_TRUE(readBytes(dir / "a.raw") == readBytes(dir / "b.raw"));
}

TEST_F(AmigaRender, WavCarriesEachSampleFormatAtItsRate)
{
    struct Case {
        const char* format;
        int subtype;
        uint32_t rate;
        bool mono;
    };
    // The last case gives an odd data size: 75 ticks at 8001 Hz are 12001 frames (600075 / 50,
    // rounded down), at 3 bytes each 36003 bytes. It is the one that needs a pad byte in the WAV.
    for (const Case c : {Case{"s16", SF_FORMAT_PCM_16, 48000, false}, Case{"s24", SF_FORMAT_PCM_24, 96000, true},
                         Case{"f32", SF_FORMAT_FLOAT, 22050, false}, Case{"s24", SF_FORMAT_PCM_24, 8001, true}}) {
        SCOPED_TRACE(std::string(c.format) + " at " + std::to_string(c.rate));
        std::vector<std::string> args = {"render", rich, "--ticks", "75", "--sound", "a500", "--rate",
                                         std::to_string(c.rate), "--sample-format", c.format, "--force",
                                         "-o", dir / "out.wav"};
        if (c.mono)
            args.push_back("--mono");
        const test::CliResult r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The output path is the last argument, or the one before it when --mono was appended.
        // Replacing it alone makes the second run the same render in raw form. Appending anything
        // else after the path would break this index.
        args[args.size() - (c.mono ? 2 : 1)] = dir / "out.raw";
        ASSERT_EQ(runCli(args).status, 0);

        // libsndfile wants the format field zero when it opens a file for reading, unless the data
        // is headerless.
        SF_INFO info{};
        SNDFILE* f = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(uint32_t(info.samplerate), c.rate);
        EXPECT_EQ(info.channels, c.mono ? 1 : 2);
        EXPECT_EQ(uint64_t(info.frames), 75 * uint64_t(c.rate) / 50);
        sf_close(f);
        // The data chunk is the raw output, and it ends the file (with its pad byte).
        const std::vector<uint8_t> wav = readBytes(dir / "out.wav");
        const std::vector<uint8_t> raw = readBytes(dir / "out.raw");
        ASSERT_GE(wav.size(), raw.size());
        // RIFF chunks are padded to an even length and the size in the header leaves the pad out.
        // For 36003 data bytes the comparison starts 36004 bytes before the end of the file.
        const size_t pad = raw.size() & 1;
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.end() - long(raw.size() + pad)));
    }
}

// The render options that pick what is heard and where it starts, alone and
// together, in both models and in the formats that hold the samples exactly.
TEST_F(AmigaRender, StemsVoicesStartsFadesAndJobsWorkInEveryModel)
{
    // The loaded module is a temporary that lives until the end of this statement, which is enough
    // because only a tick count is kept.
    const std::optional<uint64_t> step2 = ticksBeforeStep(*loadModuleFile(rich.c_str()).module, 2);
    ASSERT_TRUE(step2);
    struct Output {
        std::string name; // beside the output named in the case
        uint32_t voices;
    };
    struct Case {
        const char* label;
        std::vector<std::string> args;
        SoundModel model;
        uint64_t skip; // ticks played before the output begins
        const char* extension;
        std::vector<Output> outputs;
        // Left out of most cases, which then demand identical samples.
        bool faded = false;
    };
    // Stems are named by voice number, counted from 1, and each must equal a render with only that
    // voice's bit set.
    const std::vector<Output> stems = {{"out.voice1", 0x01}, {"out.voice2", 0x02}, {"out.voice3", 0x04},
                                       {"out.voice4", 0x08}};
    // Start times turn into skipped ticks at 50 a second: 1.5 gives 75 and 0:01 gives 50. Muting 1
    // and 3 leaves 0x0A; solo 3 leaves 0x04.
    const Case cases[] = {
        {"stems", {"--sound", "a500", "--stems"}, SoundModel::A500, 0, "raw", stems},
        {"stems -j 3 flac", {"--sound", "a1200", "--stems", "-j", "3"}, SoundModel::A1200, 0, "flac", stems},
        {"mute", {"--sound", "a1200", "--mute", "1,3"}, SoundModel::A1200, 0, "raw", {{"out", 0x0A}}},
        {"solo", {"--sound", "a500", "--solo", "3"}, SoundModel::A500, 0, "wav", {{"out", 0x04}}},
        {"start", {"--sound", "a1200", "--start", "2"}, SoundModel::A1200, *step2, "raw", {{"out", 0x0F}}},
        {"start-time", {"--sound", "a500", "--start-time", "1.5"}, SoundModel::A500, 75, "raw", {{"out", 0x0F}}},
        {"start and solo", {"--sound", "a500", "--start", "2", "--solo", "2,4"}, SoundModel::A500, *step2, "flac",
         {{"out", 0x0A}}},
        {"stems from a start", {"--sound", "a1200", "--stems", "--start-time", "0:01", "-j", "2"}, SoundModel::A1200,
         50, "wav", stems},
        {"fade", {"--sound", "a500", "--fade", "0.5"}, SoundModel::A500, 0, "raw", {{"out", 0x0F}}, true},
        {"fade in stems", {"--sound", "a1200", "--stems", "--fade", "0.5", "--start", "2"}, SoundModel::A1200, *step2,
         "flac", stems, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A directory for each case keeps outputs of the same name apart, so no --force is needed.
        const std::string out = dir / c.label;
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {"render", rich, "--ticks", "40", "-q", "-o",
                                         out + "/out." + c.extension};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliResult r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the model is set: the remaining defaults must match those of the program, and
        // samplesOf() relies on them being 16-bit.
        AmigaSound sound;
        sound.model = c.model;
        for (const Output& o : c.outputs) {
            SCOPED_TRACE(o.name);
            // The 40 ticks count from the start point, not from the beginning of the song, so the
            // length is the same whatever the skip.
            const std::vector<uint8_t> want = expected(sound, 40, c.skip, o.voices);
            const std::vector<uint8_t> got = samplesOf(out + "/" + o.name + "." + c.extension);
            // Must stay fatal: the comparisons below walk got by the length of want.
            ASSERT_EQ(got.size(), want.size());
            if (!c.faded) {
                EXPECT_TRUE(got == want);
                continue;
            }
            // Untouched before the last half second, silent in its last frame.
            const size_t before = want.size() - size_t(sound.rate / 2) * sound.bytesPerFrame();
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + long(before), got.begin()));
            EXPECT_FALSE(std::equal(want.begin() + long(before), want.end(), got.begin() + long(before)));
            // Four bytes are one frame of 16-bit stereo.
            EXPECT_TRUE(std::all_of(got.end() - 4, got.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

// Raw and WAV outputs are held against the free space at the model's rate and
// sample format, counted from where the render starts, before anything renders.
TEST_F(AmigaRender, TheFreeSpaceCheckCountsTheModelsFrames)
{
    struct Case {
        const char* args;
        uint64_t dataBytes;
        // Set for WAV, whose total also counts what surrounds the samples, so only a range is
        // checked. Its data is 50e9 ticks of 3840 frames at 8 bytes each.
        bool header;
    };
    const Case cases[] = {
        // 50e9 ticks of 960 frames, 6 bytes a frame.
        {"--ticks 50000000000 --sound a500 --sample-format s24 -o {dir}/x.raw", 288000000000000, false},
        // Ticks of 220.5 frames from tick 1 on: 11024999999780 frames, one more than from tick 0.
        {"--ticks 49999999999 --start-time 0.02 --sound a1200 --rate 11025 --mono -o {dir}/x.raw", 22049999999560,
         false},
        {"--ticks 50000000000 --sound a1200 --rate 192000 --sample-format f32 -o {dir}/x.wav", 1536000000000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        args.replace(args.find("{dir}"), 5, dir.path());
        // The file size limit stops a render that wrongly began.
        const test::CliResult r = test::runShell("ulimit -f 10240; " + test::quoted(TAMZEL_CLI) + " render " +
                                                 test::quoted(rich) + " " + args);
        // Status 1 is a render refused for lack of space, as opposed to 2 for a usage error.
        EXPECT_EQ(r.status, 1) << r.err;
        const size_t open = r.err.find("needs ");
        // If "needs " is absent, open is npos and this search yields npos too, so the one
        // assertion below covers both. stoull then reads the digits after the parenthesis and
        // stops at the first other character.
        const size_t paren = r.err.find('(', open);
        ASSERT_NE(paren, std::string::npos) << r.err;
        const uint64_t bytes = std::stoull(r.err.substr(paren + 1));
        if (c.header) {
            EXPECT_GT(bytes, c.dataBytes);
            EXPECT_LT(bytes, c.dataBytes + 256);
        } else {
            EXPECT_EQ(bytes, c.dataBytes);
        }
        // The refusal must come before the output file is created.
        EXPECT_FALSE(test::fileExists(dir / "x.raw") || test::fileExists(dir / "x.wav"));
    }
}

TEST_F(AmigaRender, ASeekGivesTheSamplesOfARenderThatPlayedUpToThere)
{
    struct Case {
        SoundModel model;
        bool led;
        uint32_t rate;
        bool stereo;
        uint32_t voices;
    };
    const Case cases[] = {{SoundModel::A500, true, 48000, true, 0x0F}, {SoundModel::A1200, false, 11025, false, 0x0F},
                          {SoundModel::A1200, true, 44100, true, 0x05}};
    for (const Case& c : cases) {
        AmigaSound sound;
        sound.model = c.model, sound.led = c.led, sound.rate = c.rate, sound.stereo = c.stereo;
        // The expected samples must reach past the furthest tick read below, 2 * pass + 7.
        const uint64_t ticks = 2 * pass + 40;
        const std::vector<uint8_t> straight = expected(sound, ticks, 0, c.voices);
        std::vector<size_t> offsets = {0}; // where each tick's samples begin
        // The frame count depends on the tick's absolute number: at 11025 Hz ticks alternate
        // between 220 and 221 frames. Multiplying a fixed size by t would drift.
        for (uint64_t t = 0; t < ticks; ++t)
            offsets.push_back(offsets.back() + AmigaRenderer::framesInTick(t, c.rate) * sound.bytesPerFrame());
        ASSERT_EQ(offsets.back(), straight.size());

        LoadedModule m = loadModuleFile(rich.c_str());
        AmigaRenderer renderer(*m.module, sound);
        ASSERT_EQ(renderer.start(), StartResult::Started);
        renderer.setPlayingVoices(c.voices);
        // Forward past the first build, back, within a snapshot's reach, into the second pass.
        for (const uint64_t tick : {uint64_t(100), uint64_t(3), uint64_t(32), uint64_t(31), pass + 17, uint64_t(0),
                                    2 * pass + 5, pass - 1}) {
            SCOPED_TRACE("tick " + std::to_string(tick) + " at " + std::to_string(c.rate));
            // One renderer serves all the seeks, so each starts three ticks after the previous
            // target, and their order decides which go forward and which back: from 35 to 31, for
            // instance, is a short step back.
            ASSERT_TRUE(renderer.seekTick(tick));
            EXPECT_EQ(renderer.ticks(), tick);
            // Three ticks are compared, so that state restored wrongly can also show after the
            // first one.
            for (uint64_t t = tick; t < tick + 3; ++t) {
                const std::span<const uint8_t> got = renderer.renderTick();
                const std::vector<uint8_t> want(straight.begin() + long(offsets[t]), straight.begin() + long(offsets[t + 1]));
                // The form with four iterators also fails when the lengths differ.
                ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << "tick " << t;
            }
        }
    }
}

TEST_F(AmigaRender, ACancelledSeekLeavesTheRendererWhereItWas)
{
    AmigaSound sound;
    LoadedModule m = loadModuleFile(rich.c_str());
    AmigaRenderer renderer(*m.module, sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    for (int t = 0; t < 10; ++t)
        renderer.renderTick();
    // Already true before the call, so the seek is cancelled from the outset and the outcome does
    // not depend on timing.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(renderer.seekTick(500, &cancel));
    EXPECT_EQ(renderer.ticks(), 10u);
    // Ticks 0 to 10; the last of them is the one the renderer must produce next if the cancelled
    // seek changed nothing.
    const std::vector<uint8_t> straight = expected(sound, 11);
    const std::span<const uint8_t> next = renderer.renderTick();
    EXPECT_TRUE(std::equal(next.begin(), next.end(), straight.end() - long(next.size())));
}

TEST_F(AmigaRender, OptionsThatNeedAnotherChoiceAreUsageErrors)
{
    // Options of the Amiga models are refused both with no --sound and with exact. The numbers lie
    // just outside what is accepted: 7999 and 192001 for the rate, 101 for the separation.
    const std::vector<std::vector<std::string>> cases = {
        {"--led"},
        {"--rate", "48000"},
        {"--sound", "exact", "--sample-format", "s16"},
        {"--clock", "ntsc"},
        {"--sound", "a500", "--mono", "--separation", "40"},
        {"--sound", "a500", "--rate", "7999"},
        {"--sound", "a500", "--rate", "192001"},
        {"--sound", "a1200", "--separation", "101"},
        {"--sound", "a2000"},
    };
    for (const auto& extra : cases) {
        // Complete and valid without the extra options, so a status of 2 can only come from them.
        std::vector<std::string> args = {"render", rich, "--ticks", "10", "-o", dir / "u.raw", "--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::CliResult r = runCli(args);
        // --led stands alone in its case, so a second element may not exist.
        EXPECT_EQ(r.status, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "") << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
} // namespace tamzel
