// Claiming the name is the test for a running Tamzel: the bus gives a name to
// one connection only, so two programs starting together cannot both win. The
// objects are registered before the claim, so a call that arrives as soon as
// the name is ours finds them; it is handled once the message loop runs.
#include "app/session_link.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>

namespace tamzel {

namespace {

constexpr const char* handOverPath = "/org/tamzel/Tamzel";
constexpr const char* handOverInterface = "org.tamzel.Tamzel";
// A running Tamzel answers a hand-over at once; one that does not within this
// time is taken as gone, and this start runs on its own.
constexpr int handOverTimeoutMs = 3000;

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

SessionLink::Role SessionLink::join(bool newInstance, const QString& file)
{
    if (!sessionBusExists())
        return Role::Alone;
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    if (!connection_->isConnected() || !registerObjects()) {
        connection_.reset();
        return Role::Alone;
    }
    QDBusConnectionInterface* bus = connection_->interface();
    if (!newInstance) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = bus->registerService(
            QString::fromLatin1(mainServiceName), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
            serviceName_ = QString::fromLatin1(mainServiceName);
            return Role::Main;
        }
        if (sendToMain(file)) {
            unregisterObjects();
            return Role::HandedOver;
        }
    }
    const QString name =
        QStringLiteral("%1.instance%2").arg(QString::fromLatin1(mainServiceName)).arg(QCoreApplication::applicationPid());
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
        bus->registerService(name, QDBusConnectionInterface::DontQueueService);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
        serviceName_ = name;
    return Role::Instance;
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

bool SessionLink::sendToMain(const QString& file)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(mainServiceName), QString::fromLatin1(handOverPath),
                                       QString::fromLatin1(handOverInterface), QStringLiteral("Open"));
    call << (file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath());
    return connection_->call(call, QDBus::Block, handOverTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SessionLink::handOver(const QString& file)
{
    transport_.raise();
    if (!file.isEmpty())
        transport_.open(file);
}

HandOverAdaptor::HandOverAdaptor(QObject* object, SessionLink& link) : QDBusAbstractAdaptor(object), link_(link) {}

void HandOverAdaptor::Open(const QString& file)
{
    QTimer::singleShot(0, &link_, [link = &link_, file] { link->handOver(file); });
}

} // namespace tamzel
