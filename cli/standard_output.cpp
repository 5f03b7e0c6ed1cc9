// The checks on standard output, on top of stdio (which CLI11's help and the
// commands share).
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace tamzel::cli {

namespace {

// Has to be remembered, since once /dev/null stands in for descriptor 1 writes to it succeed and
// the loss would go unseen.
bool stdoutClosed = false;
// Zero until a write or flush fails, then the errno of the first failure; later ones do not
// replace it.
int firstError = 0;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

bool noteFailure()
{
    // EIO stands in when errno was left at 0, as a zero here would read as no failure.
    if (firstError == 0)
        firstError = errno != 0 ? errno : EIO;
    return false;
}

} // namespace

void guardStandardDescriptors()
{
    // Goes upwards so that every descriptor below fd is already open when open() picks its number.
    for (int fd = 0; fd <= 2; ++fd) {
        if (isOpen(fd))
            continue;
        if (fd == STDOUT_FILENO)
            stdoutClosed = true;
        // open() takes the lowest free number, which is fd itself.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool standardOutputWasClosed() { return stdoutClosed; }

bool writeStandardOutput(std::string_view text)
{
    if (stdoutClosed || firstError != 0)
        return false;
    // Cleared so that noteFailure() cannot record a stale code from some earlier call.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return noteFailure();
    if (std::fflush(stdout) != 0)
        return noteFailure();
    return true;
}

bool flushStandardOutput()
{
    if (stdoutClosed)
        return false;
    errno = 0;
    // The stream goes first, as what it holds may pass into stdio's buffer, which the next line
    // empties.
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout)
        return noteFailure();
    return firstError == 0;
}

std::string standardOutputError()
{
    if (stdoutClosed)
        return "standard output is closed";
    return std::string("standard output: ") + std::strerror(firstError != 0 ? firstError : EIO);
}

} // namespace tamzel::cli
