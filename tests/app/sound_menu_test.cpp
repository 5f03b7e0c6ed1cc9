// The Sound menu: its place and items, one model of three, the LED check and
// the separation's dialog; and a change heard at once in the module playing,
// without reopening it: the device reopens at the model's rate and takes its
// 16-bit samples, and the song goes on from where it was.
#include <QActionGroup>
#include <QInputDialog>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app/sound_menu.h"
#include "app/transport.h"
#include "app_test_support.h"
#include "audio/null_audio_device.h"

namespace tamzel::test {

namespace {

// What each opening of a device received, kept where the test can read it
// while the worker writes (a test's device may lock; the program's never do).
struct Openings {
    struct Opening {
        uint32_t rate = 0;
        size_t bytes = 0;
        size_t samples = 0;
        int loudest = 0; // of the 16-bit samples
    };
    std::mutex mutex;
    std::vector<Opening> list;

    std::vector<Opening> snapshot()
    {
        std::lock_guard lock(mutex);
        return list;
    }
};

// The null device's clock, recording what it is given.
class RecordingDevice final : public AudioDevice {
public:
    explicit RecordingDevice(std::shared_ptr<Openings> openings)
        : openings_(std::move(openings)), inner_(makeNullAudioDevice())
    {
    }
    bool open(bool stereo) override { return openAt(stereo, sampleRate); }
    bool openAt(bool stereo, uint32_t rate) override
    {
        {
            std::lock_guard lock(openings_->mutex);
            openings_->list.push_back({rate, 0, 0, 0});
        }
        return inner_->openAt(stereo, rate);
    }
    void close() override { inner_->close(); }
    uint32_t playPosition() override { return inner_->playPosition(); }
    int msUntilPlayed(uint32_t n) override { return inner_->msUntilPlayed(n); }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        std::lock_guard lock(openings_->mutex);
        openings_->list.back().bytes += length;
        return inner_->write(offset, bytes, length);
    }
    bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count) override
    {
        std::lock_guard lock(openings_->mutex);
        Openings::Opening& o = openings_->list.back();
        o.samples += count;
        for (uint32_t i = 0; i < count; ++i)
            o.loudest = std::max(o.loudest, std::abs(int(samples[i])));
        return inner_->writeSamples(offset, samples, count);
    }

private:
    std::shared_ptr<Openings> openings_;
    std::unique_ptr<AudioDevice> inner_;
};

// A looping saw on voice 1, held for the whole song: sound in every model.
std::vector<uint8_t> sawModule()
{
    std::vector<int8_t> saw(64);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = int8_t(int(i) * 4 - 128);
    b::Track melody{};
    melody[0] = b::note(13, 1);
    return b::ModuleBuilder()
        .name("Saw")
        .sample(1, b::Sample{.name = "saw", .data = saw, .loopLengthWords = 32})
        .track(1, melody)
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{}, b::Entry{}, b::Entry{}, b::Entry{}})
        .build();
}

struct Rig {
    std::shared_ptr<Openings> openings = std::make_shared<Openings>();
    RecordingBoxes boxes;
    AppState state{[o = openings] { return std::unique_ptr<AudioDevice>(new RecordingDevice(o)); }};
    Transport transport{state, boxes};
    MainWindow window{state, transport.errorBoxes()};
    SoundMenu menu{transport};

    Rig()
    {
        transport.attach(&window);
        menu.attach(&window);
    }
};

} // namespace

class SoundMenuTest : public QObject {
    Q_OBJECT
private slots:
    void theMenuSitsBeforeHelpWithOneModelOfThree()
    {
        Rig rig;
        const QList<QAction*> bar = rig.window.menuBar()->actions();
        const auto at = std::find_if(bar.begin(), bar.end(), [](QAction* a) { return a->text() == "&Sound"; });
        QVERIFY(at != bar.end() && at + 1 != bar.end());
        QCOMPARE((*(at + 1))->text(), QStringLiteral("&Help"));
        QStringList items;
        for (QAction* a : rig.menu.menu()->actions())
            if (!a->isSeparator())
                items << a->text();
        QCOMPARE(items, (QStringList{"Exact (8-bit)", "Amiga 500", "Amiga 1200", "LED Filter",
                                     QStringLiteral("Stereo Separation\u2026")}));
        QVERIFY(rig.menu.modelAction(SoundModel::Exact)->isChecked());
        QCOMPARE(rig.menu.sound().model, SoundModel::Exact);

        rig.menu.modelAction(SoundModel::A1200)->trigger();
        QCOMPARE(rig.menu.sound().model, SoundModel::A1200);
        QVERIFY(!rig.menu.modelAction(SoundModel::Exact)->isChecked());
        QVERIFY(rig.menu.modelAction(SoundModel::A1200)->isChecked());
        QCOMPARE(rig.state.sound.model, SoundModel::A1200); // the next module opened plays in it
        rig.menu.ledAction()->trigger();
        QVERIFY(rig.menu.sound().led);

        // The dialog: an answer sets the separation, a cancel leaves it.
        QTimer::singleShot(0, [&] {
            QVERIFY(rig.menu.separationDialog());
            rig.menu.separationDialog()->setIntValue(30);
            rig.menu.separationDialog()->accept();
        });
        rig.menu.separationAction()->trigger();
        QCOMPARE(rig.menu.sound().separation, 30);
        QTimer::singleShot(0, [&] {
            rig.menu.separationDialog()->setIntValue(80);
            rig.menu.separationDialog()->reject();
        });
        rig.menu.separationAction()->trigger();
        QCOMPARE(rig.menu.sound().separation, 30);

        // As a store of settings restores it: the actions follow, the range holds.
        AmigaSound stored;
        stored.model = SoundModel::A500;
        stored.led = false;
        stored.separation = 250;
        rig.menu.setSound(stored);
        QVERIFY(rig.menu.modelAction(SoundModel::A500)->isChecked());
        QVERIFY(!rig.menu.ledAction()->isChecked());
        QCOMPARE(rig.menu.sound().separation, 100);
    }

    void aChangeIsHeardAtOnceWithoutReopeningTheModule()
    {
        WorkDir dir;
        dir.write("saw.vlm", sawModule());
        Rig rig;
        rig.transport.open(dir.file("saw.vlm").toStdString());
        QTRY_VERIFY(rig.transport.positionUs() > 600000);
        const Player* player = rig.state.currentPlayer.get();
        const Module* module = rig.state.currentModule.get();
        QCOMPARE(rig.openings->snapshot().size(), size_t(1));

        const int64_t before = rig.transport.positionUs();
        rig.menu.modelAction(SoundModel::A500)->trigger();
        const int64_t switched = rig.transport.positionUs();
        QVERIFY2(std::abs(switched - before) < 150000, "the song goes on from where it was heard");
        QTRY_VERIFY(rig.openings->snapshot().back().samples > 48000); // half a second of stereo
        QTRY_VERIFY(rig.transport.positionUs() > switched + 300000);
        rig.menu.ledAction()->trigger(); // the same rate: no reopening
        QTRY_VERIFY(rig.transport.positionUs() > switched + 600000);
        rig.menu.modelAction(SoundModel::Exact)->trigger();
        QTRY_VERIFY(rig.openings->snapshot().back().bytes > 44100);

        QCOMPARE(rig.state.currentPlayer.get(), player);
        QCOMPARE(rig.state.currentModule.get(), module);
        QVERIFY(rig.boxes.shown.empty());
        const std::vector<Openings::Opening> openings = rig.openings->snapshot();
        QCOMPARE(openings.size(), size_t(3));
        QCOMPARE(openings[0].rate, 44100u);
        QCOMPARE(openings[1].rate, 48000u);
        QCOMPARE(openings[2].rate, 44100u);
        QVERIFY2(openings[1].loudest > 2000, "the Amiga 500 played the saw");
        QCOMPARE(openings[2].samples, size_t(0));
        rig.state.release();
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::SoundMenuTest)
#include "sound_menu_test.moc"
