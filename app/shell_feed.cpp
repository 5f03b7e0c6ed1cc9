// The worker's side writes two atomics per row and one seqlock record per
// voice whose waveform changed; the UI side reads them when the pipe wakes it.
#include "app/shell_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace tamzel {

ShellFeed::ShellFeed(const std::atomic<bool>& viewerShown) : viewerShown_(viewerShown)
{
    if (::pipe(pipe_) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    for (const int fd : pipe_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

ShellFeed::~ShellFeed()
{
    for (const int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

void ShellFeed::wake()
{
    // One byte until the UI thread has taken it: most ticks cost no system call.
    if (pipe_[1] >= 0 && !wakePending_.exchange(true, std::memory_order_acq_rel)) {
        const char byte = 1;
        (void)!::write(pipe_[1], &byte, 1);
    }
}

void ShellFeed::acknowledgeWake()
{
    char bytes[16];
    while (pipe_[0] >= 0 && ::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    // Cleared before the UI reads what was announced, so a store made after
    // this point wakes it again.
    wakePending_.store(false, std::memory_order_seq_cst);
}

void ShellFeed::showStepAndPosition(uint32_t step, uint32_t position)
{
    stepAndPosition_.store(uint64_t(step) << 32 | position, std::memory_order_relaxed);
    rows_.fetch_add(1, std::memory_order_release);
    wake();
}

void ShellFeed::songChanged()
{
    songChanges_.fetch_add(1, std::memory_order_release);
    wake();
}

bool ShellFeed::takeSongChange()
{
    const uint32_t changes = songChanges_.load(std::memory_order_acquire);
    const bool changed = changes != songChangesTaken_;
    songChangesTaken_ = changes;
    return changed;
}

void ShellFeed::drawWaveform(int16_t voice, const uint8_t* buffer)
{
    if (voice == 3)
        ticks_.fetch_add(1, std::memory_order_release);
    if (!viewerShown_.load(std::memory_order_acquire))
        return;
    if (voice < 0 || voice > 3 || buffer == nullptr)
        return;
    const auto v = size_t(voice);
    if (const uint32_t generation = viewerGeneration_.load(std::memory_order_acquire);
        generation != generationStored_) {
        generationStored_ = generation;
        stored_.fill(false);
    }
    // Most ticks change few waveforms, often none: only a change is handed on.
    if (!stored_[v] || std::memcmp(lastStored_[v].data(), buffer, lastStored_[v].size()) != 0) {
        std::memcpy(lastStored_[v].data(), buffer, lastStored_[v].size());
        stored_[v] = true;
        waveforms_.store(voice, buffer);
        changedThisTick_ = true;
    }
    // The Player draws voices 0 to 3 in order: one wake-up for the whole tick.
    if (voice == 3 && changedThisTick_) {
        changedThisTick_ = false;
        wake();
    }
}

bool ShellFeed::takeStepAndPosition(uint32_t& step, uint32_t& position)
{
    const uint32_t rows = rows_.load(std::memory_order_acquire);
    if (rows == rowsTaken_)
        return false;
    rowsTaken_ = rows;
    const uint64_t both = stepAndPosition_.load(std::memory_order_relaxed);
    step = uint32_t(both >> 32);
    position = uint32_t(both);
    return true;
}

void ShellFeed::discardPending() { rowsTaken_ = rows_.load(std::memory_order_acquire); }

} // namespace tamzel
