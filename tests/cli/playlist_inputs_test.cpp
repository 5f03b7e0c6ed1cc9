// tamzel-cli on playlists: info, render and play take an .m3u, .m3u8 or .pls
// as the modules it names, in its order, each as if named directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_test_support.h"

namespace tamzel {
namespace {

using test::runCli;
using test::TempDir;

void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PlaylistInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "music/sub");
        ASSERT_TRUE(builder::writeFile(dir / "music/first.vlm", test::fixtures::namedModule("First", 2)));
        ASSERT_TRUE(builder::writeFile(dir / "music/sub/second.vlm", test::fixtures::namedModule("Second", 3)));
        ASSERT_TRUE(builder::writeFile(dir / latin1, test::fixtures::namedModule("Third", 1)));
    }
    TempDir dir;
    const std::string latin1 = "music/caf\xE9.vlm"; // a name that is not UTF-8
};

TEST_F(PlaylistInputs, InfoNamesTheModulesInThePlaylistsOrder)
{
    // Nested: the .pls names the .m3u8, which names the modules; relative to each's folder.
    writeText(dir / "lists/inner.m3u8", "#EXTM3U\n../music/sub/second.vlm\n../" + latin1 + "\n");
    writeText(dir / "top.pls", "[playlist]\nFile2=lists/inner.m3u8\nFile1=music/first.vlm\nFile3=top.pls\n");
    const test::CliResult r = runCli({"info", "--json", dir / "top.pls"});
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find("\"First\""), second = r.out.find("\"Second\""), third = r.out.find("\"Third\"");
    ASSERT_NE(third, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(r.out.find(dir / "music/sub/second.vlm"), std::string::npos) << r.out;
    // The playlist naming itself is skipped with one line, and nothing loops.
    EXPECT_NE(r.err.find("top.pls leads back to a playlist being read; skipped"), std::string::npos) << r.err;
}

TEST_F(PlaylistInputs, AMissingEntryFailsAsThatFileWouldAndTheRestGoOn)
{
    writeText(dir / "list.m3u", "music/gone.vlm\nmusic/first.vlm\n");
    const test::CliResult r = runCli({"info", dir / "list.m3u"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "music/gone.vlm: Could not open file"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("First"), std::string::npos) << r.out;
    // An unreadable playlist fails like any file.
    const test::CliResult absent = runCli({"info", dir / "none.m3u"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("none.m3u: Could not open file"), std::string::npos) << absent.err;
}

TEST_F(PlaylistInputs, RenderWritesEachOutputAsForTheModuleNamedDirectly)
{
    TempDir direct;
    for (const std::string& m : std::vector<std::string>{"music/first.vlm", "music/sub/second.vlm", latin1}) {
        const test::CliResult r = runCli({"render", dir / m, "-o", direct / std::filesystem::path(m).stem().string() + ".wav", "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    writeText(dir / "list.m3u", "music/first.vlm\nmusic/sub/second.vlm\n" + latin1 + "\n");
    const test::CliResult r = runCli({"render", dir / "list.m3u", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Beside each module, not beside the playlist.
    EXPECT_TRUE(test::readWholeFile(dir / "music/first.wav") == test::readWholeFile(direct / "first.wav"));
    EXPECT_TRUE(test::readWholeFile(dir / "music/sub/second.wav") == test::readWholeFile(direct / "second.wav"));
    EXPECT_TRUE(test::readWholeFile(dir / "music/caf\xE9.wav") == test::readWholeFile(direct / "caf\xE9.wav"));
    EXPECT_FALSE(test::fileExists(dir / "list.wav"));
}

TEST_F(PlaylistInputs, PlayGoesThroughThePlaylist)
{
    writeText(dir / "list.m3u", "music/first.vlm\nmusic/sub/second.vlm\n");
    const test::CliResult r = runCli({"play", "--device", "null", "--seconds", "0.1", dir / "list.m3u"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"First\" (1 of 2)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Second\" (2 of 2)"), std::string::npos) << r.out;
}

} // namespace
} // namespace tamzel
