// tamzel-cli as a user and a careless script meet it: each group of cases is a
// table of command, input, expected exit status and expected text, run through
// /bin/sh so that redirections, closed descriptors and limits are part of the
// case. In a command, `tamzel-cli` is the built program, {in} the case's input
// file and {dir} a scratch directory of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "../support/sparse_file.h"

namespace tamzel::test {
namespace {

using namespace tamzel::builder;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

struct CliCase {
    const char* command;
    const char* input; // a fixture's name, "" for none
    int status;
    // Must appear in standard error, or in standard output after "out:";
    // "=" before it asks for the whole stream; "!" for text that must not appear.
    const char* text;
};

std::string replaceAll(std::string s, std::string_view from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class FrontEndCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        ::chmod(dir_.path().c_str(), 0755);
        Track t;
        t[0] = note(13, 1);
        write("song.vlm", ModuleBuilder()
                              .name("song")
                              .sample(1, fixtures::squareSample(256, 16, true))
                              .track(1, t)
                              .step({Entry{1}, Entry{0}, Entry{0}, Entry{0}})
                              .build());
        std::vector<uint8_t> text(4096, 'x');
        write("text.vlm", text);
        write("locked.vlm", ModuleBuilder().name("locked").build());
        ::chmod((dir_ / "locked.vlm").c_str(), 0);
        ::mkdir((dir_ / "folder").c_str(), 0755);
        sparse_ = writeSparse(dir_ / "huge-text.vlm", uint64_t(5) << 30, "") &&
                  writeSparse(dir_ / "huge-tagged.vlm", uint64_t(5) << 30, "V.3") &&
                  writeSparse(dir_ / "big-text.vlm", uint64_t(3) << 30, "");
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    void run(const std::vector<CliCase>& cases)
    {
        for (const CliCase& c : cases) {
            SCOPED_TRACE(std::string(c.command) + " [" + c.input + "]");
            const std::string_view input = c.input;
            if (!sparse_ && (input.starts_with("huge") || input.starts_with("big"))) {
                std::fprintf(stderr, "skipped (no sparse files here): %s\n", c.command);
                continue;
            }
            if (underSanitizer && std::string_view(c.command).find("ulimit -v") != std::string_view::npos) {
                std::fprintf(stderr, "skipped (a sanitizer reserves more address space): %s\n", c.command);
                continue;
            }
            TempDir scratch;
            ::chmod(scratch.path().c_str(), 0777);
            std::string command = replaceAll(c.command, "tamzel-cli", quoted(TAMZEL_CLI));
            const std::string in = input.starts_with("/") ? std::string(input) : dir_ / c.input;
            command = replaceAll(command, "{in}", quoted(in));
            command = replaceAll(command, "{dir}", quoted(scratch.path()));
            const CliResult r = runShell(command);
            EXPECT_EQ(r.status, c.status) << "stdout: " << r.out << "\nstderr: " << r.err;
            std::string_view want = c.text;
            const bool onStdout = want.starts_with("out:");
            if (onStdout)
                want.remove_prefix(4);
            const std::string& got = onStdout ? r.out : r.err;
            if (want.starts_with("="))
                EXPECT_EQ(got, want.substr(1));
            else if (want.starts_with("!"))
                EXPECT_EQ(got.find(want.substr(1)), std::string::npos) << got;
            else
                EXPECT_NE(got.find(want), std::string::npos) << "wanted: " << want << "\ngot: " << got;
        }
    }

    TempDir dir_;
    bool sparse_ = false;
};

// A file without a tag is refused on its header, whatever its size, before
// anything of its size is allocated or read; a tagged one goes on to the size.
TEST_F(FrontEndCases, ProbeBeforeReading)
{
    run({
        {"tamzel-cli info {in}", "huge-text.vlm", 1, "huge-text.vlm: No Velmor module\n"},
        {"tamzel-cli info {in}", "huge-tagged.vlm", 1, "huge-tagged.vlm: Illegal filesize\n"},
        {"tamzel-cli render -o {dir}/x.wav {in}", "huge-text.vlm", 1, "huge-text.vlm: No Velmor module\n"},
        // 3 GB in 512 MiB of address space: only the header may be read.
        {"ulimit -v 524288; tamzel-cli info {in}", "big-text.vlm", 1, "big-text.vlm: No Velmor module\n"},
        {"ulimit -v 524288; timeout 10 tamzel-cli play --device null {in}", "big-text.vlm", 1,
         "big-text.vlm: No Velmor module\n"},
        {"tamzel-cli info {in}", "text.vlm", 1, "text.vlm: No Velmor module\n"},
    });
}

// The loader's message first, then the system's reason.
TEST_F(FrontEndCases, MessagesSayWhy)
{
    run({
        {"tamzel-cli info {in}", "absent.vlm", 1, "absent.vlm: Could not open file: No such file or directory\n"},
        {"tamzel-cli info {in}", "folder", 1, "folder: Could not open file: Is a directory\n"},
        {"setpriv --reuid=65534 --regid=65534 --clear-groups tamzel-cli info {in}", "locked.vlm", 1,
         "locked.vlm: Could not open file: Permission denied\n"},
        {"tamzel-cli render -o {dir}/x.wav {in}", "absent.vlm", 1,
         "absent.vlm: Could not open file: No such file or directory\n"},
        {"tamzel-cli play --device null {in}", "folder", 1, "folder: Could not open file: Is a directory\n"},
        {"tamzel-cli info {in}", "/dev/null", 1, "Cannot determine filesize\n"},
    });
}

// Values outside an option's range, or not finite, are usage errors that name
// the option and the range; none of them may wrap into an endless run. The
// timeout turns such a run into a failed case instead of a hung test.
TEST_F(FrontEndCases, Ranges)
{
    run({
        {"timeout 10 tamzel-cli render -o - --ticks -5 {in} > /dev/null", "song.vlm", 2,
         "--ticks: -5 is not in the range 0 to 50000000000\n"},
        {"timeout 10 tamzel-cli render -o - --ticks 18446744073709551616 {in} > /dev/null", "song.vlm", 2,
         "--ticks: 18446744073709551616 is not in the range 0 to 50000000000\n"},
        {"timeout 10 tamzel-cli render -o - --ticks 50000000001 {in} > /dev/null", "song.vlm", 2,
         "--ticks: 50000000001 is not in the range"},
        {"timeout 10 tamzel-cli render -o - --seconds nan {in} > /dev/null", "song.vlm", 2,
         "--seconds: nan is not a finite number; give one in the range 0 to 1000000000\n"},
        {"timeout 10 tamzel-cli render -o - --seconds -inf {in} > /dev/null", "song.vlm", 2,
         "--seconds: -inf is not a finite number"},
        {"timeout 10 tamzel-cli render -o - --seconds -1 {in} > /dev/null", "song.vlm", 2,
         "--seconds: -1 is not in the range 0 to 1000000000\n"},
        {"timeout 10 tamzel-cli render -o - --fade nan {in} > /dev/null", "song.vlm", 2, "--fade: nan is not a finite"},
        {"tamzel-cli render -o - --loops 1.5 {in} > /dev/null", "song.vlm", 2, "--loops: 1.5 is not an integer\n"},
        {"tamzel-cli render -o - --loops 0 {in} > /dev/null", "song.vlm", 2,
         "--loops: 0 is not in the range 1 to 100000\n"},
        {"tamzel-cli render -o - --ticks 1e3 {in} > /dev/null", "song.vlm", 2,
         "--ticks: 1e3 is not an integer written in digits\n"},
        {"tamzel-cli render -o - --start x {in} > /dev/null", "song.vlm", 2, "--start: x is not a number\n"},
        {"tamzel-cli render -o - -j -1 {in} > /dev/null", "song.vlm", 2, "--jobs: -1 is not in the range 1 to 1024\n"},
        {"timeout 10 tamzel-cli play --device null --ticks -5 {in}", "song.vlm", 2,
         "--ticks: -5 is not in the range 0 to 50000000000\n"},
        {"timeout 10 tamzel-cli play --device null --seconds nan {in}", "song.vlm", 2,
         "--seconds: nan is not a finite number"},
        {"timeout 10 tamzel-cli play --device null --loops 2.5 {in}", "song.vlm", 2, "--loops: 2.5 is not an integer\n"},
        // What is in range still works, at both ends.
        {"tamzel-cli render -q -o - --ticks 0 {in} | wc -c", "song.vlm", 0, "out:0\n"},
        {"tamzel-cli render -q -o - --seconds 0.5 --mono {in} | wc -c", "song.vlm", 0, "out:22050\n"},
    });
}

} // namespace
} // namespace tamzel::test
