// Bombs, oversized entries and truncated or damaged archives are refused with
// the loader's messages, and entries that fail the probe are skipped without
// being read.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/unpack/unpack_test_support.h"
#include "unpack/gzip_check.h"

namespace tamzel::test {
namespace {

// The example module padded with zeros after its data to size bytes (bytes
// after the sample data are ignored, so it stays a module).
Bytes moduleOfSize(size_t size)
{
    Bytes module = exampleModule();
    module.resize(size, 0);
    return module;
}

// A gzip stream of many members, each of zeros: over a gigabyte unpacked from
// a file of about a megabyte. The first member may start with a module header.
Bytes gzipBomb(bool moduleHeader)
{
    const Bytes zeros(16 << 20, 0);
    const Bytes member = compressed(zeros, Filter::Gzip);
    Bytes first = zeros;
    if (moduleHeader) {
        const Bytes module = exampleModule();
        std::copy(module.begin(), module.end(), first.begin());
    }
    Bytes bomb = compressed(first, Filter::Gzip);
    for (int i = 1; i < 72; ++i)
        bomb.insert(bomb.end(), member.begin(), member.end());
    return bomb;
}

TEST(UnpackBounds, AModuleOfExactlyTheLimitLoadsOneMoreByteDoesNot)
{
    ScratchDir dir;
    const struct {
        const char* name;
        size_t size;
        const char* message;
    } cases[] = {{"at the limit", size_t(unpackLimit), ""}, {"one byte over", size_t(unpackLimit) + 1, "Illegal filesize"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes module = moduleOfSize(c.size);
        const std::string gz = dir.write("m.gz", compressed(module, Filter::Gzip));
        EXPECT_EQ(loadModulePath(gz.c_str()).message(), c.message);
        const std::string zip = dir.write("m.zip", archived(ArchiveFormat::Zip, {{"m.vlm", module}}));
        EXPECT_EQ(loadModulePath(zip.c_str()).message(), c.message);
    }
}

TEST(UnpackBounds, BombsCostNoMoreThanTheBound)
{
    ScratchDir dir;
    const struct {
        const char* name;
        bool moduleHeader;
        const char* message;
    } cases[] = {{"zeros: fails the probe at once", false, "No Velmor module"},
                 {"a module header, then zeros", true, "Illegal filesize"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("bomb.gz", gzipBomb(c.moduleHeader));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(loadModulePath(path.c_str()).message(), c.message);
        // Unpacking all of it takes several times as long even in an optimised build.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST(UnpackBounds, TruncatedAndDamagedDataIsAnIncompleteRead)
{
    ScratchDir dir;
    const Bytes module = exampleModule();
    const struct {
        const char* name;
        Bytes whole;
    } cases[] = {
        {"gzip", compressed(module, Filter::Gzip)},
        {"xz", compressed(module, Filter::Xz)},
        {"zip", archived(ArchiveFormat::Zip, {{"a.vlm", module}})},
        {"7z", archived(ArchiveFormat::SevenZip, {{"a.vlm", module}})},
        {"tar.gz", archived(ArchiveFormat::Tar, {{"a.vlm", module}}, Filter::Gzip)},
        {"lha", lhaStored({{"a.vlm", module}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes cut(c.whole.begin(), c.whole.begin() + std::ptrdiff_t(c.whole.size() * 2 / 3));
        const std::string path = dir.write("cut", cut);
        EXPECT_EQ(loadModulePath(path.c_str()).message(), "Failed to read the complete file");
        EXPECT_EQ(loadModuleBytes(cut).message(), "Failed to read the complete file");
    }
    // The LHA data check: one flipped byte in a stored entry's data.
    Bytes flipped = lhaStored({{"a.vlm", module}});
    flipped[flipped.size() - 100] ^= 0x55;
    EXPECT_EQ(loadModuleBytes(flipped).message(), "Failed to read the complete file");
}

// libarchive unpacks gzip without comparing the trailer: a file gzip -t
// rejects would load as wrong bytes. Each is refused, and a sound file of two
// members (gzip -c a b) still loads.
TEST(UnpackBounds, AGzipFileThatFailsItsChecksumIsRefused)
{
    ScratchDir dir;
    const Bytes module = exampleModule();
    const Bytes gz = compressed(module, Filter::Gzip);
    const Bytes tarGz = archived(ArchiveFormat::Tar, {{"a.vlm", module}, {"b.vlm", module}}, Filter::Gzip);
    const auto damaged = [](Bytes bytes, size_t fromEnd) {
        bytes[bytes.size() - fromEnd] ^= 0x01;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"checksum", damaged(gz, 8)},
        {"length", damaged(gz, 4)},
        {"compressed tar's checksum", damaged(tarGz, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("damaged.gz", c.bytes);
        const LoadedModule fromFile = loadModulePath(path.c_str());
        EXPECT_EQ(fromFile.message(), "Failed to read the complete file");
        EXPECT_EQ(fromFile.detail, gzipDamagedText);
        EXPECT_EQ(loadModuleBytes(c.bytes).detail, gzipDamagedText);
    }
    const std::string tarPath = dir.write("damaged.tar.gz", damaged(tarGz, 8));
    const ArchiveListing listing = listArchive(tarPath.c_str());
    EXPECT_TRUE(listing.archive);
    EXPECT_EQ(listing.detail, gzipDamagedText);
    EXPECT_TRUE(listing.members.empty());
    EXPECT_EQ(loadModulePath((tarPath + "/b.vlm").c_str()).detail, gzipDamagedText);

    Bytes twoMembers = compressed(Bytes(module.begin(), module.begin() + 1000), Filter::Gzip);
    const Bytes rest = compressed(Bytes(module.begin() + 1000, module.end()), Filter::Gzip);
    twoMembers.insert(twoMembers.end(), rest.begin(), rest.end());
    const std::string sound = dir.write("two.gz", twoMembers);
    EXPECT_TRUE(imageOf(loadModulePath(sound.c_str())) == imageOf(loadModuleBytes(module)));
}

TEST(UnpackBounds, ArchivesWithoutModulesAreNoModule)
{
    ScratchDir dir;
    const Bytes text(2000, 'x');
    const Bytes module = exampleModule();
    const Bytes shortModule(module.begin(), module.begin() + 511);
    const struct {
        const char* name;
        Bytes archive;
    } cases[] = {
        {"only text", archived(ArchiveFormat::Zip, {{"readme.txt", text}})},
        {"only a folder", archived(ArchiveFormat::Tar, {{"dir", {}, true}})},
        {"nothing", archived(ArchiveFormat::Zip, {})},
        {"a short file", archived(ArchiveFormat::SevenZip, {{"tiny.vlm", shortModule}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("a", c.archive);
        const ArchiveListing listing = listArchive(path.c_str());
        EXPECT_TRUE(listing.archive);
        EXPECT_TRUE(listing.members.empty());
        EXPECT_EQ(loadModulePath(path.c_str()).message(), "No Velmor module");
    }
    // A compressed file that is no module, and one that is empty.
    EXPECT_EQ(loadModuleBytes(compressed(text, Filter::Bzip2)).message(), "No Velmor module");
    EXPECT_EQ(loadModuleBytes(compressed({}, Filter::Gzip)).message(), "Empty file");
}

TEST(UnpackBounds, AnEntryOverTheLimitIsRefusedBeforeItIsRead)
{
    // The zip entry's size is in its header: refused from the header alone.
    Bytes big = moduleOfSize(size_t(unpackLimit) + 4096);
    const Bytes zip = archived(ArchiveFormat::Zip, {{"big.vlm", big}, {"small.vlm", exampleModule()}});
    ScratchDir dir;
    const std::string path = dir.write("big.zip", zip);
    const ArchiveListing listing = listArchive(path.c_str());
    ASSERT_EQ(listing.members.size(), 2u);
    EXPECT_EQ(loadArchiveMember(path.c_str(), listing.members[0].index).message(), "Illegal filesize");
    EXPECT_TRUE(loadArchiveMember(path.c_str(), listing.members[1].index).ok());
}

} // namespace
} // namespace tamzel::test
