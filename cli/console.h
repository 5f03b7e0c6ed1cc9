// Standard error shared by the render jobs: whole-line messages from any
// thread, and on a terminal one progress bar per render that runs for a while,
// kept below the messages and redrawn by the thread that waits for the jobs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tamzel::cli {

// What one render has done; written by its job, read by the console.
struct RenderProgress {
    std::string label;
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> running{false};
    std::chrono::steady_clock::time_point started{};
};

class Console {
public:
    // bars: draw progress bars (standard error is a terminal, not quiet).
    explicit Console(bool bars) : bars_(bars) {}
    ~Console();

    // Prints one line (a newline is added), above the bars.
    void print(const std::string& line);
    // Shows bars for these renders from now on; they outlive the console's use.
    void track(RenderProgress* progress);
    // Redraws the bars of renders running longer than a moment.
    void refresh();

private:
    void erase();
    void draw();

    const bool bars_;
    std::mutex mutex_;
    std::vector<RenderProgress*> tracked_;
    int drawnLines_ = 0;
};

// "m:ss.cc" for a number of ticks, "h:mm:ss.cc" from an hour on.
std::string formatTicks(uint64_t ticks);
// "m:ss", "h:mm:ss" from an hour on: the play clock.
std::string formatClock(uint64_t ticks);

} // namespace tamzel::cli
