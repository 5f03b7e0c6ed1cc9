// Entry point of the desktop program: plays through SDL's sound device.
#include <QApplication>

#include "app/app_state.h"
#include "app/program.h"
#include "app/qt_message_boxes.h"
#include "audio/sdl_audio_device.h"
#include "tamzel_version_notice.h"

int main(int argc, char** argv)
{
    if (tamzel::asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tamzel"));
        // --version prints the name, this text and nothing else.
        QCoreApplication::setApplicationVersion(QStringLiteral(TAMZEL_VERSION "\n" TAMZEL_LICENCE_NOTICE));
        tamzel::fileFromArguments(tamzel::argumentsFrom(argc, argv)); // prints and exits
        return 0;
    }
    // Our windows are small and repaint many times a second while a module
    // plays. Through X's shared memory each repaint costs a round trip to the
    // server and a completion event that wakes two of our threads; through the
    // socket a repaint's few kilobytes cost neither. A user's own setting stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Before Qt starts threads of its own: the stream's role lives in the environment.
    tamzel::nameSoundStreamsEarly();
    QApplication app(argc, argv);
    tamzel::nameApplication(app);
    tamzel::AppState state([] { return tamzel::makeSdlAudioDevice(); });
    tamzel::QtMessageBoxes boxes;
    // QApplication took its own options out of argv and counted argc down.
    return tamzel::runProgram(tamzel::argumentsFrom(argc, argv), state, boxes);
}
