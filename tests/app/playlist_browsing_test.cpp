// Playlists in the desktop program's browser: listed among the directories,
// entered like one, their entries in their own order (nested playlists in
// their place, a missing file shown as such and passed over by Next, a
// cycle left out with a message), and names that are not UTF-8.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/resources.h"
#include "desktop_fixture.h"

namespace tamzel::test {

namespace {

void writeText(const WorkDir& dir, const QByteArray& name, const QByteArray& text)
{
    QFile file(QFile::decodeName(dir.path().toLocal8Bit() + "/" + name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class PlaylistBrowsingTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        if (!QFileInfo(QString::fromStdString(currentDirectory())).isDir())
            enterDirectory("..");
    }

    void aPlaylistListsItsEntriesInItsOrderAndOpensThem()
    {
        WorkDir dir;
        dir.mkdir("music");
        dir.write("music/b.vlm", playableModule("Bee"));
        dir.write("music/a.vlm", playableModule("Ay"));
        writeText(dir, "music/more.pls", "[playlist]\nFile1=a.vlm\nFile2=../top.m3u\n");
        writeText(dir, "top.m3u", "#EXTM3U\nmusic/b.vlm\nmusic/gone.vlm\nmusic/more.pls\n");
        Desktop d;
        QCOMPARE(d.listed(), QStringList({"[..]", "[music]", "[top.m3u]"}));

        d.open("[top.m3u]");
        QCOMPARE(qobject_cast<QLabel*>(d.window.panel()->control(res::idPath))->toolTip(), dir.file("top.m3u"));
        // Not sorted: the playlist's order, the nested one's entry in its place.
        QCOMPARE(d.listed(), QStringList({"[..]", "music/b.vlm", "music/gone.vlm (missing)", "a.vlm"}));
        // The nested playlist names top.m3u again: left out, said once.
        QCOMPARE(d.boxes.shown.size(), size_t(1));
        QVERIFY2(d.boxes.shown[0].find("../top.m3u leads back") != std::string::npos, d.boxes.shown[0].c_str());
        d.boxes.shown.clear();

        d.open("music/b.vlm");
        QVERIFY(d.boxes.shown.empty());
        QCOMPARE(d.moduleName(), QString("Bee"));
        QCOMPARE(d.window.panel()->openedFile(), dir.file("music/b.vlm").toStdString());
        QVERIFY(d.state.currentPlayer && d.state.currentPlayer->running());

        // Next passes over the missing entry.
        QVERIFY(d.transport.canGoNext());
        d.transport.next();
        QCOMPARE(d.moduleName(), QString("Ay"));
        QVERIFY(!d.transport.canGoNext());

        // The missing one opens as any missing file does.
        d.open("music/gone.vlm (missing)");
        QCOMPARE(d.boxes.shown.size(), size_t(1));

        d.open("[..]");
        QCOMPARE(qobject_cast<QLabel*>(d.window.panel()->control(res::idPath))->toolTip(), dir.path());
    }

    void namesThatAreNotUtf8ListAndOpen()
    {
        WorkDir dir;
        const QByteArray latin1("caf\xE9.vlm");
        QVERIFY(b::writeFile(dir.path().toStdString() + "/" + latin1.toStdString(), playableModule("Cafe")));
        writeText(dir, "list.m3u8", latin1 + "\n");
        Desktop d;
        d.open("[list.m3u8]");
        QCOMPARE(d.window.panel()->entries().size(), size_t(2));
        QCOMPARE(d.window.panel()->entries()[1].name, dir.path().toStdString() + "/" + latin1.toStdString());
        d.window.panel()->list()->setCurrentRow(1);
        d.window.panel()->chooseSelected();
        QVERIFY(d.boxes.shown.empty());
        QCOMPARE(d.moduleName(), QString("Cafe"));
        // QTemporaryDir cannot name it to remove it.
        std::filesystem::remove(d.window.panel()->entries()[1].name);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::PlaylistBrowsingTest)
#include "playlist_browsing_test.moc"
