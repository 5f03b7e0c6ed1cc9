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
        tamzel::fileFromArguments(QCoreApplication::arguments()); // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    tamzel::nameApplication(app);
    tamzel::AppState state([] { return tamzel::makeSdlAudioDevice(); });
    tamzel::QtMessageBoxes boxes;
    return tamzel::runProgram(QApplication::arguments(), state, boxes);
}
