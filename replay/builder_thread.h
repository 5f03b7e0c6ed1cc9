// A thread that builds seek snapshots ahead in chunks, for whoever owns what
// it builds: the Player's SeekBuilder and the offline Amiga renderer. It
// holds one lock over that store while it works a chunk and lets go between
// chunks; an asker that takes hold() cuts the chunk in hand short (the chunk
// sees the interrupt flag, within a tick of building) and has the store to
// itself until it lets go. The loop allocates nothing of its own; what a
// chunk does is the owner's business.
// Threads: the owner's thread calls everything here; the chunks run on the
// builder thread, with the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tamzel {

// On a page of its own, as what it builds (AmigaSeekIndex): the thread reads
// the interrupt flag every tick, beside a renderer that writes its own state.
class alignas(4096) BuilderThread {
public:
    // When the thread ends by itself.
    enum class Ending {
        OnStop,      // only at stop(): new work may come at any time (a seek queued)
        WhenBuilt,   // as soon as there is nothing left to build
    };
    // hasWork: with the lock, whether anything is left to build. chunk: with
    // the lock, one chunk of it, cut short once the flag it is given is set.
    BuilderThread(Ending ending, std::function<bool()> hasWork,
                  std::function<void(const std::atomic<bool>& interrupt)> chunk);
    ~BuilderThread() { stop(); }
    BuilderThread(const BuilderThread&) = delete;
    BuilderThread& operator=(const BuilderThread&) = delete;

    // Starts the thread; false when none could be had (or this build has no
    // threads, as WebAssembly): the owner then builds on its own thread.
    bool start();
    // Ends the thread within a tick or so of building and joins it.
    void stop();
    // Whether a thread was started and not yet joined.
    bool running() const { return thread_.joinable(); }
    // Whether the thread started has returned: all built, or stopped.
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // The store to the asker alone while this lives: taken once the chunk in
    // hand ends, at once when no thread runs. Letting go wakes the thread, in
    // case the asker left it something to do.
    class Hold {
    public:
        explicit Hold(BuilderThread& owner);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BuilderThread& owner_;
        std::unique_lock<std::mutex> lock_;
    };
    Hold hold() { return Hold(*this); }

private:
    void run();

    const Ending ending_;
    std::function<bool()> hasWork_;
    std::function<void(const std::atomic<bool>&)> chunk_;
    std::thread thread_;
    std::mutex mutex_; // over the owner's store, and stopping_
    std::condition_variable changed_;
    bool stopping_ = false;
    std::atomic<bool> interrupt_{false}; // an asker or stop() wants the lock: the chunk in hand ends early
    std::atomic<bool> ended_{false};
};

} // namespace tamzel
