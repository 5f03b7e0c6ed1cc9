// The main window: menu 109, the accelerators, the About box and its four
// ways to close, the window's size, and the wave viewer: one at a time, its
// ways to close, its layout and the pixels its panes show.
#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "app/about_box.h"
#include "app/dialog_units.h"
#include "app/program.h"
#include "app/resources.h"
#include "app/wave_viewer.h"
#include "app_test_support.h"

namespace tamzel::test {

namespace {

// Runs act on the modal box that the next exec() shows, from inside its loop.
void whenModal(std::function<void(QWidget*)> act)
{
    // The timer has no parent and deletes itself, either once it has found a box or after its last
    // try. exec() runs a nested event loop, so ticks still arrive while the caller of the box is
    // blocked. Call this before opening the box, because the opening call returns only after the
    // box has closed.
    auto* poll = new QTimer;
    // The lambda is not mutable and so can't change its own captures. The shared pointer lets the
    // count grow from tick to tick and frees it together with the connection.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, act] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            poll->deleteLater();
            // act gets whichever modal widget is active, so callers cast it to the type they
            // expect.
            act(box);
        } else if (++*tries > 500) {
            // Giving up after 500 ticks of 10 ms, about five seconds, means that act never runs. A
            // test therefore needs a variable or result that shows whether it did.
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// pixel() returns alpha in the top byte. The mask drops it, so only red, green and blue are
// compared.
bool isBlack(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; }
bool isWhite(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; }

QList<WaveViewer*> openViewers(MainWindow& window)
{
    // A closed viewer stays a child of the window until its deferred deletion has run. Counting
    // children alone would include it, so only visible viewers are taken.
    QList<WaveViewer*> open;
    for (WaveViewer* v : window.findChildren<WaveViewer*>())
        if (v->isVisible())
            open << v;
    return open;
}

void showAndActivate(QWidget& window)
{
    // Accelerators and keyboard focus need the active window, and a window must be on screen
    // before it can become active. Hence both waits, in this order.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. Each test makes its WorkDir before its Program, so that the program
// starts in that directory and is destroyed before it.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void menuHoldsExitThenSynthWavesAndAbout()
    {
        WorkDir dir;
        Program p;
        // The ampersands belong to the compared texts. They mark the mnemonic letters, so moving
        // one fails the test just as a changed word does.
        const QList<QAction*> menus = p.window.menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QString("&File"));
        QCOMPARE(menus[1]->text(), QString("&Help"));
        QStringList file, help;
        for (QAction* a : menus[0]->menu()->actions())
            file << a->text();
        for (QAction* a : menus[1]->menu()->actions())
            help << a->text();
        QCOMPARE(file, QStringList({"E&xit"}));
        QCOMPARE(help, QStringList({"Show Synth Waves", "Show &Tracks", "&About ..."}));
        // The lookup by command must return the very action that sits in the menu. The tests that
        // trigger p.window.action(...) rely on this to stand for a menu choice.
        QCOMPARE(p.window.action(res::commandExit), menus[0]->menu()->actions()[0]);
    }

    void titleNamesTheProgramAndTheClassIsTamzel()
    {
        WorkDir dir;
        Program p;
        QVERIFY(p.window.windowTitle().startsWith("Tamzel"));
        QVERIFY(p.window.windowTitle().contains("tamzel@example.org"));
        QVERIFY(!p.window.windowIcon().isNull());
        // The order counts too: the 32-pixel image has to come before the 16-pixel one.
        QCOMPARE(p.window.windowIcon().availableSizes(), QList<QSize>({QSize(32, 32), QSize(16, 16)}));
        // The main function from QTEST_MAIN doesn't set this name, so the test calls the function
        // itself before checking its effect.
        nameApplication(*qApp);
        QCOMPARE(QCoreApplication::applicationName(), QString("TAMZEL"));
    }

    void windowShowsThePanelAreaBelowTheMenuBar()
    {
        WorkDir dir;
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        p.window.sizeToPanel();
        // Expected sizes are converted with the panel's own font, so they follow the font's
        // metrics instead of being fixed pixel numbers.
        const DialogUnits du(p.panel().font());
        // The visible area is 100 units smaller than the panel in both directions: 239 by 247
        // against 339 by 347. The panel is clipped and not shrunk to fit, which the last check of
        // this test confirms.
        QCOMPARE(p.window.clientArea()->size(), du.size(239, 247));
        QCOMPARE(p.window.clientArea()->y(), p.window.menuBar()->height());
        QCOMPARE(p.window.pos(), QPoint(0, 0));
        // The panel keeps its own, larger size inside.
        QCOMPARE(p.panel().size(), du.size(339, 347));
    }

    void aboutOpensFromTheMenuAndBothAccelerators_data()
    {
        // 0 triggers the menu action, 1 presses Alt with the question mark and 2 presses Alt with
        // the slash.
        QTest::addColumn<int>("way");
        QTest::newRow("menu") << 0;
        QTest::newRow("Alt+?") << 1;
        QTest::newRow("Alt+/") << 2;
    }
    void aboutOpensFromTheMenuAndBothAccelerators()
    {
        QFETCH(int, way);
        WorkDir dir;
        Program p;
        showAndActivate(p.window);
        // Stays false if no modal box turns up or if it is of another type, so the check after the
        // call covers both cases.
        bool seen = false;
        // Armed before the trigger or key press below, since that call blocks in the box's loop
        // until done() ends it.
        whenModal([&](QWidget* box) {
            seen = qobject_cast<AboutBox*>(box) != nullptr;
            qobject_cast<QDialog*>(box)->done(AboutBox::resultOk);
        });
        if (way == 0)
            p.window.action(res::commandAbout)->trigger();
        else
            QTest::keyClick(&p.window, way == 1 ? Qt::Key_Question : Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(seen);
        // The window must hand on the code that was given to done(), here resultOk, which is
        // expected to be 1.
        QCOMPARE(p.window.lastAboutResult(), 1);
    }

    void aboutClosesFourWays_data()
    {
        QTest::addColumn<QString>("how");
        // Confirming gives 1 and dismissing gives 2, so the close box has to count as Escape does
        // and not as OK.
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "ok" << 1;
        QTest::newRow("Enter") << "enter" << 1;
        QTest::newRow("Escape") << "escape" << 2;
        QTest::newRow("close box") << "close" << 2;
    }
    void aboutClosesFourWays()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        WorkDir dir;
        Program p;
        showAndActivate(p.window);
        // The box is closed as a user would do it, by click, key or close(), and not by done(), so
        // that the result code comes from the box's own handling.
        whenModal([how](QWidget* box) {
            auto* about = qobject_cast<AboutBox*>(box);
            if (!about)
                return;
            if (how == "ok")
                QTest::mouseClick(about->okButton(), Qt::LeftButton);
            else if (how == "enter")
                QTest::keyClick(about, Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(about, Qt::Key_Escape);
            else
                about->close();
        });
        // Returns only after the lambda has closed the box, so the result can be read straight
        // away.
        p.window.command(res::commandAbout);
        QCOMPARE(p.window.lastAboutResult(), result);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aboutShowsItsFiveTextsInCourier()
    {
        WorkDir dir;
        Program p;
        showAndActivate(p.window);
        QStringList texts;
        QString family, caption;
        QSize size, iconSize;
        QRect ok;
        QPoint offset;
        // Everything is copied into locals while the box is open, because this lambda is the only
        // place where the test has hold of it. The checks follow once the box has closed.
        whenModal([&](QWidget* box) {
            // The label with a pixmap is the icon and the others are text. They are collected in
            // the order of the box's children, which the comparison below depends on.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->pixmap().isNull())
                    texts << label->text();
                else
                    iconSize = label->pixmap().size();
            // QFontInfo tells which font is really used, where font() would only repeat the one
            // asked for.
            family = QFontInfo(box->font()).family();
            caption = box->windowTitle();
            size = box->size();
            ok = qobject_cast<AboutBox*>(box)->okButton()->geometry();
            // Measured from the top left corner of the client area in screen coordinates, so the
            // expected offset doesn't depend on where the window stands.
            offset = box->pos() - p.window.clientArea()->mapToGlobal(QPoint(0, 0));
            qobject_cast<QDialog*>(box)->done(1);
        });
        p.window.command(res::commandAbout);
        QCOMPARE(texts, QStringList({"Tamzel V1.0", "A Player for old (AMIGA) Velmor modules",
                                     "Free software by the Tamzel developers", "tamzel@example.org"}));
        QCOMPARE(iconSize, QSize(32, 32));
        QCOMPARE(family, QString("Liberation Mono"));
        QCOMPARE(caption, QString("About"));
        const DialogUnits du(courierNew10());
        QCOMPARE(size, du.size(230, 75));
        QCOMPARE(ok, du.rect(195, 6, 30, 11));
        QCOMPARE(offset, du.point(22, 17));
    }

    void synthWavesOpensOneViewerAndAnotherAfterOk()
    {
        WorkDir dir;
        Program p;
        p.window.show();
        QVERIFY(!p.state.waveViewerShown);
        p.window.action(res::commandShowSynthWaves)->trigger();
        // The second trigger comes while the first viewer is still open and must not add another.
        p.window.action(res::commandShowSynthWaves)->trigger();
        QCOMPARE(openViewers(p.window).size(), 1);
        QVERIFY(p.state.waveViewerShown);
        WaveViewer* first = openViewers(p.window).first();
        QCOMPARE(p.state.waveViewer, first);

        QTest::mouseClick(first->okButton(), Qt::LeftButton);
        QVERIFY(!p.state.waveViewerShown);
        QCOMPARE(openViewers(p.window).size(), 0);
        // The pointer is still valid here because the viewer is deleted later, from the event
        // loop, and no events have run since the click. Keep this check ahead of the QTRY below,
        // which does run the loop.
        QCOMPARE(first->result(), WaveViewer::resultOk);
        QTRY_COMPARE(p.window.findChildren<WaveViewer*>().size(), 0);

        // Opening must work again after a close, which shows that the state was reset and doesn't
        // block a second viewer for good.
        p.window.action(res::commandShowSynthWaves)->trigger();
        QCOMPARE(openViewers(p.window).size(), 1);
        QVERIFY(p.state.waveViewerShown);
    }

    // Unlike the About box, which answers Escape and its close box with 2, the viewer reports
    // resultOk for all four.
    void viewerClosesLikeOkFromEveryWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "ok";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void viewerClosesLikeOkFromEveryWay()
    {
        QFETCH(QString, how);
        WorkDir dir;
        Program p;
        p.window.show();
        p.window.command(res::commandShowSynthWaves);
        WaveViewer* viewer = p.window.waveViewer();
        QVERIFY(viewer);
        // The viewer is a window of its own, so it has to be the active one before it is sent
        // keys.
        showAndActivate(*viewer);
        if (how == "ok")
            QTest::mouseClick(viewer->okButton(), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(viewer, Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(viewer, Qt::Key_Escape);
        else
            viewer->close();
        QVERIFY(!p.state.waveViewerShown);
        // Read before the QTRY below, whose event loop lets the viewer be deleted.
        QCOMPARE(viewer->result(), WaveViewer::resultOk);
        QTRY_VERIFY(!p.window.waveViewer());
    }

    void viewerLayoutFollowsItsTemplate()
    {
        WorkDir dir;
        Program p;
        p.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        p.window.sizeToPanel();
        p.window.command(res::commandShowSynthWaves);
        WaveViewer* viewer = p.window.waveViewer();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QCOMPARE(viewer->windowTitle(), QString("FUN"));
        QCOMPARE(QFontInfo(viewer->font()).family(), QString("Liberation Sans"));
        // The viewer's layout is measured in its own font, not in the panel's, so the same number
        // of units gives other pixel sizes here than in the main window.
        const DialogUnits du(msSansSerif8());
        QCOMPARE(viewer->size(), du.size(36, 132));
        QCOMPARE(viewer->pos(), p.window.clientArea()->mapToGlobal(du.point(300, 0)));
        QCOMPARE(viewer->okButton()->geometry(), du.rect(7, 111, 22, 14));
        QCOMPARE(viewer->okButton()->text(), QString("OK"));
        // The first pane is smaller, 20 by 20 units. The other three are 22 by 23 and follow at
        // steps of 25 units: 32, 57 and 82.
        const QRect panes[4] = {du.rect(7, 7, 20, 20), du.rect(7, 32, 22, 23), du.rect(7, 57, 22, 23),
                                du.rect(7, 82, 22, 23)};
        for (int v = 0; v < 4; ++v) {
            QCOMPARE(viewer->pane(v)->geometry(), panes[v]);
            // The names run from pane1009 to pane1012, in the same order as the voices 0 to 3.
            QCOMPARE(viewer->pane(v)->objectName(), QString("pane%1").arg(1009 + v));
        }
        QVERIFY(!viewer->isModal());
    }

    void panesShowTheWaveformGeometryInPixels()
    {
        WorkDir dir;
        Program p;
        p.window.show();
        p.window.command(res::commandShowSynthWaves);
        WaveViewer* viewer = p.window.waveViewer();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        // A sample of value s is expected in row 1 + s / 8, rounded down: 0 and 7 give row 1, 8
        // gives row 2, 128 gives row 17 and 255 gives row 32. Column x shows sample x, and column
        // 0 is covered by the border.
        WaveformSet set;
        set[0].fill(128);                      // flat: row 17
        for (size_t i = 0; i < 32; ++i) {
            set[1][i] = uint8_t(i * 8);        // ramp: row 1 down to row 32
            set[2][i] = i < 16 ? 7 : 8;        // one row apart
        }
        set[3].fill(255);                      // the bottom row
        // Passed straight to the viewer, so the drawing is tested without a player or any timing.
        viewer->showWaveforms(set);

        const QImage flat = viewer->pane(0)->grab().toImage();
        // The pane's pixel size depends on the font. This makes sure that the loop has columns to
        // check and that row 18 exists.
        QVERIFY(flat.width() >= 20 && flat.height() >= 19);
        for (int x = 1; x < flat.width() && x < 31; ++x) {
            QVERIFY2(isBlack(flat, x, 17), qPrintable(QString("x %1").arg(x)));
            QVERIFY(isWhite(flat, x, 16) && isWhite(flat, x, 18));
        }
        QVERIFY(isBlack(flat, 0, 5) && isBlack(flat, 5, 0)); // the box's border

        const QImage ramp = viewer->pane(1)->grab().toImage();
        QVERIFY(ramp.width() >= 25 && ramp.height() >= 26);
        // Sample x has the value 8 * x, so it belongs in row x + 1: column 5 holds 40 and is black
        // in row 6. The limits keep to the part of the waveform that fits in the pane.
        for (int x = 1; x < ramp.width() && x + 1 < ramp.height() && x < 31; ++x) {
            QVERIFY2(isBlack(ramp, x, x + 1), qPrintable(QString("x %1").arg(x)));
            QVERIFY(isWhite(ramp, x, x) && isWhite(ramp, x, x + 2));
        }

        const QImage apart = viewer->pane(2)->grab().toImage();
        QVERIFY(apart.width() >= 25);
        // Column 8 holds a 7 and column 24 an 8. These neighbouring values fall on either side of
        // a rounding step and so must land in different rows.
        QVERIFY(isBlack(apart, 8, 1) && isWhite(apart, 8, 2));
        QVERIFY(isBlack(apart, 24, 2) && isWhite(apart, 24, 1));

        const QImage bottom = viewer->pane(3)->grab().toImage();
        // The border is read in row 33, so the pane needs at least 34 rows.
        QVERIFY(bottom.height() >= 34);
        QVERIFY(isBlack(bottom, 10, 32) && isWhite(bottom, 10, 31));
        QVERIFY(isBlack(bottom, 10, 33)); // the border below
    }

    void playingModuleReachesThePanes()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule());
        Program p;
        p.window.show();
        p.window.command(res::commandShowSynthWaves);
        WaveViewer* viewer = p.window.waveViewer();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // Nothing has played yet: the panes show nothing of their own.
        QVERIFY(!isBlack(viewer->pane(0)->grab().toImage(), 10, 17));
        // The waveforms now come by way of the player, and the pane changes only once ticks have
        // been drawn. The check below therefore keeps trying for up to ten seconds.
        p.panel().openFile("tune.vlm");
        // Voice 0's synth waveform is the constant 0 (row 1); voice 1 stays silent (row 17).
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(viewer->pane(0)->grab().toImage(), 10, 1), 10000);
        QVERIFY(isWhite(viewer->pane(0)->grab().toImage(), 10, 17));
        QVERIFY(isBlack(viewer->pane(1)->grab().toImage(), 10, 17));
    }

    void panesWhoseWaveformStaysTheSameAreNotRepainted()
    {
        WorkDir dir;
        dir.write("tune.vlm", playableModule()); // every waveform holds still once its note has started
        Program p;
        p.window.show();
        p.window.command(res::commandShowSynthWaves);
        WaveViewer* viewer = p.window.waveViewer();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        p.panel().openFile("tune.vlm");
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(viewer->pane(0)->grab().toImage(), 10, 1), 10000);
        // Paint events still waiting from the start of the module would otherwise be counted
        // below.
        QTest::qWait(100); // the first ticks drawn and painted

        // Counts the paint events of the panes and returns false, so that the panes still receive
        // them.
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } count;
        // From here to the final check no pane may be grabbed, since grab() makes the widget paint
        // and would raise the count.
        for (int v = 0; v < 4; ++v)
            viewer->pane(v)->installEventFilter(&count);
        const uint32_t ticks = p.state.feed.ticksDrawn();
        QTest::qWait(400);
        // Without ticks in the meantime a count of zero would prove nothing.
        QVERIFY(p.state.feed.ticksDrawn() - ticks >= 5); // it played on meanwhile
        QCOMPARE(count.paints, 0);
    }
};

} // namespace tamzel::test

// Supplies main() with a QApplication, which widgets need. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tamzel::test::MainWindowTest)
#include "main_window_test.moc"
