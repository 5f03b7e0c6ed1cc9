// The Play menu from the session's media controls: playerctl, the real
// client, on a private bus (dbus-run-session) against the program's MPRIS
// service in this process. loop Track|Playlist|None and shuffle On|Off set
// the menu, the menu's changes read back; the status and metadata follow the
// module the Player goes on to without a gap.
#include <QAction>
#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include "app/mpris_service.h"
#include "app/play_modes.h"
#include "app/transport.h"
#include "desktop_fixture.h"
#include "audio/sdl_audio_device.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tamzel::test {

namespace {

const QString playerName = QStringLiteral("tamzeltest");

// A one-step song of 32 ticks (speed 2).
std::vector<uint8_t> shortSong(const std::string& name)
{
    b::Track melody{};
    melody[0] = b::note(13, 1, 2, 2); // effect 2: speed 2
    return b::ModuleBuilder()
        .name(name)
        .synth(1, b::Synth{})
        .synthTable(b::constantTable(-100))
        .track(1, melody)
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .build();
}

// The desktop with its MPRIS service on the bus, as the session link puts it there.
struct BusDesktop : Desktop {
    explicit BusDesktop(DeviceFactory devices = nullDevices())
        : Desktop(std::move(devices)), service(transport, QDBusConnection::sessionBus())
    {
        QVERIFY(service.registerObject());
        QVERIFY(QDBusConnection::sessionBus().registerService("org.mpris.MediaPlayer2." + playerName));
    }
    ~BusDesktop()
    {
        QDBusConnection::sessionBus().unregisterService("org.mpris.MediaPlayer2." + playerName);
        service.unregisterObject();
    }
    MprisService service;
};

// playerctl's output, the event loop running meanwhile so this process answers it.
QString playerctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{"-p", playerName} + arguments);
    if (!process.waitForStarted(5000))
        return QStringLiteral("(playerctl did not start)");
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The last sample the disk driver wrote that is not silence.
int16_t lastSound(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t at = raw.size() & ~size_t(1); at >= 2; at -= 2) {
        int16_t sample = 0;
        std::memcpy(&sample, raw.data() + at - 2, 2);
        if (sample != 0)
            return sample;
    }
    return 0;
}

} // namespace

class PlayModesBusTest : public QObject {
    Q_OBJECT

private slots:
    void loopAndShuffleSetTheMenuAndReadItBack()
    {
        BusDesktop d;
        QCOMPARE(playerctl({"loop"}), QString("Track"));
        const struct {
            const char* status;
            PlayMode mode;
        } cases[] = {{"None", PlayMode::NextModule}, {"Playlist", PlayMode::RepeatFolder}, {"Track", PlayMode::LoopSong}};
        for (const auto& c : cases) {
            playerctl({"loop", c.status});
            QCOMPARE(d.modes.mode(), c.mode);
            QVERIFY(d.modes.modeAction(c.mode)->isChecked());
        }
        d.modes.modeAction(PlayMode::RepeatFolder)->trigger();
        QCOMPARE(playerctl({"loop"}), QString("Playlist"));

        playerctl({"shuffle", "On"});
        QVERIFY(d.modes.shuffle());
        QVERIFY(d.modes.shuffleAction()->isChecked());
        playerctl({"shuffle", "Off"});
        QVERIFY(!d.modes.shuffleAction()->isChecked());
        d.modes.shuffleAction()->trigger();
        QCOMPARE(playerctl({"shuffle"}), QString("On"));
    }

    void volumeSetsTheMenuAndTheSound()
    {
        WorkDir dir;
        dir.write("a.vlm", shortSong("Alpha"));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIODELAY", "20", 1);
        BusDesktop d([] { return makeSdlAudioDevice(); });
        QVERIFY(!d.modes.volumeUpAction()->isEnabled());
        QCOMPARE(playerctl({"volume"}), QString("1.000000"));
        // Played at the full level, then at half: the same wave, half as loud.
        int16_t played[2] = {};
        for (int run = 0; run < 2; ++run) {
            const std::string file = dir.file(QString("out%1.raw").arg(run)).toStdString();
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            if (run == 0)
                playerctl({"open", "file://" + dir.file("a.vlm")});
            else
                playerctl({"play"});
            QTRY_VERIFY_WITH_TIMEOUT(d.state.device && d.state.device->playedBytes() > 20000, 10000);
            playerctl({"stop"});
            QCOMPARE(d.transport.status(), Transport::Status::Stopped);
            played[run] = lastSound(file);
            if (run == 0)
                playerctl({"volume", "0.5"});
        }
        QCOMPARE(d.modes.volume(), 50);
        QVERIFY(d.modes.volumeUpAction()->isEnabled() && d.modes.volumeDownAction()->isEnabled());
        QCOMPARE(playerctl({"volume"}), QString("0.500000"));
        QVERIFY(played[0] != 0);
        QCOMPARE(played[1], int16_t(played[0] / 2));
        // The menu's entries move it by 5 %, and the bus reads it back.
        d.modes.volumeDownAction()->trigger();
        QCOMPARE(playerctl({"volume"}), QString("0.450000"));
        playerctl({"volume", "0"});
        QVERIFY(!d.modes.volumeDownAction()->isEnabled());
        unsetenv("SDL_AUDIODRIVER");
    }

    void statusAndMetadataFollowTheNextModule()
    {
        WorkDir dir;
        dir.write("a.vlm", shortSong("Alpha"));
        dir.write("b.vlm", shortSong("Beta"));
        BusDesktop d;
        playerctl({"loop", "None"});
        playerctl({"open", "file://" + dir.file("a.vlm")});
        QCOMPARE(playerctl({"metadata", "xesam:title"}), QString("Alpha"));
        const QString firstId = playerctl({"metadata", "mpris:trackid"});
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "xesam:title"}), QString("Beta"), 10000);
        QCOMPARE(playerctl({"metadata", "xesam:url"}), "file://" + dir.file("b.vlm"));
        QVERIFY(playerctl({"metadata", "mpris:trackid"}) != firstId);
        QCOMPARE(playerctl({"status"}), QString("Playing"));
        // Beta is the last: the music ends after its pass.
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QString("Stopped"), 10000);
        QVERIFY(d.boxes.shown.empty());
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::PlayModesBusTest)
#include "play_modes_bus.moc"
