// The browser panel on screen: its controls, choosing entries, opening
// modules and what the fields show, the step buttons, "Stereo", and the
// list's colours read from rendered pixels.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <utility>

#include "app/dialog_units.h"
#include "app/resources.h"
#include "app_test_support.h"

namespace tamzel::test {

namespace {

// Every pixel of an item that is not its background, as counts per colour.
QMap<QRgb, int> inkOf(const QImage& image, const QRect& item, QRgb background)
{
    // A map keeps its keys sorted, so keys() can be compared with a list of colours. An empty map
    // means that the item shows nothing but background.
    QMap<QRgb, int> ink;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) {
            // Alpha is dropped here and from the background below, so the two compare by colour
            // alone.
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            if (p != (background & 0xFFFFFF))
                ++ink[p];
        }
    return ink;
}

QRgb backgroundOf(const QImage& image, const QRect& item)
{
    // Taken two pixels in from the right edge at half height. This is background only as long as
    // the item's name doesn't reach that far, so tests that use it need short names.
    return image.pixel(item.right() - 2, item.center().y()) & 0xFFFFFF;
}

// qRgb() sets alpha to 255. The mask removes it, so that the result matches the pixel values the
// other helpers return.
QRgb rgbOf(Rgb c) { return qRgb(c.r, c.g, c.b) & 0xFFFFFF; }

// The rows of an item that hold ink in its first columns (its first glyph),
// counted from the item's top; {-1, -1} when there is none.
std::pair<int, int> inkRowsOfFirstGlyph(const QImage& image, const QRect& item, int glyphWidth)
{
    // The first row with ink sets top and every later one moves bottom. Anything that isn't white
    // counts as ink, so an item with the orange focus background would seem inked in all its rows.
    int top = -1, bottom = -1;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x < item.left() + glyphWidth; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                if (top < 0)
                    top = y - item.top();
                bottom = y - item.top();
            }
    return {top, bottom};
}

void showAndActivate(QWidget& window)
{
    // hasFocus() is true only for a widget in the active window, so tests that wait for focus or
    // send keys activate the window first.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Each private slot is a test with its own WorkDir, and a slot ending in _data supplies rows to
// its namesake. Files that must be listed at the start are written before the Program is made,
// since it reads the directory then.
class PanelTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheCurrentDirectoryListedAndNoModule()
    {
        WorkDir dir;
        dir.mkdir("sub");
        dir.write("tune.vlm", playableModule());
        Program p;
        QCOMPARE(p.text(res::idPath), dir.path());
        QCOMPARE(p.text(res::idFileName), QString("NONE"));
        // Before any module is opened the file name reads NONE, while the module name, step and
        // position are empty.
        QCOMPARE(p.text(res::idModuleName), QString());
        QCOMPARE(p.text(res::idCurrentStep), QString());
        QCOMPARE(p.text(res::idCurrentPosition), QString());
        QVERIFY(p.control<QCheckBox>(res::idStereo)->isChecked());
        QCOMPARE(p.panel().list()->currentRow(), 0);
        // Being current and being selected are separate states in a list widget, and the first
        // entry needs both at the start.
        QVERIFY(p.panel().list()->item(0)->isSelected());
        QStringList shown;
        for (int i = 0; i < p.panel().list()->count(); ++i)
            shown << p.panel().list()->item(i)->text();
        // The parent entry comes first, then directories in brackets, then files.
        QCOMPARE(shown, QStringList({"[..]", "[sub]", "tune.vlm"}));
        QVERIFY(!p.state.currentPlayer);
    }

    void controlsSitAtTheirTemplatePlaces_data()
    {
        QTest::addColumn<int>("id");
        // The QRect only carries four numbers in dialog units. They become pixels in the test
        // itself, where the panel's font is known.
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("Select") << 1 << QRect(196, 191, 30, 11) << "Select";
        QTest::newRow("list") << 1003 << QRect(12, 19, 214, 166) << "";
        QTest::newRow("directory") << 1004 << QRect(12, 6, 175, 8) << "";
        QTest::newRow("file name") << 1005 << QRect(12, 192, 182, 9) << "";
        QTest::newRow("module name") << 1000 << QRect(66, 207, 160, 10) << "";
        QTest::newRow("step") << 1001 << QRect(66, 222, 24, 10) << "";
        QTest::newRow("position") << 1002 << QRect(202, 222, 24, 10) << "";
        QTest::newRow("+") << 1007 << QRect(96, 222, 9, 5) << "+";
        QTest::newRow("-") << 1008 << QRect(96, 227, 9, 5) << "-";
        QTest::newRow("Stereo") << 1013 << QRect(190, 6, 36, 8) << "Stereo";
    }
    void controlsSitAtTheirTemplatePlaces()
    {
        QFETCH(int, id);
        QFETCH(QRect, units);
        QFETCH(QString, text);
        WorkDir dir;
        Program p;
        // The units follow the font that the panel really has, so the table holds whatever that
        // font's metrics are.
        const DialogUnits du(p.panel().font());
        QWidget* w = p.panel().control(id);
        QVERIFY(w);
        QCOMPARE(w->geometry(), du.rect(units.x(), units.y(), units.width(), units.height()));
        // Only the buttons and the check box have their text compared. The other rows leave the
        // column empty and are checked for geometry alone.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(button->text(), text);
        QCOMPARE(p.panel().geometry(), du.rect(0, 0, 339, 347));
        QCOMPARE(QFontInfo(p.panel().font()).family(), QString("Liberation Mono"));
    }

    void labelsAndTabOrderFollowTheTemplate()
    {
        WorkDir dir;
        Program p;
        QStringList labels;
        // Captions are told from fields by having no object name. Only direct children count,
        // which leaves out labels nested inside other controls.
        for (auto* label : p.panel().findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->objectName().isEmpty())
                labels << label->text();
        QCOMPARE(labels, QStringList({"Module Name", "Current Step", "Current Position"}));

        QList<int> order;
        QWidget* w = p.panel().control(res::idSelect);
        // Walks the focus chain from Select, taking down each stop before moving on, for the eight
        // controls expected.
        for (int i = 0; i < 8; ++i) {
            // The object name ends in the control's id. Dropping the first three characters leaves
            // the number.
            order << w->objectName().mid(3).toInt();
            w = w->nextInFocusChain();
            // The chain covers the whole window and also holds widgets that Tab never stops at.
            // Those without a focus policy, those outside the panel and those inside another
            // control are passed over.
            while (w->focusPolicy() == Qt::NoFocus || !p.panel().isAncestorOf(w) || w->parentWidget() != &p.panel())
                w = w->nextInFocusChain();
        }
        QCOMPARE(order, QList<int>({1, 1003, 1000, 1001, 1002, 1007, 1008, 1013}));
    }

    void selectOpensAModuleAndStepAndPositionAppear()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Select me"));
        Program p;
        // Only marks the entry. The click on the button does the opening.
        QVERIFY(p.select("tune.vlm"));
        QTest::mouseClick(p.control<QPushButton>(res::idSelect), Qt::LeftButton);
        // A failed opening would have put a message here, so this comes before the checks on the
        // fields.
        QVERIFY(p.boxes.shown.empty());
        QCOMPARE(p.text(res::idFileName), QString("tune.vlm"));
        QCOMPARE(p.text(res::idModuleName), QString("Select me"));
        QVERIFY(p.state.currentPlayer && p.state.currentPlayer->running());
        QVERIFY(p.window.followingPlayer());
        // Step and position are filled in while the module plays, not by the opening itself, so
        // they have to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!p.text(res::idCurrentStep).isEmpty(), 10000);
        // Reaching position 2 shows that the field keeps following the player and isn't just
        // written once. The step must still be 0 by then.
        QTRY_VERIFY_WITH_TIMEOUT(p.text(res::idCurrentPosition).toInt() >= 2, 10000);
        QCOMPARE(p.text(res::idCurrentStep), QString("0"));
    }

    void doubleClickOnAFileOpensItLikeSelect()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Clicked"));
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        QVERIFY(p.select("tune.vlm"));
        QListWidget* list = p.panel().list();
        // visualItemRect() gives viewport coordinates, so the clicks go to the viewport and not to
        // the list itself.
        const QRect item = list->visualItemRect(list->currentItem());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QVERIFY(!p.state.currentPlayer); // one click only selects
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(p.text(res::idModuleName), QString("Clicked"));
        QVERIFY(p.state.currentPlayer);
    }

    void failedOpeningShowsTheMessageAndKeepsTheOldTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "gone.vlm" << "Could not open file";
        QTest::newRow("not a module") << "notes.txt" << "No Velmor module";
    }
    void failedOpeningShowsTheMessageAndKeepsTheOldTexts()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Old one"));
        dir.write("notes.txt", std::vector<uint8_t>(1000, 'a'));
        Program p;
        // A good module plays first, so that there are old texts to keep and a running player for
        // the failure to clear away.
        p.panel().openFile("tune.vlm");
        QTRY_VERIFY_WITH_TIMEOUT(!p.text(res::idCurrentPosition).isEmpty(), 10000);
        // No events run between reading these two texts and the next opening, so they are the last
        // values shown before the failure.
        const QString step = p.text(res::idCurrentStep);
        const QString position = p.text(res::idCurrentPosition);

        p.panel().openFile(file);
        // The whole list is compared, so a second message would fail the test as well.
        QCOMPARE(p.boxes.shown, std::vector<std::string>{message.toStdString()});
        // A failed opening doesn't go back to the old module: player, module and image are all
        // gone, though the old name stays on screen.
        QVERIFY(!p.state.currentPlayer && !p.state.currentModule && !p.state.moduleImage);
        QVERIFY(!p.window.followingPlayer());
        // The file name field already shows the file that failed, while the module name below it
        // still belongs to the earlier one.
        QCOMPARE(p.text(res::idFileName), file);
        QCOMPARE(p.text(res::idModuleName), QString("Old one"));
        // Gives any update still running time to change the fields, which must stay as they were.
        QTest::qWait(200);
        QCOMPARE(p.text(res::idCurrentStep), step);
        QCOMPARE(p.text(res::idCurrentPosition), position);
    }

    void stepButtonsMoveThePlayerAndDoNothingWithoutOne()
    {
        WorkDir dir;
        dir.write("slow.vlm", playableModule("Slow", 255));
        Program p;
        auto* plus = p.control<QPushButton>(res::idStepForward);
        auto* minus = p.control<QPushButton>(res::idStepBack);
        // Both buttons are tried while there is no player. They must neither crash, create one,
        // nor write a step.
        plus->click();
        minus->click();
        QVERIFY(!p.state.currentPlayer);
        QCOMPARE(p.text(res::idCurrentStep), QString());

        p.panel().openFile("slow.vlm");
        // The reference holds for the rest of the test because no other module is opened. Opening
        // one replaces the player.
        Player& player = *p.state.currentPlayer;
        QCOMPARE(player.step(), 0);
        plus->click();
        QCOMPARE(player.step(), 1);
        // The first click goes from step 1 back to 0, and the second goes below 0.
        minus->click();
        minus->click();
        QCOMPARE(player.step(), 3); // wraps to the last of four steps
    }

    void stereoIsReadAtEachOpening()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        Program p;
        auto* stereo = p.control<QCheckBox>(res::idStereo);
        // The box starts out checked, so the first player is a stereo one.
        p.panel().openFile("tune.vlm");
        QVERIFY(p.state.currentPlayer->stereo());
        stereo->click();
        QVERIFY(!stereo->isChecked());
        QVERIFY(p.state.currentPlayer->stereo()); // the playing module keeps its output
        // Opening the same file again makes a new player, and this is when the box is read.
        p.panel().openFile("tune.vlm");
        QVERIFY(!p.state.currentPlayer->stereo());
        // The player's own flag isn't enough: the mixer that produces the sound must have been set
        // up as mono too.
        QVERIFY(!p.state.currentPlayer->mixer()->stereo());
    }

    void enterAndParentEntryMoveThroughDirectories()
    {
        WorkDir dir;
        // Makes both levels, so the listing of "sub" has a directory as well as a file.
        dir.mkdir("sub/deeper");
        dir.write("sub/inner.vlm", playableModule());
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        QVERIFY(p.select("[sub]"));
        QTest::keyClick(p.panel().list(), Qt::Key_Return);
        QCOMPARE(p.text(res::idPath), dir.file("sub"));
        // Choosing a directory also changes the current directory of the process, not just the
        // path on display.
        QCOMPARE(QDir::currentPath(), dir.file("sub"));
        QCOMPARE(p.panel().list()->currentItem()->text(), QString("[..]"));
        // The three entries are "[..]", "[deeper]" and "inner.vlm".
        QCOMPARE(p.panel().list()->count(), 3);
        QCOMPARE(p.text(res::idFileName), QString("NONE"));

        // "[..]" is the first entry and selected: Select goes back up.
        QTest::mouseClick(p.control<QPushButton>(res::idSelect), Qt::LeftButton);
        QCOMPARE(p.text(res::idPath), dir.path());
        QCOMPARE(p.panel().list()->currentRow(), 0);
        // Moving through directories must not open anything, though there was a module in the
        // listing.
        QVERIFY(p.state.currentPlayer == nullptr);
    }

    void aDirectoryThatVanishedIsListedAgainWithoutMoving()
    {
        WorkDir dir;
        dir.mkdir("brief");
        Program p;
        // Removed only after the program has read the directory, so the list still offers an entry
        // that no longer exists.
        QVERIFY(QDir(dir.path()).rmdir("brief"));
        QVERIFY(p.select("[brief]"));
        p.panel().chooseSelected();
        QCOMPARE(p.text(res::idPath), dir.path());
        // The entry is gone because the directory was read again. The path stays the same and no
        // message appears.
        QVERIFY(p.panel().list()->findItems("[brief]", Qt::MatchExactly).isEmpty());
        QVERIFY(p.boxes.shown.empty());
    }

    void itemsAreWhiteWithNamesInTheirColours()
    {
        WorkDir dir;
        dir.mkdir("songs");
        dir.write("tune.vlm", playableModule());
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        // The focus is elsewhere: no item is orange, the selected one included.
        p.control<QPushButton>(res::idSelect)->setFocus();
        QListWidget* list = p.panel().list();
        // One picture of the viewport serves all rows, and the rectangles from visualItemRect()
        // apply to it unchanged.
        const QImage image = list->viewport()->grab().toImage();
        const struct {
            int row;
            Rgb ink;
        } rows[] = {{0, directoryColour}, {1, directoryColour}, {2, fileColour}};
        for (const auto& r : rows) {
            const QRect item = list->visualItemRect(list->item(r.row));
            QCOMPARE(backgroundOf(image, item), rgbOf(itemBackgroundColour));
            const auto ink = inkOf(image, item, rgbOf(itemBackgroundColour));
            // Checked first so that a missing name is reported as such and not as a wrong list of
            // colours.
            QVERIFY2(!ink.isEmpty(), "the name is drawn");
            // Exactly one ink colour is allowed, so the names must be drawn without smoothed
            // edges: blended pixels would add colours of their own.
            QCOMPARE(ink.keys(), QList<QRgb>{rgbOf(r.ink)});
        }
    }

    void theFocusItemIsOrangeOnlyWhileTheListHasTheFocus()
    {
        WorkDir dir;
        dir.mkdir("songs");
        dir.write("a.vlm", playableModule());
        dir.write("b.vlm", playableModule());
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        p.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        QListWidget* list = p.panel().list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // The list starts at row 0, so two presses reach row 2, "a.vlm". That leaves "b.vlm" in
        // row 3 as a file without the focus colour to compare with.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 2);

        QImage image = list->viewport()->grab().toImage();
        for (int row = 0; row < list->count(); ++row) {
            const QRect item = list->visualItemRect(list->item(row));
            const Rgb expected = row == 2 ? focusBackground : itemBackgroundColour;
            QCOMPARE(backgroundOf(image, item), rgbOf(expected));
        }
        const QRect focused = list->visualItemRect(list->item(2));
        // Only the background changes with the focus. The name keeps the colour of a file.
        QCOMPARE(inkOf(image, focused, rgbOf(focusBackground)).keys(), QList<QRgb>{rgbOf(fileColour)});

        // Moves the focus but not the current row, so the same item must turn white again.
        p.control<QCheckBox>(res::idStereo)->setFocus();
        QTRY_VERIFY(!list->hasFocus());
        // A new picture is needed, as the earlier one still shows the focused state. The rectangle
        // can be used again because the list hasn't changed.
        image = list->viewport()->grab().toImage();
        QCOMPARE(backgroundOf(image, focused), rgbOf(itemBackgroundColour));
    }

    void enterOnTheListChoosesTheFocusedFile()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("By Enter"));
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        QVERIFY(p.select("tune.vlm"));
        // Key_Enter is the key on the keypad. The main Return key is a different code and is used
        // in the test that enters a directory.
        QTest::keyClick(p.panel().list(), Qt::Key_Enter);
        QCOMPARE(p.text(res::idModuleName), QString("By Enter"));
    }

    void stepKeysMoveThePlayerAsTheButtonsDo_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        // The player starts at step 0 of four, so plus leads to 1 and minus wraps round to 3.
        QTest::addColumn<int>("step");
        QTest::newRow("+") << int(Qt::Key_Plus) << int(Qt::NoModifier) << "list" << 1;
        QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << "list" << 1;
        QTest::newRow("-") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "list" << 3;
        QTest::newRow("keypad -") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << "list" << 3;
        // The last two rows put the focus outside the list, to show that the keys work for the
        // whole panel. In the name field a plus would otherwise be ordinary typing.
        QTest::newRow("+ in the name field") << int(Qt::Key_Plus) << int(Qt::NoModifier) << "name" << 1;
        QTest::newRow("- on Stereo") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "stereo" << 3;
    }
    void stepKeysMoveThePlayerAsTheButtonsDo()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        WorkDir dir;
        dir.write("slow.vlm", playableModule("Slow", 255));
        Program p;
        showAndActivate(p.window);
        QWidget* target = focus == "name"     ? p.panel().control(res::idModuleName)
                          : focus == "stereo" ? p.panel().control(res::idStereo)
                                              : p.panel().list();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // Without a module the keys do nothing, like the buttons.
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!p.state.currentPlayer);

        p.panel().openFile("slow.vlm");
        // Set again so that the test doesn't depend on where opening a module leaves the focus.
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // A list widget jumps to an entry when its first letters are typed. An unchanged row shows
        // that the key didn't reach that search.
        const int row = p.panel().list()->currentRow();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QTEST compares with the column "step" of the current row, which is why that column isn't
        // fetched above.
        QTEST(int(p.state.currentPlayer->step()), "step");
        QCOMPARE(p.panel().list()->currentRow(), row); // the list did not search for "+"
    }

    void longPathsAreCutInTheMiddleWithTheWholePathAsTooltip()
    {
        WorkDir dir;
        const QString deep = "a fairly long directory name/another long directory name/"
                             "and yet another long one/the place of the modules";
        dir.mkdir(deep);
        Program p;
        auto* field = qobject_cast<QLabel*>(p.panel().control(res::idPath));
        // A path that fits is shown whole, with the same text as its tooltip.
        QCOMPARE(field->text(), dir.path());
        QCOMPARE(field->toolTip(), dir.path());

        // The current directory is changed behind the panel's back. Its list still belongs to the
        // old place, but "[..]" is taken from the current directory, so choosing it leads to the
        // parent of the deep one.
        QDir::setCurrent(dir.file(deep));
        QVERIFY(p.select("[..]"));
        p.panel().chooseSelected(); // lists the parent of the deepest directory
        // canonicalPath() resolves the "..", which gives a path ending in "and yet another long
        // one".
        const QString whole = QDir(dir.file(deep + "/..")).canonicalPath();
        const QString shown = field->text();
        QCOMPARE(field->toolTip(), whole);
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        // Measured with the field's own font: the shortened text must fit the width of the field.
        QVERIFY(field->fontMetrics().horizontalAdvance(shown) <= field->width());
        const QStringList parts = shown.split(QChar(0x2026));
        // Two parts mean exactly one ellipsis.
        QCOMPARE(parts.size(), 2);
        // The text before the ellipsis must be the start of the real path and the text after it
        // the end. The last directory name thus stays readable.
        QVERIFY(!parts[0].isEmpty() && whole.startsWith(parts[0]));
        QVERIFY(whole.endsWith(parts[1]));
        QVERIFY(parts[1].endsWith("long one"));
    }

    void listItemsShowTheirWholeNameAsTooltip()
    {
        WorkDir dir;
        // 64 characters in all, far longer than the other names in these tests.
        const QString longName = QString(60, 'x') + ".vlm";
        dir.write(longName, playableModule());
        dir.mkdir("sub");
        Program p;
        QListWidget* list = p.panel().list();
        // Covers the bracketed entries too, whose tooltips keep their brackets.
        for (int row = 0; row < list->count(); ++row)
            QCOMPARE(list->item(row)->toolTip(), list->item(row)->text());
        // The item still holds the full name as its text, so it can be found by that name however
        // it is drawn.
        QCOMPARE(list->findItems(longName, Qt::MatchExactly).size(), 1);
    }

    void namesWithFallbackGlyphsSitOnTheSameBaselineAndHeight()
    {
        WorkDir dir;
        // A name that is no valid UTF-8 (shown with the replacement character),
        // one in CJK and a plain one; each starts with the same letter.
        const QByteArray names[] = {"Hplain.vlm", "H\xff\xfe.vlm", "H\xe4\xb8\xad\xe6\x96\x87.vlm"};
        const auto pathOf = [&](const QByteArray& name) { return (dir.path().toLocal8Bit() + "/" + name).toStdString(); };
        // QTemporaryDir cannot remove names that are no valid UTF-8.
        const auto removeAll = qScopeGuard([&] {
            // Runs when the test ends, also when a check returns early. It is declared after dir
            // and therefore runs before the directory itself is removed.
            for (const QByteArray& name : names)
                std::filesystem::remove(pathOf(name));
        });
        // Empty files are enough, since they are only listed and never opened.
        for (const QByteArray& name : names) // the bytes as they are, not through a QString
            QVERIFY(std::ofstream(pathOf(name)).good());
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        // Takes the focus off the list so that all items are white, as inkRowsOfFirstGlyph()
        // requires.
        p.control<QPushButton>(res::idSelect)->setFocus();
        QListWidget* list = p.panel().list();
        QCOMPARE(list->count(), 4); // "[..]" and the three files
        const QImage image = list->viewport()->grab().toImage();
        // Limits the search to the width of the leading H, which all three names share. The
        // differing glyphs after it don't count.
        const int glyph = QFontMetrics(list->font()).horizontalAdvance('H');
        const QRect first = list->visualItemRect(list->item(1));
        const auto reference = inkRowsOfFirstGlyph(image, first, glyph);
        // Guards against a blank picture, where every row would give -1 and compare equal.
        QVERIFY(reference.first >= 0);
        for (int row = 2; row < list->count(); ++row) {
            const QRect item = list->visualItemRect(list->item(row));
            QCOMPARE(item.height(), first.height());
            // Rows must follow each other without gaps: row 3 starts two item heights below row 1.
            // A taller fallback font would push the later rows down.
            QCOMPARE(item.top() - first.top(), (row - 1) * first.height());
            // The H must cover the same rows in each item, measured from the item's top, so the
            // baseline hasn't moved.
            QCOMPARE(inkRowsOfFirstGlyph(image, item, glyph), reference);
        }
    }

    void aStartThatFailsLeavesNothingPolling()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule("Unheard"));
        // Program isn't used here because the test needs devices of its own, ones that refuse to
        // open. The window is declared last, so it is destroyed before the state and the boxes it
        // was given.
        auto log = std::make_shared<EventLog>();
        RecordingBoxes boxes;
        AppState state(loggedDevices(log, false));
        MainWindow window(state, boxes);
        // Has to come before the opening that causes the warning. Qt Test also fails the test if
        // this exact message never appears.
        QTest::ignoreMessage(QtWarningMsg, "tamzel: could not open the sound device: the test's device refused");
        window.panel()->openFile("tune.vlm");
        // The box shows a heading line and then the same reason as the logged warning.
        QCOMPARE(boxes.shown,
                 std::vector<std::string>{"Direct-X error\ncould not open the sound device: the test's device refused"});
        // The module itself was read without trouble, so its name appears although no sound can
        // start.
        QCOMPARE(qobject_cast<QLineEdit*>(window.panel()->control(res::idModuleName))->text(), QString("Unheard"));
        // The player is kept but isn't running. This differs from a file that can't be loaded,
        // where there is no player at all.
        QVERIFY(state.currentPlayer && !state.currentPlayer->running());
        QVERIFY(!window.followingPlayer());
    }
};

} // namespace tamzel::test

QTEST_MAIN(tamzel::test::PanelTest)
#include "panel_test.moc"
