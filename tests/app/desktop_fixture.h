// The desktop program's parts as runProgram wires them, for tests of the
// play modes, the bus and the settings: the window over a state whose
// Players play on the given devices, the transport, the Play menu and the
// File menu's commands.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "app/file_commands.h"
#include "app/play_modes.h"
#include "app/resources.h"
#include "app/transport.h"
#include "app_test_support.h"

namespace tamzel::test {

struct Desktop {
    explicit Desktop(DeviceFactory devices = nullDevices())
        : state(std::move(devices)), window(state, boxes), transport(state, boxes), modes(state, transport),
          files(state, boxes)
    {
        transport.attach(&window);
        modes.attach(&window);
        transport.setPlayModes(&modes);
        files.attach(&window);
    }
    ~Desktop() { state.release(); }

    // Chooses the entry with this text, as a double-click does.
    void open(const QString& entry)
    {
        const auto found = window.panel()->list()->findItems(entry, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(entry + " is not listed: " + listed().join(", ")));
        window.panel()->list()->setCurrentItem(found.first());
        window.panel()->chooseSelected();
    }
    QStringList listed()
    {
        QStringList shown;
        for (int i = 0; i < window.panel()->list()->count(); ++i)
            shown << window.panel()->list()->item(i)->text();
        return shown;
    }
    QString moduleName() { return qobject_cast<QLineEdit*>(window.panel()->control(res::idModuleName))->text(); }
    QString selected() { return window.panel()->list()->currentItem()->text(); }

    RecordingBoxes boxes;
    AppState state;
    MainWindow window;
    Transport transport;
    PlayModes modes;
    FileCommands files;
};

} // namespace tamzel::test
