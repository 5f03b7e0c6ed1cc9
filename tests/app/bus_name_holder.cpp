// Stands in for a Tamzel that is ending: it holds a name on the session bus,
// answers no call of Tamzel's (the bus library refuses them, as it does for
// a program whose objects are gone), and gives the name back after a while.
// Prints "held" once the name is its own.
// Usage: bus_name_holder NAME MILLISECONDS
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bus_name_holder NAME MILLISECONDS\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerService(name)) {
        std::fprintf(stderr, "bus_name_holder: could not take %s\n", argv[1]);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(argv[2]), &app, [&] {
        bus.unregisterService(name);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
