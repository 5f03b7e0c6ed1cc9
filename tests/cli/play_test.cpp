// tamzel-cli play on the clocked null device: brief runs without a terminal,
// a playlist with a broken file, a sound device that does not open, and keys
// on a pseudo-terminal (quit, Ctrl-C, pause, next) with the terminal's
// settings restored afterwards.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_test_support.h"

namespace tamzel {
namespace {

using test::runCli;
using test::TempDir;

// Gives each test a fresh folder with two modules. The tests recognise them on the screen by
// title: song shows as "render fixture" and other as "simple". An ASSERT that fails in SetUp keeps
// the test body from running.
class Play : public ::testing::Test {
protected:
    void SetUp() override
    {
        song = dir / "song.vlm";
        ASSERT_TRUE(builder::writeFile(song, test::fixtures::richModule()));
        other = dir / "other.vlm";
        ASSERT_TRUE(builder::writeFile(other, test::fixtures::simpleModule(2)));
    }
    TempDir dir;
    std::string song, other;
};

TEST_F(Play, BriefRunWithoutTerminal)
{
    // 25 ticks at 50 a second last half a second. The lower bound of 400 ms leaves some slack but
    // still fails a run that does not wait for the clock; the upper bound is wide so that a busy
    // machine passes.
    const auto started = std::chrono::steady_clock::now();
    const auto r = runCli({"play", "--device", "null", "--ticks", "25", song});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"render fixture\""), std::string::npos) << r.out;
    // Escape followed by a bracket starts a terminal control sequence, which has no place in piped
    // output.
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "no live line when standard output is not a terminal";
    EXPECT_GE(took, std::chrono::milliseconds(400)) << "played in real time";
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(Play, PlaylistGoesOnPastABrokenFile)
{
    const std::string broken = dir / "broken.vlm";
    // A single byte is too short to be a module, so loading fails before anything plays.
    ASSERT_TRUE(builder::writeFile(broken, {'x'}));
    const auto r = runCli({"play", "--device", "null", "--seconds", "0.2", broken, other});
    // One bad file makes the whole run end with 1, even though the next one played.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.vlm: No Velmor module"), std::string::npos) << r.err;
    // The broken file keeps its place in the count, so the good one is still number 2 of 2.
    EXPECT_NE(r.out.find("\"simple\" (2 of 2)"), std::string::npos) << r.out;
}

TEST_F(Play, NoSoundDeviceExitsWithThreeAndPointsToRender)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Run without --device null, so that the SDL driver is really asked for. The child inherits
    // the environment, which is why the variable is set just before this call and removed right
    // after it, out of the way of later tests in this process.
    const auto r = runCli({"play", song});
    ::unsetenv("SDL_AUDIODRIVER");
    // Status 3 sets a missing device apart from a file that failed (1) and a wrong command line
    // (2).
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Could not open the sound device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-driver"), std::string::npos) << "SDL's own reason: " << r.err;
    EXPECT_NE(r.err.find("tamzel-cli render"), std::string::npos) << r.err;
}

TEST_F(Play, UsageErrors)
{
    EXPECT_EQ(runCli({"play"}).status, 2);
    EXPECT_EQ(runCli({"play", song, "--device", "alsa"}).status, 2);
    // This line and the next two each pair options that exclude one another: two lengths, two
    // starting points, and mute with solo.
    EXPECT_EQ(runCli({"play", song, "--ticks", "3", "--loops", "2"}).status, 2);
    EXPECT_EQ(runCli({"play", song, "--start", "1", "--start-time", "2"}).status, 2);
    EXPECT_EQ(runCli({"play", song, "--mute", "1", "--solo", "2"}).status, 2);
    // Voices are numbered from 1, so 0 names none.
    EXPECT_EQ(runCli({"play", song, "--solo", "0"}).status, 2);
    // Whether 9:00 is too late depends on the song, so this is found out after loading, yet it
    // still counts as a usage error.
    const auto late = runCli({"play", "--device", "null", "--start-time", "9:00", song});
    EXPECT_EQ(late.status, 2) << late.err;
    EXPECT_NE(late.err.find("past the end"), std::string::npos) << late.err;
    // Past every song's end, even with a length counted from the start.
    const auto far = runCli({"play", "--device", "null", "--start-time", "99999999999999999999", "--ticks", "1", song});
    // The number has 20 digits and exceeds the largest 64-bit integer, about 1.8e19. It must be
    // refused, not wrapped round to a time inside the song.
    EXPECT_EQ(far.status, 2) << far.err;
    EXPECT_NE(far.err.find("past the end of any song"), std::string::npos) << far.err;
}

TEST_F(Play, StartsWhereAskedAndCountsTheLengthFromThere)
{
    // Far into the song, 10 ticks: a fifth of a second, not the seconds before the start.
    for (const std::vector<std::string>& start :
         {std::vector<std::string>{"--start-time", "0:05"}, {"--start", "3"}, {"--start-time", "6.5", "--mute", "1,2"}}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::vector<std::string> args{"play", "--device", "null", "--ticks", "10", song};
        // The start options are put after the file name, so this also covers options that follow
        // the input.
        args.insert(args.end(), start.begin(), start.end());
        const auto started = std::chrono::steady_clock::now();
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Playing through to 0:05 or 6.5 in real time would already take longer than the 4 seconds
        // allowed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
    const auto help = runCli({"play", "--help"});
    EXPECT_NE(help.out.find("left and right arrows go 10 seconds back and on"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("1 to 4 turn a voice off"), std::string::npos) << help.out;
}

// A thread of pid other than its main one that takes SIGTERM, or 0.
pid_t threadTakingSigterm(pid_t pid)
{
    // Linux lists each thread of a process as a folder named by its thread id. The main thread's
    // id equals the process id, which is how it is left out.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const pid_t tid = pid_t(std::stol(task.path().filename().string()));
        if (tid == pid)
            continue;
        std::ifstream status(task.path() / "status");
        // SigBlk is a hexadecimal mask in which signal n is bit n - 1. SIGTERM is 15, so the bit
        // is 0x4000, and a clear bit means the thread takes the signal. Skipping 7 characters
        // passes "SigBlk:", and stoull skips the blank after it. A thread that has ended meanwhile
        // gives no lines and is passed over.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 && !(std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))))
                return tid;
    }
    return 0;
}

// Without a terminal play looks at its flags up to a second apart. A SIGTERM
// that the kernel hands to another of its threads interrupts no wait of the
// main thread's, and must still end play at once.
TEST_F(Play, AQuitSignalOnAnotherThreadEndsTheWaitAtOnce)
{
    const std::string out = dir / "out";
    // Started in the background, because the test needs the process id while play is running. Its
    // output goes to a file that the loop below reads again and again until "Playing" turns up.
    const pid_t pid = test::spawnProgram({TAMZEL_CLI, "play", "--device", "null", "--loops", "0", song}, out,
                                         dir / "err");
    ASSERT_NE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (test::readWholeFile(out).find("Playing") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Into the main loop's long wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const pid_t tid = threadTakingSigterm(pid);
    // The child would go on playing, so it is killed and reaped before the test is skipped.
    if (tid == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "no thread but the main one takes SIGTERM";
    }
    const auto sent = std::chrono::steady_clock::now();
    // tgkill names the one thread that gets the signal. A plain kill would leave the choice to the
    // kernel, which could pick the main thread and so miss the case under test.
    ASSERT_EQ(::syscall(SYS_tgkill, pid, tid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto took = std::chrono::steady_clock::now() - sent;
    // Play must be seen to die of SIGTERM itself; an ordinary exit, with whatever status, fails
    // here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // A look a second later would be too late; the stop itself takes milliseconds.
    EXPECT_LT(took, std::chrono::milliseconds(600));
}

// tamzel-cli on a pseudo-terminal: the test types keys and reads the screen.
class Session {
public:
    // Takes args by value, because the program path is put in front and the child needs writable
    // strings for execv.
    explicit Session(std::vector<std::string> args)
    {
        args.insert(args.begin(), TAMZEL_CLI);
        // forkpty returns twice: in the child with 0 and the new terminal as its standard streams,
        // in the test with the child's id and master_ as the other end. On failure it returns -1,
        // which started() reports.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            // execv finds the end of the list by this null pointer. Should it return at all, _exit
            // ends the child at once, so that no second copy of the test program runs on.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Session()
    {
        // Reached with a live child when an ASSERT leaves the test early or wait() times out. Once
        // wait() has reaped the child its id may belong to another process, so exited_ blocks the
        // kill.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    bool started() const { return pid_ > 0; }
    // The keys go out in one write, so several of them can reach play together.
    void type(const std::string& keys) { EXPECT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads the screen until text appears; false after the timeout.
    bool waitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The search begins at seen_, behind the previous match. Successive calls therefore find
        // texts in the order they were drawn, and a line already matched cannot satisfy a later
        // wait.
        while (screen_.find(text, seen_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd p{master_, POLLIN, 0};
            // Waits at most 100 ms at a time, so that the deadline is looked at even while the
            // screen is silent.
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                // On Linux this read fails once the child has closed its end of the terminal.
                // Nothing more can come, so the wait gives up before the timeout.
                if (n <= 0)
                    return screen_.find(text, seen_) != std::string::npos;
                screen_.append(buffer, size_t(n));
            }
        }
        // Moves behind the match, not to the end of the screen, so text that arrived in the same
        // read stays available to the next call.
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }

    // The exit status, or -1 when it did not end normally within the timeout.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // The terminal's buffer is limited: a child whose output nobody reads would block in a
            // write and never exit.
            drain();
            int status = 0;
            // WNOHANG keeps this from blocking, so the loop can go on draining. A successful call
            // reaps the child, and exited_ records that for the destructor.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal also gives -1, so a test that expects 0 rejects it along with
                // a timeout.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    termios settings() const
    {
        // On Linux, asking the master end yields the settings of the terminal the child uses. As
        // master_ stays open until the destructor, this still works after the child has exited.
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }
    const std::string& screen() const { return screen_; }
    // Adds what has arrived without moving seen_, for tests that search the screen themselves.
    void readAvailable() { drain(); }

private:
    void drain()
    {
        pollfd p{master_, POLLIN, 0};
        // A timeout of 0 takes just what is already there. POLLIN is checked as well, because
        // after a hang-up poll keeps returning with no data to read.
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen_.append(buffer, size_t(n));
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
    // Offset in screen_ just behind the last text waitFor found; it moves forward only on a match.
    size_t seen_ = 0;
};

// Line mode and echo must both be on; a terminal with one of them restored does not pass.
bool cookedMode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

TEST_F(Play, KeysOnATerminalAndTheTerminalRestored)
{
    struct Case {
        const char* what;
        std::string stopKey;
    };
    // Ctrl-C is typed as the byte 3, not sent as a signal. It has to end in status 0 just as q
    // does, and dying of SIGINT would show as -1 from wait().
    for (const Case& c : {Case{"q", "q"}, Case{"Ctrl-C", "\x03"}}) {
        SCOPED_TRACE(c.what);
        Session s({"play", "--device", "null", "--loops", "0", song});
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.waitFor("render fixture")) << s.screen();
        ASSERT_TRUE(s.waitFor("Step 0/4")) << s.screen();
        EXPECT_FALSE(cookedMode(s.settings())) << "single keys while playing";
        // Back from step 0 wraps to the last step, long before playing would get there.
        s.type("-");
        EXPECT_TRUE(s.waitFor("Step 3/4")) << s.screen();
        // Searches the whole screen since the start, not from seen_. Had play reached step 3 by
        // running on, step 1 would have been drawn on the way.
        EXPECT_EQ(s.screen().find("Step 1/4"), std::string::npos) << s.screen();
        s.type(c.stopKey);
        EXPECT_EQ(s.wait(), 0) << s.screen();
        // Read after the child is gone, so these are the settings it left behind.
        EXPECT_TRUE(cookedMode(s.settings())) << "line mode and echo back";
    }
}

TEST_F(Play, ArrowsSeekTenSecondsAndNumbersToggleVoices)
{
    Session s({"play", "--device", "null", "--loops", "0", song});
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.waitFor("Voices 1234")) << s.screen();
    const auto started = std::chrono::steady_clock::now();
    // Escape [ C is the right arrow. From about 0:01 it leads to about 0:11, and the searched
    // "0:1" fits 0:10 to 0:19.
    s.type("\x1b[C");
    EXPECT_TRUE(s.waitFor("0:1")) << s.screen();
    // Two right arrows in one write, the second in the form Escape O C that terminals send in
    // application mode. Together they add 20 seconds, say from 0:11 to 0:31.
    s.type("\x1b[C\x1bOC");
    EXPECT_TRUE(s.waitFor("0:3")) << s.screen();
    // Playing would take half a minute to get there; two keys at once add up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    // The left arrow goes 10 seconds back, from about 0:31 to 0:21.
    s.type("\x1b[D");
    EXPECT_TRUE(s.waitFor("0:2")) << s.screen();
    // A voice turned off shows a dash in place of its number. Pressing 2, 4 and 2 again gives
    // 1-34, then 1-3-, then 123-, so the last key brings back voice 2 and leaves voice 4 alone.
    s.type("2");
    EXPECT_TRUE(s.waitFor("Voices 1-34")) << s.screen();
    s.type("4");
    EXPECT_TRUE(s.waitFor("Voices 1-3-")) << s.screen();
    s.type("2");
    EXPECT_TRUE(s.waitFor("Voices 123-")) << s.screen();
    s.type("q");
    EXPECT_EQ(s.wait(), 0) << s.screen();
}

TEST_F(Play, PauseHoldsTheClockAndNextMovesOn)
{
    Session s({"play", "--device", "null", "--loops", "0", song, other});
    ASSERT_TRUE(s.started());
    // Pausing right after 0:01 appears leaves nearly two seconds before 0:03, so the key arrives
    // well ahead of the time the check below looks for.
    ASSERT_TRUE(s.waitFor("0:01 /")) << s.screen();
    s.type(" ");
    ASSERT_TRUE(s.waitFor("[paused]")) << s.screen();
    // Two and a half seconds paused: playing on would have reached 0:03.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Nothing was read during the sleep. Without this call the search below would look at the
    // screen as it was before the pause and could not fail.
    s.readAvailable();
    EXPECT_EQ(s.screen().find("0:03 /"), std::string::npos) << "time stood still while paused";
    s.type(" ");
    ASSERT_TRUE(s.waitFor("0:03 /")) << "and runs again after: " << s.screen();
    s.type("n");
    EXPECT_TRUE(s.waitFor("\"simple\" (2 of 2)")) << s.screen();
    s.type("p");
    EXPECT_TRUE(s.waitFor("\"render fixture\" (1 of 2)")) << s.screen();
    s.type("q");
    EXPECT_EQ(s.wait(), 0);
}

// Samples of a raw 16-bit stream from its first sound on.
std::vector<int16_t> fromFirstSound(const std::vector<uint8_t>& bytes)
{
    // Drops the silence before the first nonzero sample and keeps zeros after it, so two streams
    // with different leads can be compared. Samples are little-endian: the bytes 0x34 0x12 give
    // 0x1234. An odd last byte is left out.
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto s = int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8));
        if (s != 0 || !samples.empty())
            samples.push_back(s);
    }
    return samples;
}

TEST_F(Play, AnAmigaModelPlaysRendersSamplesOnTheSoundDevice)
{
    const std::string heard = dir / "heard.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
    // Both commands get this same list, so the two runs cannot drift apart in their settings.
    const std::vector<std::string> sound{"--sound", "a500", "--led", "--separation", "50", "--clock", "ntsc",
                                         "--rate", "32000", "--ticks", "60", "--mute", "2"};
    std::vector<std::string> play{"play", song};
    play.insert(play.end(), sound.begin(), sound.end());
    const auto r = runCli(play);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rendered = dir / "rendered.raw";
    std::vector<std::string> render{"render", song, "-o", rendered};
    render.insert(render.end(), sound.begin(), sound.end());
    ASSERT_EQ(runCli(render).status, 0);
    const std::vector<int16_t> expected = fromFirstSound(test::readBytes(rendered));
    std::vector<int16_t> played = fromFirstSound(test::readBytes(heard));
    // At 50 ticks a second a tick has 32000 / 50 = 640 frames of two samples, so 60 ticks make
    // 76800. The bound of 64000 lets up to ten ticks of leading silence be cut off.
    ASSERT_GT(expected.size(), 50u * 640 * 2) << "60 ticks at 32000 Hz, nearly all of them sound";
    ASSERT_GE(played.size(), expected.size()) << "the device's lead, then the sound, then silence";
    // The device also writes silence after the song, which is cut here. The check above has to
    // come first, since resize would pad a shorter stream with zeros.
    played.resize(expected.size());
    EXPECT_TRUE(played == expected) << "the samples render --sound writes";
}

TEST_F(Play, TheAmigaModelsOptionsNeedOneAndTheKeysSwitchAtOnce)
{
    // The first four lists use options of an Amiga model without choosing one. The others do give
    // --sound, but with a conflicting option, an unknown model or a rate that is refused.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--led"}, {"--rate", "48000"}, {"--separation", "20"}, {"--clock", "ntsc"},
          {"--sound", "a500", "--mono", "--separation", "20"}, {"--sound", "a500", "--sample-format", "s16"},
          {"--sound", "a600"}, {"--sound", "a500", "--rate", "7999"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> all{"play", "--device", "null", "--ticks", "5", song};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(runCli(all).status, 2);
    }
    // The exact sound can be asked for by name, so --sound itself is not what fails above.
    EXPECT_EQ(runCli({"play", "--device", "null", "--ticks", "5", "--sound", "exact", song}).status, 0);

    Session s({"play", "--device", "null", "--loops", "0", song});
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.waitFor("0:01 /")) << s.screen();
    // The key m steps from exact to Amiga 500, Amiga 1200 and back to exact. The LED filter turned
    // on with l in between has to stay on when the model changes.
    s.type("m");
    EXPECT_TRUE(s.waitFor("Sound: Amiga 500, LED filter off, 48000 Hz")) << s.screen();
    s.type("l");
    EXPECT_TRUE(s.waitFor("Sound: Amiga 500, LED filter on")) << s.screen();
    s.type("m");
    EXPECT_TRUE(s.waitFor("Sound: Amiga 1200, LED filter on")) << s.screen();
    s.type("m");
    EXPECT_TRUE(s.waitFor("Sound: exact (8-bit)")) << s.screen();
    // Played on through the switches (the place kept is the Player's test).
    EXPECT_TRUE(s.waitFor("0:02 /")) << s.screen();
    s.type("q");
    EXPECT_EQ(s.wait(), 0) << s.screen();
}

} // namespace
} // namespace tamzel
