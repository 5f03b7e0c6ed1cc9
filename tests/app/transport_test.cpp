// The controls the session drives, on the real windows and Players (null
// devices): pause holding the panel and the song's time, stop and play again,
// next and previous through the listing, failures told to the caller before
// the same message box shows, the track's details, and the test for a bus.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <set>

#include "app/neighbour_modules.h"
#include "app/resources.h"
#include "app/session_link.h"
#include "app/transport.h"
#include "audio/null_audio_device.h"
#include "app_test_support.h"
#include "module/module_file.h"
#include "replay/song_length.h"
#include "tests/unpack/packed_fixtures.h"

namespace tamzel::test {

namespace {

// Message boxes that log into the same list as the test's callbacks, so the
// order of the two shows.
struct OrderedBoxes : MessageBoxes {
    void showError(std::string_view text) override { events.push_back("box: " + std::string(text)); }
    std::vector<std::string> events;
};

struct Rig {
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    OrderedBoxes boxes;
    AppState state;
    Transport transport{state, boxes};
    MainWindow window{state, transport.errorBoxes()};

    // devicesOpen false: every sound device fails to open.
    explicit Rig(bool devicesOpen = true) : state(loggedDevices(log, devicesOpen)) { attach(); }
    explicit Rig(DeviceFactory devices) : state(std::move(devices)) { attach(); }
    void attach()
    {
        state.observer = log.get();
        transport.attach(&window);
    }
    BrowserPanel& panel() { return *window.panel(); }
    QString title() const { return transport.track() ? transport.track()->title : QString(); }
    QString stepText() { return qobject_cast<QLineEdit*>(panel().control(res::idCurrentStep))->text(); }
    // Runs a control that opens, and returns what it told its caller.
    std::string run(const std::function<void(const Transport::Done&)>& control)
    {
        std::string told = "(nothing)";
        control([this, &told](const QString& error) {
            told = error.toStdString();
            boxes.events.push_back("told: " + told);
        });
        return told;
    }
};

using Status = Transport::Status;

// Four steps of 16 rows at speed 6 (1.92 s each), the last jumping back to
// step 1: a pass of 389 ticks (7.78 s) whose loop, steps 1 to 3, is 288
// ticks (5.76 s) and starts 1.94 s in.
std::vector<uint8_t> loopingModule(const std::string& name)
{
    b::Track melody{};
    melody[0] = b::note(13, 1);
    b::Track jump{};
    jump[0] = b::effect(7, 1);
    return b::ModuleBuilder()
        .name(name)
        .synth(1, b::Synth{})
        .synthTable(b::constantTable(-128))
        .track(1, melody)
        .track(2, jump)
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{2}, b::Entry{}, b::Entry{}})
        .build();
}

// The null device behind a sound server the test takes away and brings back:
// while the server is gone the device reads as lost and does not open.
class ServerDevice : public AudioDevice {
public:
    explicit ServerDevice(std::shared_ptr<std::atomic<bool>> up) : up_(std::move(up)), inner_(makeNullAudioDevice()) {}
    bool open(bool stereo) override { return up_->load() && inner_->open(stereo); }
    void close() override { inner_->close(); }
    uint32_t playPosition() override { return inner_->playPosition(); }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        return inner_->write(offset, bytes, length);
    }
    bool lost() override { return !up_->load(); }
    std::string lastError() const override { return up_->load() ? std::string() : "the test's server is gone"; }

private:
    std::shared_ptr<std::atomic<bool>> up_;
    std::unique_ptr<AudioDevice> inner_;
};

} // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    // A check that failed inside an archive must not leave the next test there.
    void cleanup()
    {
        if (!QFileInfo(QString::fromStdString(currentDirectory())).isDir())
            enterDirectory("..");
    }

    void pauseHoldsThePanelAndTheTimeAndPlayGoesOn()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Held"));
        Rig rig;
        QCOMPARE(rig.run([&](auto done) { rig.transport.open(dir.file("tune.vlm").toStdString(), done); }), "");
        QCOMPARE(rig.transport.status(), Status::Playing);
        QTRY_VERIFY(rig.state.feed.rowsReported() > 2);

        rig.transport.pause();
        QCOMPARE(rig.transport.status(), Status::Paused);
        QTest::qWait(100); // the worker finishes the tick it is in
        const uint32_t rows = rig.state.feed.rowsReported();
        const int64_t position = rig.transport.positionUs();
        const QString step = rig.stepText();
        QTest::qWait(500); // four rows' time at the start speed
        QCOMPARE(rig.state.feed.rowsReported(), rows);
        QCOMPARE(rig.transport.positionUs(), position);
        QCOMPARE(rig.stepText(), step);
        rig.transport.pause();
        QCOMPARE(rig.transport.status(), Status::Paused);

        rig.transport.play();
        QCOMPARE(rig.transport.status(), Status::Playing);
        QTRY_VERIFY(rig.state.feed.rowsReported() > rows);
        QTRY_VERIFY(rig.transport.positionUs() > position);
    }

    void stopKeepsTheModuleAndPlayStartsANewPlayer()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Again"));
        Rig rig;
        rig.transport.open(dir.file("tune.vlm").toStdString());
        const uint64_t track = rig.transport.track()->number;
        QTRY_VERIFY(rig.state.feed.rowsReported() > 2);
        rig.transport.pause();
        rig.transport.stop(); // from a pause, whose wait must end too
        QCOMPARE(rig.transport.status(), Status::Stopped);
        QVERIFY(!rig.state.currentPlayer);
        QVERIFY(rig.state.currentModule);
        QVERIFY(!rig.window.followingPlayer());
        QCOMPARE(rig.transport.track()->number, track);
        QCOMPARE(rig.transport.positionUs(), 0);
        const std::vector<std::string> afterStop = rig.log->snapshot();
        QVERIFY(std::count(afterStop.begin(), afterStop.end(), "player destroyed") == 1);
        QVERIFY(std::count(afterStop.begin(), afterStop.end(), "module destroyed") == 0);

        rig.transport.pause(); // nothing to pause
        QCOMPARE(rig.transport.status(), Status::Stopped);
        const uint32_t rows = rig.state.feed.rowsReported();
        rig.transport.play();
        QCOMPARE(rig.transport.status(), Status::Playing);
        QVERIFY(rig.window.followingPlayer());
        QCOMPARE(rig.transport.track()->number, track);
        QTRY_VERIFY(rig.state.feed.rowsReported() > rows);
        QVERIFY(rig.transport.positionUs() < 2000000); // from the start again
    }

    void playPauseToggles()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        Rig rig;
        rig.transport.playPause(); // nothing open: nothing to play
        QCOMPARE(rig.transport.status(), Status::Stopped);
        rig.transport.open(dir.file("tune.vlm").toStdString());
        const Status expected[] = {Status::Paused, Status::Playing, Status::Paused};
        for (Status status : expected) {
            rig.transport.playPause();
            QCOMPARE(rig.transport.status(), status);
        }
        rig.transport.stop();
        rig.transport.playPause();
        QCOMPARE(rig.transport.status(), Status::Playing);
    }

    void theTrackIsTheOpenModule()
    {
        WorkDir dir;
        dir.write("one.vlm", playableModule("First"));
        dir.write("two.vlm", playableModule("Second"));
        dir.write("bad.vlm", {1, 2, 3});
        Rig rig;
        QVERIFY(!rig.transport.track());
        rig.transport.open(dir.file("one.vlm").toStdString());
        QCOMPARE(rig.title(), "First");
        QCOMPARE(QString::fromStdString(rig.transport.track()->file), dir.file("one.vlm"));
        LoadedModule loaded = loadModuleFile(dir.file("one.vlm").toLocal8Bit().constData());
        QCOMPARE(rig.transport.track()->lengthUs, int64_t(songPassTicks(*loaded.module)) * 20000);
        QVERIFY(rig.transport.track()->lengthUs > 0);
        const uint64_t first = rig.transport.track()->number;

        // An opening through the panel itself counts as well.
        QVERIFY(rig.panel().list()->findItems("two.vlm", Qt::MatchExactly).size() == 1);
        rig.panel().list()->setCurrentItem(rig.panel().list()->findItems("two.vlm", Qt::MatchExactly).first());
        rig.panel().chooseSelected();
        QCOMPARE(rig.title(), "Second");
        QVERIFY(rig.transport.track()->number > first);

        rig.transport.open(dir.file("bad.vlm").toStdString());
        QVERIFY(!rig.transport.track());
        QCOMPARE(rig.transport.status(), Status::Stopped);
        rig.transport.play(); // the failed opening left nothing to play
        QCOMPARE(rig.transport.status(), Status::Stopped);
    }

    void aFailedOpeningIsToldBeforeTheSameBoxShows()
    {
        WorkDir dir;
        dir.write("notes.txt", {'h', 'i'});
        dir.write("tune.vlm", playableModule());
        Rig rig;
        const std::string message(loadErrorText(LoadError::NotAModule));
        QCOMPARE(rig.run([&](auto done) { rig.transport.open(dir.file("notes.txt").toStdString(), done); }), message);
        const std::vector<std::string> order{"told: " + message, "box: " + message};
        QCOMPARE(rig.boxes.events, order);

        // The Select button gives the very same box.
        rig.boxes.events.clear();
        rig.panel().list()->setCurrentItem(rig.panel().list()->findItems("notes.txt", Qt::MatchExactly).first());
        rig.panel().chooseSelected();
        QCOMPARE(rig.boxes.events, std::vector<std::string>{"box: " + message});

        // And the window goes on working.
        QCOMPARE(rig.run([&](auto done) { rig.transport.open(dir.file("tune.vlm").toStdString(), done); }), "");
        QCOMPARE(rig.transport.status(), Status::Playing);
    }

    void aLostDeviceShowsInTheTitleAndHoldsTheSongAsPausedUntilItIsBack()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Held by the server"));
        auto up = std::make_shared<std::atomic<bool>>(true);
        Rig rig([up] { return std::make_unique<ServerDevice>(up); });
        QCOMPARE(rig.run([&](auto done) { rig.transport.open(dir.file("tune.vlm").toStdString(), done); }), "");
        QCOMPARE(rig.transport.status(), Status::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(rig.transport.positionUs() > 100000, 5000);
        QSignalSpy changed(&rig.transport, &Transport::changed);

        up->store(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.transport.status(), Status::Paused, 3000);
        // The window looks a few times a second; the bus hears of it then.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 2000);
        QVERIFY(rig.window.windowTitle().contains("the sound device was lost"));
        QCOMPARE(rig.boxes.events, std::vector<std::string>{"told: "}); // the opening's; no box for the loss
        // The song's time stands where the sound stopped while the server is gone.
        const int64_t at = rig.transport.positionUs();
        QTest::qWait(700);
        QCOMPARE(rig.transport.positionUs(), at);

        changed.clear();
        up->store(true);
        // The Player tries again every half second: back within a second or so.
        QTRY_COMPARE_WITH_TIMEOUT(rig.transport.status(), Status::Playing, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 2000);
        QCOMPARE(rig.window.windowTitle(), QString::fromLatin1(res::windowTitle));
        QTRY_VERIFY_WITH_TIMEOUT(rig.transport.positionUs() > at + 100000, 5000);
        QVERIFY(rig.transport.positionUs() < at + 2000000); // going on from there, not from elsewhere
    }

    void aPlayerThatCannotStartIsStoppedAndToldAsAFailure()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Silent"));
        Rig rig(false);
        const std::string message =
            std::string(res::startFailed) + "\ncould not open the sound device: the test's device refused";
        QCOMPARE(rig.run([&](auto done) { rig.transport.open(dir.file("tune.vlm").toStdString(), done); }), message);
        QCOMPARE(rig.boxes.events, (std::vector<std::string>{"told: " + message, "box: " + message}));
        QCOMPARE(rig.transport.status(), Status::Stopped);
        QCOMPARE(rig.title(), "Silent"); // the module is open, only silent
        rig.transport.pause();
        QCOMPARE(rig.transport.status(), Status::Stopped);
    }

    void nextAndPreviousStepThroughTheListing()
    {
        WorkDir dir;
        dir.mkdir("sub");
        dir.write("a.vlm", playableModule("A"));
        dir.write("b.txt", {'n', 'o'});
        dir.write("c.vlm", playableModule("C"));
        dir.write("sub/d.vlm", playableModule("D"));
        Rig rig;
        rig.transport.open(dir.file("a.vlm").toStdString());
        QVERIFY(rig.transport.canGoNext());
        QVERIFY(!rig.transport.canGoPrevious());

        struct Step {
            bool next;
            const char* title;
            bool opens; // false: the step goes nowhere, the module plays on as it was
            bool canGoNext, canGoPrevious;
        };
        const Step steps[] = {
            {true, "C", true, false, true},  // past the file that is no module
            {true, "C", false, false, true}, // no wrap at the end
            {false, "A", true, true, false},
            {false, "A", false, true, false}, // nor at the start
        };
        for (const Step& s : steps) {
            const uint64_t before = rig.transport.track()->number;
            const std::string told =
                rig.run([&](auto done) { s.next ? rig.transport.next(done) : rig.transport.previous(done); });
            QCOMPARE(told, "");
            QCOMPARE(rig.title(), s.title);
            QCOMPARE(rig.transport.status(), Status::Playing);
            QCOMPARE(rig.transport.canGoNext(), s.canGoNext);
            QCOMPARE(rig.transport.canGoPrevious(), s.canGoPrevious);
            // As if selected: the entry is the list's selection.
            QCOMPARE(rig.panel().list()->currentItem()->text(), QString::fromLatin1(s.title).toLower() + ".vlm");
            QCOMPARE(QString::fromStdString(rig.transport.track()->file), dir.file(QString::fromLatin1(s.title).toLower() + ".vlm"));
            QCOMPARE(rig.transport.track()->number != before, s.opens);
        }
        QVERIFY(rig.boxes.events.size() == 4); // only the callbacks: no box

        // The browser moved on: the playing module is no longer listed, and
        // Next takes the first module of what is shown.
        rig.panel().list()->setCurrentItem(rig.panel().list()->findItems("[sub]", Qt::MatchExactly).first());
        rig.panel().chooseSelected();
        QTRY_VERIFY(rig.transport.canGoNext());
        rig.transport.next();
        QCOMPARE(rig.title(), "D");
    }

    void nextAndPreviousTakePackedModulesAndGoIntoArchives()
    {
        WorkDir dir;
        dir.write("a.vlm", playableModule("A"));
        dir.write("b.vlm.gz", compressed(playableModule("B"), Filter::Gzip));
        dir.write("c.txt", Bytes(600, 'c'));
        dir.write("songs.zip", archived(ArchiveFormat::Zip, {{"one.vlm", playableModule("One")},
                                                             {"notes.txt", Bytes(900, 'n')},
                                                             {"two.vlm", playableModule("Two")}}));
        Rig rig;
        rig.transport.open(dir.file("a.vlm").toStdString());
        rig.transport.next();
        QCOMPARE(rig.title(), "B");
        QVERIFY(!rig.transport.canGoNext()); // the text file is no module
        // In the archive the playing module is not listed: Next takes its first module.
        QVERIFY(rig.panel().list()->findItems("[songs.zip]", Qt::MatchExactly).size() == 1);
        rig.panel().list()->setCurrentItem(rig.panel().list()->findItems("[songs.zip]", Qt::MatchExactly).first());
        rig.panel().chooseSelected();
        const char* titles[] = {"One", "Two", "Two"};
        for (const char* title : titles) {
            rig.transport.next();
            QCOMPARE(rig.title(), title);
        }
        rig.transport.previous();
        QCOMPARE(rig.title(), "One");
        QVERIFY(rig.boxes.events.empty());
    }

    void aStepOntoAFileThatFailsShowsTheBoxAndGoesOnFromThere()
    {
        WorkDir dir;
        dir.write("a.vlm", playableModule("A"));
        dir.write("b.vlm", {'V', '.', '3'}); // a module's name, but no module
        dir.write("c.vlm", playableModule("C"));
        Rig rig;
        rig.transport.setModuleProbe([](const std::string&) { return true; });
        rig.transport.open(dir.file("a.vlm").toStdString());
        const std::string message(loadErrorText(LoadError::NotAModule));
        QCOMPARE(rig.run([&](auto done) { rig.transport.next(done); }), message);
        QCOMPARE(rig.boxes.events, (std::vector<std::string>{"told: " + message, "box: " + message}));
        QCOMPARE(rig.transport.status(), Status::Stopped);
        rig.transport.next();
        QCOMPARE(rig.title(), "C");
    }

    void seekingMovesTheSongWithinItsPass()
    {
        WorkDir dir;
        // Four steps of 16 rows at speed 6: a step lasts 1.92 s, the pass 7.68 s.
        dir.write("a.vlm", playableModule("A"));
        dir.write("b.vlm", playableModule("B"));
        Rig rig;
        QVERIFY(!rig.transport.canSeek());
        rig.transport.open(dir.file("a.vlm").toStdString());
        QVERIFY(rig.transport.canSeek());
        QVERIFY(rig.transport.track()->lengthUs > 7600000 && rig.transport.track()->lengthUs < 8000000);
        QSignalSpy seeked(&rig.transport, &Transport::seeked);

        rig.transport.seekTo(4000000);
        QCOMPARE(seeked.size(), 1);
        QCOMPARE(seeked.first().first().value<int64_t>(), 4000000);
        QTRY_COMPARE(rig.stepText(), QStringLiteral("2"));
        QVERIFY(rig.transport.positionUs() >= 3900000 && rig.transport.positionUs() < 5000000);

        rig.transport.seekBy(-10000000); // before the start: the start
        QCOMPARE(seeked.last().first().value<int64_t>(), 0);
        QTRY_COMPARE(rig.stepText(), QStringLiteral("0"));
        QVERIFY(rig.transport.positionUs() < 1000000);

        rig.transport.seekTo(9000000); // outside the pass: nothing
        QCOMPARE(seeked.size(), 2);
        rig.transport.seekTo(-1);
        QCOMPARE(seeked.size(), 2);

        // While paused the place moves, and Play goes on from there.
        rig.transport.pause();
        rig.transport.seekTo(6000000);
        QVERIFY(rig.transport.positionUs() >= 5900000 && rig.transport.positionUs() < 6200000);
        rig.transport.play();
        QTRY_COMPARE(rig.stepText(), QStringLiteral("3"));

        rig.transport.seekBy(5000000); // past the end of the pass: the next module
        QCOMPARE(rig.title(), "B");
        rig.transport.stop();
        QVERIFY(!rig.transport.canSeek());
        rig.transport.seekTo(1000000);
        QCOMPARE(seeked.size(), 3);
    }

    void timeInPassFollowsTheLoop()
    {
        // The web page's seek bar: one pass of 293 ticks whose loop of 192 starts on tick 101.
        constexpr int64_t tick = 20000, pass = 293 * tick, loop = 192 * tick;
        struct Case {
            int64_t us, shown;
        };
        const Case cases[] = {
            {0, 0},
            {292 * tick, 292 * tick},
            {pass, 101 * tick},
            {pass + 191 * tick, 292 * tick},
            {pass + loop, 101 * tick},
            {pass + 5 * loop + 7 * tick, 108 * tick},
            {INT64_MAX, pass - loop + (INT64_MAX - pass) % loop},
            {-1, 0},
        };
        for (const Case& c : cases)
            QCOMPARE(timeInPass(c.us, pass, loop), c.shown);
        QCOMPARE(timeInPass(500, 0, 0), 0);
        QCOMPARE(timeInPass(pass + 5, pass, 0), pass); // no loop known: the end
    }

    void positionAfterThePassIsWithinTheLoop()
    {
        WorkDir dir;
        dir.write("loop.vlm", loopingModule("Loop"));
        Rig rig;
        rig.transport.open(dir.file("loop.vlm").toStdString());
        QCOMPARE(rig.transport.track()->lengthUs, 7780000);
        QCOMPARE(rig.transport.track()->loopUs, 5760000);
        // Just before the pass ends, then on into the second pass.
        rig.transport.seekTo(7700000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.transport.positionUs() < 7700000, 3000);
        const int64_t position = rig.transport.positionUs();
        QVERIFY2(position >= 2020000 && position < 3500000, std::to_string(position).c_str());
        QTRY_COMPARE(rig.stepText(), QStringLiteral("1"));
    }

    void seeksOfAnyOffsetSaturate()
    {
        WorkDir dir;
        dir.write("a.vlm", playableModule("A"));
        dir.write("b.vlm", playableModule("B"));
        Rig rig;
        rig.transport.open(dir.file("a.vlm").toStdString());
        QSignalSpy seeked(&rig.transport, &Transport::seeked);
        rig.transport.seekTo(4000000);
        rig.transport.seekBy(INT64_MIN); // far before the start: the start
        QCOMPARE(seeked.last().first().value<int64_t>(), 0);
        QCOMPARE(rig.title(), "A");
        rig.transport.seekTo(4000000);
        rig.transport.seekBy(INT64_MAX); // far past the end: the next module
        QCOMPARE(rig.title(), "B");
        QCOMPARE(seeked.size(), 3);
    }

    void neighboursSkipWhatIsNoModule_data()
    {
        QTest::addColumn<QStringList>("listing"); // entry texts; "*" marks a module
        QTest::addColumn<int>("from");            // -1: not listed
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("expected"); // -1: none
        const QStringList listing{"[..]", "[-c-]", "[dir]", "one*", "notes", "two*", "three*", "readme"};
        QTest::newRow("next skips a file") << listing << 3 << true << 5;
        QTest::newRow("next to the neighbour") << listing << 5 << true << 6;
        QTest::newRow("no wrap at the end") << listing << 6 << true << -1;
        QTest::newRow("previous skips a file") << listing << 5 << false << 3;
        QTest::newRow("previous skips directories and drives") << listing << 3 << false << -1;
        QTest::newRow("not listed: next from the top") << listing << -1 << true << 3;
        QTest::newRow("not listed: previous from the bottom") << listing << -1 << false << 6;
        QTest::newRow("no modules") << QStringList{"[..]", "a", "b"} << 1 << true << -1;
        QTest::newRow("empty") << QStringList{} << -1 << true << -1;
    }
    void neighboursSkipWhatIsNoModule()
    {
        QFETCH(QStringList, listing);
        QFETCH(int, from);
        QFETCH(bool, next);
        std::vector<ListEntry> entries;
        std::set<std::string> modules;
        for (QString text : listing) {
            if (text.endsWith('*')) {
                text.chop(1);
                modules.insert(text.toStdString());
            }
            const std::string t = text.toStdString();
            const EntryKind kind = classifyEntryText(t);
            entries.push_back({t, kind == EntryKind::File ? t : t.substr(1, t.size() - 2), kind});
        }
        // A directory named like a module is still skipped.
        const ModuleProbe probe = [&](const std::string& name) { return modules.count(name) || name == "dir"; };
        const std::optional<size_t> got = neighbourModule(
            entries, from < 0 ? std::nullopt : std::optional<size_t>(size_t(from)),
            next ? Direction::Next : Direction::Previous, probe);
        QTEST(got ? int(*got) : -1, "expected");
    }

    void theProbeReadsTheHeaderOnly()
    {
        WorkDir dir;
        const std::vector<uint8_t> module = playableModule();
        dir.write("whole.vlm", module);
        dir.write("header.vlm", std::vector<uint8_t>(module.begin(), module.begin() + 512));
        dir.write("short.vlm", std::vector<uint8_t>(module.begin(), module.begin() + 511));
        dir.write("text.vlm", std::vector<uint8_t>(600, 'x'));
        QVERIFY(isModuleFile("whole.vlm"));
        QVERIFY(isModuleFile("header.vlm"));
        QVERIFY(!isModuleFile("short.vlm"));
        QVERIFY(!isModuleFile("text.vlm"));
        QVERIFY(!isModuleFile("missing.vlm"));
    }

    void aSessionBusIsLookedForWithoutStartingOne_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("runtimeDir");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("exists");
        QTest::newRow("an address") << "unix:path=/nowhere" << false << false << true;
        QTest::newRow("the session's socket") << "" << true << true << true;
        QTest::newRow("a runtime directory without one") << "" << true << false << false;
        QTest::newRow("nothing") << "" << false << false << false;
    }
    void aSessionBusIsLookedForWithoutStartingOne()
    {
        QFETCH(QString, address);
        QFETCH(bool, runtimeDir);
        QFETCH(bool, socket);
        WorkDir dir;
        if (socket)
            dir.write("bus", {});
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        if (runtimeDir)
            qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const bool exists = sessionBusExists();
        if (!exists) {
            // And a start without one costs nothing.
            AppState state(nullDevices());
            RecordingBoxes boxes;
            Transport transport(state, boxes);
            SessionLink link(transport);
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(link.join(false, std::string()), SessionLink::Role::Alone);
            QVERIFY(clock.elapsed() < 20);
            QVERIFY(link.serviceName().isEmpty());
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QTEST(exists, "exists");
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::TransportTest)
#include "transport_test.moc"
