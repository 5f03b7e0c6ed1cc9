// The main window: menu 109 and its accelerators, the About box, the command
// that opens the wave viewer, the browser panel in its client area, and the
// notifier that carries the Player's reports to the panel and the viewer when
// the worker says there is something new. It also takes module files dropped
// on it. UI thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>

#include "app/app_state.h"
#include "app/message_boxes.h"
#include "app/tracks_window.h"
#include "app/wave_viewer.h"

class QAction;
class QMenu;
class QSocketNotifier;

namespace tamzel {

class BrowserPanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppState& state, MessageBoxes& boxes);
    ~MainWindow() override;

    // Start-up: the whole panel area of 239 x 247 units in the client area,
    // below the menu bar, with the window at the top left of the screen.
    void sizeToPanel();
    // Carries out menu command 104, 105, 32771 or 32772.
    void command(int id);

    BrowserPanel* panel() const { return panel_; }
    WaveViewer* waveViewer() const { return viewer_; }
    TracksWindow* tracksWindow() const { return tracks_; }
    QWidget* clientArea() const { return client_; }
    // The menu item of a command.
    QAction* action(int id) const;
    // Puts a menu of another part of the program before Help, so the menus
    // added keep the order they are added in between File and Help.
    void insertMenuBeforeHelp(QMenu* menu);
    // How the last About box ended: 1 (OK, Enter), 2 (Escape, close box), 0 never shown.
    int lastAboutResult() const { return aboutResult_; }
    // True while the window follows a playing Player's reports.
    bool followingPlayer() const { return following_; }
    // True while the playing Player's sound device is lost, as the title shows.
    bool soundLost() const { return soundLost_; }

signals:
    // The sound device of the playing Player was lost, or is back.
    void soundLostChanged(bool lost);

signals:
    // The Player moved on to the song queued after the one playing (or ended
    // the music there): seen when its reports are drained.
    void songChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showAbout();
    void showSynthWaves();
    void showTracks();
    void drainFeed();
    void followPlayer();
    // Looks at the device while following: the title tells of a lost one.
    void watchSound();

    AppState& state_;
    QWidget* client_;
    BrowserPanel* panel_;
    QPointer<WaveViewer> viewer_;
    QPointer<TracksWindow> tracks_;
    QAction* about_;
    QAction* exit_;
    QAction* synthWaves_;
    QAction* showTracks_;
    QSocketNotifier* feedNotifier_ = nullptr;
    QTimer feedTimer_; // only where the feed has no pipe
    QTimer soundWatch_; // while following: the worker is silent while the device is lost
    bool following_ = false;
    bool soundLost_ = false;
    uint32_t waveformsSeen_ = 0;
    int aboutResult_ = 0;
};

} // namespace tamzel
