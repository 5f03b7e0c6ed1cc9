// The Tracks window on Qt's offscreen platform: the rows of the heard step
// with the heard row in the middle, drawn again only when the row changes;
// the row a real Player's device is heard at; and a click on a voice's header
// muting that voice in what the device records, from the heard place on.
#include <QTest>

#include <algorithm>
#include <optional>

#include "app/open_module.h"
#include "app/resources.h"
#include "app/tracks_window.h"
#include "audio/pausable_audio_device.h"
#include "app_test_support.h"
#include "module/module_file.h"
#include "module/track_notation.h"
#include "replay/offline_renderer.h"
#include "replay/sequencer.h"
#include "tests/support/speaker_device.h"

namespace tamzel::test {

namespace {

// Four tracks of their own, a note on every row of a sawtooth above the zero
// line (no frame of the song is silence), and two steps.
std::vector<uint8_t> busyModule()
{
    std::vector<int8_t> saw(400);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = int8_t(20 + int(i % 100));
    b::ModuleBuilder builder;
    builder.name("tracks").sample(1, b::Sample{.name = "saw", .data = saw, .loopLengthWords = 200});
    for (uint16_t t = 1; t <= 5; ++t) {
        b::Track track{};
        for (size_t r = 0; r < 16; ++r)
            track[r] = b::note(int8_t(1 + (r * t) % 40), 1, 0, uint8_t(t * 16 + r));
        builder.track(t, track);
    }
    builder.step({b::Entry{1}, b::Entry{2, 0, 3}, b::Entry{3}, b::Entry{4, 0, -2}});
    builder.step({b::Entry{5}, b::Entry{4}, b::Entry{3, 1, 5}, b::Entry{2}});
    return builder.build();
}

// The row read last at or before `tick`, as the engine reads the song.
TickReport rowAt(const Module& module, uint64_t tick)
{
    Sequencer sequencer(module);
    NullChannels channels;
    TickReport row;
    for (uint64_t t = 0; t <= tick; ++t)
        if (const TickReport r = sequencer.tick(channels); r.rowRead)
            row = r;
    return row;
}

// Sound devices for the program's Players: speakers the test plays by hand.
struct Speakers {
    SpeakerDevice* last = nullptr;
    DeviceFactory factory()
    {
        return [this] {
            auto s = std::make_unique<SpeakerDevice>();
            last = s.get();
            return std::unique_ptr<AudioDevice>(std::move(s));
        };
    }
};

// The program with the Tracks window open, playing tune.vlm (busyModule) on a speaker.
struct PlayingProgram {
    PlayingProgram() : state(speakers.factory()), main(state, boxes) {}
    // True once the window shows and the Player plays.
    bool start()
    {
        dir.write("tune.vlm", busyModule());
        main.show();
        main.command(res::commandShowTracks);
        window = main.tracksWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return false;
        main.panel()->openFile("tune.vlm");
        return speakers.last && state.currentPlayer && state.currentPlayer->running();
    }
    WorkDir dir;
    Speakers speakers;
    RecordingBoxes boxes;
    AppState state;
    MainWindow main;
    TracksWindow* window = nullptr;
};

// Plays the speaker half a frame at a time, each piece once the worker has
// written well ahead of it, so the speaker never overtakes the writer and
// everything it plays is the song.
void playFor(SpeakerDevice& speaker, const Player& player, uint32_t bytes)
{
    const uint32_t frame = player.mixer()->frameLength();
    const uint32_t piece = frame / 2;
    for (uint32_t played = 0; played < bytes; played += piece) {
        const uint64_t heard = speaker.heard().size();
        QTRY_VERIFY(player.trail().at(UINT64_MAX) && player.trail().at(UINT64_MAX)->start >= heard + 8 * frame);
        speaker.play(std::min(piece, bytes - played));
        QTest::qWait(5);
    }
}

// The silence the device plays before the first frame.
uint32_t leadBytes(bool stereo) { return PausableAudioDevice::leadFrames * (stereo ? 2 : 1); }

std::vector<uint8_t> render(const std::vector<uint8_t>& bytes, bool stereo, uint32_t voices, size_t ticks)
{
    LoadedModule loaded = loadModuleMemory(bytes);
    OfflineRenderer renderer(*loaded.module, stereo);
    if (renderer.start() != StartResult::Started)
        return {};
    renderer.setPlayingVoices(voices);
    std::vector<uint8_t> out;
    for (size_t t = 0; t < ticks; ++t) {
        const auto frame = renderer.renderTick();
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

} // namespace

class TracksWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheHeardStepsRowsWithTheHeardRowInTheMiddle()
    {
        const std::vector<uint8_t> bytes = busyModule();
        LoadedModule loaded = loadModuleMemory(bytes);
        const Module& module = *loaded.module;
        AppState state(nullDevices());
        TracksWindow window(state, nullptr);
        window.follow(false); // shows what the test gives it, not a Player's
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        struct Case {
            uint32_t step, row;
        };
        for (const Case c : {Case{0, 0}, Case{1, 5}, Case{1, 15}, Case{0, 9}}) {
            window.showHeard(&module, FrameFacts{0, c.step, c.row, {}}, 0x0F);
            for (int line = 0; line < tracksShownRows; ++line) {
                const int row = int(c.row) - TracksWindow::highlightLine + line;
                for (uint16_t v = 0; v < 4; ++v) {
                    const QString expected =
                        row < 0 || row > 15
                            ? QString()
                            : QString::fromStdString(
                                  rowNotation(module.trackRow(module.trackNumber(uint16_t(c.step), v), uint16_t(row))));
                    QCOMPARE(window.cell(line, v), expected);
                }
            }
            QCOMPARE(window.highlightedLine(), TracksWindow::highlightLine);
        }
        QCOMPARE(trackTitle(module, 1, 2), QStringLiteral("Track 3"));
        QCOMPARE(trackTranspositions(module, 1, 2), QStringLiteral("+1 / +5"));
        QCOMPARE(trackTranspositions(module, 0, 3), QStringLiteral("+0 / -2"));

        // The rows are drawn again only when the heard row changes; the meters alone otherwise.
        window.showHeard(&module, FrameFacts{0, 1, 3, {}}, 0x0F);
        QTRY_VERIFY(window.rowPaints() > 0);
        QTest::qWait(50);
        const int painted = window.rowPaints();
        window.showHeard(&module, FrameFacts{1, 1, 3, {10, 20, 30, 40}}, 0x0F);
        QTest::qWait(50);
        QCOMPARE(window.rowPaints(), painted);
        QCOMPARE(window.meter(3), 40 / 128.0);
        window.showHeard(&module, FrameFacts{2, 1, 4, {}}, 0x0F);
        QTRY_COMPARE(window.rowPaints(), painted + 1);
    }

    void ctrlTShowsTheTracks()
    {
        AppState state(nullDevices());
        RecordingBoxes boxes;
        MainWindow main(state, boxes);
        QAction* tracks = main.action(res::commandShowTracks);
        QVERIFY(tracks);
        QCOMPARE(tracks->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTest::keyClick(&main, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(main.tracksWindow() && main.tracksWindow()->isVisible());
    }

    void highlightsTheRowTheDeviceIsHeardAt()
    {
        LoadedModule loaded = loadModuleMemory(busyModule());
        PlayingProgram p;
        QVERIFY(p.start());
        TracksWindow* window = p.window;
        AppState& state = p.state;
        Speakers& speakers = p.speakers;
        const uint32_t frame = state.currentPlayer->mixer()->frameLength();
        // Ticks whose row lasts five ticks more: the window moves the heard
        // place on with the clock while sound flows, and this speaker stands still.
        uint64_t heardTicks = 0;
        playFor(*speakers.last, *state.currentPlayer, leadBytes(state.currentPlayer->stereo()));
        for (const uint64_t tick : {13u, 40u, 77u, 110u}) {
            if (rowAt(*loaded.module, tick).position != rowAt(*loaded.module, tick + 5).position)
                continue;
            playFor(*speakers.last, *state.currentPlayer, uint32_t((tick - heardTicks) * frame));
            heardTicks = tick;
            const TickReport expected = rowAt(*loaded.module, tick);
            QTRY_COMPARE_WITH_TIMEOUT(window->shownRow(), expected.position, 2000);
            QCOMPARE(window->shownStep(), expected.step);
            QCOMPARE(window->highlightedLine(), TracksWindow::highlightLine);
        }
        QVERIFY(heardTicks > 0);
    }

    void aClickOnAVoicesHeaderMutesItFromTheHeardPlace()
    {
        const std::vector<uint8_t> bytes = busyModule();
        PlayingProgram p;
        QVERIFY(p.start());
        TracksWindow* window = p.window;
        AppState& state = p.state;
        SpeakerDevice& speaker = *p.speakers.last;
        const bool stereo = state.currentPlayer->stereo();
        const uint32_t frame = state.currentPlayer->mixer()->frameLength();
        const uint32_t lead = leadBytes(stereo);
        playFor(speaker, *state.currentPlayer, lead + 40 * frame + 500);
        QTRY_VERIFY(window->shownStep() == 0 && window->rowPaints() > 0);

        const size_t clickedAt = speaker.heard().size();
        QTest::mouseClick(window, Qt::LeftButton, {}, window->headerRect(0).center());
        QCOMPARE(window->shownVoices(), 0x0Eu);
        // The worker has dropped the queue when the device stops flowing for the lead.
        QTRY_VERIFY(!state.device->heard().flowing);
        playFor(speaker, *state.currentPlayer, 30 * frame);
        const std::vector<uint8_t> heard = speaker.heard();

        const std::vector<uint8_t> full = render(bytes, stereo, 0x0F, 200);
        const std::vector<uint8_t> muted = render(bytes, stereo, 0x0E, 200);
        // Before the click, the lead's silence and the whole song.
        QVERIFY(std::all_of(heard.begin(), heard.begin() + long(lead), [](uint8_t b) { return b == 128; }));
        QVERIFY(std::equal(heard.begin() + long(lead), heard.begin() + long(clickedAt), full.begin()));
        // After it, a short silence, then the song without voice 0 from a
        // tick's start, the tick heard at the click.
        std::optional<size_t> from;
        uint64_t tick = 0;
        const size_t n = 4 * frame;
        for (size_t k = clickedAt; k < clickedAt + 8 * frame && !from; ++k)
            for (uint64_t t = 30; t < 60; ++t)
                if (k + n <= heard.size() &&
                    std::equal(heard.begin() + long(k), heard.begin() + long(k + n), muted.begin() + long(t * frame))) {
                    from = k;
                    tick = t;
                    break;
                }
        QVERIFY2(from.has_value(), "the muted song follows the click");
        // The heard place: tick 40 was playing, and the window moves it on with
        // the clock since the worker's last look, by two device blocks (4.6
        // ticks) at most, though this speaker stands still meanwhile.
        QVERIFY2(tick >= 40 && tick <= 44, QByteArray::number(qulonglong(tick)));
        QVERIFY(!std::equal(muted.begin() + long(tick * frame), muted.begin() + long(tick * frame + n),
                            full.begin() + long(tick * frame)));
        // Within 100 ms of sound.
        QVERIFY2(*from - clickedAt <= (stereo ? 8820u : 4410u), QByteArray::number(qulonglong(*from - clickedAt)));
        QVERIFY(std::all_of(heard.begin() + long(clickedAt), heard.begin() + long(*from),
                            [](uint8_t b) { return b == 128; }));

        // Key 1 unmutes it again.
        QTest::keyClick(window, Qt::Key_1);
        QTRY_COMPARE(window->shownVoices(), 0x0Fu);
    }

    // Not a check: with TAMZEL_SCREENSHOT set to a file name, the window
    // playing the demo tune is saved there (the README's picture).
    void screenshot()
    {
        const QString file = qEnvironmentVariable("TAMZEL_SCREENSHOT");
        if (file.isEmpty())
            QSKIP("TAMZEL_SCREENSHOT names no file");
        const QString demo = qEnvironmentVariable("TAMZEL_DEMO_MODULE");
        RecordingBoxes boxes;
        AppState state(nullDevices());
        MainWindow main(state, boxes);
        main.show();
        main.command(res::commandShowTracks);
        QVERIFY(QTest::qWaitForWindowExposed(main.tracksWindow()));
        main.panel()->openFile(demo);
        QTest::qWait(12500);
        main.tracksWindow()->toggleVoice(1);
        QTest::qWait(600);
        QVERIFY(main.tracksWindow()->grab().save(file));
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::TracksWindowTest)
#include "tracks_window_test.moc"
