// loadModuleFile: open, size, probe the header, allocate, read the rest, parse;
// each failure has its own message and leaves nothing allocated behind. A file
// without a tag is refused after one 512-byte read, whatever its size. The file
// is closed right after the read, so it is never held open while the module plays.
#include "module/module_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamzel {

// Builds a parsed Module on an image it owns, from a path or from bytes in memory. Both entry
// points check the size, then share allocateImage() and parseImage(). Ownership passes along in
// unique_ptrs, so an early return frees whatever was allocated, and the failure travels in the
// result as a LoadError that is turned into text here.
std::string_view loadErrorText(LoadError error)
{
    switch (error) {
    case LoadError::None: return "";
    case LoadError::CouldNotOpen: return "Could not open file";
    case LoadError::EmptyFile: return "Empty file";
    case LoadError::CannotDetermineSize: return "Cannot determine filesize";
    case LoadError::IllegalSize: return "Illegal filesize";
    case LoadError::NoMemory: return "Could not allocate memory";
    case LoadError::IncompleteRead: return "Failed to read the complete file";
    case LoadError::NotAModule: return "No Velmor module";
    }
    return "";
}

namespace {

// The limit itself is refused: 4294967295 bytes pass and 4294967296 do not. The cast comes before
// the shift because a 32-bit int cannot be shifted by 32.
constexpr uint64_t sizeLimit = uint64_t(1) << 32;

LoadedModule failed(LoadError error, int systemError = 0)
{
    LoadedModule result;
    result.error = error;
    result.systemError = systemError;
    return result;
}

// The nothrow forms turn lack of memory into a null return instead of an exception. The block is
// not cleared, so the caller must fill all of it before parsing.
std::unique_ptr<ModuleImage> allocateImage(uint64_t size)
{
    auto image = std::unique_ptr<ModuleImage>(new (std::nothrow) ModuleImage);
    if (!image)
        return nullptr;
    image->bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!image->bytes)
        return nullptr;
    image->size = size;
    return image;
}

LoadedModule parseImage(std::unique_ptr<ModuleImage> image)
{
    auto module = std::unique_ptr<Module>(new (std::nothrow) Module(image->data(), image->size));
    if (!module)
        return failed(LoadError::NoMemory);
    if (module->parse() != 0)
        return failed(LoadError::NotAModule);
    LoadedModule result;
    // Moving the unique_ptr hands over ownership but leaves the bytes where they are, so the
    // pointer the Module was given stays valid.
    result.image = std::move(image);
    result.module = std::move(module);
    return result;
}

// Owns one descriptor and closes it on each early return. Copying is deleted because two owners
// would close the same number twice.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // The reset makes the destructor's call do nothing after an explicit close().
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads size bytes; returns how many arrived before end of file or an error,
// whose errno goes to error.
uint64_t readWhole(int fd, uint8_t* into, uint64_t size, int& error)
{
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        got += uint64_t(n);
    }
    return got;
}

} // namespace

LoadedModule loadModuleFile(const char* path)
{
    // Non-blocking, so that a FIFO or device cannot hold the caller; a
    // directory opens on POSIX but is no file to read.
    FileHandle file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd() < 0)
        return failed(LoadError::CouldNotOpen, errno);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return failed(LoadError::CannotDetermineSize, errno);
    if (S_ISDIR(info.st_mode))
        return failed(LoadError::CouldNotOpen, EISDIR);
    if (!S_ISREG(info.st_mode))
        return failed(LoadError::CannotDetermineSize);
    const uint64_t size = uint64_t(info.st_size);
    if (size == 0)
        return failed(LoadError::EmptyFile);

    // The probe: one read of the header into the stack, before any size
    // check that would need the rest and before any allocation.
    std::array<uint8_t, headerSize> header{};
    const uint64_t headerBytes = std::min(size, headerSize);
    int readError = 0;
    if (readWhole(file.fd(), header.data(), headerBytes, readError) < headerBytes)
        return failed(LoadError::IncompleteRead, readError);
    if (!probeModuleHeader(std::span(header.data(), size_t(headerBytes))))
        return failed(LoadError::NotAModule);
    if (size >= sizeLimit)
        return failed(LoadError::IllegalSize);

    std::unique_ptr<ModuleImage> image = allocateImage(size);
    if (!image)
        return failed(LoadError::NoMemory);
    std::memcpy(image->data(), header.data(), header.size());
    const uint64_t rest = size - headerSize;
    const uint64_t got = readWhole(file.fd(), image->data() + headerSize, rest, readError);
    file.close();
    if (got < rest)
        return failed(LoadError::IncompleteRead, readError);
    return parseImage(std::move(image));
}

LoadedModule loadModuleMemory(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return failed(LoadError::EmptyFile);
    if (!probeModuleHeader(bytes))
        return failed(LoadError::NotAModule);
    if (bytes.size() >= sizeLimit)
        return failed(LoadError::IllegalSize);
    std::unique_ptr<ModuleImage> image = allocateImage(bytes.size());
    if (!image)
        return failed(LoadError::NoMemory);
    std::memcpy(image->data(), bytes.data(), bytes.size());
    return parseImage(std::move(image));
}

} // namespace tamzel
