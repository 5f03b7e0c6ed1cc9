// The desktop program itself, started as a process on the offscreen platform
// with SDL's disk driver: once its sound device plays, SIGTERM, SIGINT and
// SIGHUP end it within a second with 128 + the signal, and a SIGHUP that the
// parent ignores stays ignored.
#include <QProcess>
#include <QTest>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "app_test_support.h"

namespace tamzel::test {

namespace {

// Starts the program on a module in dir; `ignoreHup` starts it from a shell
// that ignores SIGHUP, as nohup does. True once SDL's device pulls sound.
bool startPlaying(QProcess& program, const WorkDir& dir, bool ignoreHup)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QPA_PLATFORMTHEME", "");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", dir.file("heard.raw"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (ignoreHup)
        program.start("/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$@\"", TAMZEL_PROGRAM, "--no-settings", "tune.vlm"});
    else
        program.start(TAMZEL_PROGRAM, {"--no-settings", "tune.vlm"});
    if (!program.waitForStarted(5000))
        return false;
    // The device pulls sound only after SDL's audio has started, which is
    // where SDL would have put in its own signal handlers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::file_size(dir.file("heard.raw").toStdString(), error) > 0 && !error)
            return true;
        if (program.state() != QProcess::Running)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

class SignalExitTest : public QObject {
    Q_OBJECT

private slots:
    void aSignalEndsThePlayingProgramWithItsStatus_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
    }
    void aSignalEndsThePlayingProgramWithItsStatus()
    {
        QFETCH(int, signal);
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        QProcess program;
        QVERIFY(startPlaying(program, dir, false));
        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY2(program.waitForFinished(1000), "still running a second after the signal");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTEST(program.exitCode(), "status");
    }

    void anIgnoredHangUpStaysIgnored()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        QProcess program;
        QVERIFY(startPlaying(program, dir, true));
        QCOMPARE(::kill(pid_t(program.processId()), SIGHUP), 0);
        QVERIFY2(!program.waitForFinished(300), "a SIGHUP ignored by the parent ended the program");
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(1000));
        QCOMPARE(program.exitCode(), 143);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::SignalExitTest)
#include "signal_exit_test.moc"
