// Menu, accelerators and commands of the main window; the viewer and About
// box are placed from the client area, which starts below the menu bar.
#include "app/main_window.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QUrl>

#include "app/about_box.h"
#include "app/browser_panel.h"
#include "app/dialog_units.h"
#include "app/icons.h"
#include "app/resources.h"
#include "app/wave_viewer.h"

namespace tamzel {

namespace {

// Without the feed's pipe: about 50 times a second, like the ticks themselves.
constexpr int feedIntervalMs = 20;
// How often the window looks whether the sound device is lost (or back).
constexpr int soundWatchIntervalMs = 250;

// The first dropped file that is not a directory; empty when there is none.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // Web links and directories are passed over, so a folder dropped together with a file still
    // yields the file.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            return url.toLocalFile();
    return {};
}

} // namespace

MainWindow::MainWindow(AppState& state, MessageBoxes& boxes) : state_(state)
{
    setWindowTitle(QString::fromLatin1(res::windowTitle));
    setWindowIcon(programIcon());
    setAcceptDrops(true);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    exit_ = file->addAction(QStringLiteral("E&xit"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    synthWaves_ = help->addAction(QStringLiteral("Show Synth Waves"));
    showTracks_ = help->addAction(QStringLiteral("Show &Tracks"));
    showTracks_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    about_ = help->addAction(QStringLiteral("&About ..."));
    connect(exit_, &QAction::triggered, this, [this] { command(res::commandExit); });
    connect(synthWaves_, &QAction::triggered, this, [this] { command(res::commandShowSynthWaves); });
    connect(showTracks_, &QAction::triggered, this, [this] { command(res::commandShowTracks); });
    connect(about_, &QAction::triggered, this, [this] { command(res::commandAbout); });

    // Accelerator table 109: Alt with the characters "?" and "/".
    for (const QKeyCombination keys : {Qt::ALT | Qt::Key_Question, Qt::ALT | Qt::Key_Slash}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { command(res::commandAbout); });
    }

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    client_->setBackgroundRole(QPalette::Base);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);
    panel_ = new BrowserPanel(state_, boxes, client_);

    state_.mainWindow = this;
    state_.panel = panel_;

    if (state_.feed.wakeFd() >= 0) {
        feedNotifier_ = new QSocketNotifier(state_.feed.wakeFd(), QSocketNotifier::Read, this);
        feedNotifier_->setEnabled(false);
        connect(feedNotifier_, &QSocketNotifier::activated, this, [this] {
            state_.feed.acknowledgeWake();
            drainFeed();
        });
    }
    feedTimer_.setInterval(feedIntervalMs);
    connect(&feedTimer_, &QTimer::timeout, this, &MainWindow::drainFeed);
    connect(panel_, &BrowserPanel::moduleOpened, this, &MainWindow::followPlayer);
    soundWatch_.setInterval(soundWatchIntervalMs);
    connect(&soundWatch_, &QTimer::timeout, this, &MainWindow::watchSound);
}

MainWindow::~MainWindow()
{
    feedTimer_.stop();
    if (feedNotifier_)
        feedNotifier_->setEnabled(false);
    // From here the worker's reports reach nothing: the windows are gone.
    state_.waveViewerShown.store(false, std::memory_order_release);
    state_.waveViewer = nullptr;
    state_.panel = nullptr;
    state_.mainWindow = nullptr;
}

void MainWindow::sizeToPanel()
{
    const DialogUnits du(panel_->font());
    const QSize area = du.size(239, 247);
    resize(area.width(), area.height() + menuBar()->sizeHint().height());
    move(screen()->geometry().topLeft());
}

void MainWindow::insertMenuBeforeHelp(QMenu* menu)
{
    QAction* help = nullptr;
    for (QAction* action : menuBar()->actions())
        if (action->menu() && action->text() == QStringLiteral("&Help"))
            help = action;
    menuBar()->insertMenu(help, menu);
}

QAction* MainWindow::action(int id) const
{
    switch (id) {
    case res::commandAbout: return about_;
    case res::commandExit: return exit_;
    case res::commandShowSynthWaves: return synthWaves_;
    case res::commandShowTracks: return showTracks_;
    }
    return nullptr;
}

void MainWindow::command(int id)
{
    switch (id) {
    case res::commandAbout: showAbout(); break;
    case res::commandExit: close(); break;
    case res::commandShowSynthWaves: showSynthWaves(); break;
    case res::commandShowTracks: showTracks(); break;
    }
}

void MainWindow::showAbout()
{
    AboutBox box(this, client_->mapToGlobal(QPoint(0, 0)));
    // exec runs its own event loop, so the feed timer keeps firing while the box is open.
    aboutResult_ = box.exec();
}

void MainWindow::showSynthWaves()
{
    if (state_.waveViewerShown.load(std::memory_order_acquire))
        return;
    auto* viewer = new WaveViewer(this, client_->mapToGlobal(QPoint(0, 0)));
    viewer->setObjectName(QStringLiteral("waveViewer"));
    viewer_ = viewer;
    state_.waveViewer = viewer;
    connect(viewer, &QDialog::finished, this, [this, viewer] {
        state_.waveViewerShown.store(false, std::memory_order_release);
        if (state_.waveViewer == viewer)
            state_.waveViewer = nullptr;
        viewer->deleteLater();
    });
    // Only what the worker stores from now on is drawn into this viewer.
    waveformsSeen_ = state_.feed.waveforms().version();
    state_.feed.viewerOpened();
    state_.waveViewerShown.store(true, std::memory_order_release);
    viewer->show();
}

// One Tracks window, shown again and raised when asked for again; it looks
// the heard frame up itself, so the feed does not carry it.
void MainWindow::showTracks()
{
    if (!tracks_) {
        tracks_ = new TracksWindow(state_, this);
        tracks_->setObjectName(QStringLiteral("tracksWindow"));
        tracks_->move(client_->mapToGlobal(QPoint(width(), 0)));
    }
    tracks_->show();
    tracks_->raise();
    tracks_->activateWindow();
}

void MainWindow::followPlayer()
{
    // Only a Player that plays reports anything: after a failed start there is nothing to follow.
    following_ = state_.currentPlayer && state_.currentPlayer->running();
    if (feedNotifier_)
        feedNotifier_->setEnabled(following_);
    else if (following_)
        feedTimer_.start();
    else
        feedTimer_.stop();
    if (following_)
        soundWatch_.start();
    else
        soundWatch_.stop();
    watchSound();
}

void MainWindow::watchSound()
{
    const bool lost = following_ && state_.device && state_.device->soundLost();
    if (lost == soundLost_)
        return;
    soundLost_ = lost;
    // In the title, not a box: the loss may come and go many times, and the
    // Player waits for the device on its own.
    QString title = QString::fromLatin1(res::windowTitle);
    if (lost)
        title += QString::fromUtf8(res::soundLostNote);
    setWindowTitle(title);
    emit soundLostChanged(lost);
}

void MainWindow::drainFeed()
{
    if (state_.feed.takeSongChange())
        emit songChanged();
    panel_->drainFeed();
    WaveformSet waveforms;
    if (viewer_ && state_.feed.waveforms().takeIfNewer(waveformsSeen_, waveforms))
        viewer_->showWaveforms(waveforms);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted here, so both handlers use the same test.
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop has returned: an error box shown from in here would
    // hold the drag source until it is dismissed.
    QMetaObject::invokeMethod(panel_, [panel = panel_, file] { panel->openFile(file); }, Qt::QueuedConnection);
}

} // namespace tamzel
