// The self-pipe: a signal handler may call write() and little else, so the
// signal's number crosses into the event loop through a pipe that a socket
// notifier watches.
#include "app/quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tamzel {

namespace {

// Written by the handler, read by the UI thread; -1 while no instance exists.
volatile sig_atomic_t writeEnd = -1;

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (writeEnd >= 0)
        (void)!::write(writeEnd, &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return; // without the pipe the signals keep their usual actions
    }
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignal);

    for (size_t i = 0; i < std::size(handled); ++i) {
        if (::sigaction(handled[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN)
            continue; // nohup and background jobs keep their ignored signals
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_[i] = ::sigaction(handled[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    restore();
    writeEnd = -1;
    for (int& fd : pipe_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void QuitSignals::restore()
{
    for (size_t i = 0; i < std::size(handled); ++i)
        if (installed_[i]) {
            ::sigaction(handled[i], &previous_[i], nullptr);
            installed_[i] = false;
        }
}

void QuitSignals::readSignal()
{
    unsigned char number = 0;
    while (::read(pipe_[0], &number, 1) == 1) {
        if (received_ != 0)
            continue;
        received_ = number;
        restore();
        emit arrived(received_);
    }
}

} // namespace tamzel
