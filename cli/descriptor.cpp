// The output descriptor and its writer thread.
#include "cli/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tamzel::cli {

namespace {

std::string systemError(int error) { return std::strerror(error); }

} // namespace

Descriptor::Descriptor(int fd, std::string name, size_t bufferSize, bool writeBehind)
    : fd_(fd), name_(std::move(name)), writeBehind_(writeBehind)
{
    if (bufferSize == 0)
        return;
    buffers_[0].reserve(bufferSize);
    try {
        for (size_t i = 1; i < bufferCount; ++i)
            buffers_[i].reserve(bufferSize);
        writer_ = std::thread([this] { writerLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): the caller writes
        // each full buffer itself, as it would without one.
    } catch (const std::bad_alloc&) {
    }
}

Descriptor::~Descriptor()
{
    stopWriter();
    closeQuietly();
}

void Descriptor::fail(const std::string& what)
{
    std::lock_guard lock(errorMutex_);
    if (error_.empty()) {
        error_ = what;
        failed_.store(true, std::memory_order_release);
    }
}

int Descriptor::fd()
{
    flush();
    return fd_;
}

bool Descriptor::writeAll(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t>& buffer = buffers_[filling_];
    if (buffer.size() + size <= buffer.capacity()) {
        buffer.insert(buffer.end(), p, p + size);
        return !failed();
    }
    if (!writer_.joinable())
        return flush() && writeThrough(p, size);
    // Buffer by buffer to the writer, the bytes in the order they came.
    while (size > 0 && !failed()) {
        std::vector<uint8_t>& b = buffers_[filling_];
        const size_t n = std::min(size, b.capacity() - b.size());
        b.insert(b.end(), p, p + n);
        p += n;
        size -= n;
        if (b.size() == b.capacity())
            hand(filling_);
    }
    return !failed();
}

void Descriptor::forgetReplaced(int fd)
{
    if (fd < 0)
        return;
    if (!writer_.joinable()) {
        ::close(fd); // not worth holding up the render for
        return;
    }
    std::lock_guard lock(queueMutex_);
    if (replaced_ >= 0)
        ::close(replaced_);
    replaced_ = fd;
    handed_.notify_one();
}

void Descriptor::hand(size_t buffer)
{
    std::unique_lock lock(queueMutex_);
    ++queued_;
    handed_.notify_one();
    // The next one to fill must be free: at most all but one on their way.
    written_.wait(lock, [&] { return queued_ < bufferCount; });
    filling_ = (buffer + 1) % bufferCount;
}

bool Descriptor::flush()
{
    std::vector<uint8_t>& buffer = buffers_[filling_];
    if (!writer_.joinable()) {
        const bool ok = writeThrough(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
    if (!buffer.empty())
        hand(filling_);
    std::unique_lock lock(queueMutex_);
    written_.wait(lock, [&] { return queued_ == 0; });
    return !failed();
}

void Descriptor::writerLoop()
{
    // Buffers come in the order they are filled: 0, 1, 2, 0, ...
    size_t next = 0;
    std::unique_lock lock(queueMutex_);
    for (;;) {
        handed_.wait(lock, [&] { return queued_ > 0 || replaced_ >= 0 || stopping_; });
        if (replaced_ >= 0) {
            const int fd = replaced_;
            replaced_ = -1;
            lock.unlock();
            (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); // only a hint
            ::close(fd);
            lock.lock();
            continue;
        }
        if (stopping_)
            return;
        lock.unlock();
        std::vector<uint8_t>& buffer = buffers_[next];
        writeThrough(buffer.data(), buffer.size());
        buffer.clear();
        next = (next + 1) % bufferCount;
        lock.lock();
        --queued_;
        written_.notify_one();
    }
}

bool Descriptor::sync()
{
    if (!flush())
        return false;
    int synced;
    do
        synced = ::fsync(fd_);
    while (synced != 0 && errno == EINTR); // a signal cut the wait short: the flush is still owed
    if (synced != 0 && errno != EINVAL && errno != EROFS)
        fail(name_ + ": " + systemError(errno));
    return !failed();
}

bool Descriptor::close()
{
    flush();
    stopWriter();
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        fail(name_ + ": " + systemError(errno));
    return !failed();
}

bool Descriptor::writeThrough(const uint8_t* p, size_t size)
{
    const off_t start = writeBehind_ && size != 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    const size_t total = size;
    while (size > 0 && !failed()) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno != EINTR)
                fail(name_ + ": " + systemError(errno));
            continue;
        }
        p += n;
        size -= size_t(n);
    }
    // Only a hint: whatever it does not start, the final fsync writes.
    if (start >= 0 && !failed())
        (void)::sync_file_range(fd_, start, off_t(total), SYNC_FILE_RANGE_WRITE);
    return !failed();
}

void Descriptor::stopWriter()
{
    if (!writer_.joinable())
        return;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        handed_.notify_one();
    }
    writer_.join();
    if (replaced_ >= 0)
        ::close(replaced_);
    replaced_ = -1;
}

void Descriptor::closeQuietly()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace tamzel::cli
