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

// The raw render of bare bytes, the reference every packed form must meet.
std::string rawRender(TempDir& dir, const std::vector<uint8_t>& module)
{
    // Both reference files stay in dir after the return, under the same two names on each call. A
    // test that compares dir.names() has to remove them first, and a test that needs several
    // references has to keep the returned strings.
    const std::string bare = dir / "reference.vlm";
    const std::string out = dir / "reference.raw";
    EXPECT_TRUE(builder::writeFile(bare, module));
    const test::CliResult r = runCli({"render", bare, "-o", out, "--force", "-q"});
    // The ASSERT macros return without a value, which a function returning a string cannot do. A
    // failed render is therefore reported here, and the caller goes on with whatever was read.
    EXPECT_EQ(r.status, 0) << r.err;
    return test::readWholeFile(out);
}

TEST(PackedInputs, CompressedAndCrunchedModulesRenderAsTheBareOne)
{
    TempDir dir;
    const std::vector<uint8_t> module = test::fixtures::richModule();
    const std::string reference = rawRender(dir, module);
    // The three packed forms are made from the same bytes as the reference, so a difference in the
    // render can come from the unpacking alone.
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
        // out.raw is shared by the cases, hence --force. The status check below matters for the
        // same reason: after a failed render the file of the case before could still be there and
        // compare equal.
        const test::CliResult r = runCli({"render", path, "-o", dir / "out.raw", "--force", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary renders on a
        // mismatch.
        EXPECT_TRUE(test::readWholeFile(dir / "out.raw") == reference);
        const test::CliResult info = runCli({"info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        // The heading of info is the path as the user typed it, not the name of something
        // unpacked. Without a line break find gives npos and the whole output is compared.
        EXPECT_EQ(info.out.substr(0, info.out.find('\n')), path);
    }
}

TEST(PackedInputs, AnArchiveRendersOneFilePerModuleNeverOutsideTheFolder)
{
    TempDir dir;
    const std::vector<uint8_t> first = test::fixtures::namedModule("First", 2), second = test::fixtures::namedModule("Second", 3), third = test::fixtures::namedModule("Third", 1);
    const std::vector<std::vector<uint8_t>> modules{first, second, third};
    const std::string archive = dir / "songs.zip";
    // The archive mixes a text file that must give no output, a module in a subfolder, a crunched
    // module with another extension, and a name that climbs two folders up. The three modules
    // stand in the same order as in the modules vector.
    ASSERT_TRUE(builder::writeFile(
        archive, test::archived(ArchiveFormat::Zip, {{"readme.txt", std::vector<uint8_t>(900, 'r')},
                                                     {"album/first.vlm", first},
                                                     {"second.mod", *pp20::crunch(second)},
                                                     {"../../escape.vlm", third}})));
    // The references keep the order of modules, so index 0 is first.vlm, 1 is second.mod and 2 is
    // escape.vlm in the comparisons below.
    std::vector<std::string> references;
    for (const auto& m : modules)
        references.push_back(rawRender(dir, m));
    // The folder listing below is compared as a whole, so the files left by rawRender have to go
    // before it.
    std::filesystem::remove(dir / "reference.raw");
    std::filesystem::remove(dir / "reference.vlm");

    // Beside the archive.
    test::CliResult r = runCli({"render", archive, "--format", "raw", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The full listing also catches an output for readme.txt or a stray extra file. The names are
    // in alphabetical order, not in archive order. "../../escape.vlm" keeps just its last part,
    // stripped of its extension, and so becomes songs.escape.raw.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"songs.escape.raw", "songs.first.raw", "songs.second.raw",
                                                     "songs.zip"}));
    EXPECT_TRUE(test::readWholeFile(dir / "songs.first.raw") == references[0]);
    EXPECT_TRUE(test::readWholeFile(dir / "songs.second.raw") == references[1]);
    EXPECT_TRUE(test::readWholeFile(dir / "songs.escape.raw") == references[2]);

    // Under -o DIR, with the inner names in the messages.
    const std::string out = dir / "out";
    // The folder is made before the run, so -o names an existing directory here, where rawRender
    // gives it a file path.
    std::filesystem::create_directory(out);
    // Run without -q, since the message checked below is looked for on the error stream.
    r = runCli({"render", archive, "-o", out, "--format", "raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The message keeps the inner folder album/, though the output name drops it.
    EXPECT_NE(r.err.find(archive + "/album/first.vlm"), std::string::npos) << r.err;
    EXPECT_EQ(test::readWholeFile(out + "/songs.second.raw"), references[1]);
    EXPECT_TRUE(std::filesystem::exists(out + "/songs.escape.raw"));
}

TEST(PackedInputs, InfoShowsEachModuleAndJsonCountsThemAsFiles)
{
    TempDir dir;
    // Two layers lie around the modules here: the tar holds both, and gzip is applied to the tar
    // as a whole.
    const std::string archive = dir / "two.tar.gz";
    ASSERT_TRUE(builder::writeFile(archive, test::archived(ArchiveFormat::Tar,
                                                           {{"a.vlm", test::fixtures::namedModule("Alpha", 1)}, {"b.vlm", test::fixtures::namedModule("Beta", 2)}},
                                                           Filter::Gzip)));
    test::CliResult r = runCli({"info", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    // The line break in the searched text ties the match to the end of the line, so nothing may
    // follow the inner name.
    EXPECT_NE(r.out.find(archive + "/a.vlm\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(archive + "/b.vlm\n"), std::string::npos) << r.out;
    r = runCli({"info", "--json", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    // One argument was given, yet the output opens as a list, because the two modules inside count
    // as two files.
    EXPECT_EQ(r.out.substr(0, 2), "[\n");
    EXPECT_NE(r.out.find("\"Alpha\""), std::string::npos);
    EXPECT_NE(r.out.find("\"Beta\""), std::string::npos);
}

TEST(PackedInputs, ArchivesWithoutModulesAndBrokenOnesFailWithTheLoadersMessage)
{
    TempDir dir;
    // This zip is well formed and merely holds no module, unlike the cut file below, whose data
    // ends early.
    const std::string empty = dir / "docs.zip";
    ASSERT_TRUE(builder::writeFile(empty, test::archived(ArchiveFormat::Zip, {{"readme.txt", std::vector<uint8_t>(600, 'r')}})));
    std::vector<uint8_t> cut = test::compressed(test::fixtures::namedModule("Cut", 2), Filter::Gzip);
    // Half of the file loses the gzip trailer along with part of the data, so the end of the
    // stream is never reached.
    cut.resize(cut.size() / 2);
    const std::string broken = dir / "cut.vlm.gz";
    ASSERT_TRUE(builder::writeFile(broken, cut));
    // Both bad inputs go into one run: the message about the second shows that the first failure
    // did not end it.
    const test::CliResult r = runCli({"info", empty, broken});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(empty + ": No Velmor module"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(broken + ": Failed to read the complete file"), std::string::npos) << r.err;
    // Render has to refuse the same archive with the same reason, and -q must not silence an
    // error.
    const test::CliResult render = runCli({"render", empty, "-q"});
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find("No Velmor module"), std::string::npos) << render.err;
}

TEST(PackedInputs, PlayGoesThroughAnArchiveAsAPlaylist)
{
    TempDir dir;
    const std::string archive = dir / "list.7z";
    ASSERT_TRUE(builder::writeFile(archive, test::archived(ArchiveFormat::SevenZip,
                                                           {{"one.vlm", test::fixtures::namedModule("One", 1)}, {"two.vlm", test::fixtures::namedModule("Two", 1)}})));
    // Three ticks keep the run short. The limit has to apply to each song, as a limit on the whole
    // run would end it before two.vlm.
    const test::CliResult r = runCli({"play", "--device", "null", "--ticks", "3", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Playing " + archive + "/one.vlm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Playing " + archive + "/two.vlm"), std::string::npos) << r.out;
    // The count is of the modules in the archive, as the command line names just one input.
    EXPECT_NE(r.out.find("(2 of 2)"), std::string::npos) << r.out;
}

// The free-space check counts what packed input unpacks to: the size is
// refused before any render starts (the file size limit stops one that
// wrongly began), for a compressed module and for every member of an archive.
TEST(PackedInputs, FreeSpaceIsCheckedFromTheUnpackedModule)
{
    TempDir dir;
    const std::vector<uint8_t> module = test::fixtures::namedModule("Long", 2);
    ASSERT_TRUE(builder::writeFile(dir / "song.vlm.gz", test::compressed(module, Filter::Gzip)));
    ASSERT_TRUE(builder::writeFile(dir / "song.pp", *pp20::crunch(module)));
    ASSERT_TRUE(builder::writeFile(dir / "three.zip", test::archived(ArchiveFormat::Zip, {{"a.vlm", module},
                                                                                      {"b.vlm", module},
                                                                                      {"c.vlm", module}})));
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    // The size follows from the tick count: 50000000000 ticks of 1764 bytes are 88200000000000,
    // and 144 bytes come on top. The texts stop before the free space, which depends on the
    // machine. Whole archives are refused by their sum, hence the different message for three.zip,
    // while three.zip/b.vlm is again a single output. Note that song.vlm.gz loses both extensions
    // and becomes song.wav.
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"song.vlm.gz", "/out/song.wav: needs 88.2 TB (88200000000144 bytes), but only "},
        {"song.pp", "/out/song.wav: needs 88.2 TB (88200000000144 bytes), but only "},
        {"three.zip", "the 3 outputs on the file system of "},
        {"three.zip/b.vlm", "/out/three.b.wav: needs 88.2 TB (88200000000144 bytes), but only "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Goes through a shell because ulimit is a shell builtin whose limit the started program
        // inherits. The paths are quoted for the same shell.
        const test::CliResult r = test::runShell("ulimit -f 10240; " + test::quoted(TAMZEL_CLI) +
                                                 " render --ticks 50000000000 -o " + test::quoted(out) + " " +
                                                 test::quoted(dir / c.input));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Not even an empty output may be left. The folder is shared by the cases, so a leftover
        // from one would also fail those after it.
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

// ARCHIVE/INNER is that entry alone, in every command, and renders beside the
// archive as a member of it does.
TEST(PackedInputs, ArchiveSlashInnerStandsForThatEntry)
{
    TempDir dir;
    const std::vector<uint8_t> first = test::fixtures::namedModule("First", 2), second = test::fixtures::namedModule("Second", 3);
    const std::string archive = dir / "songs.tar.gz";
    ASSERT_TRUE(builder::writeFile(
        archive, test::archived(ArchiveFormat::Tar, {{"album/first.vlm", first}, {"second.mod", *pp20::crunch(second)}},
                                Filter::Gzip)));
    const std::string reference = rawRender(dir, second);
    // Cleared away so that the listing below holds just the archive and its one output.
    std::filesystem::remove(dir / "reference.raw");
    std::filesystem::remove(dir / "reference.vlm");

    // The entry is crunched inside a tar inside gzip, so three layers are undone to reach the
    // module.
    test::CliResult r = runCli({"render", archive + "/second.mod", "--format", "raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The slash binds tighter than the plus, so dir / "songs.second.raw" is joined to a full path
    // first and then appended to the text.
    EXPECT_NE(r.err.find(archive + "/second.mod -> " + dir / "songs.second.raw"), std::string::npos) << r.err;
    // No songs.first.raw may appear: naming one entry must not render its neighbour. The stem of
    // songs.tar.gz is songs, with both extensions gone.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"songs.second.raw", "songs.tar.gz"}));
    EXPECT_TRUE(test::readWholeFile(dir / "songs.second.raw") == reference);

    r = runCli({"info", archive + "/album/first.vlm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), archive + "/album/first.vlm");
    EXPECT_NE(r.out.find("First"), std::string::npos) << r.out;

    r = runCli({"info", archive + "/none.vlm"});
    EXPECT_EQ(r.status, 1);
    // The error output is compared in full, so a missing entry gives this one line, worded as for
    // a file that cannot be opened.
    EXPECT_EQ(r.err, archive + "/none.vlm: Could not open file\n");
}

// An entry that cannot be read may be a module: it fails with its reason,
// and the entries after it are shown and rendered.
TEST(PackedInputs, AnUnreadableEntryFailsAloneWithItsReason)
{
    TempDir dir;
    // The locked entry stands between two readable ones, so c.vlm shows that reading goes on after
    // the failure.
    std::vector<uint8_t> zip = test::archived(
        ArchiveFormat::Zip, {{"a.vlm", test::fixtures::namedModule("Alpha", 1)}, {"locked.vlm", test::fixtures::namedModule("Locked", 1)}, {"c.vlm", test::fixtures::namedModule("Gamma", 1)}});
    // Has to come before writeFile, since the mark is made in the bytes in memory.
    ASSERT_TRUE(test::markZipEntryEncrypted(zip, "locked.vlm"));
    const std::string archive = dir / "mixed.zip";
    ASSERT_TRUE(builder::writeFile(archive, zip));

    test::CliResult r = runCli({"info", archive});
    EXPECT_EQ(r.status, 1);
    // Compared in full: the two readable entries must add nothing to the error output, though the
    // status is 1 for the whole run.
    EXPECT_EQ(r.err, archive + "/locked.vlm: Failed to read the complete file: the entry is encrypted\n");
    EXPECT_NE(r.out.find(archive + "/a.vlm\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(archive + "/c.vlm\n"), std::string::npos) << r.out;

    r = runCli({"render", archive, "--format", "raw", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the entry is encrypted"), std::string::npos) << r.err;
    // The two good modules are rendered despite status 1, and nothing is left under the name
    // mixed.locked.raw.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"mixed.a.raw", "mixed.c.raw", "mixed.zip"}));
}

// A gzip file that gzip -t rejects would otherwise play as wrong bytes.
TEST(PackedInputs, AGzipFileThatFailsItsChecksumIsRefused)
{
    TempDir dir;
    std::vector<uint8_t> gz = test::compressed(test::fixtures::namedModule("Damaged", 2), Filter::Gzip);
    // The gzip trailer is 8 bytes, a four-byte CRC-32 and then a four-byte length, so size() - 8
    // is the first CRC byte. Flipping one bit there leaves the packed data and the length intact,
    // and the checksum alone can reveal the damage.
    gz[gz.size() - 8] ^= 0x01; // the CRC-32 in the trailer
    const std::string path = dir / "song.vlm.gz";
    ASSERT_TRUE(builder::writeFile(path, gz));
    for (const char* command : {"info", "render"}) {
        SCOPED_TRACE(command);
        const test::CliResult r = runCli({command, path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(path + ": Failed to read the complete file: the gzip data fails its checksum: the file "
                                    "is damaged\n"),
                  std::string::npos)
            << r.err;
    }
    // Render was run without -o, so its output would have appeared here beside the input.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"song.vlm.gz"}));
}

} // namespace
} // namespace tamzel
