// A render's output descriptor, written to the end, with the first failure
// remembered. A file's writes gather in buffers and go to the kernel from a
// thread of the descriptor's own, so that rendering goes on while the kernel
// copies the bytes and the file system takes them. Used by one render job
// thread; the writer thread touches only the buffers handed to it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamzel::cli {

class Descriptor {
public:
    // bufferSize 0: every write goes straight to the descriptor, on the
    // caller's thread (standard output: a reader sees the frames as they come).
    // Otherwise writes gather in buffers of bufferSize bytes first: libsndfile
    // hands its output over a few hundred bytes at a time, and each small
    // append to a file costs a system call and a journal update that parallel
    // jobs queue for. Full buffers are written by the writer thread, or by the
    // caller where no thread can be started. With writeBehind, each buffer is
    // also handed to the disk once written, so the disk works while the
    // render goes on and the final sync waits for the tail only.
    Descriptor(int fd, std::string name, size_t bufferSize = 0, bool writeBehind = false);
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Drops what is not written yet (a file that was not completed is removed).
    ~Descriptor();

    // For raw use (seeks, reads): every byte written before is in the file.
    int fd();
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // The first failure; read it once failed() says there is one.
    const std::string& error() const { return error_; }
    void fail(const std::string& what);

    // fd (or -1) is the file this one is to replace. Its cached pages are
    // let go of on the writer thread while the render goes on: replacing a
    // file frees them, and at the rename that would keep the run waiting
    // (some 3 ms for a cached file of 57 MB). Nothing changes in the file.
    // Takes the descriptor and closes it.
    void forgetReplaced(int fd);

    // False once anything failed, here or in a write before.
    bool writeAll(const void* data, size_t size);
    // Everything written so far in the file; false once anything failed.
    bool flush();
    // Flushes to the disk, so that a late write failure shows before the rename.
    bool sync();
    bool close();

private:
    static constexpr size_t bufferCount = 3; // one being filled, two on their way

    void hand(size_t buffer);
    void writerLoop();
    bool writeThrough(const uint8_t* p, size_t size);
    void stopWriter();
    void closeQuietly();

    int fd_;
    std::string name_;
    bool writeBehind_;
    std::mutex errorMutex_;
    std::string error_;
    std::atomic<bool> failed_{false};

    std::array<std::vector<uint8_t>, bufferCount> buffers_;
    size_t filling_ = 0; // the buffer the caller appends to (the caller's alone)
    // How many buffers were handed to the writer and are not written yet, and
    // the stop: under queueMutex_. A buffer handed over is the writer's until
    // the count says it is written.
    std::mutex queueMutex_;
    std::condition_variable handed_;  // the writer waits for a buffer, or the stop
    std::condition_variable written_; // the caller waits for room, or for the writer to be idle
    size_t queued_ = 0;
    int replaced_ = -1; // the file to be replaced, until the writer has let go of its pages
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace tamzel::cli
