// Loading module files: each failure gives its exact message and hands back
// nothing; a module loads whole into one image that the Module points into.
#include <cstring>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "module/module_file.h"
#include "module_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;
using test::ExactImage;
using test::TempDir;

// A small valid V.3 module with one step, two tables, a sample and a synth. The sample holds both
// signed extremes, 0x7F and -0x80, so the sign conversion has visible work to do.
std::vector<uint8_t> smallModule()
{
    Sample s;
    s.name = "kick";
    s.data = {0, 0x7F, -0x80, -1};
    Synth lead;
    lead.waveTable = 1;
    return ModuleBuilder()
        .name("load me")
        .synthTable(constantTable(10))
        .synthTable(rampTable(-32, 1))
        .sample(1, s)
        .synth(2, lead)
        .track(1, Track{note(13, 1)})
        .step({Entry{1}, Entry{0}, Entry{1}, Entry{0}})
        .build();
}

// Bytes 26..29 of a module replaced by tag.
std::vector<uint8_t> withTag(std::vector<uint8_t> bytes, const char (&tag)[5])
{
    // The array parameter accepts only four-character literals, whose terminator is not copied.
    // The bytes must reach at least to offset 29. They were passed by value, so the caller's
    // module stays as it was.
    std::memcpy(&bytes[26], tag, 4);
    return bytes;
}

// The path is made late, once the case has its own directory. Some of the functions capture the
// test's module by reference, so the cases must not outlive the test body.
struct FailureCase {
    const char* what;
    std::function<std::string(const TempDir&)> make; // returns the path to load
    std::string_view message;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// write the path is still returned.
std::string writeBytes(const TempDir& dir, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir.file("module.vlm");
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
}

// The wrong tags sit in an otherwise valid module, so the tag alone causes the refusal. The
// 511-byte cases turn this round: the tag is good and the file is one byte short of the header.
// The message must match exactly, and both pointers must be null.
TEST(LoadModuleFile, EachFailureGivesItsMessageAndNothingElse)
{
    const std::vector<uint8_t> good = smallModule();
    const FailureCase cases[] = {
        {"missing file", [](const TempDir& d) { return d.file("absent.vlm"); }, "Could not open file"},
        {"a directory", [](const TempDir& d) { return d.file(""); }, "Could not open file"},
        {"empty file", [](const TempDir& d) { return writeBytes(d, {}); }, "Empty file"},
        {"unknown tag V.4", [&](const TempDir& d) { return writeBytes(d, withTag(good, "V.4\x03")); },
         "No Velmor module"},
        {"lower-case v.3", [&](const TempDir& d) { return writeBytes(d, withTag(good, "v.3\x03")); },
         "No Velmor module"},
        {"lower-case v.2", [&](const TempDir& d) { return writeBytes(d, withTag(good, "v.2\x03")); },
         "No Velmor module"},
        {"lower-case kvrn", [&](const TempDir& d) { return writeBytes(d, withTag(good, "kvrn")); },
         "No Velmor module"},
        {"KVRM", [&](const TempDir& d) { return writeBytes(d, withTag(good, "KVRM")); }, "No Velmor module"},
        {"no tag at all", [&](const TempDir& d) { return writeBytes(d, withTag(good, "\0\0\0\0")); },
         "No Velmor module"},
        {"one byte", [](const TempDir& d) { return writeBytes(d, {0x56}); }, "No Velmor module"},
        {"511 bytes tagged V.3", [&](const TempDir& d) { return writeBytes(d, test::prefix(good, 511)); },
         "No Velmor module"},
        {"511 bytes tagged KVRN",
         [&](const TempDir& d) { return writeBytes(d, test::prefix(withTag(good, "KVRN"), 511)); },
         "No Velmor module"},
        {"a FIFO (no size, must not block)",
         [](const TempDir& d) {
             // Nobody writes to this FIFO, so a plain blocking open for reading would wait for
             // ever and hang the test.
             const std::string path = d.file("fifo");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         "Cannot determine filesize"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps a module.vlm or FIFO from an earlier case out of the
        // next one.
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        // The temporary string lives until the end of this statement, so the pointer stays valid
        // for the whole call.
        const LoadedModule loaded = loadModuleFile(c.make(dir).c_str());
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.message(), c.message);
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_EQ(loaded.module, nullptr);
    }
}

// 2^32 is the first size that does not fit in 32 bits: cut to that width it would become 0 and
// look like an empty file. The expected message tells the two apart.
TEST(LoadModuleFile, FourGibibytesIsAnIllegalSize)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("huge.vlm");
    // A sparse file: its size is 2^32 bytes, but it takes no disk space.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The tag passes the probe, so the size is what refuses it.
    const bool sized = ::ftruncate(fd, off_t(uint64_t(1) << 32)) == 0 && ::pwrite(fd, "V.3", 3, 26) == 3;
    ::close(fd);
    // Creating the file can fail because of the file system and not the loader, so the test is
    // skipped then instead of failing.
    if (!sized)
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    const LoadedModule loaded = loadModuleFile(path.c_str());
    EXPECT_EQ(loaded.message(), "Illegal filesize");
    EXPECT_EQ(loaded.image, nullptr);
}

// Checks how the two results belong together: the module's reader must point at the image's own
// bytes and cover its full size. The module therefore depends on the image staying alive.
TEST(LoadModuleFile, AModuleLoadsWholeAndParsed)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> bytes = smallModule();
    const std::string path = writeBytes(dir, bytes);

    const LoadedModule loaded = loadModuleFile(path.c_str());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    ASSERT_NE(loaded.image, nullptr);
    ASSERT_NE(loaded.module, nullptr);
    EXPECT_EQ(loaded.message(), "");
    EXPECT_EQ(loaded.image->size, bytes.size());
    EXPECT_EQ(loaded.module->reader().data(), loaded.image->data());
    EXPECT_EQ(loaded.module->reader().size(), bytes.size());
    EXPECT_TRUE(loaded.module->parsed());
    EXPECT_STREQ(loaded.module->name(), "load me");
    // The file itself is left as it was: only the image is converted.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> onDisk{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(onDisk, bytes);
}

// Both loaders must end with the same converted bytes, whichever way the module came in.
TEST(LoadModuleFile, FileAndMemoryGiveTheSameImage)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> bytes = smallModule();
    const LoadedModule fromFile = loadModuleFile(writeBytes(dir, bytes).c_str());
    const LoadedModule fromMemory = loadModuleMemory(bytes);
    ASSERT_TRUE(fromFile.ok());
    ASSERT_TRUE(fromMemory.ok());
    const auto a = fromFile.image->span();
    const auto b = fromMemory.image->span();
    // The form with both ends also compares the lengths, so a shorter image cannot pass as a
    // matching prefix.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    EXPECT_NE(fromMemory.image->data(), bytes.data()); // a copy, not the caller's bytes
}

// 511 and 512 bytes mark the boundary from both sides. With exactly the header the load succeeds,
// although the tables, track and sample it describes are cut off.
TEST(LoadModuleMemory, RefusesWhatTheFileLoaderRefuses)
{
    const std::vector<uint8_t> good = smallModule();
    EXPECT_EQ(loadModuleMemory({}).message(), "Empty file");
    EXPECT_EQ(loadModuleMemory(test::prefix(good, 511)).message(), "No Velmor module");
    EXPECT_EQ(loadModuleMemory(withTag(good, "v.3\x03")).message(), "No Velmor module");
    EXPECT_TRUE(loadModuleMemory(test::prefix(good, 512)).ok());
}

// A refused image is left exactly as it was: neither the tag nor any record,
// table or sample byte is converted.
TEST(ModuleParse, ARefusedImageIsUnchanged)
{
    // This module has a table, a synth and a sample, so there is something of each sort that a
    // parse could convert before it refuses.
    ModuleBuilder v2;
    Synth synth;
    synth.volume = 33;
    v2.version(Version::V2).synthTable(constantTable(5)).synth(1, synth).sample(2, Sample{"s", {1, 2, 3, 4}});
    const std::vector<uint8_t> v2Bytes = v2.build();

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first three non-empty cases have a good tag but less than 512 bytes; the last three are
    // long enough but have a tag that is not accepted. Both reasons for refusal must come before
    // any byte is changed.
    const Case cases[] = {
        {"short V.2", test::prefix(v2Bytes, 511)},
        {"short KVRN", test::prefix(withTag(smallModule(), "KVRN"), 500)},
        {"short V.3", test::prefix(smallModule(), 300)},
        {"nothing at all", {}},
        {"lower-case v.2", withTag(v2Bytes, "v.2\x01")},
        {"lower-case kvrn", withTag(smallModule(), "kvrn")},
        {"V.1", withTag(smallModule(), "V.1\x02")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is built from the case's bytes, which stay behind as the reference for the
        // comparison after the parse.
        ExactImage image(c.bytes);
        Module module(image.data(), image.size());
        EXPECT_EQ(module.parse(), 1);
        EXPECT_EQ(image.bytes(), c.bytes);
        EXPECT_FALSE(module.parsed());
        // The header of smallModule counts one step and two tables, yet a refused module must
        // still report zero of both.
        EXPECT_EQ(module.length(), 0);
        EXPECT_EQ(module.synthTableCount(), 0);
    }
}

} // namespace
} // namespace tamzel
