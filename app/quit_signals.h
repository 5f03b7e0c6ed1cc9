// SIGINT, SIGTERM and SIGHUP end the desktop program through its normal exit:
// the handler only writes the signal's number into a pipe, and the UI thread,
// woken by it, ends the event loop, so the shutdown that follows stops and
// joins the Player and releases the Module as a closed window does. The exit
// status is then 128 + the signal, as a shell reports a process the signal
// ended. A signal that whoever started the program ignores stays ignored.
#pragma once

#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

namespace tamzel {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance at a time. UI thread.
    QuitSignals();
    // Puts back the actions that were there before.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The first signal that arrived, 0 while none has.
    int received() const { return received_; }
    static int exitStatus(int signal) { return 128 + signal; }

signals:
    // Once, for the first signal; the handlers are gone by then, so a second
    // signal acts as it would without us (a stuck shutdown can still be ended).
    void arrived(int signal);

private:
    void readSignal();
    void restore();

    static constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(handled)]{};
    bool installed_[std::size(handled)]{};
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace tamzel
