// The program's place in the desktop session: one window per session. A start
// claims the player's name on the session bus; when another Tamzel holds it,
// the start hands its file to that one and ends. With --new-instance, or when
// no session bus exists, the program runs on its own as it always did.
// UI thread, before and during the message loop.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "app/mpris_service.h"
#include "app/transport.h"

namespace tamzel {

inline constexpr const char* mainServiceName = "org.mpris.MediaPlayer2.tamzel";

// True when a session bus can be reached without starting one: an address in
// the environment, or the session's socket in the runtime directory.
bool sessionBusExists();

class SessionLink : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Alone,      // no session bus: nothing is offered
        Main,       // the session's Tamzel, under the main name
        Instance,   // a separate program, named the main name with ".instance<PID>"
        HandedOver, // another Tamzel took the file: end at once with 0
    };

    explicit SessionLink(Transport& transport);
    ~SessionLink() override;

    // file is the command line's file (empty for none), as bytes.
    Role join(bool newInstance, const std::string& file);
    // The name held on the bus, empty when none.
    const QString& serviceName() const { return serviceName_; }

    // What a hand-over asks of the main program: open file (a file:// URI of
    // the sender's absolute path) and raise the window; an empty file only
    // raises it. call is answered first, or refused once the window is gone.
    void handOver(const QString& file, const QDBusMessage& call);

private:
    bool claimMainName();
    bool registerObjects();
    void unregisterObjects();
    bool sendToMain(const std::string& file, QDeadlineTimer deadline);

    Transport& transport_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<MprisService> mpris_;
    std::unique_ptr<QObject> instance_;
    QString serviceName_;
};

// org.tamzel.Tamzel at /org/tamzel/Tamzel: the hand-over from a second start.
class HandOverAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tamzel.Tamzel")
public:
    HandOverAdaptor(QObject* object, SessionLink& link);

public slots:
    // Answered from the message loop, just before the opening: a program whose
    // loop has ended (it is quitting) never answers, and the caller goes on
    // as when no Tamzel runs.
    void Open(const QString& file, const QDBusMessage& call);

private:
    SessionLink& link_;
};

} // namespace tamzel
