// The terminal for `tamzel-cli play`: single keys without Enter or echo, and a
// quit request from Ctrl-C, SIGTERM or SIGHUP that the player's loop polls. The
// terminal's own settings come back on every way out: normal return, the
// signals above, and around a suspend (Ctrl-Z) and resume.
// Main thread only (the signal handlers touch only the saved settings and a flag).
#pragma once

#include <optional>
#include <utility>

namespace tamzel::cli {

class Terminal {
public:
    // keys: put standard input in single-key mode (when it is a terminal).
    explicit Terminal(bool keys);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool keysEnabled() const { return raw_; }
    // The next key pressed within timeoutMs, if any. Without keys it just
    // waits. A quit signal ends the wait early either way.
    std::optional<char> readKey(int timeoutMs);
    // True once Ctrl-C, SIGTERM or SIGHUP arrived; a signal that was ignored
    // when the terminal was set up stays ignored.
    static bool quitRequested();
    // The signal that asked to quit, 0 for none.
    static int quitSignal();
    // Standard output's size in columns and lines, when it is a terminal that
    // tells; asked afresh each time, so a resize shows at the next look.
    static std::optional<std::pair<int, int>> outputSize();

private:
    bool raw_ = false;
};

} // namespace tamzel::cli
