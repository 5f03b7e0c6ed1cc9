// The pieces of render's output that need no render: the WAV and RF64 headers
// at the 4 GiB edge (read back by libsndfile), the format table both ways,
// and durations past an hour.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cli/console.h"
#include "cli/output_formats.h"
#include "cli/wav_header.h"
#include "cli_test_support.h"

namespace tamzel::cli {
namespace {

uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t u64At(const std::vector<uint8_t>& b, size_t at) { return u32At(b, at) | uint64_t(u32At(b, at + 4)) << 32; }

TEST(WavHeader, PlainWhileTheSizesFitRf64Beyond)
{
    // The RIFF size (everything after its own field) must fit 32 bits: 36
    // bytes of header, the data and its pad byte.
    struct Case {
        uint64_t frames;
        int channels;
        bool rf64;
        uint64_t fileBytes;
    };
    const Case cases[] = {
        {0, 2, false, 44},
        {1, 1, false, 46}, // one byte of data and its pad
        {882, 2, false, 44 + 1764},
        {4294967258, 1, false, 44 + 4294967258},      // RIFF size 0xFFFFFFFE
        {4294967259, 1, true, 80 + 4294967259 + 1},   // odd: its pad would need 0x100000000
        {2147483629, 2, false, 44 + 4294967258},
        {2147483630, 2, true, 80 + 4294967260},
        {4'500'000'000, 2, true, 80 + 9'000'000'000}, // the 35-hour song of 65535 empty steps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.channels));
        const WavLayout layout = wavLayout(c.frames, c.channels);
        EXPECT_EQ(layout.rf64, c.rf64);
        EXPECT_EQ(layout.fileBytes, c.fileBytes);
        const std::vector<uint8_t> h = wavHeader(c.frames, c.channels);
        ASSERT_EQ(h.size(), layout.headerBytes);
        const std::string riff(h.begin(), h.begin() + 4);
        EXPECT_EQ(riff, c.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 12), "WAVE");
        const size_t fmt = c.rf64 ? 48 : 12;
        EXPECT_EQ(std::string(h.begin() + long(fmt), h.begin() + long(fmt) + 4), "fmt ");
        EXPECT_EQ(u32At(h, fmt + 8) & 0xFFFF, 1u);                     // PCM
        EXPECT_EQ(u32At(h, fmt + 8) >> 16, uint32_t(c.channels));      // channels
        EXPECT_EQ(u32At(h, fmt + 12), 44100u);                         // rate
        EXPECT_EQ(u32At(h, fmt + 16), 44100u * uint32_t(c.channels));  // bytes a second
        EXPECT_EQ(u32At(h, fmt + 20), uint32_t(c.channels) | 8u << 16); // block, bits
        EXPECT_EQ(std::string(h.end() - 8, h.end() - 4), "data");
        if (c.rf64) {
            EXPECT_EQ(u32At(h, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "ds64");
            EXPECT_EQ(u64At(h, 20), c.fileBytes - 8);
            EXPECT_EQ(u64At(h, 28), c.frames * uint64_t(c.channels));
            EXPECT_EQ(u64At(h, 36), c.frames);
            EXPECT_EQ(u32At(h, h.size() - 4), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(u32At(h, 4), c.fileBytes - 8);
            EXPECT_EQ(u32At(h, 40), c.frames * uint64_t(c.channels));
        }
    }
}

// A reader of our own agrees is no proof: libsndfile must read the RF64 of a
// 9 GB render (a sparse file, so no disk space) as what it says.
TEST(WavHeader, LibsndfileReadsTheRf64OfALongRender)
{
    test::TempDir dir;
    const std::string path = dir / "long.wav";
    const uint64_t frames = 4'500'000'000;
    const std::vector<uint8_t> header = wavHeader(frames, 2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool written = ::write(fd, header.data(), header.size()) == ssize_t(header.size()) &&
                         ::ftruncate(fd, off_t(wavLayout(frames, 2).fileBytes)) == 0;
    ::close(fd);
    if (!written)
        GTEST_SKIP() << "this file system cannot hold a sparse 9 GB file";
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(uint64_t(info.frames), frames);
    sf_close(file);
}

TEST(OutputFormats, NamesAndExtensionsBothWays)
{
    for (const OutputFormat& f : outputFormats()) {
        SCOPED_TRACE(std::string(f.name));
        EXPECT_EQ(formatFromName(f.name), f.format);
        EXPECT_EQ(outputFormat(f.format).name, f.name);
        for (const std::string_view ext : f.extensions)
            EXPECT_EQ(formatFromExtension("dir.x/song." + std::string(ext)), f.format);
        EXPECT_EQ(formatFromExtension("song." + std::string(formatExtension(f.format))), f.format);
    }
    struct Case {
        const char* path;
        std::optional<AudioFormat> format;
    };
    const Case cases[] = {
        {"a.WAV", AudioFormat::Wav}, {"a.Flac", AudioFormat::Flac}, {"a.raw", AudioFormat::Raw},
        {"a.OGG", AudioFormat::Ogg}, {"a.opus", AudioFormat::Opus},  {"a.Mp3", AudioFormat::Mp3},
        {"a.pcm", std::nullopt},     {"noext", std::nullopt},        {".wav", std::nullopt},
        {"dir.wav/noext", std::nullopt}, {"a.oga", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFromExtension(c.path), c.format) << c.path;
    EXPECT_EQ(formatFromName("WAV"), std::nullopt); // --format takes the names as listed
    EXPECT_EQ(formatNameList(), "raw, wav, flac, ogg, opus or mp3");
}

TEST(Durations, HoursFromTheHourOn)
{
    struct Case {
        uint64_t ticks;
        const char* precise;
        const char* clock;
    };
    const Case cases[] = {
        {0, "0:00.00", "0:00"},
        {768, "0:15.36", "0:15"},
        {179999, "59:59.98", "59:59"},
        {180000, "1:00:00.00", "1:00:00"},
        {6'291'360, "34:57:07.20", "34:57:07"}, // 65535 empty steps of 16 rows at speed 6
        {18'000'000, "100:00:00.00", "100:00:00"},
        // Where twice the ticks, the hundredths, pass 2^64.
        {uint64_t(1) << 63, "51240955760304:18:36.16", "51240955760304:18:36"},
        {UINT64_MAX - 1, "102481911520608:37:12.28", "102481911520608:37:12"},
        {UINT64_MAX, "102481911520608:37:12.30", "102481911520608:37:12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatTicks(c.ticks), c.precise) << c.ticks;
        EXPECT_EQ(formatClock(c.ticks), c.clock) << c.ticks;
    }
}

} // namespace
} // namespace tamzel::cli
