// A sparse file for the loader's size checks: gigabytes long, no disk space
// taken, with a version tag written at byte 26 (or none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace tamzel::test {

// False when the file system cannot hold it.
inline bool writeSparse(const std::string& path, uint64_t size, std::string_view tag)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    if (ok && !tag.empty())
        ok = ::pwrite(fd, tag.data(), tag.size(), 26) == ssize_t(tag.size());
    ::close(fd);
    return ok;
}

} // namespace tamzel::test
