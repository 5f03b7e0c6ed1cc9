// An archive stands for the modules inside: entries that pass the probe, in
// archive order, each loadable by its index or as ARCHIVE/INNER.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unpack/unpack_test_support.h"
#include "tools/pp20_cruncher.h"

namespace tamzel::test {
namespace {

std::vector<ArchiveEntry> mixedEntries()
{
    const Bytes module = exampleModule();
    return {
        {"readme.txt", Bytes(800, 'r')},
        {"songs", {}, true},
        {"songs/first.vlm", module},
        {"songs/crunched.pp", *pp20::crunch(demoModule())},
        {"songs/first.vlm", demoModule()}, // the same name twice
        {"short.vlm", Bytes(module.begin(), module.begin() + 100)},
    };
}

TEST(ArchiveListing, ListsTheEntriesThatPassTheProbeInOrder)
{
    ScratchDir dir;
    for (ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::SevenZip, ArchiveFormat::Tar, ArchiveFormat::Lha}) {
        SCOPED_TRACE(formatName(format));
        const std::string path = dir.write("songs.x", archived(format, mixedEntries()));
        const ArchiveListing listing = listArchive(path.c_str());
        EXPECT_TRUE(listing.archive);
        EXPECT_EQ(listing.error, LoadError::None);
        ASSERT_EQ(listing.members.size(), 3u);
        EXPECT_EQ(listing.members[0].name, "songs/first.vlm");
        EXPECT_EQ(listing.members[1].name, "songs/crunched.pp");
        EXPECT_EQ(listing.members[2].name, "songs/first.vlm");

        // Each by its index: the two of one name stay apart.
        const Bytes example = imageOf(loadModuleBytes(exampleModule()));
        const Bytes demo = imageOf(loadModuleBytes(demoModule()));
        EXPECT_TRUE(imageOf(loadArchiveMember(path.c_str(), listing.members[0].index)) == example);
        EXPECT_TRUE(imageOf(loadArchiveMember(path.c_str(), listing.members[1].index)) == demo);
        EXPECT_TRUE(imageOf(loadArchiveMember(path.c_str(), listing.members[2].index)) == demo);

        // The archive itself is its first module; ARCHIVE/INNER names one.
        EXPECT_TRUE(imageOf(loadModulePath(path.c_str())) == example);
        EXPECT_TRUE(imageOf(loadModulePath((path + "/songs/crunched.pp").c_str())) == demo);
        EXPECT_EQ(loadModulePath((path + "/songs/none.vlm").c_str()).message(), "Could not open file");
        EXPECT_EQ(loadModulePath((path + "/readme.txt").c_str()).message(), "No Velmor module");
    }
}

TEST(ArchiveListing, CompressedSingleFilesAndBareFilesAreNoArchives)
{
    ScratchDir dir;
    const Bytes module = exampleModule();
    for (const Bytes& file : {module, compressed(module, Filter::Gzip), *pp20::crunch(module), Bytes(700, 'x')}) {
        const std::string path = dir.write("one", file);
        const ArchiveListing listing = listArchive(path.c_str());
        EXPECT_FALSE(listing.archive);
        EXPECT_FALSE(isArchiveFile(path.c_str()));
        EXPECT_TRUE(listing.members.empty());
    }
    for (const Bytes& file : {archived(ArchiveFormat::Tar, {{"a.vlm", module}}, Filter::Xz),
                              archived(ArchiveFormat::Zip, {}), lhaStored({{"a.vlm", module}})}) {
        const std::string path = dir.write("archive", file);
        EXPECT_TRUE(isArchiveFile(path.c_str()));
    }
    // A path below a file that is no archive.
    const std::string bare = dir.write("bare.vlm", module);
    EXPECT_EQ(loadModulePath((bare + "/inner.vlm").c_str()).message(), "Could not open file");
}

TEST(ArchiveListing, ATruncatedArchiveSaysSo)
{
    ScratchDir dir;
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back({std::to_string(i) + ".vlm", exampleModule()});
    Bytes tar = archived(ArchiveFormat::Tar, entries);
    tar.resize(tar.size() / 2);
    const std::string path = dir.write("cut.tar", tar);
    const ArchiveListing listing = listArchive(path.c_str());
    EXPECT_TRUE(listing.archive);
    EXPECT_EQ(listing.error, LoadError::IncompleteRead);
}

// An entry that cannot be read may be a module: it is named with its reason,
// and the entries after it are still listed and loaded.
TEST(ArchiveListing, AnUnreadableEntryIsNamedAndTheOthersStillLoad)
{
    ScratchDir dir;
    const Bytes example = exampleModule();
    Bytes zip = archived(ArchiveFormat::Zip, {{"a.vlm", example},
                                              {"locked.vlm", demoModule()},
                                              {"damaged.vlm", example, false, true},
                                              {"c.vlm", demoModule()}});
    ASSERT_TRUE(markZipEntryEncrypted(zip, "locked.vlm"));
    // The stored copy of the example is the second one in the file: a byte of
    // its sample data, past the probe's 512 bytes, no longer matches its CRC.
    const auto first = std::search(zip.begin(), zip.end(), example.begin(), example.end());
    ASSERT_NE(first, zip.end());
    zip[size_t(first - zip.begin()) + 2000] ^= 0x40;
    const std::string path = dir.write("mixed.zip", zip);

    const ArchiveListing listing = listArchive(path.c_str());
    EXPECT_EQ(listing.error, LoadError::None);
    ASSERT_EQ(listing.unreadable.size(), 1u);
    EXPECT_EQ(listing.unreadable[0].name, "locked.vlm");
    EXPECT_EQ(listing.unreadable[0].error, LoadError::IncompleteRead);
    EXPECT_EQ(listing.unreadable[0].detail, "the entry is encrypted");
    ASSERT_EQ(listing.members.size(), 3u);
    EXPECT_EQ(listing.members[1].name, "damaged.vlm");

    ArchiveCursor cursor;
    const LoadedModule damaged = cursor.load(path, listing.members[1].index);
    EXPECT_EQ(damaged.error, LoadError::IncompleteRead);
    EXPECT_EQ(damaged.detail, "the entry's data is damaged");
    EXPECT_TRUE(imageOf(cursor.load(path, listing.members[2].index)) == imageOf(loadModuleBytes(demoModule())));
    EXPECT_EQ(loadModulePath((path + "/locked.vlm").c_str()).detail, "the entry is encrypted");
}

// One cursor serves any order of members: forwards in one pass, the same one
// again, and backwards by opening the archive again.
TEST(ArchiveListing, ACursorLoadsMembersInAnyOrder)
{
    ScratchDir dir;
    std::vector<ArchiveEntry> entries;
    std::vector<Bytes> images;
    for (int i = 0; i < 5; ++i) {
        Bytes module = exampleModule();
        module[0] = uint8_t('A' + i); // its name
        entries.push_back({std::to_string(i) + ".vlm", module});
        images.push_back(imageOf(loadModuleBytes(module)));
    }
    entries.insert(entries.begin() + 2, {"notes.txt", Bytes(700, 'n')});
    for (ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::Tar}) {
        SCOPED_TRACE(formatName(format));
        const std::string path = dir.write("five", archived(format, entries));
        const ArchiveListing listing = listArchive(path.c_str());
        ASSERT_EQ(listing.members.size(), 5u);
        ArchiveCursor cursor;
        for (const size_t k : {0, 1, 1, 3, 4, 2, 0, 4, 4}) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(imageOf(cursor.load(path, listing.members[k].index)) == images[k]);
        }
        // The entry that is no module, and an index past the last.
        EXPECT_EQ(cursor.load(path, 2).message(), "No Velmor module");
        EXPECT_EQ(cursor.load(path, 99).message(), "Could not open file");
        EXPECT_TRUE(imageOf(cursor.load(path, listing.members[0].index)) == images[0]);
    }
}

} // namespace
} // namespace tamzel::test
