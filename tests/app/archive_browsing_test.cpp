// Packed modules in the desktop program: an archive is listed and entered like
// a directory and its modules open from the list; a compressed module is a
// file that opens like a bare one.
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/resources.h"
#include "app_test_support.h"
#include "tests/unpack/packed_fixtures.h"

namespace tamzel::test {

namespace {

// Reads the list in display order, so comparing the result checks the sorting as well as the
// names. Directories and archives carry square brackets in their text.
QStringList listed(Program& p)
{
    QStringList shown;
    for (int i = 0; i < p.panel().list()->count(); ++i)
        shown << p.panel().list()->item(i)->text();
    return shown;
}

// A failed check here returns from this helper alone; the calling test goes on to its next line.
void choose(Program& p, const QString& entry)
{
    QVERIFY2(p.select(entry), qPrintable(entry + " is not listed: " + listed(p).join(", ")));
    QTest::mouseClick(p.control<QPushButton>(res::idSelect), Qt::LeftButton);
}

} // namespace

class ArchiveBrowsingTest : public QObject {
    Q_OBJECT

private slots:
    // A check that failed inside an archive must not leave the next test there.
    void cleanup()
    {
        // An archive's path is a plain file, or nothing once its temporary directory is deleted,
        // so isDir is false in both cases.
        if (!QFileInfo(QString::fromStdString(currentDirectory())).isDir())
            enterDirectory("..");
    }

    void anArchiveIsEnteredLikeADirectoryAndItsModulesOpen()
    {
        WorkDir dir;
        dir.write("songs.zip", archived(ArchiveFormat::Zip, {{"notes.txt", Bytes(900, 'n')},
                                                             {"album/first.vlm", playableModule("First")},
                                                             {"second.vlm", playableModule("Second")}}));
        dir.write("mods.tar.gz", archived(ArchiveFormat::Tar, {{"t.vlm", playableModule("Tar")}}, Filter::Gzip));
        dir.write("single.vlm.gz", compressed(playableModule("Single"), Filter::Gzip));
        // Built after the files are written, because its first listing is compared straight away.
        Program p;
        // A compressed single module is no archive, so it has no brackets.
        QCOMPARE(listed(p), QStringList({"[..]", "[mods.tar.gz]", "[songs.zip]", "single.vlm.gz"}));

        choose(p, "[songs.zip]");
        QCOMPARE(p.control<QLabel>(res::idPath)->toolTip(), dir.file("songs.zip"));
        // notes.txt is left out, and the module in a folder is listed by its whole path inside the
        // archive instead of under a folder entry.
        QCOMPARE(listed(p), QStringList({"[..]", "album/first.vlm", "second.vlm"}));
        choose(p, "album/first.vlm");
        QVERIFY(p.boxes.shown.empty());
        QCOMPARE(p.text(res::idFileName), QString("album/first.vlm"));
        QCOMPARE(p.text(res::idModuleName), QString("First"));
        QVERIFY(p.state.currentPlayer && p.state.currentPlayer->running());

        // From inside the archive this leads to the directory that holds it, not to that
        // directory's parent.
        choose(p, "[..]");
        QCOMPARE(p.control<QLabel>(res::idPath)->toolTip(), dir.path());
        choose(p, "[mods.tar.gz]");
        choose(p, "t.vlm");
        QCOMPARE(p.text(res::idModuleName), QString("Tar"));
        choose(p, "[..]");

        choose(p, "single.vlm.gz");
        QVERIFY(p.boxes.shown.empty());
        QCOMPARE(p.text(res::idModuleName), QString("Single"));
    }

    void aTruncatedCompressedModuleShowsTheLoadersMessage()
    {
        WorkDir dir;
        dir.write("cut.vlm.gz", [] {
            Bytes gz = compressed(playableModule("Cut"), Filter::Gzip);
            // The first half keeps the gzip header, so the file is still recognised as compressed,
            // but its data ends early.
            gz.resize(gz.size() / 2);
            return gz;
        }());
        Program p;
        choose(p, "cut.vlm.gz");
        QCOMPARE(p.boxes.shown, std::vector<std::string>({"Failed to read the complete file"}));
        QVERIFY(!p.state.currentPlayer);
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::ArchiveBrowsingTest)
#include "archive_browsing_test.moc"
