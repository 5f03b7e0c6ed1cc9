// The "Play" menu's modes over the browser's listing: "Loop the Song" (the
// song goes round, as it always has), "Next Module" (after one pass the next
// module of the listing, stopping at its end), "Repeat the Folder" (after the
// last, the first) and "Shuffle" (the listing in a random order, each module
// once a round). The next module is loaded and queued in the Player ahead of
// time, so it follows the pass without a gap; when the Player has moved on,
// the listing's selection and the panel's fields follow. UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/neighbour_modules.h"
#include "collection/play_order.h"

class QAction;
class QActionGroup;
class QMenu;

namespace tamzel {

class MainWindow;
class Transport;

class PlayModes : public QObject {
    Q_OBJECT
public:
    // The transport stops the Player when the music ends with the listing.
    PlayModes(AppState& state, Transport& transport);

    // Puts the Play menu between File and Help and follows the window's panel.
    void attach(MainWindow* window);

    PlayMode mode() const { return mode_; }
    bool shuffle() const { return shuffle_; }
    void setMode(PlayMode mode);
    void setShuffle(bool on);

    // The volume, 0 to 100 %: what the sound device's samples are scaled by.
    int volume() const { return volume_; }
    void setVolume(int percent);
    static constexpr int volumeStep = 5;

    // Next and Previous while shuffle is on: the neighbours in its order.
    std::optional<size_t> neighbour(std::optional<size_t> from, Direction direction) const;

    QMenu* menu() const { return menu_; }
    QAction* modeAction(PlayMode mode) const;
    QAction* shuffleAction() const { return shuffleAction_; }
    // The Play menu's volume entries (Ctrl+Up, Ctrl+Down).
    QAction* volumeUpAction() const { return volumeUp_; }
    QAction* volumeDownAction() const { return volumeDown_; }

signals:
    // The mode, the shuffle or the volume changed.
    void changed();

private:
    void arrange();
    // A module began to play: one chosen by hand (not a neighbour in the
    // order of the one before) begins a new shuffled round.
    void opened();
    // Loads the module that follows the playing one and queues it in the
    // Player, in place of one queued before; or queues the end.
    void queueNext();
    void songChanged();
    void showVolume();
    std::optional<size_t> playingEntry() const;

    AppState& state_;
    Transport& transport_;
    QPointer<MainWindow> window_;
    PlayMode mode_ = PlayMode::LoopSong;
    bool shuffle_ = false;
    int volume_ = 100;
    PlayOrder order_;
    std::optional<size_t> lastPlaying_;
    std::string nextFile_; // absolute: what the Player has queued
    QTimer listingChanged_;
    QMenu* menu_ = nullptr;
    QActionGroup* modeGroup_ = nullptr;
    QAction* loopSong_ = nullptr;
    QAction* nextModule_ = nullptr;
    QAction* repeatFolder_ = nullptr;
    QAction* shuffleAction_ = nullptr;
    QAction* volumeUp_ = nullptr;
    QAction* volumeDown_ = nullptr;
};

} // namespace tamzel
