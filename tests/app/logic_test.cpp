// The windowing logic without windows: directory listing and entry rules,
// field texts, the opening and release sequence, the worker's hand-over to the
// UI thread, the waveform picture and dialog-unit conversion.
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <poll.h>

#include "app/dialog_units.h"
#include "app/directory_listing.h"
#include "app/open_module.h"
#include "app/panel_fields.h"
#include "app/shell_feed.h"
#include "app/waveform_picture.h"
#include "app_test_support.h"

// QTest::addColumn and QFETCH carry EntryKind as a metatype. The macro specialises a Qt template,
// so it stands at global scope, outside the tamzel namespace.
Q_DECLARE_METATYPE(tamzel::EntryKind)

namespace tamzel::test {

namespace {

// Reduces a listing to its shown texts, so that one comparison covers content, order and count at
// once.
std::vector<std::string> texts(const std::vector<ListEntry>& entries)
{
    std::vector<std::string> out;
    for (const ListEntry& e : entries)
        out.push_back(e.text);
    return out;
}

// A waveform of one repeated value draws as a flat line, and any second value found in it later
// must have come from another buffer.
WaveformBytes filled(uint8_t value)
{
    WaveformBytes w;
    w.fill(value);
    return w;
}

// The rows that column x has black inside the box (rows 1..32).
std::vector<int> blackRows(const WaveformPicture& p, int x)
{
    // The rows come out in ascending order, so comparing with a one-element vector proves that the
    // column has exactly one black point. Columns 0 and 31 are no use here: the border blackens
    // them in every row.
    std::vector<int> rows;
    for (int y = 1; y < WaveformPicture::height - 1; ++y)
        if (p.black(x, y))
            rows.push_back(y);
    return rows;
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data fills the table for the slot
// it is named after, which then runs once per row. The tests share no members; each builds its own
// directory, state and log. Files are opened by bare name, which relies on WorkDir making its
// directory the current one.
class LogicTest : public QObject {
    Q_OBJECT

private slots:
    void listingPutsParentThenDirectoriesThenFilesEachSortedIgnoringCase()
    {
        WorkDir dir;
        dir.mkdir("Zeta");
        dir.mkdir("alpha");
        // Names starting with a dot, this one and .hidden below, must not appear in the expected
        // listing.
        dir.mkdir(".git");
        for (const char* name : {"b.vlm", "A.vlm", "c", ".hidden"})
            dir.write(name, {1, 2, 3});
        namespace fs = std::filesystem;
        // A link to a directory is listed among the directories, while the dangling link below has
        // no target to classify and is left out.
        fs::create_directory_symlink(fs::path(dir.file("alpha").toStdString()), fs::path(dir.file("linked").toStdString()));
        fs::create_symlink("nowhere", fs::path(dir.file("dangling").toStdString()));

        const auto entries = listDirectory(dir.path().toStdString());
        // Zeta shows that case is ignored: by byte value 'Z' (0x5A) would sort before 'a' (0x61)
        // and Zeta would lead the directories.
        const std::vector<std::string> expected = {"[..]", "[alpha]", "[linked]", "[Zeta]", "A.vlm", "b.vlm", "c"};
        QCOMPARE(texts(entries), expected);
        // The brackets belong to the shown text only; name holds what the file system calls the
        // entry.
        QCOMPARE(entries[0].name, std::string(".."));
        QCOMPARE(entries[1].name, std::string("alpha"));
        QCOMPARE(entries[1].kind, EntryKind::Directory);
        QCOMPARE(entries[4].name, std::string("A.vlm"));
        QCOMPARE(entries[4].kind, EntryKind::File);
    }

    void listingOfTheRootHasNoParentEntry()
    {
        const auto entries = listDirectory("/");
        QVERIFY(!entries.empty());
        // Looking at the first entry is enough, because a parent entry is placed before all
        // others.
        QVERIFY(entries.front().text != "[..]");
    }

    void listingOfAMissingDirectoryOffersOnlyTheWayBack()
    {
        WorkDir dir;
        // A directory that cannot be read still yields the parent entry, so the list is not left
        // without a way out.
        QCOMPARE(texts(listDirectory(dir.file("gone").toStdString())), std::vector<std::string>{"[..]"});
    }

    void longNamesAreListedWhole()
    {
        WorkDir dir;
        // 204 characters, long enough to expose a fixed-size text buffer yet below the 255-byte
        // name limit usual on Linux file systems.
        const QString name = QString(200, 'n') + ".vlm";
        dir.write(name, {1});
        const auto entries = listDirectory(dir.path().toStdString());
        QCOMPARE(entries.back().text, name.toStdString());
    }

    void enteringADirectoryThatCannotBeEnteredKeepsTheCurrentOne()
    {
        WorkDir dir;
        dir.mkdir("sub");
        QVERIFY(enterDirectory("sub"));
        QCOMPARE(QString::fromStdString(currentDirectory()), dir.file("sub"));
        // The failed change must report false and also leave the process in sub; the step to the
        // parent below then starts from a known place.
        QVERIFY(!enterDirectory("no-such-directory"));
        QCOMPARE(QString::fromStdString(currentDirectory()), dir.file("sub"));
        QVERIFY(enterDirectory(".."));
        QCOMPARE(QString::fromStdString(currentDirectory()), dir.path());
    }

    void entryTextsClassify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<EntryKind>("kind");
        // The colour is packed as 0xRRGGBB, so that a single integer column describes all three
        // channels.
        QTest::addColumn<int>("colour");
        QTest::newRow("drive") << "[-c-]" << EntryKind::Drive << 0xFF4040;
        // The first two characters decide: "[-" is a drive even without the closing part, and any
        // other text starting with a bracket is a directory.
        QTest::newRow("bracket and hyphen") << "[-" << EntryKind::Drive << 0xFF4040;
        QTest::newRow("parent") << "[..]" << EntryKind::Directory << 0x4080FF;
        QTest::newRow("directory") << "[music]" << EntryKind::Directory << 0x4080FF;
        QTest::newRow("lone bracket") << "[" << EntryKind::Directory << 0x4080FF;
        QTest::newRow("file") << "tune.vlm" << EntryKind::File << 0x000000;
        QTest::newRow("hyphen first") << "-c-" << EntryKind::File << 0x000000;
        QTest::newRow("bracket inside") << "a[b]" << EntryKind::File << 0x000000;
        // An empty text has no first character to look at and must fall through to a file.
        QTest::newRow("empty") << "" << EntryKind::File << 0x000000;
    }
    void entryTextsClassify()
    {
        QFETCH(QString, text);
        QFETCH(EntryKind, kind);
        QFETCH(int, colour);
        const std::string t = text.toStdString();
        QCOMPARE(classifyEntryText(t), kind);
        const Rgb c = entryTextColour(t);
        // Packs the channels the way the table does: 64, 128 and 255 give 0x4080FF.
        QCOMPARE((c.r << 16) | (c.g << 8) | c.b, colour);
    }

    void onlyTheFocusItemIsOrange()
    {
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro argument at the commas inside the braces.
        QVERIFY((itemBackground(true) == Rgb{255, 128, 64}));
        QVERIFY((itemBackground(false) == Rgb{255, 255, 255}));
    }

    void stepAndPositionShowAsPlainDecimals_data()
    {
        QTest::addColumn<uint>("step");
        QTest::addColumn<uint>("position");
        QTest::addColumn<QString>("stepText");
        QTest::addColumn<QString>("positionText");
        QTest::newRow("12 and 7") << 12u << 7u << "12" << "7";
        QTest::newRow("zeros") << 0u << 0u << "0" << "0";
        // The largest 32-bit unsigned value; formatted through a signed int it would show as -1.
        QTest::newRow("largest") << 4294967295u << 15u << "4294967295" << "15";
    }
    void stepAndPositionShowAsPlainDecimals()
    {
        QFETCH(uint, step);
        QFETCH(uint, position);
        PanelFields fields;
        showStepAndPosition(fields, step, position);
        // QTEST compares with the named column of the current data row, so the expected texts need
        // no QFETCH.
        QTEST(QString::fromStdString(fields.step), "stepText");
        QTEST(QString::fromStdString(fields.position), "positionText");
        // The file name keeps the value a fresh PanelFields starts with, since showing a row
        // touches only step and position.
        QCOMPARE(fields.fileName, std::string("NONE"));
    }

    void openingAModuleStartsItAndShowsItsName()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("My tune"));
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        PanelFields fields;
        RecordingBoxes boxes;
        // The false asks for mono, which the stereo() check below confirms.
        openModule(state, fields, "tune.vlm", false, boxes);
        QVERIFY(boxes.shown.empty());
        QCOMPARE(fields.moduleName, std::string("My tune"));
        QVERIFY(state.currentPlayer && state.currentModule && state.moduleImage);
        QVERIFY(state.currentPlayer->running());
        QVERIFY(!state.currentPlayer->stereo());
        // Rows are reported from the player's worker, some time after openModule returns, so the
        // test polls for up to 10 seconds instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(state.feed.rowsReported() > 0, 10000);
    }

    void aSecondModuleStartsWithEmptyStepAndPositionAndNoRowOfTheFirst()
    {
        WorkDir dir;
        dir.write("old.vlm", playableModule("Old tune"));
        dir.write("new.vlm", playableModule("New tune", 255)); // its first row lasts 5 s
        AppState state(nullDevices());
        PanelFields fields;
        RecordingBoxes boxes;
        openModule(state, fields, "old.vlm", true, boxes);
        // Stepping forward brings the old module past its first row, so rows other than step 0,
        // position 0 have been reported before the change.
        for (int i = 0; i < 3; ++i)
            state.currentPlayer->stepForward();
        QTRY_VERIFY_WITH_TIMEOUT(state.feed.rowsReported() > 1, 10000);
        // Fills both fields, so that finding them empty later proves that opening cleared them.
        showStepAndPosition(fields, 3, 9);
        // A row the old Player reported that nobody has taken yet.
        state.feed.showStepAndPosition(3, 10);

        openModule(state, fields, "new.vlm", true, boxes);
        QCOMPARE(fields.moduleName, std::string("New tune"));
        QCOMPARE(fields.step, std::string());
        QCOMPARE(fields.position, std::string());
        // 99 is a marker that neither the old row (3, 10) nor the expected row (0, 0) contains, so
        // outputs left unwritten would show.
        uint32_t step = 99, position = 99;
        bool taken = false; // the macro evaluates its condition more than once
        // Taking a row consumes it, so a second evaluation would get false; the flag remembers the
        // success. The slow first row matters too: the feed keeps just the latest row, and a quick
        // second one could replace (0, 0) before it is taken.
        QTRY_VERIFY_WITH_TIMEOUT(taken || (taken = state.feed.takeStepAndPosition(step, position)), 10000);
        QCOMPARE(step, 0u);
        QCOMPARE(position, 0u);
    }

    void failedOpeningsShowTheLoaderMessageAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        // A null QByteArray means that no file is written, whereas QByteArray("") is empty but not
        // null and produces a file of zero length.
        QTest::newRow("missing") << "missing.vlm" << QByteArray() << "Could not open file";
        QTest::newRow("empty") << "empty.vlm" << QByteArray("") << "Empty file";
        QTest::newRow("no module") << "text.vlm" << QByteArray(600, 'x') << "No Velmor module";
        QTest::newRow("short") << "short.vlm" << QByteArray(100, 0) << "No Velmor module";
        // The dot names the current directory, which exists but cannot be read as a file, so it
        // gets the same message as a missing one.
        QTest::newRow("directory") << "." << QByteArray() << "Could not open file";
    }
    void failedOpeningsShowTheLoaderMessageAndLeaveNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        WorkDir dir;
        // A working module is opened first, so that the test also shows what a failed opening does
        // to the one already playing.
        dir.write("tune.vlm", playableModule("Old tune"));
        if (!contents.isNull())
            dir.write(file, std::vector<uint8_t>(contents.begin(), contents.end()));

        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        // The observer is a raw pointer. The log is declared before state and so is destroyed
        // after it, which keeps the pointer valid during any late release.
        state.observer = log.get();
        PanelFields fields;
        RecordingBoxes boxes;
        openModule(state, fields, "tune.vlm", true, boxes);
        QTRY_VERIFY_WITH_TIMEOUT(state.feed.rowsReported() > 0, 10000);
        showStepAndPosition(fields, 3, 9);

        openModule(state, fields, file.toStdString(), true, boxes);
        // Comparing the whole vector also proves that exactly one box appeared.
        QCOMPARE(boxes.shown, std::vector<std::string>{message.toStdString()});
        QVERIFY(!state.currentPlayer && !state.currentModule && !state.moduleImage);
        // The old module was stopped before the new file was read; its texts stay.
        const std::vector<std::string> released = {"player stopped", "device closed", "player destroyed",
                                                   "module destroyed", "image freed"};
        QCOMPARE(log->snapshot(), released);
        // Unlike a successful opening, which empties step and position, a failed one leaves the
        // three texts as they were.
        QCOMPARE(fields.moduleName, std::string("Old tune"));
        QCOMPARE(fields.step, std::string("3"));
        QCOMPARE(fields.position, std::string("9"));
    }

    void aDeviceThatDoesNotOpenGivesDirectXErrorButTheNameShows()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Silent tune"));
        auto log = std::make_shared<EventLog>();
        // The second argument makes the test's device refuse to open.
        AppState state(loggedDevices(log, false));
        PanelFields fields;
        RecordingBoxes boxes;
        // The box keeps its fixed text and says below it what failed and why,
        // in the words standard error gets once.
        QTest::ignoreMessage(QtWarningMsg, "tamzel: could not open the sound device: the test's device refused");
        // ignoreMessage above accepts one such warning and fails the test if it never comes; this
        // line makes any further warning about the sound device a failure. Together they demand
        // exactly one.
        QTest::failOnWarning(QRegularExpression("sound device"));
        openModule(state, fields, "tune.vlm", true, boxes);
        QCOMPARE(boxes.shown,
                 std::vector<std::string>{"Direct-X error\ncould not open the sound device: the test's device refused"});
        QCOMPARE(fields.moduleName, std::string("Silent tune"));
        // A refused device differs from a failed load: player, module and image all stay in place,
        // and the player is simply not running.
        QVERIFY(state.currentPlayer && !state.currentPlayer->running());
        QVERIFY(state.currentModule && state.moduleImage);
    }

    void releaseStopsThePlayerThenDestroysModuleThenImage()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        auto log = std::make_shared<EventLog>();
        AppState state(loggedDevices(log));
        state.observer = log.get();
        PanelFields fields;
        RecordingBoxes boxes;
        openModule(state, fields, "tune.vlm", true, boxes);
        // Makes sure there is a running player, so that the stop events below have something to
        // report.
        QVERIFY(state.currentPlayer->running());
        state.release();
        const std::vector<std::string> expected = {"player stopped", "device closed", "player destroyed",
                                                   "module destroyed", "image freed"};
        // The comparison fixes the full order: the player is stopped and gone before its module is
        // destroyed, and the image is freed last.
        QCOMPARE(log->snapshot(), expected);
        state.release(); // nothing left: nothing happens
        QCOMPARE(log->snapshot(), expected);
    }

    void feedHandsOverTheLatestRowOnce()
    {
        std::atomic<bool> shown{false};
        // The feed follows later changes of this flag, as the viewer tests show, so the flag is
        // declared first and outlives the feed.
        ShellFeed feed(shown);
        uint32_t step = 99, position = 99;
        QVERIFY(!feed.takeStepAndPosition(step, position));
        feed.showStepAndPosition(1, 2);
        // The second row overwrites the first before anyone takes it: the feed holds one pending
        // row, not a queue, and (1, 2) is never seen.
        feed.showStepAndPosition(12, 7);
        QVERIFY(feed.takeStepAndPosition(step, position));
        QCOMPARE(step, 12u);
        QCOMPARE(position, 7u);
        QVERIFY(!feed.takeStepAndPosition(step, position));
        feed.showStepAndPosition(13, 0);
        // Discarding must drop the row just reported, so the take after it finds nothing.
        feed.discardPending();
        QVERIFY(!feed.takeStepAndPosition(step, position));
    }

    void feedStoresWaveformsOnlyWhileTheViewerIsOpen()
    {
        std::atomic<bool> shown{false};
        ShellFeed feed(shown);
        const WaveformBytes ramp = [] {
            WaveformBytes w;
            // Gives 0, 8, 16 and so on up to 31 * 8 = 248, which still fits a byte.
            for (size_t i = 0; i < w.size(); ++i)
                w[i] = uint8_t(i * 8);
            return w;
        }();
        // Starting from the current version means that only waveforms stored from here on count as
        // newer.
        uint32_t seen = feed.waveforms().version();
        WaveformSet got;
        feed.drawWaveform(0, ramp.data());
        QVERIFY(!feed.waveforms().takeIfNewer(seen, got));

        shown = true;
        // Valid voices are 0 to 3. Numbers on either side must be ignored without storing anything
        // or raising the version.
        feed.drawWaveform(-1, ramp.data());
        feed.drawWaveform(4, ramp.data());
        QVERIFY(!feed.waveforms().takeIfNewer(seen, got));
        feed.drawWaveform(2, ramp.data());
        QVERIFY(feed.waveforms().takeIfNewer(seen, got));
        QCOMPARE(got[2], ramp);
        // A voice that was never drawn reads as all zeros.
        QCOMPARE(got[0], WaveformBytes{});
        // The successful take moved seen up to the current version, so the same set is not handed
        // out twice.
        QVERIFY(!feed.waveforms().takeIfNewer(seen, got));
    }

    void feedHandsOnOnlyChangedWaveformsAndAllOfThemForANewViewer()
    {
        std::atomic<bool> shown{true};
        ShellFeed feed(shown);
        const WaveformBytes flat = filled(128), low = filled(0);
        // One tick draws all four voices; only voice 0 varies, so a change can be traced to it.
        const auto tick = [&](const WaveformBytes& voice0) {
            feed.drawWaveform(0, voice0.data());
            for (int16_t v = 1; v < 4; ++v)
                feed.drawWaveform(v, flat.data());
        };
        uint32_t seen = feed.waveforms().version();
        WaveformSet got;
        tick(flat);
        QVERIFY(feed.waveforms().takeIfNewer(seen, got)); // the first tick: everything is new
        tick(flat);
        tick(flat);
        QVERIFY2(!feed.waveforms().takeIfNewer(seen, got), "nothing changed, nothing to draw");
        tick(low);
        QVERIFY(feed.waveforms().takeIfNewer(seen, got));
        QCOMPARE(got[0], low);
        QCOMPARE(got[1], flat);

        // The next tick repeats the low waveform, which alone would count as unchanged; this call
        // makes it new again so that the fresh viewer gets a picture.
        feed.viewerOpened(); // a new viewer has drawn nothing yet
        tick(low);
        QVERIFY(feed.waveforms().takeIfNewer(seen, got));
        // Three flat ticks and two low ones make five: ticks are counted even when their waveforms
        // are unchanged.
        QCOMPARE(feed.ticksDrawn(), 5u);
    }

    void feedWakesTheUiOnlyWhenThereIsSomethingNew()
    {
        std::atomic<bool> shown{false};
        ShellFeed feed(shown);
        QVERIFY(feed.wakeFd() >= 0);
        const auto readable = [&] {
            pollfd p{feed.wakeFd(), POLLIN, 0};
            // The zero timeout makes poll answer at once, so this asks for the present state
            // without waiting.
            return ::poll(&p, 1, 0) == 1;
        };
        const WaveformBytes flat = filled(128);
        for (int16_t v = 0; v < 4; ++v)
            feed.drawWaveform(v, flat.data());
        QVERIFY2(!readable(), "a tick without the viewer wakes nobody");
        feed.showStepAndPosition(0, 1);
        QVERIFY(readable());
        // Acknowledging clears the wake signal by itself; the pending row has not been taken here.
        feed.acknowledgeWake();
        QVERIFY(!readable());

        // The waveforms drawn while the viewer was closed were not kept, so the same flat ones now
        // count as new and wake the UI.
        shown = true;
        for (int16_t v = 0; v < 4; ++v)
            feed.drawWaveform(v, flat.data());
        QVERIFY(readable());
        feed.acknowledgeWake();
        for (int16_t v = 0; v < 4; ++v)
            feed.drawWaveform(v, flat.data());
        QVERIFY2(!readable(), "the same waveforms again wake nobody");
    }

    void waveformReadsAreNeverTorn()
    {
        // The writer fills each buffer with one value; a torn read would mix two.
        WaveformSnapshot snapshot;
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // Relaxed order is enough because stop only ends the loop and guards no other data.
            for (uint32_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                const WaveformBytes w = filled(uint8_t(n));
                // The count selects both value and voice: n = 5 fills voice 1 with fives, and n =
                // 256 wraps the byte to 0 for voice 0.
                snapshot.store(int(n % 4), w.data());
            }
        });
        uint32_t seen = 0;
        int reads = 0;
        // The result is collected and checked after the join. A failing QVERIFY inside the loop
        // would return at once and destroy a thread that is still joinable, which ends the
        // program.
        bool torn = false;
        // The time limit ends the loop on a slow machine that does not reach 2000 reads.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (reads < 2000 && std::chrono::steady_clock::now() < deadline) {
            WaveformSet set;
            if (snapshot.takeIfNewer(seen, set)) {
                ++reads;
                // Each voice is compared with its own first byte, since different voices rightly
                // hold different values; one not yet written is all zeros and passes too.
                for (const WaveformBytes& w : set)
                    torn |= std::any_of(w.begin(), w.end(), [&](uint8_t x) { return x != w[0]; });
            }
        }
        stop = true;
        // The writer uses snapshot and stop by reference, so it has to finish before they go out
        // of scope.
        writer.join();
        QVERIFY(!torn);
        // Without a single read the check for torn buffers would pass without having tested
        // anything.
        QVERIFY(reads > 0);
    }

    void waveformPointsLieOnRowValueOverEightPlusOne_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("row");
        // Integer division gives the row: 7 / 8 + 1 = 1, 8 / 8 + 1 = 2, 128 / 8 + 1 = 17 and 255 /
        // 8 + 1 = 32, so every byte value lands inside rows 1 to 32.
        QTest::newRow("0 at the top") << 0 << 1;
        QTest::newRow("7") << 7 << 1;
        QTest::newRow("8") << 8 << 2;
        QTest::newRow("15") << 15 << 2;
        QTest::newRow("centre") << 128 << 17;
        QTest::newRow("255 at the bottom") << 255 << 32;
    }
    void waveformPointsLieOnRowValueOverEightPlusOne()
    {
        QFETCH(int, value);
        QFETCH(int, row);
        const WaveformBytes flat = filled(uint8_t(value));
        const WaveformPicture p = WaveformPicture::of(flat.data());
        for (int x = 1; x < WaveformPicture::width - 1; ++x)
            QCOMPARE(blackRows(p, x), std::vector<int>{row});
    }

    void waveformBoxIsBlackBorderedAndWhiteInside()
    {
        const WaveformBytes flat = filled(128);
        const WaveformPicture p = WaveformPicture::of(flat.data());
        for (int x = 0; x < WaveformPicture::width; ++x) {
            QVERIFY(p.black(x, 0));
            QVERIFY(p.black(x, 33));
        }
        for (int y = 0; y < WaveformPicture::height; ++y) {
            QVERIFY(p.black(0, y));
            QVERIFY(p.black(31, y));
        }
        // The value 128 lies on row 17, so its neighbours 16 and 18 show that the inside is white
        // and the line one pixel thick.
        QVERIFY(!p.black(5, 16) && !p.black(5, 18) && p.black(5, 17));
    }

    void risingRampIsAStraightLineFromRowOneToRowThirtyTwo()
    {
        WaveformBytes ramp;
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = uint8_t(i * 8);
        const WaveformPicture p = WaveformPicture::of(ramp.data());
        // Byte i belongs to column i, so 8 * i falls on row i + 1. Neighbouring points differ by
        // one row, and joining them must add no extra pixels.
        for (int x = 1; x < WaveformPicture::width - 1; ++x)
            QCOMPARE(blackRows(p, x), std::vector<int>{x + 1});
        QVERIFY(p.black(0, 1));
        QVERIFY(p.black(31, 32));
    }

    void bytesSevenAndEightAreOneRowApart()
    {
        WaveformBytes steps;
        // The second half runs through 8 to 15, which all share row 2: byte 24 is 8 and byte 30 is
        // 14. The columns checked lie away from the step between 15 and 16.
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = i < 16 ? 7 : uint8_t(8 + i % 8);
        const WaveformPicture p = WaveformPicture::of(steps.data());
        QCOMPARE(blackRows(p, 8), std::vector<int>{1});
        QCOMPARE(blackRows(p, 24), std::vector<int>{2});
        QCOMPARE(blackRows(p, 30), std::vector<int>{2});
    }

    void steepSegmentsAreJoinedWithoutGaps()
    {
        WaveformBytes zigzag;
        // Even columns have their point on row 1, odd ones on row 32, the largest jump the box
        // allows.
        for (size_t i = 0; i < zigzag.size(); ++i)
            zigzag[i] = i % 2 ? 255 : 0;
        const WaveformPicture p = WaveformPicture::of(zigzag.data());
        // Between a top and a bottom point the columns share every row of the jump.
        for (int y = 1; y <= 32; ++y)
            QVERIFY(p.black(1, y) || p.black(2, y));
    }

    void dialogUnitsScaleByAverageWidthAndHeight()
    {
        // Horizontal units are quarters of the average width and vertical ones eighths of the
        // height: 239 * 8 / 4 = 478 and 247 * 16 / 8 = 494.
        const DialogUnits du(8, 16);
        QCOMPARE(du.x(239), 478);
        QCOMPARE(du.y(247), 494);
        QCOMPARE(du.rect(12, 19, 214, 166), QRect(24, 38, 428, 332));
        const DialogUnits odd(7, 13);
        QCOMPARE(odd.x(30), 53);   // 52.5 rounds up
        QCOMPARE(odd.y(11), 18);   // 17.875
        // -5 * 3 / 2 is -7.5, and the half is rounded away from zero, just as 52.5 becomes 53
        // above.
        QCOMPARE(scaleRounded(-5, 3, 2), -8);
    }

    void dialogFontsAreTheMetricTwins()
    {
        // QFontInfo names the font actually in use rather than the one requested, so this passes
        // only where the Liberation fonts are installed.
        QCOMPARE(QFontInfo(courierNew10()).family(), QString("Liberation Mono"));
        QCOMPARE(QFontInfo(msSansSerif8()).family(), QString("Liberation Sans"));
        const DialogUnits mono(courierNew10());
        // Only lower bounds are checked, because the pixel size of a font depends on the screen
        // resolution.
        QVERIFY(mono.averageCharWidth() > 4 && mono.charHeight() > 8);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::LogicTest)
#include "logic_test.moc"
