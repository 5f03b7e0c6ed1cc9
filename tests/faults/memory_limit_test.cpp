// The loader and a render (tamzel-cli's and libtamzel's) under address-space limits, from too little to
// start the program up to enough to finish: each run either finishes or ends
// with exit 1 and "Could not allocate memory", and none is ended by a signal
// (an uncaught std::bad_alloc, a thread that could not start, a null
// allocation used). The module carries 64 MB after its data, so the image
// alone is past the lower limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fault_run.h"
#include "tests/unpack/packed_fixtures.h"
#include "tools/pp20_cruncher.h"

namespace tamzel {
namespace {

namespace fs = std::filesystem;

class MemoryLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test::makeScratch("memory");
        ASSERT_FALSE(dir_.empty());
        module_ = dir_ + "/big.vlm";
        fs::copy_file(TAMZEL_EXAMPLE_MODULE, module_);
        std::ofstream out(module_, std::ios::binary | std::ios::app);
        const std::vector<char> zeros(1 << 20);
        for (int mb = 0; mb < 64; ++mb)
            out.write(zeros.data(), std::streamsize(zeros.size()));
        out.close();
        second_ = dir_ + "/big2.vlm";
        fs::copy_file(module_, second_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string dir_, module_, second_;
};

// The smallest limit under which the program starts at all (its shared
// libraries mapped): below it the dynamic loader refuses, which is not ours.
rlim_t startupLimit(const std::string& scratch)
{
    for (rlim_t mb = 4; mb < 512; mb += 4) {
        const test::Run r = test::runWith({TAMZEL_CLI, "--help"}, {}, scratch, mb << 20);
        if (r.exited && r.status == 0)
            return mb << 20;
    }
    return 0;
}

TEST_F(MemoryLimits, LoadAndRenderEndCleanlyAtEveryLimit)
{
    const rlim_t start = startupLimit(dir_);
    ASSERT_NE(start, 0u) << "tamzel-cli does not start under 512 MB";
    struct Command {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Command> commands = {
        {"info", {TAMZEL_CLI, "info", module_}},
        {"library", {TAMZEL_LIBRARY_LOAD, module_}},
        {"render", {TAMZEL_CLI, "render", module_, "-o", dir_ + "/out.wav", "--ticks", "100", "-q", "--force"}},
        {"render -j 4", {TAMZEL_CLI, "render", module_, second_, "-o", dir_, "--ticks", "100", "-q", "--force", "-j",
                         "4"}},
    };
    for (const Command& c : commands) {
        bool finished = false, refused = false;
        for (rlim_t limit = start; limit < start + (512u << 20) && !finished; limit += 10u << 20) {
            const test::Run r = test::runWith(c.args, {}, dir_, limit);
            SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(limit >> 20) + " MB");
            ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ": " << r.err;
            if (r.status == 0) {
                finished = true;
            } else {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find("Could not allocate memory"), std::string::npos) << r.err;
                refused = true;
            }
        }
        EXPECT_TRUE(refused) << c.name << ": no limit was low enough to refuse the image";
        EXPECT_TRUE(finished) << c.name << ": no limit was high enough to finish";
    }
}

// Each C entry point that allocates, run by library_calls under every
// allocation limit it meets (the k-th allocation of the call and all after it
// fail): each limit gives TAMZEL_ERROR_NO_MEMORY and leaves the caller's
// objects as they were, never an exception into the caller's C code. The
// calls without an error result make no allocation at all.
class LibraryCallLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test::makeScratch("library-calls");
        ASSERT_FALSE(dir_.empty());
        const std::string text = test::readWholeFile(TAMZEL_EXAMPLE_MODULE);
        const test::Bytes module(text.begin(), text.end());
        ASSERT_FALSE(module.empty());
        const test::Bytes notes = {'n', 'o', 't', 'e', 's', '\n'};
        write("bare.vlm", module);
        write("tune.vlm.gz", test::compressed(module, test::Filter::Gzip));
        write("tunes.zip", test::archived(test::ArchiveFormat::Zip, {{"notes.txt", notes}, {"tune.vlm", module}}));
        write("tunes.7z", test::archived(test::ArchiveFormat::SevenZip, {{"tune.vlm", module}}));
        const std::optional<test::Bytes> crunched = pp20::crunch(module);
        ASSERT_TRUE(crunched);
        write("tune.pp", *crunched);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const test::Bytes& bytes)
    {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string dir_;
};

TEST_F(LibraryCallLimits, EveryLimitGivesNoMemoryAndLeavesNothingBroken)
{
    struct Case {
        const char* call;
        std::string file; // under the scratch folder, or absolute
    };
    const std::vector<Case> cases = {
        {"load_file", "bare.vlm"},      {"load_file", "tune.vlm.gz"},   {"load_file", "tunes.zip"},
        {"load_file", "tunes.zip/tune.vlm"}, {"load_file", "tunes.7z"}, {"load_file", "tune.pp"},
        {"load_memory", "bare.vlm"},    {"load_memory", "tune.vlm.gz"}, {"load_memory", "tunes.zip"},
        {"load_memory", "tune.pp"},     {"renderer_new", "bare.vlm"},   {"seek_tick", "bare.vlm"},
        {"seek_step", "bare.vlm"},      {"quiet", "bare.vlm"},          {"quiet", "tunes.zip"},
        {"renderer_new_amiga", "bare.vlm"}, {"renderer_new_amiga_s32", "bare.vlm"},
        {"seek_tick_amiga", "bare.vlm"}, {"seek_step_amiga", "bare.vlm"},
        {"sdl_device", TAMZEL_SDL_PLUGIN},
    };
    for (const Case& c : cases) {
        const std::string file = c.file[0] == '/' ? c.file : dir_ + "/" + c.file;
        const test::Run r = test::runWith({TAMZEL_LIBRARY_CALLS, c.call, file}, {}, dir_);
        SCOPED_TRACE(std::string(c.call) + " " + c.file);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << ":\n" << r.err;
        if (!r.exited)
            continue;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.call), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace tamzel
