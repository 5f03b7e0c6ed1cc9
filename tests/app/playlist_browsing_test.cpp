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
#include "app/transport.h"
#include "app_test_support.h"

namespace tamzel::test {

namespace {

QStringList listed(Program& p)
{
    QStringList shown;
    for (int i = 0; i < p.panel().list()->count(); ++i)
        shown << p.panel().list()->item(i)->text();
    return shown;
}

void choose(Program& p, const QString& entry)
{
    QVERIFY2(p.select(entry), qPrintable(entry + " is not listed: " + listed(p).join(", ")));
    QTest::mouseClick(p.control<QPushButton>(res::idSelect), Qt::LeftButton);
}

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
        Program p;
        QCOMPARE(listed(p), QStringList({"[..]", "[music]", "[top.m3u]"}));

        choose(p, "[top.m3u]");
        QCOMPARE(p.control<QLabel>(res::idPath)->toolTip(), dir.file("top.m3u"));
        // Not sorted: the playlist's order, the nested one's entry in its place.
        QCOMPARE(listed(p), QStringList({"[..]", "music/b.vlm", "music/gone.vlm (missing)", "a.vlm"}));
        // The nested playlist names top.m3u again: left out, said once.
        QCOMPARE(p.boxes.shown.size(), size_t(1));
        QVERIFY2(p.boxes.shown[0].find("../top.m3u leads back") != std::string::npos, p.boxes.shown[0].c_str());
        p.boxes.shown.clear();

        choose(p, "music/b.vlm");
        QVERIFY(p.boxes.shown.empty());
        QCOMPARE(p.text(res::idModuleName), QString("Bee"));
        QCOMPARE(p.panel().openedFile(), dir.file("music/b.vlm").toStdString());
        QVERIFY(p.state.currentPlayer && p.state.currentPlayer->running());

        // Next passes over the missing entry.
        Transport transport(p.state, p.boxes);
        transport.attach(&p.window);
        QVERIFY(transport.canGoNext());
        transport.next();
        QCOMPARE(p.text(res::idModuleName), QString("Ay"));
        QVERIFY(!transport.canGoNext());

        // The missing one opens as any missing file does.
        choose(p, "music/gone.vlm (missing)");
        QCOMPARE(p.boxes.shown.size(), size_t(1));

        choose(p, "[..]");
        QCOMPARE(p.control<QLabel>(res::idPath)->toolTip(), dir.path());
    }

    void namesThatAreNotUtf8ListAndOpen()
    {
        WorkDir dir;
        const QByteArray latin1("caf\xE9.vlm");
        QVERIFY(b::writeFile(dir.path().toStdString() + "/" + latin1.toStdString(), playableModule("Cafe")));
        writeText(dir, "list.m3u8", latin1 + "\n");
        Program p;
        choose(p, "[list.m3u8]");
        QCOMPARE(p.panel().entries().size(), size_t(2));
        QCOMPARE(p.panel().entries()[1].name, dir.path().toStdString() + "/" + latin1.toStdString());
        p.panel().list()->setCurrentRow(1);
        p.panel().chooseSelected();
        QVERIFY(p.boxes.shown.empty());
        QCOMPARE(p.text(res::idModuleName), QString("Cafe"));
        // QTemporaryDir cannot name it to remove it.
        std::filesystem::remove(p.panel().entries()[1].name);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::PlaylistBrowsingTest)
#include "playlist_browsing_test.moc"
