// Injected I/O faults over every file call that `tamzel-cli render` and the
// loader make: one table of call x fault x outcome. A fault that asks for a
// retry (EINTR, a short count) must be retried, giving exactly the bytes of a
// clean run; any other ends the run with the reason and exit status 1, and
// leaves nothing under the output's name (an old file replaced with --force
// stays as it was) and no temporary file beside it. The interposer
// (fault_injector.c) counts the calls of a clean run on the module or on the
// output, so a row names the n-th of them from the start or from the end; a
// kind of file call that no row covers fails the coverage test, so a new kind
// of call (another sync, say) is one more row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fault_run.h"

namespace tamzel {
namespace {

namespace fs = std::filesystem;
using Result = test::Run;

// Retried: exit 0, the clean run's bytes, and one call more than it made.
// Finishes: exit 0 and the clean run's bytes (a failed close of a file only
// read loses nothing). Fails: exit 1 with the reason, nothing left behind.
enum class Outcome { Retried, Finishes, Fails };

struct Command {
    const char* name;
    std::vector<std::string> args; // after tamzel-cli; IN and DIR are replaced
    const char* output;            // the file it writes, under DIR; "" for none
    bool oldFile = false;          // an old output is there first (--force replaces it)
};

const std::vector<Command>& commands()
{
    static const std::vector<Command> list = {
        {"raw", {"render", "IN", "-o", "DIR/out.raw", "--ticks", "500", "-q"}, "out.raw"},
        {"wav", {"render", "IN", "-o", "DIR/out.wav", "--ticks", "500", "-q"}, "out.wav"},
        {"flac", {"render", "IN", "-o", "DIR/out.flac", "--ticks", "500", "-q"}, "out.flac"},
        {"force", {"render", "IN", "-o", "DIR/out.raw", "--ticks", "500", "-q", "--force"}, "out.raw", true},
        {"info", {"info", "IN"}, ""},
        // Megabytes of output: its writes go to the disk while the render goes on.
        {"long", {"render", "IN", "--sound", "a500", "-o", "DIR/out.raw", "--ticks", "2000", "-q"}, "out.raw"},
    };
    return list;
}

// Counted among the calls on one file: the module read (its path holds
// "in.vlm") or the output, temporary file included (".out.raw.tamzel-XXXXXXXX.part"
// and "out.raw" both hold "out.").
enum class File { Module, Output };

const char* matchFor(File f) { return f == File::Module ? "in.vlm" : "out."; }

struct Row {
    const char* command;
    File file;
    const char* call;
    int nth; // 1-based among a clean run's such calls on the file; -1 the last, -2 the one before
    const char* fault;
    Outcome outcome;
    const char* reason; // in standard error when it fails
};

// The loads that count are the last ones: a command may look at the module
// first (render sizes its output with a load of its own, the unpack layer
// probes for packed files), and a failure there only leaves the decision to
// the last load, which reads the header, then the rest. So the module's
// last open, fstat and reads fail the run; a failed earlier open finishes.
const Row rows[] = {
    // The loader.
    {"raw", File::Module, "open", 1, "EIO", Outcome::Finishes, ""},
    {"raw", File::Module, "open", -1, "EIO", Outcome::Fails, "Could not open file"},
    {"raw", File::Module, "open", -1, "EINTR", Outcome::Fails, "Could not open file"},
    {"raw", File::Module, "fstat", -1, "EIO", Outcome::Fails, "Cannot determine filesize"},
    {"raw", File::Module, "read", -2, "EIO", Outcome::Fails, "Failed to read the complete file"},
    {"raw", File::Module, "read", -1, "EIO", Outcome::Fails, "Failed to read the complete file"},
    {"raw", File::Module, "read", -2, "short", Outcome::Retried, ""},
    {"raw", File::Module, "read", -1, "EINTR", Outcome::Retried, ""},
    {"raw", File::Module, "close", 1, "EIO", Outcome::Finishes, ""},
    {"info", File::Module, "open", -1, "EACCES", Outcome::Fails, "Could not open file"},
    {"info", File::Module, "fstat", -1, "EOVERFLOW", Outcome::Fails, "Cannot determine filesize"},
    {"info", File::Module, "read", -2, "EIO", Outcome::Fails, "Failed to read the complete file"},
    {"info", File::Module, "read", -1, "EIO", Outcome::Fails, "Failed to read the complete file"},
    {"info", File::Module, "read", -2, "EINTR", Outcome::Retried, ""},
    {"info", File::Module, "read", -1, "short", Outcome::Retried, ""},
    {"info", File::Module, "close", -1, "EIO", Outcome::Finishes, ""},
    // The temporary output file.
    {"raw", File::Output, "open", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"raw", File::Output, "open", 1, "EACCES", Outcome::Fails, "Permission denied"},
    {"raw", File::Output, "open", 1, "EINTR", Outcome::Retried, ""},
    // Its writes: the first, the last, and the encoders' own.
    {"raw", File::Output, "write", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"raw", File::Output, "write", -1, "EIO", Outcome::Fails, "Input/output error"},
    {"raw", File::Output, "write", 1, "EINTR", Outcome::Retried, ""},
    {"raw", File::Output, "write", -1, "EINTR", Outcome::Retried, ""},
    {"raw", File::Output, "write", 1, "short", Outcome::Retried, ""},
    {"raw", File::Output, "write", -1, "short", Outcome::Retried, ""},
    {"wav", File::Output, "write", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"wav", File::Output, "write", 1, "EIO", Outcome::Fails, "Input/output error"},
    {"wav", File::Output, "write", -1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"wav", File::Output, "write", 1, "EINTR", Outcome::Retried, ""},
    {"wav", File::Output, "write", -1, "short", Outcome::Retried, ""},
    {"flac", File::Output, "write", 1, "EDQUOT", Outcome::Fails, "quota exceeded"},
    {"flac", File::Output, "write", -1, "EIO", Outcome::Fails, "Input/output error"},
    {"flac", File::Output, "write", 3, "short", Outcome::Retried, ""},
    // The early start of the write-back is only a hint: the flush still follows.
    {"raw", File::Output, "sync_file_range", 1, "EIO", Outcome::Finishes, ""},
    {"flac", File::Output, "sync_file_range", -1, "ENOSPC", Outcome::Finishes, ""},
    // The flush before the rename, the close and the rename.
    {"raw", File::Output, "fsync", 1, "EIO", Outcome::Fails, "Input/output error"},
    {"raw", File::Output, "fsync", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"raw", File::Output, "fsync", 1, "EINTR", Outcome::Retried, ""},
    {"wav", File::Output, "fsync", 1, "EIO", Outcome::Fails, "Input/output error"},
    {"raw", File::Output, "close", -1, "EIO", Outcome::Fails, "Input/output error"},
    // Linux releases the descriptor even when close reports EINTR, so it is
    // not closed again (that could close another thread's new file).
    {"raw", File::Output, "close", -1, "EINTR", Outcome::Finishes, ""},
    {"raw", File::Output, "rename", 1, "EIO", Outcome::Fails, "Input/output error"},
    {"raw", File::Output, "rename", 1, "EXDEV", Outcome::Fails, "Invalid cross-device link"},
    {"raw", File::Output, "rename", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"force", File::Output, "rename", 1, "EIO", Outcome::Fails, "Input/output error"},
    {"force", File::Output, "write", 1, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"force", File::Output, "fsync", 1, "EIO", Outcome::Fails, "Input/output error"},
    // A write that fails or is cut short while the render is still under way.
    {"long", File::Output, "write", 2, "ENOSPC", Outcome::Fails, "No space left on device"},
    {"long", File::Output, "write", 3, "EINTR", Outcome::Retried, ""},
    {"long", File::Output, "write", 2, "short", Outcome::Retried, ""},
    {"long", File::Output, "write", -1, "EIO", Outcome::Fails, "Input/output error"},
};

std::map<std::string, long> readCounts(const std::string& path)
{
    std::map<std::string, long> counts;
    std::istringstream in(test::readWholeFile(path));
    std::string call;
    long n = 0;
    while (in >> call >> n)
        counts[call] = n;
    return counts;
}

class IoFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = test::makeScratch("faults");
        ASSERT_FALSE(scratch_.empty());
        dir_ = scratch_ + "/files";
        fs::create_directory(dir_);
        fs::copy_file(TAMZEL_EXAMPLE_MODULE, dir_ + "/in.vlm");
    }
    void TearDown() override { fs::remove_all(scratch_); }

    void reset(const Command& c)
    {
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "in.vlm")
                fs::remove_all(entry.path());
        if (c.oldFile)
            std::ofstream(dir_ + "/" + c.output) << "old";
    }

    Result run(const Command& c, const std::string& fault, const char* match = "")
    {
        reset(c);
        std::vector<std::string> args{TAMZEL_CLI};
        for (std::string a : c.args) {
            if (a == "IN")
                a = dir_ + "/in.vlm";
            else if (a.rfind("DIR/", 0) == 0)
                a = dir_ + a.substr(3);
            args.push_back(a);
        }
        std::vector<std::string> env{"LD_PRELOAD=" TAMZEL_FAULT_INJECTOR, "TAMZEL_FAULT_DIR=" + dir_,
                                     "TAMZEL_FAULT_COUNTS=" + scratch_ + "/counts", "TAMZEL_FAULT=" + fault,
                                     std::string("TAMZEL_FAULT_MATCH=") + match};
        return test::runWith(args, env, scratch_);
    }

    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string scratch_, dir_;
};

struct Clean {
    Result run;
    std::map<std::string, long> counts; // the calls on the row's file
    std::string output;
};

TEST_F(IoFaults, EachFaultIsRetriedOrReportedAndLeavesNothingBehind)
{
    // A clean run of each command, counted on each file.
    std::map<std::pair<std::string, File>, Clean> clean;
    for (const Command& c : commands())
        for (File f : {File::Module, File::Output}) {
            Clean k;
            k.run = run(c, "", matchFor(f));
            ASSERT_TRUE(k.run.exited && k.run.status == 0) << c.name << ": " << k.run.err;
            k.counts = readCounts(scratch_ + "/counts");
            k.output = *c.output ? test::readWholeFile(dir_ + "/" + c.output) : k.run.out;
            clean[{c.name, f}] = k;
        }
    ASSERT_GT((clean[{"raw", File::Module}].counts["open"]), 0) << "the interposer saw nothing";

    for (const Row& row : rows) {
        const auto command = std::find_if(commands().begin(), commands().end(),
                                          [&](const Command& c) { return std::string(c.name) == row.command; });
        ASSERT_NE(command, commands().end()) << row.command;
        const Clean& k = clean[{row.command, row.file}];
        const long made = k.counts.count(row.call) ? k.counts.at(row.call) : 0;
        const long n = row.nth < 0 ? made + 1 + row.nth : row.nth;
        const std::string fault = std::string(row.call) + ":" + std::to_string(n) + ":" + row.fault;
        SCOPED_TRACE(std::string(row.command) + " " + matchFor(row.file) + " " + fault);
        ASSERT_TRUE(n >= 1 && n <= made) << "a clean run makes " << made << " such calls";
        const Result r = run(*command, fault, matchFor(row.file));
        ASSERT_TRUE(r.exited) << "signal " << r.signal << ": " << r.err;
        const std::set<std::string> left = files();
        if (row.outcome != Outcome::Fails) {
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string output = *command->output ? test::readWholeFile(dir_ + "/" + command->output) : r.out;
            EXPECT_TRUE(output == k.output) << "the output differs from a clean run's";
            // The retry shows as one more call than the clean run made.
            if (row.outcome == Outcome::Retried) {
                EXPECT_GT(readCounts(scratch_ + "/counts")[row.call], made) << "no retry";
            }
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
            if (command->oldFile) {
                EXPECT_EQ(test::readWholeFile(dir_ + "/" + command->output), "old");
            } else if (*command->output) {
                EXPECT_EQ(left.count(command->output), 0u) << "a file under the output's name";
            }
        }
        // Nothing but the module and what the command was to leave.
        for (const std::string& name : left)
            EXPECT_TRUE(name == "in.vlm" || name == command->output) << "left behind: " << name;
    }
}

TEST_F(IoFaults, EveryKindOfFileCallHasARow)
{
    for (const Command& c : commands()) {
        ASSERT_TRUE(run(c, "").exited);
        for (const auto& [call, count] : readCounts(scratch_ + "/counts")) {
            if (count == 0 || call == "link")
                continue; // link only follows a refused rename flag, which has no fault of its own here
            const bool covered =
                std::any_of(std::begin(rows), std::end(rows), [&](const Row& r) { return r.call == call; });
            EXPECT_TRUE(covered) << c.name << " makes " << count << " " << call << " calls that no row faults";
        }
    }
}

} // namespace
} // namespace tamzel
