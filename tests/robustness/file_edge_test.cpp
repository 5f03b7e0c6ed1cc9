// loadModuleFile at the edges of the file system: things that are no regular
// file, files it may not read, files whose size is not what they hold or that
// change while being read, and paths that are not ASCII. Each gets one of the
// loader's seven messages or loads and plays; none may hang the caller, so
// every load here runs under a watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz/module_workout.h"
#include "fuzz/seed_modules.h"
#include "module/module_file.h"
#include "tests/module/module_test_support.h"

namespace tamzel::test {
namespace {

using namespace std::chrono_literals;

// The load on a thread of its own; none when it has not returned in time (the
// thread is then left behind, and the test has failed anyway).
std::optional<LoadedModule> loadWithin(const std::string& path, std::chrono::seconds limit = 20s)
{
    auto promise = std::make_shared<std::promise<LoadedModule>>();
    std::future<LoadedModule> result = promise->get_future();
    std::thread([promise, path] { promise->set_value(loadModuleFile(path.c_str())); }).detach();
    if (result.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

std::vector<uint8_t> moduleBytes() { return seeds::allFeatures().build(); }

// A file that loaded is a module that plays.
void expectPlays(const std::optional<LoadedModule>& loaded)
{
    ASSERT_TRUE(loaded.has_value()) << "the load did not return";
    ASSERT_TRUE(loaded->ok()) << loaded->message();
    EXPECT_EQ(workout::exercise(*loaded->module, {.ticks = 100}), "");
}

void expectRefused(const std::optional<LoadedModule>& loaded, LoadError error)
{
    ASSERT_TRUE(loaded.has_value()) << "the load did not return";
    EXPECT_EQ(loaded->error, error) << loaded->message();
    EXPECT_EQ(loaded->message(), loadErrorText(error));
    EXPECT_FALSE(loaded->module);
    EXPECT_FALSE(loaded->image);
}

TEST(FileEdges, ThingsThatAreNoRegularFileAreRefused)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(builder::writeFile(dir.file("song.vlm"), moduleBytes()));
    ASSERT_EQ(::mkdir(dir.file("folder.vlm").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere.vlm").c_str(), dir.file("dangling.vlm").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("song.vlm").c_str(), dir.file("link.vlm").c_str()), 0);

    struct Case {
        std::string path;
        LoadError expected;
    };
    const Case cases[] = {
        {dir.file("folder.vlm"), LoadError::CouldNotOpen},
        {dir.file("missing.vlm"), LoadError::CouldNotOpen},
        {dir.file("dangling.vlm"), LoadError::CouldNotOpen},
        {dir.file("song.vlm") + "/inside", LoadError::CouldNotOpen}, // a file used as a folder
        {"", LoadError::CouldNotOpen},
        {"/dev/null", LoadError::CannotDetermineSize},
        {"/dev/zero", LoadError::CannotDetermineSize}, // endless: it must not be read
        {"/proc/self/status", LoadError::EmptyFile},    // size 0, yet it has content
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expectRefused(loadWithin(c.path), c.expected);
    }
    SCOPED_TRACE("symbolic link to a module");
    expectPlays(loadWithin(dir.file("link.vlm")));
}

TEST(FileEdges, AFifoIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir.file("pipe.vlm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    std::optional<LoadedModule> loaded = loadWithin(fifo, 10s);
    if (!loaded) {
        // Release the stuck open so the thread can end before the folder goes.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    expectRefused(loaded, LoadError::CannotDetermineSize);

    // With a writer holding it open and data waiting, it is still no file.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::vector<uint8_t> bytes = moduleBytes();
    ASSERT_GT(::write(writer, bytes.data(), 600), 0);
    expectRefused(loadWithin(fifo, 10s), LoadError::CannotDetermineSize);
    ::close(writer);
    ::close(reader);
}

// Runs check() as the unprivileged user "nobody" in a forked child; its exit
// status is the number of failed expectations, or 100 when it could not drop
// its privileges.
int asNobody(const std::function<int()>& check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(FileEdges, AFileWithoutReadPermissionCannotBeOpened)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("locked.vlm");
    ASSERT_TRUE(builder::writeFile(path, moduleBytes()));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);

    if (::geteuid() != 0) {
        expectRefused(loadWithin(path), LoadError::CouldNotOpen);
        return;
    }
    // Root reads whatever the mode says, so the check runs as "nobody", who may
    // pass through the folder but not read the file.
    ASSERT_EQ(::chmod(std::filesystem::path(path).parent_path().c_str(), 0711), 0);
    const int failures = asNobody([&path] {
        const LoadedModule loaded = loadModuleFile(path.c_str());
        return loaded.error == LoadError::CouldNotOpen && !loaded.module ? 0 : 1;
    });
    if (failures == 100)
        GTEST_SKIP() << "running as root and unable to drop privileges to check a file without read permission";
    EXPECT_EQ(failures, 0) << "an unreadable file was not refused with \"Could not open file\"";
}

TEST(FileEdges, AFileShorterThanItsStatedSizeIsAnIncompleteRead)
{
    // sysfs states 4096 bytes for each attribute and holds a few.
    const char* path = "/sys/devices/system/cpu/online";
    struct stat info {};
    if (::stat(path, &info) != 0 || info.st_size != 4096)
        GTEST_SKIP() << path << " is missing or not of the usual stated size";
    expectRefused(loadWithin(path), LoadError::IncompleteRead);
}

TEST(FileEdges, AFileThatChangesSizeWhileBeingReadLoadsOrIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("moving.vlm");
    // Big enough that the read takes a while: a module followed by 16 MB of trailer.
    std::vector<uint8_t> bytes = moduleBytes();
    const size_t moduleSize = bytes.size();
    bytes.resize(moduleSize + (16u << 20), 0x55);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(builder::writeFile(path, bytes));
        std::atomic<bool> go{false};
        // Alternately cut the file below the header, to just the module, and grow it.
        const off_t sizes[] = {100, off_t(moduleSize), off_t(bytes.size() + (8u << 20))};
        const off_t target = sizes[round % 3];
        std::thread changer([&] {
            while (!go.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (round / 3)));
            (void)::truncate(path.c_str(), target);
        });
        go = true;
        std::optional<LoadedModule> loaded = loadWithin(path);
        changer.join();
        ASSERT_TRUE(loaded.has_value()) << "the load did not return";
        if (loaded->ok()) {
            // Read whole at one of the sizes it had.
            EXPECT_TRUE(loaded->image->size == bytes.size() || loaded->image->size == uint64_t(target));
            EXPECT_EQ(workout::exercise(*loaded->module, {.ticks = 50}), "");
        } else {
            EXPECT_TRUE(loaded->error == LoadError::IncompleteRead || loaded->error == LoadError::NotAModule)
                << loaded->message();
            EXPECT_FALSE(loaded->module);
        }
    }
}

TEST(FileEdges, PathsThatAreNotAsciiLoad)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::string> names = {
        "m\xC3\xB3" "dulo \xE2\x98\x83.vlm", // UTF-8
        "\xFF\xFE\x80 latin-1 \xE9.vlm",     // bytes that are no UTF-8 at all
        "with\nnewline and \t tab.vlm",
        " leading space.vlm",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(builder::writeFile(dir.file(name), moduleBytes()));
        expectPlays(loadWithin(dir.file(name)));
    }
}

TEST(FileEdges, AFileOfFourGibibytesIsAnIllegalSize)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("huge.vlm");
    ASSERT_TRUE(builder::writeFile(path, moduleBytes()));
    // Sparse: no disk space is taken, and the loader must not try to read it.
    if (::truncate(path.c_str(), off_t(1) << 32) != 0)
        GTEST_SKIP() << "the file system cannot hold a sparse file of 4 GiB";
    expectRefused(loadWithin(path), LoadError::IllegalSize);
}

} // namespace
} // namespace tamzel::test
