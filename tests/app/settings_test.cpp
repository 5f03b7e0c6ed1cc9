// What the program remembers, in process: each setting saved and put back
// into a new window (a restart), under a temporary config home; Open Recent
// with the last ten modules; Save Listing as Playlist writing an M3U8 that
// lists and plays as the folder did.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/file_commands.h"
#include "app/play_modes.h"
#include "app/remembered_settings.h"
#include "app/resources.h"
#include "app/sound_menu.h"
#include "app/transport.h"
#include "desktop_fixture.h"

namespace tamzel::test {

namespace {


// Texts come back with their "&" mnemonics, and a separator would add an empty string, so a
// comparison covers the exact entries and their order.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

// The slots share one settings file under configHome_, and Qt Test runs them in the order they are
// declared. What one slot saves is still on disk for the next, so a slot that depends on the
// file's content writes it first.
class SettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;

private slots:
    // Qt Test calls this before the other slots and runs none of them if a check in it fails, so
    // no test saves settings outside the temporary folder.
    void initTestCase()
    {
        QVERIFY(configHome_.isValid());
        // Before the first QSettings: it takes the config folder once.
        qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
        QVERIFY(settingsFile().startsWith(configHome_.path()));
    }

    void everySettingComesBackAfterARestart()
    {
        WorkDir dir;
        dir.mkdir("music");
        // Two digits, m00 to m11, keep the order by name the same as the order by number.
        for (int i = 0; i < 12; ++i)
            dir.write(QString("music/m%1.vlm").arg(i, 2, 10, QChar('0')), playableModule(QString("M%1").arg(i).toStdString()));
        {
            // This block is the first run. Its window and menus are destroyed at the closing
            // brace, so the second Desktop can get the values checked below only from what was
            // saved.
            Desktop d;
            SoundMenu sound(d.transport);
            sound.attach(&d.window);
            applySettings(loadSettings(), d.window, d.modes, d.files, true, &sound);
            QVERIFY(!d.files.recentMenu()->isEnabled());
            d.window.panel()->showDirectory(dir.file("music").toStdString());
            for (int i = 0; i < 12; ++i)
                d.open(QString("m%1.vlm").arg(i, 2, 10, QChar('0')));
            d.open("m03.vlm"); // again: to the front, once
            d.window.panel()->stereoBox()->setChecked(false);
            d.modes.setMode(PlayMode::RepeatFolder);
            d.modes.setShuffle(true);
            // Two steps of 5 % bring the volume from 100 to the 90 expected after the restart.
            d.modes.volumeDownAction()->trigger();
            d.modes.volumeDownAction()->trigger();
            d.window.command(res::commandShowSynthWaves);
            QVERIFY(d.window.waveViewer());
            d.window.command(res::commandShowTracks);
            QVERIFY(d.window.tracksWindow());
            sound.modelAction(SoundModel::A1200)->trigger();
            sound.ledAction()->trigger();
            // Changed on a copy of the current sound, so the model and LED set just above stay as
            // they are.
            AmigaSound narrower = sound.sound();
            narrower.separation = 35;
            sound.setSound(narrower);
            // Must come while the window still lives: the settings are read from its state and the
            // menus'.
            saveSettings(currentSettings(d.window, d.modes, d.files, &sound));
        }
        QDir::setCurrent(dir.path()); // the restart starts elsewhere
        Desktop d;
        SoundMenu sound(d.transport);
        sound.attach(&d.window);
        applySettings(loadSettings(), d.window, d.modes, d.files, true, &sound);
        QCOMPARE(QString::fromStdString(currentDirectory()), dir.file("music"));
        // Twelve modules and the "[..]" entry.
        QCOMPARE(d.listed().size(), 13);
        QVERIFY(!d.window.panel()->stereoBox()->isChecked());
        QCOMPARE(d.modes.mode(), PlayMode::RepeatFolder);
        QVERIFY(d.modes.modeAction(PlayMode::RepeatFolder)->isChecked());
        QVERIFY(d.modes.shuffleAction()->isChecked());
        QCOMPARE(d.modes.volume(), 90);
        QVERIFY(d.window.waveViewer() && d.window.waveViewer()->isVisible());
        QVERIFY(d.window.tracksWindow() && d.window.tracksWindow()->isVisible());
        QCOMPARE(sound.sound().model, SoundModel::A1200);
        QVERIFY(sound.modelAction(SoundModel::A1200)->isChecked());
        QVERIFY(sound.sound().led && sound.ledAction()->isChecked());
        QCOMPARE(sound.sound().separation, 35);
        // The last ten, newest first.
        QCOMPARE(menuTexts(d.files.recentMenu()),
                 QStringList({"&1 m03.vlm", "&2 m11.vlm", "&3 m10.vlm", "&4 m09.vlm", "&5 m08.vlm", "&6 m07.vlm",
                              "&7 m06.vlm", "&8 m05.vlm", "&9 m04.vlm", "&0 m02.vlm"}));
        // Index 4 is the fifth entry, "&5 m08.vlm", after m03, m11, m10 and m09.
        d.files.recentMenu()->actions().at(4)->trigger();
        QCOMPARE(d.window.panel()->openedFile(), dir.file("music/m08.vlm").toStdString());
        QVERIFY(d.state.currentPlayer && d.state.currentPlayer->running());
        QCOMPARE(d.window.panel()->list()->currentItem()->text(), QString("m08.vlm"));
    }

    void valuesOutOfRangeAreLeftAtTheirDefaults()
    {
        // Needed when this test runs alone and nothing has been saved yet.
        std::filesystem::create_directories(std::filesystem::path(settingsFile().toStdString()).parent_path());
        // Opening the stream empties the file, which drops what an earlier test saved. The stream
        // is a temporary, closed at the end of the statement, so the text is on disk before
        // loadSettings() reads it.
        std::ofstream(settingsFile().toStdString())
            << "[General]\nvolume=250\nplayMode=sideways\nstereo=perhaps\nfolder=relative/path\n"
               "sound=a2000\nseparation=101\nled=maybe\n";
        Desktop d;
        SoundMenu sound(d.transport);
        sound.attach(&d.window);
        applySettings(loadSettings(), d.window, d.modes, d.files, true, &sound);
        QCOMPARE(sound.sound().model, SoundModel::Exact);
        QCOMPARE(sound.sound().separation, 100);
        QVERIFY(!sound.sound().led);
        QCOMPARE(d.modes.volume(), 100);
        QCOMPARE(d.modes.mode(), PlayMode::LoopSong);
        QVERIFY(d.window.panel()->stereoBox()->isChecked());
    }

    void theListingSavesAsAPlaylistThatListsTheSame()
    {
        WorkDir dir;
        dir.mkdir("music");
        dir.mkdir("lists");
        dir.write("music/b.vlm", playableModule("Bee"));
        dir.write("music/a.vlm", playableModule("Ay"));
        Desktop d;
        d.window.panel()->showDirectory(dir.file("music").toStdString());
        QCOMPARE(d.files.saveListingAction()->text(), QString("&Save Listing as Playlist…"));
        // Answers in place of the file dialog. The name has no suffix, and the file read below is
        // saved.m3u8, so saving adds it.
        d.files.setSaveNameQuestion([&] { return dir.file("lists/saved"); });
        d.files.saveListingAction()->trigger();
        std::ifstream in(dir.file("lists/saved.m3u8").toStdString());
        std::stringstream text;
        text << in.rdbuf();
        // Paths are relative to the playlist's own folder, hence ../music from lists, and follow
        // the listing's order, not the order the files were written in. The "[..]" entry is left
        // out.
        QCOMPARE(QString::fromStdString(text.str()), QString("#EXTM3U\n../music/a.vlm\n../music/b.vlm\n"));
        d.window.panel()->showDirectory(dir.file("lists").toStdString());
        d.open("[saved.m3u8]");
        QCOMPARE(d.listed(), QStringList({"[..]", "../music/a.vlm", "../music/b.vlm"}));
        // A folder that cannot be written says why and leaves nothing.
        QVERIFY(!d.files.saveListing("/nonexistent-folder/x.m3u8"));
        QCOMPARE(d.boxes.shown.size(), size_t(1));
        QVERIFY2(d.boxes.shown[0].find("No such file or directory") != std::string::npos, d.boxes.shown[0].c_str());
        // The playlist was entered like a directory, and the current directory outlasts this
        // Desktop, so step out of it before the folder goes.
        enterDirectory("..");
    }
};

} // namespace tamzel::test

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tamzel::test::SettingsTest)
#include "settings_test.moc"
