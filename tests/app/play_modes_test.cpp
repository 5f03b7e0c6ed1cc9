// The Play menu's modes on a capture device: after one pass the next module
// of the listing plays with nothing between the two (the frames are each
// module's own from its start), the listing's selection and the panel's
// fields follow; Repeat the Folder comes back to the first; shuffle plays
// each module once, then the music ends.
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <map>
#include <mutex>

#include "app/play_modes.h"
#include "app/resources.h"
#include "app/transport.h"
#include "desktop_fixture.h"
#include "audio/capture_audio_device.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel::test {

namespace {

constexpr size_t frameBytes = 1764; // stereo

b::SynthTable triangle()
{
    b::SynthTable t{};
    for (size_t i = 0; i < t.size(); ++i) {
        const int k = int(i % 32);
        t[i] = int8_t((k < 16 ? k : 32 - k) * 8 - 64);
    }
    return t;
}

// A one-step song of 32 ticks (speed 2): its note tells the songs apart.
std::vector<uint8_t> shortSong(const std::string& name, int8_t note)
{
    b::Track melody{};
    melody[0] = b::note(note, 1, 2, 2); // effect 2: speed 2
    melody[8] = b::note(int8_t(note + 7), 1);
    return b::ModuleBuilder()
        .name(name)
        .synth(1, b::Synth{})
        .synthTable(triangle())
        .track(1, melody)
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .build();
}

// Every frame the Players write, from the worker, kept for the UI thread.
struct SharedSink : CaptureSink {
    void append(const uint8_t* bytes, size_t length) override
    {
        std::lock_guard lock(mutex);
        frames.emplace_back(bytes, bytes + length);
    }
    std::vector<std::vector<uint8_t>> taken()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
};


struct SinkHolder {
    SharedSink sink;
};

// The desktop whose Players write into one sink, which outlives them.
struct CaptureDesktop : SinkHolder, Desktop {
    CaptureDesktop() : Desktop([this] { return makeCaptureAudioDevice(&sink); }) {}
};

// The frames of a song's first pass, rendered offline.
std::vector<std::vector<uint8_t>> passFrames(const std::vector<uint8_t>& bytes, uint64_t passes = 1)
{
    LoadedModule loaded = loadModuleMemory(bytes);
    OfflineRenderer renderer(*loaded.module, true);
    renderer.start();
    std::vector<std::vector<uint8_t>> frames;
    for (uint64_t t = 0, end = songTicksForPasses(*loaded.module, passes); t < end; ++t) {
        const std::span<const uint8_t> frame = renderer.renderTick();
        frames.emplace_back(frame.begin(), frame.end());
    }
    return frames;
}

// Which song each stretch of frames is, one pass after the other; "?" where
// a stretch is none of them, "silence" for frames of the zero line.
QStringList songsPlayed(const std::vector<std::vector<uint8_t>>& frames,
                        const std::map<QString, std::vector<std::vector<uint8_t>>>& passes)
{
    QStringList played;
    const std::vector<uint8_t> silence(frameBytes, 128);
    size_t at = 0;
    while (at < frames.size()) {
        QString found;
        for (const auto& [name, pass] : passes)
            if (at + pass.size() <= frames.size() &&
                std::equal(pass.begin(), pass.end(), frames.begin() + ptrdiff_t(at))) {
                found = name;
                at += pass.size();
                break;
            }
        if (found.isEmpty() && frames[at] == silence) {
            found = "silence";
            while (at < frames.size() && frames[at] == silence)
                ++at;
        }
        // What is left may be a pass cut short by the end of the test.
        if (found.isEmpty() && frames.size() - at < 32)
            break;
        if (found.isEmpty()) {
            played << "?";
            break;
        }
        played << found;
    }
    return played;
}

} // namespace

class PlayModesTest : public QObject {
    Q_OBJECT

private slots:
    void thePlayMenuSitsBetweenFileAndHelp()
    {
        CaptureDesktop d;
        QStringList menus;
        for (QAction* a : d.window.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, QStringList({"&File", "&Play", "&Help"}));
        QStringList items;
        for (QAction* a : d.modes.menu()->actions())
            if (!a->isSeparator())
                items << a->text() + (a->isChecked() ? " *" : "");
        QCOMPARE(items, QStringList({"Loop the Song *", "Next Module", "Repeat the Folder", "Shuffle", "Volume Up",
                                     "Volume Down"}));
        QCOMPARE(d.modes.volumeUpAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
        d.modes.modeAction(PlayMode::RepeatFolder)->trigger();
        QCOMPARE(d.modes.mode(), PlayMode::RepeatFolder);
        QVERIFY(!d.modes.modeAction(PlayMode::LoopSong)->isChecked());
    }

    void nextModulePlaysEachPassThenTheNextWithNothingBetween()
    {
        WorkDir dir;
        const std::map<QString, std::vector<uint8_t>> songs{
            {"A", shortSong("A", 13)}, {"B", shortSong("B", 17)}, {"C", shortSong("C", 20)}};
        std::map<QString, std::vector<std::vector<uint8_t>>> passes;
        for (const auto& [name, bytes] : songs) {
            dir.write(name.toLower() + ".vlm", bytes);
            passes[name] = passFrames(bytes);
        }
        dir.write("notes.txt", std::vector<uint8_t>(600, 'x'));
        CaptureDesktop d;
        d.modes.setMode(PlayMode::NextModule);
        d.open("a.vlm");
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("B"), 10000);
        QCOMPARE(d.selected(), QString("b.vlm"));
        QCOMPARE(d.transport.track()->title, QString("B"));
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("C"), 10000);
        QCOMPARE(d.selected(), QString("c.vlm"));
        // The end of the listing: the music stops after C's pass.
        QTRY_COMPARE_WITH_TIMEOUT(d.transport.status(), Transport::Status::Stopped, 10000);
        QCOMPARE(songsPlayed(d.sink.taken(), passes), QStringList({"A", "B", "C", "silence"}));
        QVERIFY(d.boxes.shown.empty());
    }

    void repeatTheFolderComesBackToTheFirst()
    {
        WorkDir dir;
        const std::map<QString, std::vector<uint8_t>> songs{{"A", shortSong("A", 13)}, {"B", shortSong("B", 17)}};
        std::map<QString, std::vector<std::vector<uint8_t>>> passes;
        for (const auto& [name, bytes] : songs) {
            dir.write(name.toLower() + ".vlm", bytes);
            passes[name] = passFrames(bytes);
        }
        CaptureDesktop d;
        d.modes.setMode(PlayMode::RepeatFolder);
        d.open("b.vlm");
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("A"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("B"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("A"), 10000);
        QCOMPARE(d.selected(), QString("a.vlm"));
        QCOMPARE(d.transport.status(), Transport::Status::Playing);
        // Back to the song: it goes round from here.
        d.modes.setMode(PlayMode::LoopSong);
        const size_t before = d.sink.taken().size();
        QTRY_VERIFY_WITH_TIMEOUT(d.sink.taken().size() > before + 80, 10000);
        QCOMPARE(d.moduleName(), QString("A"));
        const std::vector<std::vector<uint8_t>> frames = d.sink.taken();
        const QStringList played = songsPlayed(frames, passes);
        QCOMPARE(played, QStringList({"B", "A", "B", "A", "?"}));
        // The fourth pass is A's first; from there A goes round as a render of it does.
        const std::vector<std::vector<uint8_t>> looping = passFrames(songs.at("A"), 3);
        const size_t aStart = 2 * (passes["A"].size() + passes["B"].size()) - passes["A"].size();
        QVERIFY(frames.size() >= aStart + 80);
        for (size_t i = 0; i < 80; ++i)
            QVERIFY2(frames[aStart + i] == looping[i], qPrintable(QString::number(i)));
    }

    void thePositionOfTheNextModuleCountsFromWhenItIsHeard()
    {
        WorkDir dir;
        dir.write("a.vlm", shortSong("A", 13));
        dir.write("b.vlm", shortSong("B", 17));
        Desktop d; // the clocked null device: sound is heard as the wall clock goes
        d.modes.setMode(PlayMode::NextModule);
        d.open("a.vlm");
        QTRY_COMPARE_WITH_TIMEOUT(d.moduleName(), QString("B"), 10000);
        // The worker went on to B a ring of sound ahead of the listener, so B's
        // time begins once that has been heard, not at the change.
        QElapsedTimer since;
        since.start();
        QTest::qWait(300);
        const int64_t position = d.transport.positionUs();
        const int64_t waited = since.nsecsElapsed() / 1000;
        QVERIFY2(position < waited - 150000, qPrintable(QString("%1 us after %2 us").arg(position).arg(waited)));
        QTRY_VERIFY_WITH_TIMEOUT(d.transport.positionUs() > 0, 5000);
    }

    void shufflePlaysEachModuleOnceThenEnds()
    {
        WorkDir dir;
        std::map<QString, std::vector<std::vector<uint8_t>>> passes;
        const char* names[] = {"A", "B", "C", "D", "E"};
        for (int i = 0; i < 5; ++i) {
            const std::vector<uint8_t> bytes = shortSong(names[i], int8_t(13 + 3 * i));
            dir.write(QString(names[i]).toLower() + ".vlm", bytes);
            passes[names[i]] = passFrames(bytes);
        }
        CaptureDesktop d;
        d.modes.setMode(PlayMode::NextModule);
        d.open("c.vlm");
        d.modes.shuffleAction()->trigger();
        QVERIFY(d.modes.shuffle());
        QTRY_COMPARE_WITH_TIMEOUT(d.transport.status(), Transport::Status::Stopped, 20000);
        QStringList played = songsPlayed(d.sink.taken(), passes);
        QCOMPARE(played.size(), 6);
        QCOMPARE(played.front(), QString("C"));
        QCOMPARE(played.back(), QString("silence"));
        played.removeLast();
        played.sort();
        QCOMPARE(played, QStringList({"A", "B", "C", "D", "E"}));
    }

    void nextAndPreviousWalkTheShufflesOrder()
    {
        WorkDir dir;
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            dir.write(QString(name) + ".vlm", shortSong(name, 13));
        Desktop d;
        d.modes.setShuffle(true);
        d.open("d.vlm");
        // Whatever the order is, Next goes through it and Previous back again.
        QStringList forward{d.selected()};
        while (d.transport.canGoNext()) {
            d.transport.next();
            forward << d.selected();
        }
        QCOMPARE(forward.size(), 6);
        QStringList sorted = forward;
        sorted.sort();
        QCOMPARE(sorted, QStringList({"a.vlm", "b.vlm", "c.vlm", "d.vlm", "e.vlm", "f.vlm"}));
        QCOMPARE(forward.front(), QString("d.vlm")); // a module chosen by hand begins the round
        QStringList backward{d.selected()};
        while (d.transport.canGoPrevious()) {
            d.transport.previous();
            backward.prepend(d.selected());
        }
        QCOMPARE(backward, forward);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::PlayModesTest)
#include "play_modes_test.moc"
