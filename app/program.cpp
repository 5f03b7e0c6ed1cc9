// Start-up, message loop and shutdown. Closing the main window ends the loop;
// the shutdown after it stops the Player before the Module and the image go.
#include "app/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>

#include <optional>
#include <string_view>

#include "app/browser_panel.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/play_modes.h"
#include "app/quit_signals.h"
#include "app/remembered_settings.h"
#include "app/resources.h"
#include "app/session_link.h"
#include "app/sound_menu.h"
#include "app/transport.h"
#include "app/wave_viewer.h"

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
        // "--" ends the options, so in "tamzel -- -h" the -h names a file and does not ask for
        // help.
        if (a == "--")
            return false;
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

namespace {

const QString newInstanceOption = QStringLiteral("new-instance");
const QString noSettingsOption = QStringLiteral("no-settings");

void parse(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.setApplicationDescription(QStringLiteral("Plays Velmor modules."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(newInstanceOption,
                                        QStringLiteral("Start a program of its own, even when Tamzel runs already.")));
    parser.addOption(QCommandLineOption(noSettingsOption,
                                        QStringLiteral("Neither read nor write the remembered settings.")));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A module file to play at once."),
                                 QStringLiteral("[file]"));
    parser.process(arguments);
}

// The parser sees the arguments decoded, which is all it needs for the
// options; the file is then taken from the bytes at the same place. Our
// options take no values, so the file is the first argument that is no
// option, or the one after "--".
std::optional<size_t> fileArgument(const Arguments& arguments, QCommandLineParser& parser)
{
    QStringList decoded;
    for (const std::string& argument : arguments)
        decoded << QString::fromLocal8Bit(argument.data(), qsizetype(argument.size()));
    parse(parser, decoded);
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--")
            return i + 1 < arguments.size() ? std::optional(i + 1) : std::nullopt;
        if (argument == "-" || !argument.starts_with('-'))
            return i;
    }
    return std::nullopt;
}

} // namespace

Arguments argumentsFrom(int argc, char** argv) { return Arguments(argv, argv + argc); }

std::string fileFromArguments(const Arguments& arguments)
{
    QCommandLineParser parser;
    const std::optional<size_t> at = fileArgument(arguments, parser);
    return at ? arguments[*at] : std::string();
}

bool newInstanceRequested(const Arguments& arguments)
{
    QCommandLineParser parser;
    fileArgument(arguments, parser);
    return parser.isSet(newInstanceOption);
}

bool settingsRefused(const Arguments& arguments)
{
    QCommandLineParser parser;
    fileArgument(arguments, parser);
    return parser.isSet(noSettingsOption);
}

int runProgram(const Arguments& arguments, AppState& state, MessageBoxes& boxes)
{
    const std::string file = fileFromArguments(arguments);

    // The session hears of the window through the transport, whose boxes also
    // tell a waiting bus client of a failure. A start that hands its file over
    // ends here, before any window.
    Transport transport(state, boxes);
    SessionLink session(transport);
    if (session.join(newInstanceRequested(arguments), file) == SessionLink::Role::HandedOver)
        return 0;

    // From here a signal ends every event loop, a message box's included, and
    // the shutdown below runs as after a closed window.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::arrived, qApp,
                     [](int signal) { QCoreApplication::exit(QuitSignals::exitStatus(signal)); });

    QPointer<MainWindow> window = new MainWindow(state, transport.errorBoxes());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window.data(), &QObject::destroyed, qApp, [] { QCoreApplication::exit(0); });
    // Placed before it is first shown, so the window manager takes the place
    // as asked for instead of choosing one of its own.
    window->sizeToPanel();
    window->show();
    transport.attach(window.data());
    PlayModes playModes(state, transport);
    playModes.attach(window.data());
    transport.setPlayModes(&playModes);
    SoundMenu soundMenu(transport);
    soundMenu.attach(window.data());
    FileCommands fileCommands(state, transport.errorBoxes());
    fileCommands.attach(window.data());
    // The last folder only when no file names its own.
    const bool remember = !settingsRefused(arguments);
    std::optional<SettingsKeeper> keeper;
    if (remember) {
        applySettings(loadSettings(), *window, playModes, fileCommands, file.empty(), &soundMenu);
        keeper.emplace(*window, playModes, fileCommands, &soundMenu);
    }
    if (!file.empty())
        window->panel()->walkToAndOpen(file);

    int code = 0;
    if (quitSignals.received() == 0)
        code = QCoreApplication::exec();
    if (quitSignals.received() != 0)
        code = QuitSignals::exitStatus(quitSignals.received());
    // A signal ends the loop without closing the window.
    if (keeper && window)
        keeper->save();
    delete window.data();
    state.release();
    return code;
}

} // namespace tamzel
