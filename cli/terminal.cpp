// Single-key input and the signals of `tamzel-cli play`. Ctrl-C stays a signal
// (ISIG is kept), so it works even while no key is being read; the handler only
// sets a flag.
#include "cli/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <thread>

namespace tamzel::cli {

namespace {

std::atomic<bool> quitFlag{false};
std::atomic<int> quitSignalNumber{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

// The quit signals and what was installed for them before us.
constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3] {};

// Written before the handlers are installed and only read by them afterwards.
termios savedSettings{};
termios rawSettings{};
volatile sig_atomic_t rawActive = 0;

// The handler writes a byte here as well as setting the flag, so a wait that
// began just after the flag was last looked at still ends at once.
int wakePipe[2] = {-1, -1};

void onQuit(int signal)
{
    const int savedErrno = errno;
    quitSignalNumber.store(signal);
    quitFlag.store(true);
    if (wakePipe[1] >= 0)
        (void)!::write(wakePipe[1], "q", 1);
    errno = savedErrno;
}

// Ctrl-Z: give the shell its terminal back before stopping, take it again on resume.
void onSuspend(int)
{
    if (rawActive)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
}

void onResume(int)
{
    std::signal(SIGTSTP, onSuspend);
    if (rawActive)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
}

void install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

Terminal::Terminal(bool keys)
{
    quitFlag.store(false);
    quitSignalNumber.store(0);
    // Without the pipe a quit signal still ends a wait when it lands in it, as
    // poll returns EINTR, and the flag catches it at the next look.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    for (size_t i = 0; i < std::size(quitSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onQuit;
        sigemptyset(&action.sa_mask);
        ::sigaction(quitSignals[i], &action, &previousActions[i]);
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (previousActions[i].sa_handler == SIG_IGN)
            ::sigaction(quitSignals[i], &previousActions[i], nullptr);
    }
    if (!keys || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedSettings) != 0)
        return;
    rawSettings = savedSettings;
    rawSettings.c_lflag &= tcflag_t(~(ICANON | ECHO));
    rawSettings.c_cc[VMIN] = 0;
    rawSettings.c_cc[VTIME] = 0;
    install(SIGTSTP, onSuspend);
    install(SIGCONT, onResume);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings) != 0)
        return;
    rawActive = 1;
    raw_ = true;
}

Terminal::~Terminal()
{
    if (raw_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
        rawActive = 0;
        std::signal(SIGTSTP, SIG_DFL);
        std::signal(SIGCONT, SIG_DFL);
    }
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        ::sigaction(quitSignals[i], &previousActions[i], nullptr);
    for (int& fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

std::optional<char> Terminal::readKey(int timeoutMs)
{
    // The wake pipe is never drained: once a quit signal came, every wait ends at once.
    pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {raw_ ? STDIN_FILENO : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR) || fds[0].revents != 0 || !raw_)
        return std::nullopt;
    char key = 0;
    if (ready > 0 && (fds[1].revents & POLLIN) && ::read(STDIN_FILENO, &key, 1) == 1)
        return key;
    // A terminal that hung up reads as ready forever: wait instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return std::nullopt;
}

bool Terminal::quitRequested() { return quitFlag.load(); }

int Terminal::quitSignal() { return quitSignalNumber.load(); }

std::optional<std::pair<int, int>> Terminal::outputSize()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    return std::pair<int, int>{size.ws_col, size.ws_row};
}

} // namespace tamzel::cli
