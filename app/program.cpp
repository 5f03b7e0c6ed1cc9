// Start-up, message loop and shutdown. Closing the main window ends the loop;
// the shutdown after it stops the Player before the Module and the image go.
#include "app/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>

#include <string_view>

#include "app/browser_panel.h"
#include "app/main_window.h"
#include "app/quit_signals.h"
#include "app/wave_viewer.h"
#include "app/resources.h"

namespace tamzel {

void nameApplication(QCoreApplication& app)
{
    // Xcb takes the window class from the application name: string 109.
    app.setApplicationName(QString::fromLatin1(res::className));
    app.setApplicationVersion(QStringLiteral(TAMZEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tamzel"));
}

bool asksForHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--")
            return false;
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

QString fileFromArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays Velmor modules."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A module file to play at once."),
                                 QStringLiteral("[file]"));
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();
    return files.isEmpty() ? QString() : files.first();
}

int runProgram(const QStringList& arguments, AppState& state, MessageBoxes& boxes)
{
    const QString file = fileFromArguments(arguments);

    // From here a signal ends every event loop, a message box's included, and
    // the shutdown below runs as after a closed window.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::arrived, qApp,
                     [](int signal) { QCoreApplication::exit(QuitSignals::exitStatus(signal)); });

    QPointer<MainWindow> window = new MainWindow(state, boxes);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window.data(), &QObject::destroyed, qApp, [] { QCoreApplication::exit(0); });
    // Placed before it is first shown, so the window manager takes the place
    // as asked for instead of choosing one of its own.
    window->sizeToPanel();
    window->show();
    if (!file.isEmpty())
        window->panel()->walkToAndOpen(file);

    int code = 0;
    if (quitSignals.received() == 0)
        code = QCoreApplication::exec();
    if (quitSignals.received() != 0)
        code = QuitSignals::exitStatus(quitSignals.received());
    delete window.data();
    state.release();
    return code;
}

} // namespace tamzel
