// Render outputs: raw bytes, or WAV (8-bit unsigned PCM) and FLAC (8-bit) through
// libsndfile, into a temporary file that is renamed into place at the end. All
// writes go through our own descriptor calls, so every failure (libsndfile's
// final FLAC flush included) is seen and reported.
#include "cli/audio_output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace tamzel::cli {

namespace {

std::string systemError(int error) { return std::strerror(error); }

// ASCII letters only and independent of the locale: 'W' (87) becomes 87 - 65 + 97 = 119, 'w'.
// Other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The loop indexes b by a's length, so unequal sizes have to be ruled out first.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A file descriptor written to the end, with the first failure remembered.
class Descriptor {
public:
    // Takes ownership of fd. A negative one, from a failed dup, is accepted too: the first write
    // then fails with EBADF, and the destructor has nothing to close.
    Descriptor(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { closeQuietly(); }

    int fd() const { return fd_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // An empty error_ means no failure, so `what` must not be empty. Later failures are dropped to
    // keep the original cause in the message.
    void fail(const std::string& what) { if (error_.empty()) error_ = what; }

    bool writeAll(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // The kernel may accept only part of a block: of 65536 bytes it might take 40960, and the
        // next turn offers the other 24576. After a failure nothing more is written, in this call
        // or in later ones.
        while (size > 0 && !failed()) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                // An interrupted write is simply repeated. Any other error is recorded, and the
                // loop condition then ends the loop.
                if (errno != EINTR)
                    fail(name_ + ": " + systemError(errno));
                continue;
            }
            p += n;
            size -= size_t(n);
        }
        return !failed();
    }

    // Flushes to the disk, so that a late write failure shows before the rename.
    bool sync()
    {
        // EINVAL and EROFS mean that the descriptor's kind of file cannot be synchronized, which
        // says nothing about lost data, so they do not count as failures.
        if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            fail(name_ + ": " + systemError(errno));
        return !failed();
    }

    // Returns false for an earlier write failure as well, not just for a failing close.
    bool close()
    {
        const int fd = fd_;
        // Cleared before the call, so that the destructor cannot close the same number again after
        // another thread has been given it. For the same reason EINTR is not retried: Linux has
        // released the descriptor by then.
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            fail(name_ + ": " + systemError(errno));
        return !failed();
    }

private:
    void closeQuietly()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    std::string name_;
    std::string error_;
};

// The file being written: a hidden temporary beside the output, or, for
// standard output, a nameless temporary that is copied out at the end when the
// format needs to seek back (WAV and FLAC headers), else standard output itself.
class Target {
public:
    // Decides where the bytes go before any are written. Null comes back only with error set;
    // otherwise file_ is set, which file() and place() rely on.
    static std::unique_ptr<Target> create(const AudioOutputOptions& options, bool needsSeek, std::string& error)
    {
        auto target = std::unique_ptr<Target>(new Target(options));
        if (target->toStdout_) {
            if (!needsSeek) {
                // A duplicate, because the Descriptor closes what it holds and the process's own
                // standard output must stay open.
                target->file_ = std::make_unique<Descriptor>(::dup(STDOUT_FILENO), "standard output");
                return target;
            }
            target->copyOut_ = true;
            // O_TMPFILE creates a file that has no name, so nothing needs removing afterwards. Not
            // every file system supports it; std::tmpfile is the second choice.
            const int fd = ::open(tempDirectory().c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
            FILE* fallback = fd < 0 ? std::tmpfile() : nullptr;
            if (fd < 0 && !fallback) {
                error = "standard output: cannot create a temporary file: " + systemError(errno);
                return nullptr;
            }
            target->file_ = std::make_unique<Descriptor>(fd >= 0 ? fd : ::dup(fileno(fallback)), "temporary file");
            if (fallback)
                std::fclose(fallback); // the duplicate keeps the unlinked file open
            return target;
        }
        const std::string& path = options.path;
        const size_t slash = path.rfind('/');
        // The temporary goes into the output's own directory because a rename works only within
        // one file system. Without a slash dir stays empty, which means the current directory.
        const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::random_device seed;
        std::mt19937 random(seed());
        // For "out/song.wav" a try looks like "out/.song.wav.1a2b3c4d.part". O_EXCL makes the open
        // fail if the name is taken, by a parallel job for instance, and only that case earns
        // another try.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
            std::string temp = dir + "." + base + "." + suffix + ".part";
            // 0666 and the umask, as the final file would have been created.
            const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                target->temp_ = std::move(temp);
                // The Descriptor carries the final path, so messages name the file the user asked
                // for and not the temporary.
                target->file_ = std::make_unique<Descriptor>(fd, path);
                return target;
            }
            if (errno != EEXIST) {
                error = path + ": cannot create the file: " + systemError(errno);
                return nullptr;
            }
        }
        error = path + ": cannot create a temporary file beside it";
        return nullptr;
    }

    // temp_ is empty for standard output, and placed_ is set once the temporary has its final
    // name; in both cases there is nothing to remove.
    ~Target()
    {
        file_.reset();
        if (!temp_.empty() && !placed_)
            ::unlink(temp_.c_str());
    }

    Descriptor& file() { return *file_; }

    // Closes the file and puts it under its final name; error is set only when that fails.
    bool place(std::string& error)
    {
        // Each way of finishing records its failure in file_, even after that descriptor is
        // closed, because the message is taken from there.
        bool ok;
        if (copyOut_)
            ok = copyToStdout();
        else if (toStdout_)
            ok = file_->close();
        else
            ok = file_->sync() && file_->close() && rename();
        if (!ok)
            error = file_->error();
        return ok;
    }

private:
    explicit Target(const AudioOutputOptions& options)
        : path_(options.path), toStdout_(options.path == "-"), overwrite_(options.overwrite)
    {
    }

    static std::string tempDirectory()
    {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        return dir && *dir ? dir : "/tmp";
    }

    bool rename()
    {
        if (overwrite_) {
            if (::rename(temp_.c_str(), path_.c_str()) != 0) {
                file_->fail(path_ + ": " + systemError(errno));
                return false;
            }
        } else if (!renameWithoutReplacing()) {
            return false;
        }
        // From here on the destructor leaves the file system alone.
        placed_ = true;
        return true;
    }

    // An output that appeared while rendering is not replaced either.
    bool renameWithoutReplacing()
    {
        // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel, so no
        // other process can create the output in between.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        // These two codes mean that the file system or the kernel lacks the flag, and the next
        // method is tried. Other errors are final.
        if (errno != EINVAL && errno != ENOSYS) {
            file_->fail(path_ + ": " + systemError(errno));
            return false;
        }
        // A file system without the flag: a hard link refuses to replace as well.
        if (::link(temp_.c_str(), path_.c_str()) == 0) {
            ::unlink(temp_.c_str());
            return true;
        }
        if (errno == EEXIST) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        // Reached when hard links do not work here either. lstat does not follow links, so a
        // dangling symbolic link under the output name counts as existing too.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        if (::rename(temp_.c_str(), path_.c_str()) != 0) {
            file_->fail(path_ + ": " + systemError(errno));
            return false;
        }
        return true;
    }

    // Nothing reaches standard output before this point, so a render that fails earlier sends no
    // partial file down a pipe.
    bool copyToStdout()
    {
        if (file_->failed())
            return false;
        // The offset is wherever the last write or header update left it, and the copy has to
        // begin at byte 0.
        if (::lseek(file_->fd(), 0, SEEK_SET) != 0) {
            file_->fail("temporary file: " + systemError(errno));
            return false;
        }
        Descriptor out(::dup(STDOUT_FILENO), "standard output");
        std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(file_->fd(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                file_->fail("temporary file: " + systemError(errno));
                return false;
            }
            if (n == 0)
                break;
            if (!out.writeAll(buffer.data(), size_t(n))) {
                // Errors of the local `out` are handed to file_, the only place where place()
                // looks for a message.
                file_->fail(out.error());
                return false;
            }
        }
        if (!out.close()) {
            file_->fail(out.error());
            return false;
        }
        return true;
    }

    std::string path_;
    bool toStdout_;
    bool overwrite_;
    bool copyOut_ = false;
    // Empty unless a named temporary was created.
    std::string temp_;
    bool placed_ = false;
    std::unique_ptr<Descriptor> file_;
};

// Gathers small writes into 64 KiB blocks to save system calls.
class RawOutput : public AudioOutput {
public:
    explicit RawOutput(std::unique_ptr<Target> target) : target_(std::move(target)) {}

    bool write(std::span<const uint8_t> bytes) override
    {
        // With 65000 bytes waiting and 1000 arriving, 66000 exceeds 65536: the waiting bytes go
        // out first and the new ones start at offset 0.
        if (fill_ + bytes.size() > buffer_.size() && !flush())
            return false;
        // A block larger than the whole buffer is written directly. The flush above has already
        // run in that case, so the byte order is kept.
        if (bytes.size() > buffer_.size())
            return check(target_->file().writeAll(bytes.data(), bytes.size()));
        std::memcpy(buffer_.data() + fill_, bytes.data(), bytes.size());
        fill_ += bytes.size();
        return true;
    }

    // The Descriptor remembers its failures, so flush() returns false after any earlier failed
    // write, even with an empty buffer, and the file is not placed.
    bool commit() override { return flush() && target_->place(error_); }

private:
    bool flush()
    {
        const bool ok = target_->file().writeAll(buffer_.data(), fill_);
        fill_ = 0;
        return check(ok);
    }
    bool check(bool ok)
    {
        if (!ok)
            error_ = target_->file().error();
        return ok;
    }

    std::unique_ptr<Target> target_;
    std::array<uint8_t, 1 << 16> buffer_{};
    size_t fill_ = 0;
};

// libsndfile over our descriptor. The samples go in as 16-bit values whose high
// byte is the sample: libsndfile keeps exactly that byte for 8-bit PCM.
class SndfileOutput : public AudioOutput {
public:
    // Does not throw when libsndfile refuses: error_ is set instead, and the caller has to check
    // it before using the object.
    SndfileOutput(std::unique_ptr<Target> target, AudioFormat format, bool stereo)
        : target_(std::move(target)), channels_(stereo ? 2 : 1)
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels_;
        // In libsndfile's terms 8-bit WAV is unsigned and 8-bit FLAC is signed. write() supplies
        // the same 16-bit values for both.
        info.format = format == AudioFormat::Wav ? SF_FORMAT_WAV | SF_FORMAT_PCM_U8 : SF_FORMAT_FLAC | SF_FORMAT_PCM_S8;
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) -> sf_count_t { return static_cast<SndfileOutput*>(self)->length(); };
        io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            return static_cast<SndfileOutput*>(self)->seek(offset, whence);
        };
        io.read = [](void* ptr, sf_count_t count, void* self) -> sf_count_t {
            return static_cast<SndfileOutput*>(self)->read(ptr, count);
        };
        io.write = [](const void* ptr, sf_count_t count, void* self) -> sf_count_t {
            return static_cast<SndfileOutput*>(self)->writeBytes(ptr, count);
        };
        io.tell = [](void* self) -> sf_count_t { return static_cast<SndfileOutput*>(self)->seek(0, SEEK_CUR); };
        // libsndfile keeps `this` for its callbacks, so the object must stay at this address until
        // sf_close. The callbacks can run during this very call, and target_ is already
        // initialized by then.
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
        if (!file_)
            error_ = std::string("cannot start the audio file: ") + sf_strerror(nullptr);
    }

    ~SndfileOutput() override
    {
        // Closing can still write through the callbacks. That works here because target_ is
        // destroyed only after this body has run.
        if (file_)
            sf_close(file_);
    }

    bool write(std::span<const uint8_t> bytes) override
    {
        if (!file_ || !error_.empty())
            return false;
        // bytes must hold whole frames, an even count in stereo. The 14112 values of samples_
        // divide evenly by one or two channels, so a longer block is split between frames.
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min(bytes.size() - done, samples_.size());
            for (size_t i = 0; i < n; ++i)
                samples_[i] = int16_t((int(bytes[done + i]) - 128) * 256);
            const sf_count_t frames = sf_count_t(n) / channels_;
            if (sf_writef_short(file_, samples_.data(), frames) != frames)
                return fail();
            done += n;
        }
        return true;
    }

    bool commit() override
    {
        if (!file_ || !error_.empty())
            return false;
        // Closing writes what libsndfile still holds and completes the header, so it has to come
        // before place().
        const int closed = sf_close(file_);
        // The handle is gone whatever sf_close returned. Null stops the destructor from closing it
        // twice, and fail() from passing it on.
        file_ = nullptr;
        // The descriptor is asked as well, so that a failed write counts even if sf_close reports
        // success.
        if (closed != 0 || target_->file().failed())
            return fail();
        return target_->place(error_);
    }

private:
    bool fail()
    {
        // The descriptor's message is preferred because it has the system's reason, such as a full
        // disk. During commit file_ is null, and sf_strerror then gives the library's general
        // error.
        error_ = target_->file().failed() ? target_->file().error()
                                          : std::string("audio file: ") + sf_strerror(file_);
        return false;
    }

    // Descriptor buffers nothing, so the size on the file always includes the writes made so far.
    sf_count_t length()
    {
        struct stat st {};
        return ::fstat(target_->file().fd(), &st) == 0 ? sf_count_t(st.st_size) : -1;
    }
    sf_count_t seek(sf_count_t offset, int whence) { return sf_count_t(::lseek(target_->file().fd(), offset, whence)); }
    sf_count_t read(void* ptr, sf_count_t count)
    {
        // A read error is reported as zero bytes, since the callback returns a count.
        const ssize_t n = ::read(target_->file().fd(), ptr, size_t(count));
        return n < 0 ? 0 : sf_count_t(n);
    }
    sf_count_t writeBytes(const void* ptr, sf_count_t count)
    {
        // All or nothing: a partly written block counts as 0, which libsndfile sees as a short
        // write.
        return target_->file().writeAll(ptr, size_t(count)) ? count : 0;
    }

    std::unique_ptr<Target> target_;
    int channels_;
    // Null if opening failed and again after commit(); write() and commit() refuse to work then.
    SNDFILE* file_ = nullptr;
    std::array<int16_t, 1764 * 8> samples_{};
};

} // namespace

std::optional<AudioFormat> formatFromExtension(std::string_view path)
{
    // Only the last path component counts, so "takes.wav/one" has no extension.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name that merely starts with a dot, such as ".wav", is a hidden file without an extension.
    // "-" has no dot and gives no format either.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    for (const AudioFormat f : {AudioFormat::Raw, AudioFormat::Wav, AudioFormat::Flac})
        if (equalsIgnoringCase(ext, formatExtension(f)))
            return f;
    return std::nullopt;
}

// Lower case and without the dot, the form that formatFromExtension compares with.
std::string_view formatExtension(AudioFormat format)
{
    switch (format) {
    case AudioFormat::Raw: return "raw";
    case AudioFormat::Wav: return "wav";
    case AudioFormat::Flac: return "flac";
    }
    // Reached only by a value outside the enumerators.
    return "wav";
}

std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputOptions& options, std::string& error)
{
    const bool raw = options.format == AudioFormat::Raw;
    // Raw bytes are written strictly in order; the other formats go back to their header, which a
    // pipe does not allow.
    std::unique_ptr<Target> target = Target::create(options, !raw, error);
    if (!target)
        return nullptr;
    if (raw)
        return std::make_unique<RawOutput>(std::move(target));
    auto output = std::make_unique<SndfileOutput>(std::move(target), options.format, options.stereo);
    if (!output->error().empty()) {
        error = output->error();
        // Destroying output here also destroys its Target, which removes the temporary file.
        return nullptr;
    }
    return output;
}

} // namespace tamzel::cli
