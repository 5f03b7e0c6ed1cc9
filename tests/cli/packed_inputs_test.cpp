// tamzel-cli on packed input, as a user runs it: a compressed or crunched
// module stands for itself, an archive for the modules inside, named
// ARCHIVE/INNER, rendered to ARCHIVESTEM.INNERSTEM.EXT and never outside the
// output folder.
#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "tests/unpack/packed_fixtures.h"
#include "tools/pp20_cruncher.h"

namespace tamzel {
namespace {

using test::runCli;
using test::TempDir;
using test::ArchiveFormat;
using test::Filter;

std::vector<uint8_t> named(const std::string& name, size_t steps)
{
    std::vector<uint8_t> module = test::fixtures::simpleModule(steps);
    std::fill(module.begin(), module.begin() + 26, 0);
    std::copy(name.begin(), name.end(), module.begin());
    return module;
}

// The raw render of bare bytes, the reference every packed form must meet.
std::string rawRender(TempDir& dir, const std::vector<uint8_t>& module)
{
    const std::string bare = dir / "reference.vlm";
    const std::string out = dir / "reference.raw";
    EXPECT_TRUE(builder::writeFile(bare, module));
    const test::CliResult r = runCli({"render", bare, "-o", out, "--force", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    return test::readWholeFile(out);
}

TEST(PackedInputs, CompressedAndCrunchedModulesRenderAsTheBareOne)
{
    TempDir dir;
    const std::vector<uint8_t> module = test::fixtures::richModule();
    const std::string reference = rawRender(dir, module);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"song.vlm.gz", test::compressed(module, Filter::Gzip)},
        {"song.vlm.xz", test::compressed(module, Filter::Xz)},
        {"song.pp", *pp20::crunch(module)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(builder::writeFile(path, c.bytes));
        const test::CliResult r = runCli({"render", path, "-o", dir / "out.raw", "--force", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(test::readWholeFile(dir / "out.raw") == reference);
        const test::CliResult info = runCli({"info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out.substr(0, info.out.find('\n')), path);
    }
}

TEST(PackedInputs, AnArchiveRendersOneFilePerModuleNeverOutsideTheFolder)
{
    TempDir dir;
    const std::vector<uint8_t> first = named("First", 2), second = named("Second", 3), third = named("Third", 1);
    const std::vector<std::vector<uint8_t>> modules{first, second, third};
    const std::string archive = dir / "songs.zip";
    ASSERT_TRUE(builder::writeFile(
        archive, test::archived(ArchiveFormat::Zip, {{"readme.txt", std::vector<uint8_t>(900, 'r')},
                                                     {"album/first.vlm", first},
                                                     {"second.mod", *pp20::crunch(second)},
                                                     {"../../escape.vlm", third}})));
    std::vector<std::string> references;
    for (const auto& m : modules)
        references.push_back(rawRender(dir, m));
    std::filesystem::remove(dir / "reference.raw");
    std::filesystem::remove(dir / "reference.vlm");

    // Beside the archive.
    test::CliResult r = runCli({"render", archive, "--format", "raw", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"songs.escape.raw", "songs.first.raw", "songs.second.raw",
                                                     "songs.zip"}));
    EXPECT_TRUE(test::readWholeFile(dir / "songs.first.raw") == references[0]);
    EXPECT_TRUE(test::readWholeFile(dir / "songs.second.raw") == references[1]);
    EXPECT_TRUE(test::readWholeFile(dir / "songs.escape.raw") == references[2]);

    // Under -o DIR, with the inner names in the messages.
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    r = runCli({"render", archive, "-o", out, "--format", "raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(archive + "/album/first.vlm"), std::string::npos) << r.err;
    EXPECT_EQ(test::readWholeFile(out + "/songs.second.raw"), references[1]);
    EXPECT_TRUE(std::filesystem::exists(out + "/songs.escape.raw"));
}

TEST(PackedInputs, InfoShowsEachModuleAndJsonCountsThemAsFiles)
{
    TempDir dir;
    const std::string archive = dir / "two.tar.gz";
    ASSERT_TRUE(builder::writeFile(archive, test::archived(ArchiveFormat::Tar,
                                                           {{"a.vlm", named("Alpha", 1)}, {"b.vlm", named("Beta", 2)}},
                                                           Filter::Gzip)));
    test::CliResult r = runCli({"info", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(archive + "/a.vlm\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(archive + "/b.vlm\n"), std::string::npos) << r.out;
    r = runCli({"info", "--json", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "[\n");
    EXPECT_NE(r.out.find("\"Alpha\""), std::string::npos);
    EXPECT_NE(r.out.find("\"Beta\""), std::string::npos);
}

TEST(PackedInputs, ArchivesWithoutModulesAndBrokenOnesFailWithTheLoadersMessage)
{
    TempDir dir;
    const std::string empty = dir / "docs.zip";
    ASSERT_TRUE(builder::writeFile(empty, test::archived(ArchiveFormat::Zip, {{"readme.txt", std::vector<uint8_t>(600, 'r')}})));
    std::vector<uint8_t> cut = test::compressed(named("Cut", 2), Filter::Gzip);
    cut.resize(cut.size() / 2);
    const std::string broken = dir / "cut.vlm.gz";
    ASSERT_TRUE(builder::writeFile(broken, cut));
    const test::CliResult r = runCli({"info", empty, broken});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(empty + ": No Velmor module"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(broken + ": Failed to read the complete file"), std::string::npos) << r.err;
    const test::CliResult render = runCli({"render", empty, "-q"});
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find("No Velmor module"), std::string::npos) << render.err;
}

TEST(PackedInputs, PlayGoesThroughAnArchiveAsAPlaylist)
{
    TempDir dir;
    const std::string archive = dir / "list.7z";
    ASSERT_TRUE(builder::writeFile(archive, test::archived(ArchiveFormat::SevenZip,
                                                           {{"one.vlm", named("One", 1)}, {"two.vlm", named("Two", 1)}})));
    const test::CliResult r = runCli({"play", "--device", "null", "--ticks", "3", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Playing " + archive + "/one.vlm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Playing " + archive + "/two.vlm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(2 of 2)"), std::string::npos) << r.out;
}

} // namespace
} // namespace tamzel
