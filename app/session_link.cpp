// Claiming the name is the test for a running Tamzel: the bus gives a name to
// one connection only, so two programs starting together cannot both win. The
// objects are registered before the claim, so a call that arrives as soon as
// the name is ours finds them; it is handled once the message loop runs.
#include "app/session_link.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "app/local_paths.h"

namespace tamzel {

namespace {

constexpr const char* handOverPath = "/org/tamzel/Tamzel";
constexpr const char* handOverInterface = "org.tamzel.Tamzel";
// A running Tamzel answers a hand-over at once; one that does not within this
// time is taken as gone, and this start runs on its own.
constexpr int handOverTimeoutMs = 3000;
// The pause between a hand-over refused at once and the next claim of the name.
constexpr unsigned long claimRetryMs = 20;

} // namespace

bool sessionBusExists()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // The bus library would otherwise try to launch a bus of its own, which no
    // media control of the session listens to, and that takes time.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

SessionLink::SessionLink(Transport& transport) : transport_(transport) {}

SessionLink::~SessionLink()
{
    if (connection_ && !serviceName_.isEmpty())
        connection_->unregisterService(serviceName_);
    unregisterObjects();
}

SessionLink::Role SessionLink::join(bool newInstance, const std::string& file)
{
    if (!sessionBusExists())
        return Role::Alone;
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    if (!connection_->isConnected() || !registerObjects()) {
        connection_.reset();
        return Role::Alone;
    }
    if (!newInstance) {
        // A hand-over that is not taken leaves the holder of the name in
        // doubt: it may be ending, its Quit under way and the name not yet
        // given back. The name is claimed again until it is ours or a
        // hand-over is taken, for as long as one hand-over may take.
        const QDeadlineTimer deadline(handOverTimeoutMs);
        for (;;) {
            if (claimMainName()) {
                serviceName_ = QString::fromLatin1(mainServiceName);
                return Role::Main;
            }
            if (sendToMain(file, deadline)) {
                unregisterObjects();
                return Role::HandedOver;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(claimRetryMs);
        }
    }
    const QString name =
        QStringLiteral("%1.instance%2").arg(QString::fromLatin1(mainServiceName)).arg(QCoreApplication::applicationPid());
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
        connection_->interface()->registerService(name, QDBusConnectionInterface::DontQueueService);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
        serviceName_ = name;
    return Role::Instance;
}

bool SessionLink::claimMainName()
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = connection_->interface()->registerService(
        QString::fromLatin1(mainServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    return claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SessionLink::registerObjects()
{
    mpris_ = std::make_unique<MprisService>(transport_, *connection_);
    instance_ = std::make_unique<QObject>();
    new HandOverAdaptor(instance_.get(), *this);
    return mpris_->registerObject() &&
           connection_->registerObject(QString::fromLatin1(handOverPath), instance_.get(),
                                       QDBusConnection::ExportAdaptors);
}

void SessionLink::unregisterObjects()
{
    if (!connection_)
        return;
    if (mpris_)
        mpris_->unregisterObject();
    connection_->unregisterObject(QString::fromLatin1(handOverPath));
    mpris_.reset();
    instance_.reset();
}

bool SessionLink::sendToMain(const std::string& file, QDeadlineTimer deadline)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(mainServiceName), QString::fromLatin1(handOverPath),
                                       QString::fromLatin1(handOverInterface), QStringLiteral("Open"));
    call << (file.empty() ? QString() : fileUri(absolutePath(file)));
    const int timeoutMs = int(std::max<qint64>(1, deadline.remainingTime()));
    return connection_->call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SessionLink::handOver(const QString& file, const QDBusMessage& call)
{
    if (!transport_.hasWindow()) {
        connection_->send(call.createErrorReply(QStringLiteral("org.tamzel.Tamzel.Error.Ending"),
                                                QStringLiteral("Tamzel is ending")));
        return;
    }
    connection_->send(call.createReply());
    transport_.raise();
    // A plain path, as an older sender gives, is taken as it is.
    const std::optional<std::string> path =
        file.startsWith(QStringLiteral("file:")) ? pathFromFileUri(file) : std::optional(file.toLocal8Bit().toStdString());
    if (path && !path->empty())
        transport_.open(*path);
}

HandOverAdaptor::HandOverAdaptor(QObject* object, SessionLink& link) : QDBusAbstractAdaptor(object), link_(link) {}

void HandOverAdaptor::Open(const QString& file, const QDBusMessage& call)
{
    call.setDelayedReply(true);
    QTimer::singleShot(0, &link_, [link = &link_, file, call] { link->handOver(file, call); });
}

} // namespace tamzel
