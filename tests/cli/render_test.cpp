// tamzel-cli render, run as a user runs it: raw output against the offline
// renderer, lengths, WAV and FLAC read back with libsndfile, output naming and
// overwriting, standard output, several files in parallel with one broken,
// fading, starting at a step, exit statuses, and failed writes that leave
// nothing behind.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

using test::fileExists;
using test::readBytes;
using test::runCli;
using test::TempDir;

// Bytes in one tick of raw output, at one byte a sample: 44100 samples a second over 50 ticks a
// second is 882 samples for mono, and twice that for the two channels of stereo.
constexpr size_t stereoFrame = 1764;
constexpr size_t monoFrame = 882;

// Each test gets a fresh directory holding only rich.vlm, with that module also loaded in this
// process. The tests run the program on the file and compare its bytes with expected(), which
// plays the same file through the renderer directly.
class Render : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can dereference
    // loaded.module without a check of their own.
    void SetUp() override
    {
        rich = dir / "rich.vlm";
        ASSERT_TRUE(builder::writeFile(rich, test::fixtures::richModule()));
        loaded = loadModuleFile(rich.c_str());
        ASSERT_TRUE(loaded.ok());
        pass = songPassTicks(*loaded.module);
    }

    // The offline renderer in this process: what the raw output must hold.
    std::vector<uint8_t> expected(uint64_t ticks, bool stereo = true, uint64_t skip = 0, uint32_t voices = 0x0F)
    {
        // The file is read anew on each call, so rich.vlm must still be as SetUp wrote it. The
        // module is declared before the renderer and is therefore destroyed after it.
        LoadedModule m = loadModuleFile(rich.c_str());
        OfflineRenderer renderer(*m.module, stereo);
        EXPECT_EQ(renderer.start(), StartResult::Started);
        // The mask is set before the first tick, so it covers the skipped ticks as well. Bit 0 is
        // voice 1, and the default 0x0F is all four.
        renderer.setPlayingVoices(voices);
        std::vector<uint8_t> out;
        // Skipped ticks are rendered too and only their bytes dropped, so the first kept tick has
        // the state that playing from the beginning gives it. With skip 105 and ticks 30, 135
        // ticks are rendered and 105 to 134 are kept.
        for (uint64_t t = 0; t < skip + ticks; ++t) {
            const auto frame = renderer.renderTick();
            if (t >= skip)
                out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    TempDir dir;
    std::string rich;
    LoadedModule loaded;
    // Ticks in one pass of the rich module, which is how long a render without a length option is.
    // At 50 ticks a second it also gives the song's length in seconds.
    uint64_t pass = 0;
};

struct SoundFile {
    SF_INFO info{};
    std::vector<uint8_t> samples; // back as unsigned 8-bit
};

// Reads WAV or FLAC through libsndfile and brings both to the unsigned bytes expected() returns,
// so one comparison serves either format. The buffer is sized from the frame count in the header,
// so the file must have one; the streamed FLAC in StandardOutput has none and is read there in
// blocks.
SoundFile readSoundFile(const std::string& path)
{
    SoundFile f;
    SNDFILE* s = sf_open(path.c_str(), SFM_READ, &f.info);
    if (!s) {
        // ADD_FAILURE and not ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one. The caller gets an empty SoundFile, with no
        // samples and zero channels.
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return f;
    }
    std::vector<short> buffer(size_t(f.info.frames * f.info.channels));
    // This call counts in frames, one sample for each channel, so the buffer holds frames times
    // channels but the result is compared with frames alone.
    EXPECT_EQ(sf_readf_short(s, buffer.data(), f.info.frames), f.info.frames);
    sf_close(s);
    for (short v : buffer) {
        EXPECT_EQ(v & 0xFF, 0) << "8-bit data reads back with an empty low byte";
        // libsndfile puts an 8-bit sample in the high byte of the short. Shifting gives -128 to
        // 127 and adding 128 moves that to 0 to 255: -32768 becomes 0, 0 becomes 128, the zero
        // line, and 32512 becomes 255.
        f.samples.push_back(uint8_t((v >> 8) + 128));
    }
    return f;
}

// Two separate runs must agree byte for byte, so nothing that differs from one process to the next
// may reach the samples. The size is checked on its own first, which tells a wrong length from
// wrong sound.
TEST_F(Render, RawIsWhatTheRendererGivesAndTheSameEachTime)
{
    const std::string a = dir / "a.raw", b = dir / "b.raw";
    ASSERT_EQ(runCli({"render", rich, "-o", a, "-q"}).status, 0);
    ASSERT_EQ(runCli({"render", rich, "-o", b, "-q"}).status, 0);
    const std::vector<uint8_t> bytes = readBytes(a);
    EXPECT_EQ(bytes.size(), pass * stereoFrame);
    EXPECT_EQ(bytes, expected(pass));
    EXPECT_EQ(bytes, readBytes(b));
}

TEST_F(Render, LengthOptions)
{
    struct Case {
        std::vector<std::string> args;
        uint64_t ticks;
        bool stereo = true;
    };
    // Seconds become ticks at 50 a second, so 1.5 is 75. Zero ticks is a valid length and gives an
    // empty file, not an error. Several loops are not a multiple of one pass, so that length comes
    // from songTicksForPasses.
    const Case cases[] = {
        {{"--ticks", "123"}, 123},
        {{"--ticks", "0"}, 0},
        {{"--seconds", "1.5"}, 75},
        {{"--loops", "1"}, pass},
        {{"--loops", "3"}, songTicksForPasses(*loaded.module, 3)},
        {{"--ticks", "40", "--mono"}, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string out = dir / "length.raw";
        // All cases write the same file, so from the second on --force is needed for the run to
        // succeed.
        std::vector<std::string> args{"render", rich, "-o", out, "--force", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(runCli(args).status, 0);
        const std::vector<uint8_t> bytes = readBytes(out);
        EXPECT_EQ(bytes.size(), c.ticks * (c.stereo ? stereoFrame : monoFrame));
        EXPECT_EQ(bytes, expected(c.ticks, c.stereo));
    }
    // These two lines check the fixture and not the program. Were three passes exactly 3 * pass,
    // the --loops 3 case would also pass for a program that simply multiplies.
    EXPECT_GT(songTicksForPasses(*loaded.module, 3), 2 * pass) << "the fixture's loop is shorter than its first pass";
    EXPECT_LT(songTicksForPasses(*loaded.module, 3), 3 * pass);
}

TEST_F(Render, WavAndFlacHoldTheSameSamples)
{
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        int format;
        bool stereo;
    };
    // The format comes from the output's extension, in either letter case, unless --format gives
    // it; with --format the extension may be unknown or absent. WAV stores 8-bit samples unsigned
    // and FLAC signed, hence the two subtypes.
    const Case cases[] = {
        {"song.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"song.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, true},
        {"mono.WAV", {"--mono"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
        {"forced.out", {"--format", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, true},
        {"noext", {"--format", "wav"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"render", rich, "-o", dir / c.name, "--ticks", "150", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(runCli(args).status, 0);
        const SoundFile f = readSoundFile(dir / c.name);
        // The whole format word is compared, container and sample type together, so a WAV with
        // 16-bit samples would fail here even if it sounded the same.
        EXPECT_EQ(f.info.format, c.format);
        EXPECT_EQ(f.info.samplerate, 44100);
        EXPECT_EQ(f.info.channels, c.stereo ? 2 : 1);
        EXPECT_EQ(f.samples, expected(150, c.stereo));
    }
}

TEST_F(Render, NamesTheOutputBesideTheInputAndNeverOverwritesWithoutForce)
{
    // The input sits in a subdirectory, so an output placed beside the input cannot be mistaken
    // for one placed in the directory above it.
    ASSERT_EQ(::mkdir((dir / "songs").c_str(), 0755), 0);
    const std::string input = dir / "songs/tune.vlm";
    ASSERT_TRUE(builder::writeFile(input, test::fixtures::richModule()));

    auto r = runCli({"render", input, "--ticks", "10", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileExists(dir / "songs/tune.wav"));
    // No --force is needed although tune.wav is already there: only a file of the output's own
    // name stands in the way.
    ASSERT_EQ(runCli({"render", input, "--ticks", "10", "--format", "flac", "-q"}).status, 0);
    EXPECT_TRUE(fileExists(dir / "songs/tune.flac"));

    // An existing output stays as it is without --force, and is replaced with it.
    const std::string wav = dir / "songs/tune.wav";
    // Three bytes that no render would give, so that any write to the file, even a truncation,
    // shows in the comparison after the refused run.
    ASSERT_TRUE(builder::writeFile(wav, {1, 2, 3}));
    r = runCli({"render", input, "--ticks", "10", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(wav), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(runCli({"render", input, "--ticks", "10", "--force", "-q"}).status, 0);
    EXPECT_EQ(readSoundFile(wav).samples, expected(10));

    // -o naming a directory puts NAME.wav there.
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    // The directory has to exist before the run: that is what makes -o a place to put tune.wav in
    // and not the name of the output.
    EXPECT_EQ(runCli({"render", input, "-o", dir / "out", "--ticks", "10", "-q"}).status, 0);
    EXPECT_TRUE(fileExists(dir / "out/tune.wav"));

    // The input itself is never the output, not even with --force.
    const std::string named = dir / "songs/odd.wav";
    // A module under a .wav name: the output name made from odd.wav is odd.wav again. Even with
    // --force the run must fail with status 1 and leave the module's bytes whole, or the user's
    // only copy would be lost.
    ASSERT_TRUE(builder::writeFile(named, test::fixtures::richModule()));
    r = runCli({"render", named, "--force", "--ticks", "10", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readBytes(named), test::fixtures::richModule());
}

TEST_F(Render, StandardOutput)
{
    auto r = runCli({"render", rich, "-o", "-", "--ticks", "60", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), expected(60)) << "raw unless --format says otherwise";
    EXPECT_EQ(r.err, "");

    // Without -q this time, so the program has messages to write. A single one of them on standard
    // output would land among the WAV bytes.
    r = runCli({"render", rich, "-o", "-", "--ticks", "60", "--format", "wav"});
    ASSERT_EQ(r.status, 0);
    const std::string copy = dir / "copy.wav";
    ASSERT_TRUE(builder::writeFile(copy, {r.out.begin(), r.out.end()}));
    EXPECT_EQ(readSoundFile(copy).samples, expected(60));
    EXPECT_NE(r.err.find("rich.vlm"), std::string::npos) << "messages go to standard error";

    // FLAC in its streaming form: no sample count, every sample there to the end.
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        std::vector<std::string> args{"render", rich, "-o", "-", "--ticks", "60", "--format", "flac", "-q"};
        if (mono)
            args.push_back("--mono");
        r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string flac = dir / "stream.flac";
        ASSERT_TRUE(builder::writeFile(flac, {r.out.begin(), r.out.end()}));
        SF_INFO info{};
        SNDFILE* f = sf_open(flac.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8);
        EXPECT_EQ(info.channels, mono ? 1 : 2);
        std::vector<uint8_t> samples;
        std::array<short, 4096> buffer{};
        // sf_read_short counts single samples, not frames, and returns 0 at the end, which ends
        // the loop without any count from the header. The number asked for must be a multiple of
        // the channel count; 4096 is one for both mono and stereo.
        for (sf_count_t n; (n = sf_read_short(f, buffer.data(), sf_count_t(buffer.size()))) > 0;)
            for (sf_count_t i = 0; i < n; ++i)
                samples.push_back(uint8_t((buffer[size_t(i)] >> 8) + 128));
        sf_close(f);
        // The same render once more as raw, so the decoded FLAC is held against the program's own
        // plain output. Samples missing at the end of the stream would show as a shorter vector.
        std::vector<std::string> rawArgs{"render", rich, "-o", "-", "--ticks", "60", "-q"};
        if (mono)
            rawArgs.push_back("--mono");
        const auto raw = runCli(rawArgs);
        EXPECT_EQ(samples, std::vector<uint8_t>(raw.out.begin(), raw.out.end()));
    }
}

TEST_F(Render, SeveralFilesInParallelWithOneBroken)
{
    // With -o naming a directory and --format raw, each module's output is its own name with .raw,
    // so one.vlm gives one.raw. Three jobs share five files, so some job has to take more than
    // one.
    std::vector<std::string> args{"render", "-j", "3", "--ticks", "100", "-o", dir.path(), "--format", "raw"};
    for (const char* name : {"one.vlm", "two.vlm", "three.vlm", "four.vlm"}) {
        ASSERT_TRUE(builder::writeFile(dir / name, test::fixtures::richModule()));
        args.push_back(dir / name);
    }
    ASSERT_TRUE(builder::writeFile(dir / "broken.vlm", {'n', 'o', 'p', 'e'}));
    // Index 3 is just after "render", "-j", "3", which makes the broken file the first of the
    // five. Its failure therefore comes before the others in the order given and must not stop
    // them.
    args.insert(args.begin() + 3, dir / "broken.vlm");
    const auto r = runCli(args);
    // One failed file makes the status of the whole run 1, although the other four outputs are
    // complete.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.vlm: No Velmor module"), std::string::npos) << r.err;
    for (const char* name : {"one.raw", "two.raw", "three.raw", "four.raw"})
        EXPECT_EQ(readBytes(dir / name), expected(100)) << name;
    EXPECT_FALSE(fileExists(dir / "broken.raw"));
}

TEST_F(Render, FadeTouchesOnlyTheEnd)
{
    const std::string plain = dir / "plain.raw", faded = dir / "faded.raw";
    ASSERT_EQ(runCli({"render", rich, "-o", plain, "-q"}).status, 0);
    ASSERT_EQ(runCli({"render", rich, "-o", faded, "--fade", "0.5", "-q"}).status, 0);
    const std::vector<uint8_t> a = readBytes(plain), b = readBytes(faded);
    ASSERT_EQ(a.size(), b.size());
    // Half a second at 44100 frames a second is 22050 frames, each of two bytes in stereo, so
    // 44100 bytes.
    const size_t fadeBytes = 22050 * 2;
    // This has to hold before the subtraction below, since size_t would wrap round to a huge start
    // if the render were shorter than the fade.
    ASSERT_GT(a.size(), fadeBytes);
    const size_t fadeStart = a.size() - fadeBytes;
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(fadeStart), b.begin())) << "nothing before the fade changes";
    bool changed = false;
    for (size_t i = fadeStart; i < a.size(); ++i) {
        // Loudness is the distance from 128, the zero line of unsigned samples, so a fade may
        // bring a byte nearer to 128 but not farther from it. The casts to int keep the difference
        // signed.
        EXPECT_LE(std::abs(int(b[i]) - 128), std::abs(int(a[i]) - 128)) << "at byte " << i;
        // The check above also holds for two equal files, so at least one byte must differ to show
        // that there was a fade at all.
        changed = changed || a[i] != b[i];
    }
    EXPECT_TRUE(changed);
    // The last stereo sample is the zero line, the last tenth of the fade close to it.
    EXPECT_EQ(b[b.size() - 1], 128);
    EXPECT_EQ(b[b.size() - 2], 128);
    // In the last tenth the gain is at most about 0.1 and a sample is at most 128 from the zero
    // line, so 12.8 at the most, which rounds to 13.
    for (size_t i = a.size() - fadeBytes / 10; i < a.size(); ++i)
        EXPECT_LE(std::abs(int(b[i]) - 128), 13) << "at byte " << i;
}

TEST_F(Render, StartsAtAStepAsPlayingReachesIt)
{
    // The ticks played before step 2 is reached. The result is empty when there is no such number,
    // so it is asserted before it is dereferenced.
    const std::optional<uint64_t> before = ticksBeforeStep(*loaded.module, 2);
    ASSERT_TRUE(before);
    const std::string out = dir / "start.raw";
    ASSERT_EQ(runCli({"render", rich, "-o", out, "--start", "2", "-q"}).status, 0);
    // The skipped ticks and the kept ones add up to one pass: a late start shortens the render and
    // does not move its end. With --ticks, as in the next run, the length counts from the start
    // instead.
    EXPECT_EQ(readBytes(out), expected(pass - *before, true, *before)) << "the rest of the pass from step 2";
    ASSERT_EQ(runCli({"render", rich, "-o", out, "--start", "2", "--ticks", "50", "--force", "-q"}).status, 0);
    EXPECT_EQ(readBytes(out), expected(50, true, *before));

    // This step number is well formed and is refused only against the module's own sequence, so
    // the status is 1. The 70000 in UsageErrorsExitWithTwo gives status 2.
    const auto outside = runCli({"render", rich, "-o", dir / "x.raw", "--start", "4"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("outside the sequence"), std::string::npos) << outside.err;
    EXPECT_FALSE(fileExists(dir / "x.raw"));
}

TEST_F(Render, StartsAtATimeAndCountsTheLengthFromThere)
{
    struct Case {
        std::vector<std::string> args;
        // In ticks, with the start first; expected() takes them the other way round, the length
        // before the skip.
        uint64_t start, ticks;
        bool stereo = true;
    };
    // Times become ticks at 50 a second: 2.1 is 105, 0:03.02 is 151, and a length of 0.5 seconds
    // is 25. A length in ticks or seconds counts from the start, while the end of a pass or of
    // several loops stays where it is, so there the start is subtracted.
    const Case cases[] = {
        {{"--start-time", "2.1"}, 105, pass - 105},                      // inside a row
        {{"--start-time", "0:03.02"}, 151, pass - 151},
        {{"--start-time", "1", "--mono"}, 50, pass - 50, false},
        {{"--start-time", "0"}, 0, pass},
        {{"--start-time", "2.1", "--ticks", "30"}, 105, 30},            // the length counts from the start
        {{"--start-time", "2.1", "--seconds", "0.5"}, 105, 25},
        {{"--start-time", "1", "--loops", "2"}, 50, songTicksForPasses(*loaded.module, 2) - 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"render", rich, "-o", dir / "t.raw", "--force", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readBytes(dir / "t.raw"), expected(c.ticks, c.stereo, c.start));
    }
}

TEST_F(Render, AStartAtOrPastTheEndIsAUsageError)
{
    // Exactly the end of the pass, where nothing is left to render, so the limit itself is refused
    // too. The division is done in double to keep the part of a second, and a tick of 0.02 s is
    // exact in the six decimals to_string writes.
    const std::string seconds = std::to_string(double(pass) / 50);
    for (const std::vector<std::string>& start :
         {std::vector<std::string>{"--start-time", seconds}, {"--start-time", "9:00"}, {"--start-time", "1:00:00"}}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::vector<std::string> args{"render", rich, "-o", dir / "late.raw"};
        args.insert(args.end(), start.begin(), start.end());
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("past the end of the render"), std::string::npos) << r.err;
        // The refusal must come before the output is opened, or an empty file would be left
        // behind.
        EXPECT_FALSE(fileExists(dir / "late.raw"));
    }
    // With a length of its own the render has no end to be past.
    EXPECT_EQ(runCli({"render", rich, "-o", dir / "late.raw", "--start-time", "9:00", "--ticks", "5", "-q"}).status, 0);
}

TEST_F(Render, AStartPastEverySongsEndIsAUsageErrorAndShownAsIs)
{
    // The farthest start any render reaches is 100000 passes of the longest
    // song: 534,773,760,000 s. One past it, and one whose ticks pass 2^64,
    // are refused whatever the length; the farthest itself is the render's
    // own end check, which shows the start as it is.
    for (const std::string start : {"534773760001", "99999999999999999999", "5000000000000000:00:00"}) {
        // The lengths run from none to 100000 loops, to show that none of them lifts this limit.
        // That differs from the test above, where --ticks makes a start of 9:00 acceptable. The
        // last start is 1.8e19 seconds, which still fits in 64 bits, but its ticks, 50 times as
        // many, do not.
        for (const std::vector<std::string>& length :
             {std::vector<std::string>{}, {"--seconds", "1"}, {"--ticks", "1"}, {"--loops", "100000"}}) {
            SCOPED_TRACE(start + " " + testing::PrintToString(length));
            std::vector<std::string> args{"render", rich, "-o", dir / "far.raw", "--start-time", start};
            args.insert(args.end(), length.begin(), length.end());
            const auto r = runCli(args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find("past the end of any song"), std::string::npos) << r.err;
        }
    }
    // The limit itself passes the first check and meets the end of this render instead.
    // 534773760000 seconds times 50 is tick 26738688000000, and divided by 3600 it is 148548266
    // hours and 40 minutes. The message must show these digits without rounding.
    const auto r = runCli({"render", rich, "-o", dir / "far.raw", "--start-time", "534773760000"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("(tick 26738688000000, 148548266:40:00.00)"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir / "far.raw"));
}

TEST_F(Render, MuteAndSoloPickTheVoicesHeard)
{
    struct Case {
        std::vector<std::string> args;
        uint32_t voices;
    };
    // Voice n is bit n - 1 of the mask. Muting 2 clears 0b0010 from 0b1111 and leaves 0b1101; solo
    // 1,2,4 sets 1 + 2 + 8, which is 0b1011.
    const Case cases[] = {
        {{"--mute", "2"}, 0b1101},        {{"--mute", "1,4"}, 0b0110}, {{"--solo", "3"}, 0b0100},
        {{"--solo", "1,2,4"}, 0b1011},    {{"--mute", "1,2,3,4"}, 0},  {{"--solo", "1,2,3,4"}, 0b1111},
        {{"--solo", "2", "--mono"}, 0b0010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"render", rich, "-o", dir / "v.raw", "--force", "-q", "--ticks", "150"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Only the last argument is looked at, so a mono case must have --mono at the end of its
        // list.
        const bool stereo = c.args.back() != "--mono";
        ASSERT_EQ(runCli(args).status, 0);
        const std::vector<uint8_t> bytes = readBytes(dir / "v.raw");
        EXPECT_EQ(bytes, expected(150, stereo, 0, c.voices));
        if (c.voices == 0) {
            // Silence is 128 in unsigned samples, not 0. The render keeps its full length, 150 *
            // 1764 bytes, even with every voice muted. The case with no voices is a stereo one, so
            // stereoFrame is the right size.
            EXPECT_EQ(bytes, std::vector<uint8_t>(150 * stereoFrame, 128)) << "nothing heard is silence";
        }
        if (c.voices == 0x0F) {
            EXPECT_EQ(bytes, expected(150)) << "every voice is the full mix";
        }
    }
}

TEST_F(Render, StemsAreFourFilesEachWithOneVoice)
{
    // With --stems the -o name is a pattern: song.wav becomes song.voice1.wav to song.voice4.wav,
    // and song.wav itself is not written.
    ASSERT_EQ(runCli({"render", rich, "--stems", "--ticks", "120", "-o", dir / "song.wav", "-q"}).status, 0);
    ASSERT_EQ(runCli({"render", rich, "--stems", "--ticks", "120", "--format", "raw", "-q"}).status, 0);
    for (uint32_t voice = 1; voice <= 4; ++voice) {
        SCOPED_TRACE(voice);
        const std::string name = "song.voice" + std::to_string(voice) + ".wav";
        // Voice numbers start at 1 and mask bits at 0, so voice 3 is 1u << 2, or 0b0100. Each stem
        // has the length of the full render.
        EXPECT_EQ(readSoundFile(dir / name).samples, expected(120, true, 0, 1u << (voice - 1)));
        // Without -o, after the module's file, beside it.
        EXPECT_EQ(readBytes(dir / ("rich.voice" + std::to_string(voice) + ".raw")), expected(120, true, 0, 1u << (voice - 1)));
    }
    EXPECT_FALSE(fileExists(dir / "song.wav")) << "the stems only";
    EXPECT_FALSE(fileExists(dir / "rich.raw"));
}

TEST_F(Render, ModuleWithoutStepsRendersNothing)
{
    const std::string empty = dir / "empty.vlm", out = dir / "empty.raw";
    // A module with no steps at all is valid input: the run succeeds and still creates its output,
    // with zero bytes in it.
    ASSERT_TRUE(builder::writeFile(empty, test::fixtures::simpleModule(0)));
    ASSERT_EQ(runCli({"render", empty, "-o", out, "-q"}).status, 0);
    EXPECT_TRUE(fileExists(out));
    EXPECT_EQ(readBytes(out).size(), 0u);
}

TEST_F(Render, UsageErrorsExitWithTwo)
{
    // Each line has one thing wrong: no input, an unknown option, two options that exclude each
    // other, a value out of range or not a number, or several sounds meant for a single output.
    // All of them must be caught before anything is rendered.
    const std::vector<std::vector<std::string>> cases = {
        {"render"},
        {"render", rich, "--bogus"},
        {"render", rich, "--ticks", "5", "--loops", "2"},
        {"render", rich, "--seconds", "5", "--ticks", "2"},
        {"render", rich, "--loops", "0"},
        {"render", rich, "--format", "aiff"},
        {"render", rich, "-o", dir / "song.aiff"},
        {"render", rich, rich, "-o", "-"},
        {"render", rich, rich, "-o", dir / "one.wav"},
        {"render", rich, "-j", "0"},
        {"render", rich, "--start", "70000"},
        {"render", rich, "--fade", "-1"},
        {"render", rich, "--start", "1", "--start-time", "2"},
        {"render", rich, "--start-time", "1:75"},
        {"render", rich, "--start-time", "abc"},
        {"render", rich, "--start-time", "-3"},
        {"render", rich, "--mute", "5"},
        {"render", rich, "--mute", "1,1"},
        {"render", rich, "--solo", ""},
        {"render", rich, "--mute", "1", "--solo", "2"},
        {"render", rich, "--stems", "-o", "-"},
        {"render", rich, "--stems", "--solo", "2"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Checked once after all the cases, as a file left by any of them would still be there. The
    // cases that name an output in this directory would have left it here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"rich.vlm"}) << "nothing written";
    const auto help = runCli({"render", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--loops"), std::string::npos);
    EXPECT_NE(help.out.find("1 = the song once"), std::string::npos);
}

TEST_F(Render, FailedWritesLeaveNothingUnderTheOutputName)
{
    // A path through a regular file or a missing directory: refused before
    // the render, as the argument it is.
    auto r = runCli({"render", rich, "-o", rich + "/song.wav"});
    EXPECT_EQ(r.status, 2);
    // The whole message is compared: it names the part of the path that is not a directory and
    // then the path as given, so the user sees which part to change.
    EXPECT_EQ(r.err, "render: " + rich + "/ of " + rich + "/song.wav is not a directory\n");
    r = runCli({"render", rich, "-o", dir / "missing/song.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing/ of "), std::string::npos) << r.err;

    // A file size limit stands in for a full disk: the write fails part way.
    for (const char* name : {"full.wav", "full.flac", "full.raw"}) {
        SCOPED_TRACE(name);
        // Ignoring XFSZ is needed because a write past the size limit otherwise kills the process.
        // An ignored signal stays ignored across exec, so the program gets an error from write and
        // has to clean up itself. Four loops make the output larger than the limit.
        const std::string script = "trap '' XFSZ; ulimit -f 64; exec " + test::quoted(TAMZEL_CLI) + " render " +
                                   test::quoted(rich) + " --loops 4 -o " + test::quoted(dir / name);
        r = test::runShell(script);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        // The directory listing includes hidden names, so a partial file left behind would be
        // seen, whatever it is called.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"rich.vlm"}) << "no output and no temporary file";
    }

    // Standard output that cannot take the sound.
    r = test::runShell(test::quoted(TAMZEL_CLI) + " render " + test::quoted(rich) + " -o - > /dev/full");
    // A write to /dev/full fails with ENOSPC, so this covers a full device where there is no
    // output file to remove.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
}

// The renders of a batch with the commit tests' interposer preloaded; env
// holds its settings (NAME=VALUE ...).
test::CliResult renderWithSyncs(const std::string& env, const std::vector<std::string>& args)
{
    // The settings are assignments in front of exec, so they reach the program and not this test
    // process. The text of env goes into the script unquoted; a caller quotes any value that needs
    // it, as the report path below is.
    std::string script = env;
    script += " LD_PRELOAD=";
    script += test::quoted(TAMZEL_SYNC_INTERPOSER);
    // AddressSanitizer stops a program at startup when another library is preloaded ahead of its
    // runtime, and this option turns that check off. The double quotes let the shell put in the
    // options already set, so they stay in force.
    script += " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" exec ";
    script += test::quoted(TAMZEL_CLI);
    script += " render";
    for (const std::string& a : args) {
        script += ' ';
        script += test::quoted(a);
    }
    return test::runShell(script);
}

TEST_F(Render, AFailedSyncFailsItsOwnJobAndLeavesNothingOfIt)
{
    // One job thread takes the files in order, so there is a render before the failing one and
    // another after it, and both must come out whole.
    std::vector<std::string> args{"-j", "1", "--ticks", "50", "--format", "raw", "-o", dir / "out"};
    std::filesystem::create_directory(dir / "out");
    for (const char* name : {"a.vlm", "b.vlm", "c.vlm"}) {
        ASSERT_TRUE(builder::writeFile(dir / name, test::fixtures::richModule()));
        args.push_back(dir / name);
    }
    // The sync of b.raw alone is made to fail. Rendering and writing it succeed, so the error
    // comes only at the last stage, when the output is about to get its name.
    const auto r = renderWithSyncs("TAMZEL_TEST_SYNC_FAIL=b.raw", args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("b.raw: Input/output error"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir / "out/a.raw"), expected(50));
    EXPECT_EQ(readBytes(dir / "out/c.raw"), expected(50));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order, so they are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.raw", "c.raw"}))
        << "no b.raw and no temporary file";
}

TEST_F(Render, OneJobThreadDoesNotWaitForEachSyncInTurn)
{
    // Syncs slow enough that each render is done long before its sync: with
    // one job thread, later files are rendered while earlier ones sync.
    const std::string report = dir / "syncs";
    std::vector<std::string> args{"-j", "1", "--ticks", "20", "--format", "raw", "-o", dir / "out"};
    std::filesystem::create_directory(dir / "out");
    for (const char* name : {"a.vlm", "b.vlm", "c.vlm", "d.vlm"}) {
        ASSERT_TRUE(builder::writeFile(dir / name, test::fixtures::richModule()));
        args.push_back(dir / name);
    }
    const auto r = renderWithSyncs("TAMZEL_TEST_SYNC_DELAY_MS=400 TAMZEL_TEST_SYNC_REPORT=" + test::quoted(report), args);
    EXPECT_EQ(r.status, 0) << r.err;
    // If each sync were waited for before the next render, the report would be 1. Two is the least
    // that shows an overlap; how many more there are depends on timing, so no exact number is
    // asked for. Text that does not start with a number makes stoi throw, which fails the test
    // too.
    EXPECT_GE(std::stoi(test::readWholeFile(report)), 2) << "syncs in progress at once";
    for (const char* name : {"a.raw", "b.raw", "c.raw", "d.raw"})
        EXPECT_EQ(readBytes(dir / (std::string("out/") + name)), expected(20)) << name;
}

} // namespace
} // namespace tamzel

namespace tamzel {
namespace {

// Starts tamzel-cli with args and waits for its temporary file beside the
// input in dir; the process id, or 0 when either failed.
pid_t startedRender(const TempDir& dir, std::vector<std::string> args)
{
    // args is taken by value, so these pointers lead into strings this function owns. The vector
    // must not change between here and the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path without a search through PATH, and it returns an error
    // number instead of setting errno, so anything but 0 is a failure.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The directory must hold just the input when this starts: a second name is taken as the sign
    // that the program has opened its partial file. The deadline keeps a program that fails early
    // from hanging the test.
    while (dir.names().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dir.names().size(), 2u) << "its temporary file";
    return pid;
}

TEST(RenderInterrupted, RemovesItsUnfinishedFileAndDiesOfTheSignal)
{
    TempDir dir;
    const std::string input = dir / "song.vlm";
    ASSERT_TRUE(builder::writeFile(input, test::fixtures::richModule()));
    // Long enough to be still running when the signal comes: thousands of passes.
    const pid_t pid = startedRender(dir, {TAMZEL_CLI, "render", input, "--loops", "5000", "-q"});
    // This check guards the kill below: a process id of 0 would send the signal to the whole
    // process group, this test included.
    ASSERT_NE(pid, 0);
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    // The process must end by the signal itself and not exit with a status after catching it, so
    // that a shell or script that started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.vlm"});
}

TEST(RenderInterrupted, StopsSoonWhileFindingAFarStart)
{
    // The slowest song there is, started 500 hours in: the snapshots up to
    // there take many seconds to build, and an interrupt must not wait for them.
    TempDir dir;
    const std::string input = dir / "slow.vlm";
    builder::Track slow{};
    slow[0] = builder::effect(2, 255);
    builder::ModuleBuilder b;
    b.track(1, slow);
    // 65535 steps that all play the slow track on the first voice and track 0 on the others. The
    // start of 500 hours is 90,000,000 ticks into it.
    for (int s = 0; s < 65535; ++s)
        b.step({builder::Entry{1}, builder::Entry{0}, builder::Entry{0}, builder::Entry{0}});
    ASSERT_TRUE(builder::writeFile(input, b.build()));
    const pid_t pid =
        startedRender(dir, {TAMZEL_CLI, "render", input, "--start-time", "500:00:00", "--ticks", "10", "-q"});
    ASSERT_NE(pid, 0);
    // The partial file already exists when startedRender returns; the pause lets the program get
    // into the long search, so the signal comes in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    // Measured from the signal to the end of the process, so the removal of the partial file is
    // included in the three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << "building would take far longer";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"slow.vlm"});
}

// The hidden partial file fits the file system's name limit (255 bytes here)
// whatever length the output's own name has, characters of two bytes included.
TEST_F(Render, AnyOutputNameThatFitsGetsItsPartialFile)
{
    const std::vector<uint8_t> want = expected(30);
    // The partial file's name adds 22 bytes to the output's: a dot in front, then ".tamzel-",
    // eight digits and ".part". All these lengths would pass 255 that way, since 240 + 22 is 262,
    // so the name has to be cut.
    for (const size_t length : {size_t(240), size_t(241), size_t(244), size_t(255)}) {
        for (const std::string unit : {"a", "\xc3\xa9"}) {
            std::string name;
            // Only whole characters are added, so none is split. For length 241 the two-byte
            // character fills 236 of the 237 bytes before the extension, and the next line adds
            // one 'b' to reach the exact length.
            while (name.size() + unit.size() <= length - 4)
                name += unit;
            name += std::string(length - 4 - name.size(), 'b') + ".raw";
            ASSERT_EQ(name.size(), length);
            // A new directory for each name, so the listing below holds the output alone, and a
            // leftover partial file would show.
            TempDir out;
            const auto r = runCli({"render", rich, "-o", out / name, "--ticks", "30", "-q"});
            EXPECT_EQ(r.status, 0) << length << " bytes of '" << unit << "': " << r.err;
            EXPECT_EQ(out.names(), std::vector<std::string>{name}) << length;
            EXPECT_EQ(readBytes(out / name), want) << length;
        }
    }
}

// A killed run's partial file is removed by the next run into its directory;
// nothing that a live writer holds, that may be a moment old, or that is not
// ours by name and kind.
TEST(RenderLeftovers, ARunRemovesWhatAKilledRunLeftAndNothingElse)
{
    TempDir dir;
    const std::string input = dir / "song.vlm";
    ASSERT_TRUE(builder::writeFile(input, test::fixtures::richModule()));
    const pid_t pid = startedRender(dir, {TAMZEL_CLI, "render", input, "--loops", "5000", "-q"});
    ASSERT_NE(pid, 0);
    std::vector<std::string> left = dir.names();
    std::erase(left, "song.vlm");
    ASSERT_EQ(left.size(), 1u) << "the running render's partial file";
    const std::string killed = left[0];
    // Killed once it has written: an empty file may be one a moment old.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    // The error_code overload does not throw if the file is gone; it returns the largest value,
    // which also ends the loop.
    while (std::filesystem::file_size(dir / killed, error) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_GT(std::filesystem::file_size(dir / killed, error), 0u);
    // rfind with position 0 can match only at the beginning, so this tests for a prefix: the
    // output's name with a dot in front, then the program's mark.
    EXPECT_EQ(killed.rfind(".song.wav.tamzel-", 0), 0u) << killed;

    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    const auto age = [&](const std::string& name) {
        // Two minutes back, for both the access and the modification time. AT_SYMLINK_NOFOLLOW
        // changes the link itself; otherwise the age would go to its target and the link would
        // still look new.
        const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    // Ours and dead: a file left empty long ago.
    write(".old.raw.tamzel-0badf00d.part", "");
    age(".old.raw.tamzel-0badf00d.part");
    // Ours, but a writer may have made it a moment ago and not locked it yet.
    write(".new.raw.tamzel-00c0ffee.part", "");
    // Ours, with a live writer: this process holds its lock.
    write(".held.raw.tamzel-12345678.part", "data");
    age(".held.raw.tamzel-12345678.part");
    // flock needs no write access, so read-only is enough. O_CLOEXEC keeps the descriptor out of
    // the program started below, and the lock lasts until the close after that run.
    const int held = ::open((dir / ".held.raw.tamzel-12345678.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Another program's names and things that are not files of ours.
    const std::vector<std::string> others = {".song.raw.1a2b3c4d.part", "song.raw.part", ".x.tamzel-1234abcd.part.keep",
                                             ".x.tamzel-1234ABCD.part", ".x.tamzel-1234abc.part", "x.tamzel-1234abcd.part"};
    // Each name misses the pattern in one point, such as the mark, the dot in front, the ending,
    // lower-case digits or their count of eight. They are made old and have content, so nothing
    // but the name can be what spares them.
    for (const std::string& name : others) {
        write(name, "theirs");
        age(name);
    }
    write("target", "linked");
    // Its name fits the pattern and it is old, so only its kind can spare it. The content of
    // target is compared at the end, to show that nothing was done through the link either.
    ASSERT_EQ(::symlink("target", (dir / ".link.tamzel-aaaaaaaa.part").c_str()), 0);
    age(".link.tamzel-aaaaaaaa.part");
    ASSERT_EQ(::mkdir((dir / ".dir.tamzel-bbbbbbbb.part").c_str(), 0700), 0);

    // The output has a name unlike any of the leftovers, so the removal goes by directory and not
    // by the name being written.
    const auto r = runCli({"render", input, "-o", dir / "short.raw", "--ticks", "10", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    ::close(held);
    std::vector<std::string> expected = others;
    // The killed run's file and .old.raw.tamzel-0badf00d.part are absent from this list: those two
    // must be gone, and everything else must still be there.
    expected.insert(expected.end(), {".dir.tamzel-bbbbbbbb.part", ".held.raw.tamzel-12345678.part",
                                     ".link.tamzel-aaaaaaaa.part", ".new.raw.tamzel-00c0ffee.part", "short.raw",
                                     "song.vlm", "target"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
    EXPECT_EQ(test::readWholeFile(dir / "target"), "linked");
}

// The space a dead run's partial file took counts as free: it is gone before
// the outputs are held against the free space, even when they do not fit.
TEST(RenderLeftovers, GoBeforeTheFreeSpaceIsMeasured)
{
    TempDir dir;
    const std::string input = dir / "song.vlm";
    ASSERT_TRUE(builder::writeFile(input, test::fixtures::richModule()));
    // This file is only a moment old but has content and no lock on it, so it counts as dead at
    // once; the wait for age applies to empty files.
    std::ofstream(dir / ".x.wav.tamzel-0123abcd.part", std::ios::binary) << "a killed run's bytes";
    // 50,000,000,000 ticks of 1764 bytes are 88.2 million million bytes, the 88.2 TB of the
    // message and more than the disk is expected to have free. The run is refused before it
    // renders.
    const auto r = runCli({"render", input, "--ticks", "50000000000", "-o", dir / "x.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("needs 88.2 TB"), std::string::npos) << r.err;
    // The refused run leaves no output of its own, yet the dead file is gone, which shows that the
    // removal came before the refusal.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.vlm"});
}

} // namespace
} // namespace tamzel
