// Puts finished renders in place off the job threads. A commit syncs the file
// to the disk before it renames it (so neither a killed process nor a power
// loss leaves a truncated file under the output name), and a sync waits for
// the disk: done on the job threads, the syncs would hold the renders up, and
// with few jobs they would follow one another. Here they run on threads of
// their own, many at once, while the jobs go on rendering.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_output.h"

namespace tamzel::cli {

class CommitQueue {
public:
    // Called on a commit thread once the output is in place (ok) or has failed
    // (error says why; the temporary file is gone).
    using Done = std::function<void(bool ok, const std::string& error)>;

    // Up to `threads` commits at once. skip, when set, makes commits that have
    // not begun give up (the run was interrupted): their files are removed.
    explicit CommitQueue(size_t threads, const std::atomic<bool>* skip = nullptr);
    // Waits for every commit.
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Waits while many commits are queued already, so that a fast renderer
    // cannot pile up open files.
    void submit(std::unique_ptr<AudioOutput> output, Done done);
    // Waits until every commit submitted so far has ended.
    void drain();

private:
    struct Entry {
        std::unique_ptr<AudioOutput> output;
        Done done;
    };
    void commit(Entry& entry);
    void run();

    const size_t threadLimit_;
    const std::atomic<bool>* skip_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queued_;
    size_t busy_ = 0;
    size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tamzel::cli
