// A partial file's name carries the output's name for whoever lists the
// directory, cut to fit, and our own marker and ending, so the cleaning takes
// no other program's files. The lock is flock's: it belongs to the open file,
// goes with the process however it ends, and is seen by the other processes
// of the machine (and of other machines where NFS passes flock on, as Linux
// does unless mounted with local locks).
#include "cli/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <utility>

namespace tamzel::cli {

namespace {

constexpr std::string_view marker = ".tamzel-";
constexpr std::string_view ending = ".part";
constexpr size_t randomDigits = 8;
// The most a name may hold where the file system does not say.
constexpr size_t defaultNameMax = 255;
// An unlocked, empty file younger than this may be one a writer made a moment
// ago and has not locked yet.
constexpr time_t lockGraceSeconds = 60;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

size_t nameMaxOf(const std::string& dir)
{
    const long max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return max > 0 ? size_t(max) : defaultNameMax;
}

// The directories this run cleaned already.
std::mutex cleanedMutex;
std::set<std::string> cleaned;

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the open file fd is a dead run's; it is then locked by us.
bool isDead(int fd, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false; // a writer holds it, or the file system has no locks to tell
    return st.st_size > 0 || std::time(nullptr) - st.st_mtime > lockGraceSeconds;
}

} // namespace

PartialFile::~PartialFile() { close(); }

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lock_(std::exchange(other.lock_, -1)), path_(std::move(other.path_))
{
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lock_ = std::exchange(other.lock_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void PartialFile::close()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (lock_ >= 0)
        ::close(std::exchange(lock_, -1));
}

int PartialFile::takeFd() { return std::exchange(fd_, -1); }

std::string partialFileName(std::string_view outputName, std::string_view randomPart, size_t nameMax)
{
    const size_t overhead = 1 + marker.size() + randomPart.size() + ending.size();
    size_t keep = outputName.size();
    if (overhead + keep > nameMax) {
        keep = nameMax > overhead ? nameMax - overhead : 0;
        // Not inside a UTF-8 sequence: the cut name stays readable.
        while (keep > 0 && (uint8_t(outputName[keep]) & 0xC0) == 0x80)
            --keep;
    }
    std::string name = ".";
    name.append(outputName.substr(0, keep)).append(marker).append(randomPart).append(ending);
    return name;
}

bool isPartialFileName(std::string_view name)
{
    const size_t tail = marker.size() + randomDigits + ending.size();
    if (name.size() < 1 + tail || name[0] != '.' || !name.ends_with(ending))
        return false;
    const std::string_view rest = name.substr(name.size() - tail);
    if (!rest.starts_with(marker))
        return false;
    for (char c : rest.substr(marker.size(), randomDigits))
        if (!isLowerHex(c))
            return false;
    return true;
}

PartialFile createPartialFile(const std::string& outputPath, std::string& error)
{
    const std::string dir = directoryOf(outputPath);
    const std::string base = outputPath.substr(dir.size());
    removeDeadPartialFilesBeside(outputPath);
    const size_t nameMax = nameMaxOf(dir);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[randomDigits + 1];
        std::snprintf(digits, sizeof digits, "%08x", unsigned(random()));
        std::string path = dir + partialFileName(base, digits, nameMax);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            PartialFile file;
            file.fd_ = fd;
            file.path_ = std::move(path);
            // Held on a second descriptor of the same open file, so the lock
            // outlives the writer's close until the file is renamed. A file
            // system without locks writes all the same; its partial files are
            // then never taken for a dead run's.
            ::flock(fd, LOCK_EX | LOCK_NB);
            file.lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            return file;
        }
        if (errno != EEXIST && errno != EINTR) {
            error = outputPath + ": cannot create the file: " + std::strerror(errno);
            return {};
        }
    }
    error = outputPath + ": cannot create a temporary file beside it";
    return {};
}

void removeDeadPartialFilesBeside(const std::string& outputPath)
{
    const std::string dir = directoryOf(outputPath);
    {
        std::lock_guard lock(cleanedMutex);
        if (!cleaned.insert(dir).second)
            return;
    }
    removeDeadPartialFiles(dir);
}

size_t removeDeadPartialFiles(const std::string& dir)
{
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return 0;
    const int dirFd = ::dirfd(listing);
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (!isPartialFileName(name))
            continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat named {};
        // Removed only while the name still is the file we locked.
        if (::fstat(fd, &st) == 0 && isDead(fd, st) && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino && ::unlinkat(dirFd, name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

} // namespace tamzel::cli
