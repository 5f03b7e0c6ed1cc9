// Messages and progress bars on standard error. Every write happens under one
// lock, so lines from parallel jobs never interleave with each other or a bar.
#include "cli/console.h"

#include "replay/song_length.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tamzel::cli {

namespace {

// Renders shorter than this never show a bar, so quick ones leave no flicker.
constexpr auto barDelay = std::chrono::milliseconds(500);

int terminalWidth()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
        return size.ws_col;
    return 80;
}

} // namespace

std::string formatTicks(uint64_t ticks)
{
    // Seconds and their hundredths apart, so that no tick count overflows.
    const uint64_t seconds = ticks / uint64_t(ticksPerSecond);
    const uint64_t centis = ticks % uint64_t(ticksPerSecond) * (100 / uint64_t(ticksPerSecond));
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                      static_cast<unsigned long long>(centis));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(centis));
    return text;
}

std::string formatClock(uint64_t ticks)
{
    const uint64_t seconds = ticks / uint64_t(ticksPerSecond);
    char text[40];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

Console::~Console()
{
    std::lock_guard lock(mutex_);
    erase();
}

void Console::print(const std::string& line)
{
    std::lock_guard lock(mutex_);
    erase();
    std::fprintf(stderr, "%s\n", line.c_str());
    draw();
    std::fflush(stderr);
}

void Console::track(RenderProgress* progress)
{
    std::lock_guard lock(mutex_);
    tracked_.push_back(progress);
}

void Console::refresh()
{
    std::lock_guard lock(mutex_);
    erase();
    draw();
    std::fflush(stderr);
}

void Console::erase()
{
    if (drawnLines_ == 0)
        return;
    std::fprintf(stderr, "\x1b[%dA\r\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void Console::draw()
{
    if (!bars_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const int width = terminalWidth();
    // One label width for all bars, so that they line up.
    size_t longest = 0;
    for (const RenderProgress* p : tracked_)
        longest = std::max(longest, p->label.size());
    const int labelWidth = std::min<int>(int(longest), width / 3);
    for (RenderProgress* p : tracked_) {
        if (!p->running.load(std::memory_order_acquire) || now - p->started < barDelay)
            continue;
        const uint64_t total = p->total.load(std::memory_order_relaxed);
        const uint64_t done = std::min(p->done.load(std::memory_order_relaxed), total);
        const std::string times = formatTicks(done) + " / " + formatTicks(total);
        // label, bar and times on one line of the terminal, whatever its width
        const int barWidth = std::max(10, width - labelWidth - int(times.size()) - 12);
        const int filled = total ? int(done * uint64_t(barWidth) / total) : barWidth;
        const int percent = total ? int(done * 100 / total) : 100;
        std::string bar(size_t(filled), '#');
        bar.append(size_t(barWidth - filled), '-');
        std::string label = int(p->label.size()) > labelWidth
                                ? "..." + p->label.substr(p->label.size() - size_t(labelWidth) + 3)
                                : p->label;
        label.resize(size_t(labelWidth), ' ');
        std::fprintf(stderr, "%s [%s] %3d%% %s\n", label.c_str(), bar.c_str(), percent, times.c_str());
        ++drawnLines_;
    }
}

} // namespace tamzel::cli
