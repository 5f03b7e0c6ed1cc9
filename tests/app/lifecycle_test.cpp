// The program's life: start-up with a file on the command line, exit while a
// module plays (windows, then Player, Module, image), a worker that plays on
// while the UI thread is held busy, and files dropped on the window.
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/program.h"
#include "app/resources.h"
#include "app_test_support.h"

namespace tamzel::test {

namespace {

// Calls act once ready() holds, polling from the event loop that runs.
void once(std::function<bool()> ready, std::function<void()> act)
{
    // The timer has no parent and lives until it deletes itself. It is started before runProgram
    // and first fires once an event loop runs. The count sits behind a shared pointer because the
    // lambda holds const copies of what it captures.
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (ready()) {
            poll->deleteLater();
            act();
        } else if (++*tries > 1000) { // 20 s: give up, end the loop
            // Deletion is deferred because this code runs inside the timer's own signal. Exit code
            // 1 differs from the codes the tests expect, so a condition that never comes true ends
            // in a failed comparison instead of a hang.
            poll->deleteLater();
            QCoreApplication::exit(1);
        }
    });
    poll->start(20);
}

// Exit through the menu, or through the window's close box.
void exitProgram(AppState& state, EventLog& log, bool closeBox = false)
{
    // Connected before the exit is requested, so the entry marks the moment the main window is
    // destroyed. The log is held by reference and must outlive the window.
    QObject::connect(state.mainWindow, &QObject::destroyed, [&log] { log.add("windows gone"); });
    if (closeBox)
        state.mainWindow->close();
    else
        state.mainWindow->action(res::commandExit)->trigger();
}

// The id must belong to a line edit or a label. Call it while the program runs: the panel pointer
// is null after runProgram has returned.
QString fieldText(AppState& state, int id)
{
    auto* edit = qobject_cast<QLineEdit*>(state.panel->control(id));
    return edit ? edit->text() : qobject_cast<QLabel*>(state.panel->control(id))->text();
}

// Plays both halves of a drag without a real drag source. The drop is sent even when the enter
// event was refused, so a caller can also check that a refused item opens nothing.
void sendDrop(QWidget& target, const QList<QUrl>& urls, bool* entered, bool* dropped = nullptr)
{
    // The data lives on the stack. sendEvent returns after the handlers have run, so a receiver
    // that opens the file later must take the URLs during the event.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    *entered = enter.isAccepted();
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    if (dropped)
        *dropped = drop.isAccepted();
}

} // namespace

// Tests that call runProgram hand control to its event loop. They queue their actions with once()
// beforehand and copy field contents into locals, because the widgets no longer exist when the
// call returns. Tests built on Program have no loop of their own; events are handled there while a
// QTRY check waits.
class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    // By default Qt quits the application when the last window closes. Here the program's own exit
    // path has to end the loop, and the one application object is shared by the tests.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void commandLineNamesTheFileToOpen_data()
    {
        // The first argument is the program's own name and is never the file. Of several files the
        // first is taken, options are skipped, and whatever follows "--" is a file name even if it
        // begins with a dash.
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("none") << QByteArrayList{"tamzel"} << QByteArray();
        QTest::newRow("one") << QByteArrayList{"tamzel", "song.vlm"} << QByteArray("song.vlm");
        QTest::newRow("path") << QByteArrayList{"tamzel", "/music/a b.vlm"} << QByteArray("/music/a b.vlm");
        QTest::newRow("several") << QByteArrayList{"tamzel", "one.vlm", "two.vlm"} << QByteArray("one.vlm");
        QTest::newRow("after an option") << QByteArrayList{"tamzel", "--new-instance", "x.vlm"} << QByteArray("x.vlm");
        QTest::newRow("named like an option") << QByteArrayList{"tamzel", "--", "-h"} << QByteArray("-h");
        // A Latin-1 name: its byte E9 is no UTF-8, and must reach the file system as it came.
        QTest::newRow("not UTF-8") << QByteArrayList{"tamzel", "caf\xe9.vlm"} << QByteArray("caf\xe9.vlm");
    }
    void commandLineNamesTheFileToOpen()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QByteArray, file);
        Arguments bytes;
        for (const QByteArray& a : arguments)
            bytes.push_back(a.toStdString());
        // Compared as raw bytes with no QString in between, since decoding the byte E9 as UTF-8
        // would replace it and hide a damaged name.
        QCOMPARE(fileFromArguments(bytes), file.toStdString());
    }

    void onlyHelpAndVersionSkipTheWindows_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing") << QStringList{"tamzel"} << false;
        QTest::newRow("a file") << QStringList{"tamzel", "song.vlm"} << false;
        QTest::newRow("--help") << QStringList{"tamzel", "--help"} << true;
        QTest::newRow("-h after a file") << QStringList{"tamzel", "song.vlm", "-h"} << true;
        QTest::newRow("--version") << QStringList{"tamzel", "--version"} << true;
        // The same "-h" that asks for help two rows above is a file name after "--", so the
        // windows must open.
        QTest::newRow("a file named -h") << QStringList{"tamzel", "--", "-h"} << false;
    }
    void onlyHelpAndVersionSkipTheWindows()
    {
        QFETCH(QStringList, arguments);
        std::vector<QByteArray> bytes;
        std::vector<char*> argv;
        for (const QString& a : arguments)
            bytes.push_back(a.toLocal8Bit());
        // The pointers are taken in a second pass, when the vector has stopped growing. They point
        // into the byte arrays, which must live until the call below is done.
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        // QTEST compares the result with the "asks" column of the current row, which is why that
        // column is not fetched above.
        QTEST(asksForHelpOrVersion(int(argv.size()), argv.data()), "asks");
    }

    void fileOnTheCommandLinePlaysAndExitStopsThePlayerFirst()
    {
        WorkDir dir;
        dir.mkdir("elsewhere");
        dir.write("elsewhere/tune.vlm", playableModule("From the shell"));
        // Declared before the state, so it is destroyed after it: the state keeps a bare pointer
        // to the log as its observer, while the devices share ownership.
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        state.observer = log.get();
        RecordingBoxes boxes;
        QString name, fileName, path, selected, current;
        bool playing = false;
        // One reported row proves that the worker thread is really playing, so the exit below
        // happens in the middle of playback.
        once([&] { return state.mainWindow && state.feed.rowsReported() > 0; },
             [&] {
                 name = fieldText(state, res::idModuleName);
                 fileName = fieldText(state, res::idFileName);
                 path = fieldText(state, res::idPath);
                 selected = state.panel->list()->currentItem()->text();
                 // The program starts in the temporary directory and the file lies one level down,
                 // so this shows whether opening it also moved the process there.
                 current = QDir::currentPath();
                 playing = state.currentPlayer && state.currentPlayer->running();
                 exitProgram(state, *log);
             });
        const int code =
            runProgram({"tamzel", "--no-settings", dir.file("elsewhere/tune.vlm").toStdString()}, state, boxes);
        QCOMPARE(code, 0);
        QVERIFY(boxes.shown.empty());
        QCOMPARE(name, QString("From the shell"));
        QCOMPARE(fileName, QString("tune.vlm"));
        QVERIFY(playing);
        // As if the user had walked there: the file's directory listed, the file selected.
        QCOMPARE(path, dir.file("elsewhere"));
        QCOMPARE(current, dir.file("elsewhere"));
        QCOMPARE(selected, QString("tune.vlm"));
        // The first entry comes from the window's destroyed signal, "device closed" from the
        // test's device, and the other four from the release observer. The worker reads the
        // module's tables while it plays, so the module may go only after the player has stopped,
        // and the image goes last.
        const std::vector<std::string> expected = {"windows gone", "player stopped", "device closed",
                                                   "player destroyed", "module destroyed", "image freed"};
        QCOMPARE(log->snapshot(), expected);
        QVERIFY(!state.mainWindow && !state.panel && !state.waveViewer);
    }

    void aFileOnTheCommandLineInADirectoryThatIsNotThereStaysWhereItWas_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Two ways for the directory part to fail: it does not exist, or a plain file stands where
        // a directory is needed. Both must give the same message.
        QTest::newRow("missing directory") << "nowhere/tune.vlm" << "Could not open file";
        QTest::newRow("file as directory") << "plain.txt/tune.vlm" << "Could not open file";
    }
    void aFileOnTheCommandLineInADirectoryThatIsNotThereStaysWhereItWas()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        WorkDir dir;
        dir.write("plain.txt", std::vector<uint8_t>(10, 'a'));
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        RecordingBoxes boxes;
        QString path;
        // Waits for the window alone. No module opens here, so a condition on reported rows would
        // never hold.
        once([&] { return state.mainWindow != nullptr; },
             [&] {
                 path = fieldText(state, res::idPath);
                 exitProgram(state, *log);
             });
        QCOMPARE(runProgram({"tamzel", "--no-settings", dir.file(file).toStdString()}, state, boxes), 0);
        // The whole list is compared, so a second box for the same failure would also fail the
        // test.
        QCOMPARE(boxes.shown, std::vector<std::string>{message.toStdString()});
        QCOMPARE(path, dir.path());
        QCOMPARE(QDir::currentPath(), dir.path());
    }

    void theWindowIsPlacedAtTheScreensOriginBeforeItIsFirstShown()
    {
        WorkDir dir;
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        RecordingBoxes boxes;
        // What the window manager is told when the window first maps.
        struct FirstShow : QObject {
            // Later show events are ignored, so the values kept are those of the very first one.
            bool seen = false, placed = false;
            QPoint position;
            QSize size;
            bool eventFilter(QObject* object, QEvent* event) override
            {
                auto* window = qobject_cast<MainWindow*>(object);
                // Qt sends the show event before it maps the window, so the position read here is
                // the one the window manager will receive. WA_Moved is set when a window has been
                // moved explicitly.
                if (window && event->type() == QEvent::Show && !seen) {
                    seen = true;
                    placed = window->testAttribute(Qt::WA_Moved);
                    position = window->pos();
                    size = window->size();
                }
                // False lets the event travel on; the filter watches and swallows nothing.
                return false;
            }
        } firstShow;
        // Installed on the application because the main window is created inside runProgram, so
        // there is no window yet to install it on.
        qApp->installEventFilter(&firstShow);
        QPoint origin;
        QSize size;
        once([&] { return state.mainWindow != nullptr; },
             [&] {
                 origin = state.mainWindow->screen()->geometry().topLeft();
                 size = state.mainWindow->size();
                 exitProgram(state, *log);
             });
        QCOMPARE(runProgram({"tamzel", "--no-settings"}, state, boxes), 0);
        qApp->removeEventFilter(&firstShow);
        QVERIFY(firstShow.seen);
        QVERIFY2(firstShow.placed, "a position of our own, not one the window manager picks");
        QCOMPARE(firstShow.position, origin);
        // The size at the first show must equal the size seen later, so the window is not shown
        // first and resized afterwards.
        QCOMPARE(firstShow.size, size);
    }

    void quitSignalsEndTheProgramThroughItsNormalExit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("inModalBox");
        QTest::addColumn<int>("code");
        // The exit code is 128 plus the signal number, as shells report it: SIGTERM is 15 and
        // gives 143, SIGINT is 2 and gives 130, SIGHUP is 1 and gives 129.
        QTest::newRow("SIGTERM") << SIGTERM << false << 143;
        QTest::newRow("SIGINT") << SIGINT << false << 130;
        QTest::newRow("SIGHUP") << SIGHUP << false << 129;
        QTest::newRow("SIGTERM in a modal box") << SIGTERM << true << 143;
    }
    void quitSignalsEndTheProgramThroughItsNormalExit()
    {
        QFETCH(int, signal);
        QFETCH(bool, inModalBox);
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        state.observer = log.get();
        RecordingBoxes boxes;
        struct sigaction before {};
        // With a null new action, sigaction changes nothing and just reports the current one. It
        // is read before runProgram runs, for comparison at the end.
        QCOMPARE(::sigaction(signal, nullptr, &before), 0);
        std::chrono::steady_clock::time_point sent;
        once([&] { return state.mainWindow && state.feed.rowsReported() > 0; },
             [&] {
                 // Connected by hand instead of through exitProgram, because here the signal must
                 // be the one thing that asks for the exit.
                 QObject::connect(state.mainWindow, &QObject::destroyed, [&] { log->add("windows gone"); });
                 if (!inModalBox) {
                     sent = std::chrono::steady_clock::now();
                     std::raise(signal);
                     return;
                 }
                 // Armed before the box opens, since exec() does not return until the box ends.
                 // The shot fires inside the box's own event loop, and the check in it makes sure
                 // that the box is really up when the signal is raised.
                 QTimer::singleShot(50, [&] {
                     QVERIFY(QApplication::activeModalWidget());
                     sent = std::chrono::steady_clock::now();
                     std::raise(signal);
                 });
                 // The box is on the stack but has the main window as its parent. It has to be
                 // gone before that window is destroyed, or the window would delete it as a child.
                 QDialog box(state.mainWindow);
                 box.exec(); // ended by the signal, not by a button
                 log->add("box ended");
             });
        // If the wait in once() gives up, the exit code is 1 and the test ends here, before the
        // unset send time is used.
        QTEST(runProgram({"tamzel", "--no-settings", "tune.vlm"}, state, boxes), "code");
        const auto took = std::chrono::steady_clock::now() - sent;
        QVERIFY(took < std::chrono::seconds(1));
        std::vector<std::string> expected = {"windows gone", "player stopped", "device closed",
                                             "player destroyed", "module destroyed", "image freed"};
        // exec() must return before the windows are torn down, so this entry comes ahead of
        // "windows gone".
        if (inModalBox)
            expected.insert(expected.begin(), "box ended");
        QCOMPARE(log->snapshot(), expected);
        // Our handlers are gone again: the action from before is back.
        struct sigaction now {};
        // Read after runProgram has returned, to see that the handler in place is the one recorded
        // at the start.
        QCOMPARE(::sigaction(signal, nullptr, &now), 0);
        QVERIFY(now.sa_handler == before.sa_handler);
    }

    void exitWithoutAModuleReleasesNothingAndReturnsZero_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Exit") << false;
        QTest::newRow("close box") << true;
    }
    void exitWithoutAModuleReleasesNothingAndReturnsZero()
    {
        QFETCH(bool, closeBox);
        WorkDir dir;
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        state.observer = log.get();
        RecordingBoxes boxes;
        // With Qt's quit on last window closed turned off, the close box has to end the program
        // through the same exit as the menu command.
        once([&] { return state.mainWindow != nullptr; }, [&] { exitProgram(state, *log, closeBox); });
        QCOMPARE(runProgram({"tamzel", "--no-settings"}, state, boxes), 0);
        // The observer is attached, yet the log holds nothing but the window's entry: with no
        // player, module or image there is no release step to report.
        QCOMPARE(log->snapshot(), std::vector<std::string>{"windows gone"});
    }

    void exitWithTheViewerOpenWhilePlayingClosesEverything()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        state.observer = log.get();
        RecordingBoxes boxes;
        once([&] { return state.mainWindow && state.feed.rowsReported() > 0; },
             [&] {
                 // The second wait starts inside the first one's action. It holds the exit back
                 // until the feed has a waveform, so the viewer is open and has something to show
                 // when everything closes.
                 state.mainWindow->command(res::commandShowSynthWaves);
                 once([&] { return state.feed.waveforms().version() > 0; }, [&] { exitProgram(state, *log); });
             });
        QCOMPARE(runProgram({"tamzel", "--no-settings", "tune.vlm"}, state, boxes), 0);
        QVERIFY(!state.waveViewerShown);
        QCOMPARE(log->snapshot().front(), std::string("windows gone"));
        // The six entries are the window, the closed device and the four release steps; an open
        // viewer adds none and suppresses none.
        QCOMPARE(log->snapshot().size(), size_t(6));
    }

    void aFailingFileOnTheCommandLineShowsItsMessage()
    {
        WorkDir dir;
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        RecordingBoxes boxes;
        QString fileName, name;
        once([&] { return state.mainWindow != nullptr; },
             [&] {
                 fileName = fieldText(state, res::idFileName);
                 name = fieldText(state, res::idModuleName);
                 exitProgram(state, *log);
             });
        QCOMPARE(runProgram({"tamzel", "--no-settings", "absent.vlm"}, state, boxes), 0);
        QCOMPARE(boxes.shown, std::vector<std::string>{"Could not open file"});
        // The name that was tried stays in the file field even though opening failed, while the
        // module name stays empty.
        QCOMPARE(fileName, QString("absent.vlm"));
        QCOMPARE(name, QString());
    }

    void workerPlaysOnWhileTheUiThreadIsBusy()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        Program p;
        p.window.show();
        p.window.command(res::commandShowSynthWaves);
        p.panel().openFile("tune.vlm");
        // The check runs the event loop while it waits, for at most ten seconds. Counting starts
        // once playback is under way, so the start-up time is not part of the measurement.
        QTRY_VERIFY_WITH_TIMEOUT(p.state.feed.rowsReported() > 0, 10000);

        const uint32_t rows = p.state.feed.rowsReported();
        const uint32_t ticks = p.state.feed.ticksDrawn();
        // Hold the UI thread: no events, no timer, no repaint for two seconds.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Read before events are handled again, so any growth since the first reading comes from
        // the worker thread alone.
        const uint32_t rowsAfter = p.state.feed.rowsReported();
        const uint32_t ticksAfter = p.state.feed.ticksDrawn();
        // 50 ticks a second make about 16 rows and 100 ticks; ask for a fraction.
        QVERIFY2(rowsAfter - rows >= 4, qPrintable(QString("rows %1").arg(rowsAfter - rows)));
        // A quarter of what two seconds should bring: 100 / 4 gives 25 ticks, as 16 / 4 gives 4
        // rows above. This leaves room for a loaded machine and still fails if the worker waits
        // for the UI thread.
        QVERIFY2(ticksAfter - ticks >= 25, qPrintable(QString("ticks %1").arg(ticksAfter - ticks)));

        // The UI catches up with the latest row once it runs again.
        QTRY_VERIFY_WITH_TIMEOUT(!p.text(res::idCurrentPosition).isEmpty(), 5000);
    }

    void aDroppedFileOpensThroughThePanel()
    {
        WorkDir dir;
        dir.mkdir("box");
        dir.write("box/dropped.vlm", playableModule("Dropped in"));
        Program p;
        p.window.show();
        bool entered = false;
        // A directory is refused on entering, before any drop, and nothing starts to play.
        sendDrop(p.window, {QUrl::fromLocalFile(dir.file("box"))}, &entered);
        QVERIFY(!entered);
        QVERIFY(!p.state.currentPlayer);

        sendDrop(p.window, {QUrl::fromLocalFile(dir.file("box/dropped.vlm"))}, &entered);
        QVERIFY(entered);
        // The file is opened after the drop event has returned, so this check waits with the event
        // loop running. The lines after it can compare directly.
        QTRY_COMPARE(p.text(res::idFileName), QString("dropped.vlm"));
        QCOMPARE(p.text(res::idModuleName), QString("Dropped in"));
        QVERIFY(p.state.currentPlayer && p.state.currentPlayer->running());
        QVERIFY(p.boxes.shown.empty());
    }

    void aDroppedNonModuleShowsItsMessage()
    {
        WorkDir dir;
        // The drag is accepted for being a file; its content is judged when it is opened. These
        // 2000 equal bytes are no module, so the message comes from the loader and not from a
        // refused drag.
        dir.write("photo.jpg", std::vector<uint8_t>(2000, 0xFF));
        Program p;
        p.window.show();
        bool entered = false;
        // The box comes once the drop has been accepted and returned, so it
        // does not hold the drag source while it waits to be dismissed.
        bool dropAccepted = false;
        sendDrop(p.window, {QUrl::fromLocalFile(dir.file("photo.jpg"))}, &entered, &dropAccepted);
        QVERIFY(entered && dropAccepted);
        // No event loop has run since sendDrop returned, so a box recorded by now would have been
        // shown from within the drop event.
        QVERIFY(p.boxes.shown.empty());
        QTRY_COMPARE(p.boxes.shown, std::vector<std::string>{"No Velmor module"});
        QVERIFY(!p.state.currentPlayer);
    }
};

} // namespace tamzel::test

// The macro creates one QApplication for the whole run. Its event loop is started and ended many
// times by the tests, so a test must leave no event filter, signal handler or pending timer behind
// for the next one.
QTEST_MAIN(tamzel::test::LifecycleTest)
#include "lifecycle_test.moc"
