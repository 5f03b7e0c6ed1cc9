// tamzel-cli as a user and a careless script meet it: each group of cases is a
// table of command, input, expected exit status and expected text, run through
// /bin/sh so that redirections, closed descriptors and limits are part of the
// case. In a command, `tamzel-cli` is the built program, {in} the case's input
// file and {dir} a scratch directory of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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
        // The same song with its last 100 sample bytes cut off.
        std::vector<uint8_t> cut = readBytes(dir_ / "song.vlm");
        cut.resize(cut.size() - 100);
        write("cut.vlm", cut);
        std::vector<uint8_t> header(512, 0);
        std::memcpy(&header[26], "V.3", 3);
        header[30] = header[31] = 0xFF;
        write("long.vlm", header);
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
            // The expected text names the same paths, unquoted.
            const std::string expected = replaceAll(replaceAll(c.text, "{in}", in), "{dir}", scratch.path());
            std::string_view want = expected;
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

// Every write to standard output is checked, and a closed standard output is
// seen before any work; render into files does not need it.
TEST_F(FrontEndCases, WritesThatFail)
{
    run({
        {"tamzel-cli info {in} > /dev/full", "song.vlm", 1, "=info: standard output: No space left on device\n"},
        {"tamzel-cli info --json {in} > /dev/full", "song.vlm", 1,
         "=info: standard output: No space left on device\n"},
        {"tamzel-cli info --json {in} {in} > /dev/full", "song.vlm", 1, "info: standard output: No space left"},
        {"tamzel-cli info {in} >&-", "song.vlm", 1, "=info: standard output is closed\n"},
        {"tamzel-cli render -q -o - --format wav {in} >&-", "song.vlm", 1, "=render: standard output is closed\n"},
        {"tamzel-cli render -q -o - {in} >&-", "song.vlm", 1, "=render: standard output is closed\n"},
        {"tamzel-cli render -q -o - --format flac {in} > /dev/full", "song.vlm", 1,
         "standard output: No space left on device\n"},
        {"tamzel-cli render -q -o - --format wav {in} > /dev/full", "song.vlm", 1,
         "standard output: No space left on device\n"},
        {"tamzel-cli play --device null --ticks 5 {in} > /dev/full", "song.vlm", 1,
         "=tamzel-cli: standard output: No space left on device\n"},
        {"tamzel-cli --help > /dev/full", "", 1, "=tamzel-cli: standard output: No space left on device\n"},
        {"tamzel-cli help render > /dev/full", "", 1, "standard output: No space left on device\n"},
        {"tamzel-cli --version > /dev/full", "", 1, "standard output: No space left on device\n"},
        // Files do not need standard output, and nothing else takes its place.
        {"tamzel-cli render -q -o {dir}/x.wav {in} >&- && ls -A {dir}", "song.vlm", 0, "out:=x.wav\n"},
    });
}

// Standard output gets the frames as they are made: a consumer reads the
// start of a long render at once (the file size limit would stop a spool),
// and the bytes are those of a file render.
TEST_F(FrontEndCases, StreamingToStandardOutput)
{
    run({
        {"ulimit -f 2048; tamzel-cli render -q -o - --format wav --ticks 5000000 {in} | head -c 100000 | wc -c",
         "song.vlm", 0, "out:=100000\n"},
        {"ulimit -f 2048; tamzel-cli render -q -o - --format flac --ticks 5000000 {in} | head -c 4", "song.vlm", 0,
         "out:=fLaC"},
        {"ulimit -f 2048; tamzel-cli render -q -o - --ticks 5000000 {in} | head -c 100000 | wc -c", "song.vlm", 0,
         "out:=100000\n"},
        // The WAV header states the real sizes, known before the first frame;
        // the data chunk follows the 42-byte list of tags (title and encoder).
        {"tamzel-cli render -q -o - --format wav --ticks 10 {in} | od -An -tu4 -j4 -N4 | tr -d ' '", "song.vlm", 0,
         "out:=17718\n"},
        {"tamzel-cli render -q -o - --format wav --ticks 10 {in} | od -An -tu4 -j82 -N4 | tr -d ' '", "song.vlm", 0,
         "out:=17640\n"},
        {"tamzel-cli render -q -o {dir}/a.wav {in} && tamzel-cli render -q -o - --format wav {in} | cmp - {dir}/a.wav "
         "&& echo same",
         "song.vlm", 0, "out:=same\n"},
        {"tamzel-cli render -q --mono -o {dir}/a.wav {in} && tamzel-cli render -q --mono -o - --format wav {in} | "
         "cmp - {dir}/a.wav && echo same",
         "song.vlm", 0, "out:=same\n"},
        // No temporary file anywhere: a TMPDIR that is not there changes nothing.
        {"TMPDIR={dir}/none tamzel-cli render -q -o - --format flac {in} | head -c 4", "song.vlm", 0, "out:=fLaC"},
    });
}

// Before a render starts, the sizes of raw and WAV outputs are held against
// the free space of their file system; the message gives both figures.
TEST_F(FrontEndCases, FreeSpace)
{
    run({
        // The 35-hour song is 11 GB of WAV: RF64 with its 64-bit sizes, here
        // seen at the start of the stream.
        {"ulimit -f 2048; tamzel-cli render -q -o - --format wav {in} | head -c 80 | head -c 4", "long.vlm", 0,
         "out:=RF64"},
        {"ulimit -f 2048; tamzel-cli render -q -o - --format wav {in} | head -c 80 | od -An -tu8 -j28 -N8 | tr -d ' '",
         "long.vlm", 0, "out:=11097967860\n"},
        {"ulimit -f 2048; tamzel-cli render -q --mono -o - --format wav {in} | head -c 80 | od -An -tu8 -j36 -N8 | "
         "tr -d ' '",
         "long.vlm", 0, "out:=5548983930\n"},
        {"ulimit -f 10240; tamzel-cli render --ticks 50000000000 -o {dir}/x.wav {in}", "song.vlm", 1,
         "render: {dir}/x.wav: needs 88.2 TB (88200000000144 bytes), but only "},
        {"ulimit -f 10240; tamzel-cli render --ticks 50000000000 --mono --format raw -o {dir} {in}", "song.vlm", 1,
         "render: {dir}/song.raw: needs 44.1 TB (44100000000000 bytes), but only "},
        {"ulimit -f 10240; tamzel-cli render --ticks 50000000000 -o {dir}/x.wav {in} ; ls -A {dir}", "song.vlm", 0,
         "out:="},
        // FLAC's size depends on the sound: it is not refused beforehand.
        {"tamzel-cli render -q --ticks 10 -o {dir}/x.flac {in} && ls {dir}", "song.vlm", 0, "out:=x.flac\n"},
    });
}

// Outputs that share a file system are summed: two that each fit alone but
// not together are both refused before either starts.
TEST_F(FrontEndCases, FreeSpaceOfABatch)
{
    TempDir out;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(out.path().c_str(), &fs), 0);
    const uint64_t freeBytes = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    // Each output 60 % of what is free, in stereo WAV at 1764 bytes a tick.
    const uint64_t ticks = freeBytes * 6 / 10 / 1764;
    if (ticks > 50'000'000'000 || ticks < 100)
        GTEST_SKIP() << "free space out of this test's range: " << freeBytes;
    const std::string other = dir_ / "other.vlm";
    std::filesystem::copy_file(dir_ / "song.vlm", other);
    // The file size limit stops a render that wrongly began.
    const CliResult r = runShell("ulimit -f 10240; " + quoted(TAMZEL_CLI) + " render --ticks " +
                                 std::to_string(ticks) + " -o " + quoted(out.path()) + " " +
                                 quoted(dir_ / "song.vlm") + " " + quoted(other));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the 2 outputs on the file system of " + out.path() + " need "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("together, but only "), std::string::npos) << r.err;
    EXPECT_TRUE(out.names().empty());
}

// Usage: help, unknown commands, files that look like options, output
// directories that are not there, extensions that contradict --format.
TEST_F(FrontEndCases, UsageMessages)
{
    run({
        {"tamzel-cli help", "", 0, "out:Subcommands:"},
        {"tamzel-cli help", "", 0, "out:help COMMAND"},
        {"tamzel-cli help render", "", 0, "out:Usage: tamzel-cli render [OPTIONS] FILE..."},
        {"tamzel-cli help play", "", 0, "out:--device"},
        {"tamzel-cli help bogus", "", 2, "help: unknown command \"bogus\" (commands: info, render, play, help)\n"},
        {"tamzel-cli bogus {in}", "song.vlm", 2, "unknown command \"bogus\" (commands: info, render, play, help)\n"},
        {"tamzel-cli --version", "", 0, "out:tamzel-cli " TAMZEL_VERSION "\nCopyright"},
        {"tamzel-cli --version", "", 0, "out:MIT License"},
        {"tamzel-cli -v", "", 0, "out:tamzel-cli " TAMZEL_VERSION "\nCopyright"},
        {"cd {dir} && cp {in} ./-dash.vlm && tamzel-cli info -dash.vlm", "song.vlm", 2,
         "a file whose name starts with '-' goes after \"--\": tamzel-cli info -- -dash.vlm\n"},
        {"cd {dir} && cp {in} ./-dash.vlm && tamzel-cli info -- -dash.vlm", "song.vlm", 0, "out:-dash.vlm\n  name"},
        {"cd {dir} && cp {in} ./-dash.vlm && tamzel-cli info --json {in} -- -dash.vlm", "song.vlm", 0,
         "out:\"file\": \"-dash.vlm\""},
        {"cd {dir} && cp {in} ./-dash.vlm && cp {in} render && tamzel-cli render -q -- -dash.vlm render && ls",
         "song.vlm", 0, "out:=-dash.vlm\n-dash.wav\nrender\nrender.wav\n"},
        {"tamzel-cli render -o {dir}/newdir/ {in}", "song.vlm", 2,
         "=render: the directory {dir}/newdir/ does not exist\n"},
        {"tamzel-cli render -o {dir}/newdir/x.wav {in}", "song.vlm", 2,
         "=render: the directory {dir}/newdir/ of {dir}/newdir/x.wav does not exist\n"},
        {"tamzel-cli render --format raw -o {dir}/x.wav {in}", "song.vlm", 2,
         "=render: --format raw does not match the name {dir}/x.wav, which ends in .wav\n"},
        {"tamzel-cli render --format wav -o {dir}/x.FLAC {in}", "song.vlm", 2, "which ends in .flac\n"},
        {"tamzel-cli render -q --format raw -o {dir}/x.pcm {in} && ls {dir}", "song.vlm", 0, "out:=x.pcm\n"},
        {"tamzel-cli render -o {dir}/x.pcm {in}", "song.vlm", 2, "give --format raw, wav, flac, ogg, opus or mp3\n"},
        {"tamzel-cli render --format aiff -o {dir}/x.aiff {in}", "song.vlm", 2,
         "--format: aiff not in {raw,wav,flac,ogg,opus,mp3}"},
        // Only a regular file is replaced: a rename over a pipe or a device would do harm.
        {"mkfifo {dir}/pipe && tamzel-cli render --force --format raw -o {dir}/pipe {in}", "song.vlm", 1,
         "{dir}/pipe: is not a regular file; not replaced\n"},
    });
}

// SIGTERM and SIGHUP end play as they end render: by the signal, once the
// player has stopped (the shell sees 143 and 129). A hang-up ignored by
// whoever started it (nohup) stays ignored.
TEST_F(FrontEndCases, PlaySignals)
{
    const std::string started = "while ! grep -q Playing {dir}/out; do sleep 0.05; done; ";
    const std::string term = "tamzel-cli play --device null --loops 0 {in} > {dir}/out & p=$!; " + started +
                             "kill -TERM $p; wait $p; echo $?";
    const std::string hup = "tamzel-cli play --device null --loops 0 {in} > {dir}/out & p=$!; " + started +
                            "kill -HUP $p; wait $p; echo $?";
    const std::string ignored = "trap '' HUP; tamzel-cli play --device null --ticks 150 {in} > {dir}/out & p=$!; " +
                                started + "kill -HUP $p; sleep 0.5; kill -0 $p && echo playing; wait $p; echo $?";
    run({
        {term.c_str(), "song.vlm", 0, "out:=143\n"},
        {hup.c_str(), "song.vlm", 0, "out:=129\n"},
        {ignored.c_str(), "song.vlm", 0, "out:=playing\n0\n"},
    });
}

// Long durations, the sound-device hint's path, and files that end early.
TEST_F(FrontEndCases, SmallOnes)
{
    run({
        {"tamzel-cli render -o - --format raw --mono --ticks 180001 {in} > /dev/null", "song.vlm", 0,
         "(1:00:00.02, 180001 ticks)\n"},
        {"tamzel-cli render -o - --format raw --mono --ticks 179999 {in} > /dev/null", "song.vlm", 0,
         "(59:59.98, 179999 ticks)\n"},
        {"cd {dir} && cp {in} \"it's a song.vlm\" && SDL_AUDIODRIVER=none-such tamzel-cli play \"$PWD/it's a song.vlm\"",
         "song.vlm", 3, "render it to a file: tamzel-cli render '{dir}/it'\\''s a song.vlm'\n"},
        {"cd {dir} && cp {in} ./-x.vlm && SDL_AUDIODRIVER=none-such tamzel-cli play -- -x.vlm", "song.vlm", 3,
         "render it to a file: tamzel-cli render -- -x.vlm\n"},
        {"SDL_AUDIODRIVER=none-such tamzel-cli play {in}", "song.vlm", 3, "render it to a file: tamzel-cli render {in}\n"},
        {"tamzel-cli info {in}", "cut.vlm", 0,
         "out:  warning       the file ends 100 bytes before its own data does; they play as silence and zeros\n"},
        {"tamzel-cli info {in}", "song.vlm", 0, "out:!warning"},
        {"tamzel-cli info --json {in}", "cut.vlm", 0, "out:\"missingBytes\": 100,"},
        {"tamzel-cli info --json {in}", "song.vlm", 0, "out:\"missingBytes\": 0,"},
        // 65535 empty steps in a bare header: almost 35 hours of silence.
        {"tamzel-cli info {in}", "long.vlm", 0, "out:  duration      6291365 ticks (34:57:07.30, 125827.3 s)\n"},
        {"tamzel-cli info {in}", "song.vlm", 0, "out:  duration      101 ticks (2.02 s)\n"},
    });
}

} // namespace
} // namespace tamzel::test
