// zlib's inflate in gzip mode compares each member's trailer itself; members
// follow one another as gzip writes them (gzip -c a b > ab.gz), and bytes
// after the last member that start no new one are ignored, as gzip does.
#include "unpack/gzip_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace tamzel {
namespace {

// Pulls input with more (a byte count, 0 at the end, negative on a failure)
// into one inflater.
GzipCheck checkStream(const std::function<ssize_t(uint8_t*, size_t)>& more, uint64_t limit)
{
    z_stream z {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return GzipCheck::Unreadable;
    std::array<uint8_t, 64 * 1024> in;
    std::array<uint8_t, 64 * 1024> out;
    uint64_t produced = 0;
    bool inMember = true; // between members, only another gzip header goes on
    GzipCheck result = GzipCheck::Unreadable;
    for (;;) {
        if (z.avail_in == 0) {
            const ssize_t got = more(in.data(), in.size());
            if (got < 0)
                break;
            if (got == 0) {
                result = inMember ? GzipCheck::Unreadable : GzipCheck::Intact;
                break;
            }
            z.next_in = in.data();
            z.avail_in = uInt(got);
        }
        if (!inMember) {
            if (z.next_in[0] != 0x1f || (z.avail_in > 1 && z.next_in[1] != 0x8b)) {
                result = GzipCheck::Intact; // trailing bytes, not another member
                break;
            }
            inflateReset(&z);
            inMember = true;
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        produced += out.size() - z.avail_out;
        if (status == Z_DATA_ERROR) {
            result = GzipCheck::Damaged;
            break;
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            result = GzipCheck::Unreadable; // no memory, or a state zlib refuses
            break;
        }
        if (produced > limit) {
            result = GzipCheck::Intact;
            break;
        }
        if (status == Z_STREAM_END)
            inMember = false;
    }
    inflateEnd(&z);
    return result;
}

} // namespace

GzipCheck checkGzipFile(const char* path, uint64_t limit)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return GzipCheck::Unreadable;
    const GzipCheck result = checkStream(
        [fd](uint8_t* to, size_t size) {
            for (;;) {
                const ssize_t n = ::read(fd, to, size);
                if (n >= 0 || errno != EINTR)
                    return n;
            }
        },
        limit);
    ::close(fd);
    return result;
}

GzipCheck checkGzipBytes(std::span<const uint8_t> bytes, uint64_t limit)
{
    return checkStream(
        [&bytes](uint8_t* to, size_t size) {
            const size_t n = std::min(size, bytes.size());
            if (n != 0)
                std::memcpy(to, bytes.data(), n);
            bytes = bytes.subspan(n);
            return ssize_t(n);
        },
        limit);
}

} // namespace tamzel
