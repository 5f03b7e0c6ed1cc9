// The loaders look at the header before anything else: a file without a tag is
// refused after one 512-byte read, whatever its size, and nothing is allocated
// for it. Failures of system calls hand their errno out with the fixed message.
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/allocation_counter.h"
#include "module/module_file.h"
#include "module_test_support.h"
#include "../support/sparse_file.h"

namespace tamzel {
namespace {

using test::TempDir;
using test::writeSparse;

// Pins the order of the checks: a huge file without a tag gets the message about the tag, and the
// size message needs a valid tag first. The sizes lie on both sides of 4 GiB (2^32), the first
// size that does not fit in 32 bits. The 511-byte file is refused despite its tag because the
// header is incomplete.
TEST(LoadModuleFile, TheHeaderIsProbedBeforeTheSizeIsJudged)
{
    constexpr uint64_t gib = uint64_t(1) << 30;
    struct Case {
        const char* what;
        uint64_t size;
        std::string_view tag;
        std::string_view message;
    };
    const Case cases[] = {
        {"3 GB without a tag", 3 * gib, "", "No Velmor module"},
        {"3 GB with a lower-case tag", 3 * gib, "v.3", "No Velmor module"},
        {"4 GiB without a tag", 4 * gib, "", "No Velmor module"},
        {"5 GiB without a tag", 5 * gib, "", "No Velmor module"},
        {"4 GiB tagged V.3", 4 * gib, "V.3", "Illegal filesize"},
        {"5 GiB tagged KVRN", 5 * gib, "KVRN", "Illegal filesize"},
        {"5 GiB tagged V.2", 5 * gib, "V.2", "Illegal filesize"},
        {"511 bytes tagged V.3", 511, "V.3", "No Velmor module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.file("big.vlm");
        if (!writeSparse(path, c.size, c.tag))
            GTEST_SKIP() << "this file system cannot hold sparse files of several GiB";
        const auto started = std::chrono::steady_clock::now();
        // The counter is read once the path has been built and again straight after the load,
        // before an expectation can allocate.
        const uint64_t before = allocations.load();
        const LoadedModule loaded = loadModuleFile(path.c_str());
        const uint64_t allocated = allocations.load() - before;
        EXPECT_EQ(loaded.message(), c.message);
        EXPECT_EQ(loaded.image, nullptr);
        // Refused on the header: no image, nothing read past it.
        EXPECT_EQ(allocated, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

TEST(LoadModuleMemory, AnUntaggedBlockIsRefusedWithoutACopy)
{
    // Allocated before the count starts, so a copy made by the loader would be the whole
    // difference.
    std::vector<uint8_t> block(8 << 20, 0);
    const uint64_t before = allocations.load();
    const LoadedModule loaded = loadModuleMemory(block);
    EXPECT_EQ(allocations.load() - before, 0u);
    EXPECT_EQ(loaded.message(), "No Velmor module");
}

TEST(ProbeModuleHeader, NamesTheTagOfAWholeHeader)
{
    struct Case {
        std::string_view tag;
        size_t size;
        std::optional<ModuleVersion> version;
    };
    const Case cases[] = {
        {"V.3", 512, ModuleVersion::V3}, {"V.2", 512, ModuleVersion::V2}, {"KVRN", 512, ModuleVersion::KVRN},
        {"V.3", 511, std::nullopt},      {"v.3", 512, std::nullopt},      {"KVRM", 512, std::nullopt},
        {"V.4", 4096, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " in " + std::to_string(c.size) + " bytes");
        std::vector<uint8_t> header(c.size, 0);
        // The tag goes in without a terminator at offset 26, which is inside even the 511-byte
        // buffer. "KVRM" shows that the fourth letter counts too.
        std::memcpy(&header[26], c.tag.data(), c.tag.size());
        EXPECT_EQ(probeModuleHeader(header), c.version);
    }
}

// Lowest free descriptor: every one below it is in use.
int lowestFreeDescriptor()
{
    // dup returns the lowest unused number, and closing the duplicate at once frees that number
    // again. Descriptor 0 must be open for this.
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

TEST(LoadModuleFile, AFailedSystemCallHandsOutItsErrno)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("song.vlm");
    ASSERT_TRUE(writeSparse(file, 1024, "V.3"));

    LoadedModule missing = loadModuleFile(dir.file("absent.vlm").c_str());
    EXPECT_EQ(missing.message(), "Could not open file");
    EXPECT_EQ(missing.systemError, ENOENT);

    LoadedModule directory = loadModuleFile(dir.file("").c_str());
    EXPECT_EQ(directory.message(), "Could not open file");
    EXPECT_EQ(directory.systemError, EISDIR);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If 3 is the lowest free descriptor, a
    // limit of 3 permits 0 to 2 and the next open fails with EMFILE. The hard limit stays, so the
    // soft one can be raised again without privileges.
    tight.rlim_cur = rlim_t(lowestFreeDescriptor());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    LoadedModule tooMany = loadModuleFile(file.c_str());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(tooMany.message(), "Could not open file");
    EXPECT_EQ(tooMany.systemError, EMFILE);

    // Refusals that are no system call's failure carry none.
    const std::string untagged = dir.file("text.vlm");
    ASSERT_TRUE(writeSparse(untagged, 1024, ""));
    EXPECT_EQ(loadModuleFile(untagged.c_str()).systemError, 0);
    // This also shows that the descriptor limit was restored; otherwise the load would report
    // EMFILE again.
    EXPECT_EQ(loadModuleFile(file.c_str()).systemError, 0);
}

TEST(LoadModuleFile, AnUnreadableFileSaysPermissionDenied)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("locked.vlm");
    ASSERT_TRUE(writeSparse(file, 1024, "V.3"));
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // mkdtemp creates the directory with mode 0700. A child running as another user could not
    // enter it, and EACCES would then come from the directory instead of the file.
    ASSERT_EQ(::chmod(dir.file("").c_str(), 0755), 0);
    // Root reads anything: the check runs in a child that gives root up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Group first: after setuid the process may no longer change its group. Exit status 3
        // means root could not be given up, 1 a wrong result, 0 the expected one. _exit also keeps
        // the child from running the destructor that removes the directory.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const LoadedModule loaded = loadModuleFile(file.c_str());
        ::_exit(loaded.message() == "Could not open file" && loaded.systemError == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must stop
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tamzel
