// Every compressed, archived and crunched form through the shared loader, from
// a file and from memory: each must load to the very image the bare file loads
// to, so it renders byte for byte the same.
#include <gtest/gtest.h>

#include "tests/unpack/unpack_test_support.h"
#include "tools/pp20_cruncher.h"

namespace tamzel::test {
namespace {

Bytes crunched(const Bytes& data) { return *pp20::crunch(data); }

struct Form {
    const char* name;
    Bytes (*make)(const Bytes& module);
};

const Form forms[] = {
    {"gzip", [](const Bytes& m) { return compressed(m, Filter::Gzip); }},
    {"bzip2", [](const Bytes& m) { return compressed(m, Filter::Bzip2); }},
    {"xz", [](const Bytes& m) { return compressed(m, Filter::Xz); }},
    {"zstd", [](const Bytes& m) { return compressed(m, Filter::Zstd); }},
    {"pp20", [](const Bytes& m) { return crunched(m); }},
    {"pp20.gz", [](const Bytes& m) { return compressed(crunched(m), Filter::Gzip); }},
    {"zip", [](const Bytes& m) { return archived(ArchiveFormat::Zip, {{"song.vlm", m}}); }},
    {"zip of pp20", [](const Bytes& m) { return archived(ArchiveFormat::Zip, {{"song.pp", crunched(m)}}); }},
    {"7z", [](const Bytes& m) { return archived(ArchiveFormat::SevenZip, {{"song.vlm", m}}); }},
    {"tar", [](const Bytes& m) { return archived(ArchiveFormat::Tar, {{"song.vlm", m}}); }},
    {"tar.gz", [](const Bytes& m) { return archived(ArchiveFormat::Tar, {{"song.vlm", m}}, Filter::Gzip); }},
    {"tar.bz2", [](const Bytes& m) { return archived(ArchiveFormat::Tar, {{"song.vlm", m}}, Filter::Bzip2); }},
    {"tar.xz", [](const Bytes& m) { return archived(ArchiveFormat::Tar, {{"song.vlm", m}}, Filter::Xz); }},
    {"tar.zst", [](const Bytes& m) { return archived(ArchiveFormat::Tar, {{"song.vlm", m}}, Filter::Zstd); }},
    {"lha", [](const Bytes& m) { return lhaStored({{"song.vlm", m}}); }},
    {"lha of pp20", [](const Bytes& m) { return lhaStored({{"song.pp", crunched(m)}}); }},
};

TEST(PackedForms, EachLoadsToTheImageOfTheBareFile)
{
    ScratchDir dir;
    for (const Bytes& module : {exampleModule(), demoModule()}) {
        const Bytes bare = imageOf(loadModuleBytes(module));
        ASSERT_FALSE(bare.empty());
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            const Bytes packed = form.make(module);
            ASSERT_NE(packed, module);
            EXPECT_NE(packedFormOf(packed), PackedForm::None);
            const std::string path = dir.write("packed", packed);
            const LoadedModule fromFile = loadModulePath(path.c_str());
            EXPECT_EQ(fromFile.message(), "");
            EXPECT_TRUE(imageOf(fromFile) == bare);
            EXPECT_TRUE(imageOf(loadModuleBytes(packed)) == bare);
        }
    }
}

TEST(PackedForms, BareFilesKeepTheLoadersOwnMessages)
{
    ScratchDir dir;
    Bytes notAModule(600, 'x');
    const struct {
        const char* name;
        std::string path;
        const char* message;
    } cases[] = {
        {"missing", dir / "missing.vlm", "Could not open file"},
        {"empty", dir.write("empty", {}), "Empty file"},
        {"text", dir.write("text", notAModule), "No Velmor module"},
        {"bare module", dir.write("bare", exampleModule()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadModulePath(c.path.c_str()).message(), c.message);
    }
}

TEST(PackedForms, ModuleTagWinsOverMarksMadeOfText)
{
    // Module names that happen to read like an LHA method or a PP20 file, and
    // instrument bytes that hold tar's mark, are still modules.
    const struct {
        const char* name;
        size_t at;
        std::string text;
    } cases[] = {{"lha", 0, "ab-lh5-"}, {"pp20", 0, "PP20"}, {"tar", 257, "ustar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes module = exampleModule();
        std::copy(c.text.begin(), c.text.end(), module.begin() + std::ptrdiff_t(c.at));
        EXPECT_EQ(packedFormOf(module), PackedForm::None);
        EXPECT_TRUE(loadModuleBytes(module).ok());
    }
}

TEST(PackedForms, BinaryMagicWinsOverATagInCompressedData)
{
    // A compressor may store the module's name as literals, so that a tag
    // lands at byte 26 of the compressed file.
    Bytes packed = compressed(exampleModule(), Filter::Gzip);
    std::copy_n("V.3", 3, packed.begin() + 26);
    EXPECT_EQ(packedFormOf(packed), PackedForm::Compressed);
}

} // namespace
} // namespace tamzel::test
