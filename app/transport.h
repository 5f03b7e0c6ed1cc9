// The desktop program's playback controls as one small interface for whatever
// drives it from outside the window (the session bus): status, the current
// track, play, pause, stop, next and previous in the browser's listing, and
// opening a file named from outside. Every opening goes through the panel, so
// it shows and fails exactly as the Select button does. UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/error_tap.h"
#include "app/neighbour_modules.h"

namespace tamzel {

class MainWindow;
class PlayModes;

// A time since the song's start as a time within its first pass, as the web
// page's seek bar shows it: the song repeats the loop it fell into (loopUs
// long, the end of the pass), so a later time is where the first pass played
// the same music. passUs 0 (no steps) stays at 0.
int64_t timeInPass(int64_t us, int64_t passUs, int64_t loopUs);

class Transport : public QObject {
    Q_OBJECT
public:
    enum class Status { Stopped, Playing, Paused };

    // The module open now (playing or not), numbered by its opening.
    struct Track {
        uint64_t number = 0;
        QString title;
        std::string file;  // absolute path, as bytes
        QString url;       // its file:// URI
        int64_t lengthUs = 0; // one pass of the song
        int64_t loopUs = 0;   // each later pass: the loop the song falls into
    };

    // How an opening asked for here ended: an empty text when it opened, else
    // the text of the message box, told before the box shows.
    using Done = std::function<void(const QString& error)>;

    // boxes are the program's; the window is given errorBoxes() instead.
    Transport(AppState& state, MessageBoxes& boxes);

    ErrorTap& errorBoxes() { return tap_; }
    void attach(MainWindow* window);
    // Replaces the header probe that tells modules from other files (tests).
    void setModuleProbe(ModuleProbe probe) { probe_ = std::move(probe); }
    // The play modes: Next and Previous follow the shuffle's order while it
    // is on, and their changes are told as the transport's own.
    void setPlayModes(PlayModes* modes);
    PlayModes* playModes() const { return modes_; }

    // Paused also while the sound device is lost: the song holds until it is back.
    Status status() const;
    const std::optional<Track>& track() const { return track_; }
    // Where the song stands in the current pass, in microseconds: after the
    // first pass, where the first pass played the same part of the loop.
    int64_t positionUs() const;
    bool canGoNext() const { return canGoNext_; }
    bool canGoPrevious() const { return canGoPrevious_; }
    // A Player is there to move (playing or paused).
    bool canSeek() const { return status() != Status::Stopped; }

    void play();
    void pause();
    void playPause();
    void stop();
    // Moves the song by offset from where it stands; before the start goes to
    // the start, past the end of the pass goes to the next module, however
    // far the offset reaches.
    void seekBy(int64_t offsetUs);
    // Moves the song to a time of the current pass; outside it nothing happens.
    void seekTo(int64_t us);
    // The sound every Player plays in from now on (the Sound menu's). With
    // now, the playing one changes too, at once and from the place heard:
    // the Player swaps its renderer and lands on that place, as a seek does.
    void setSound(const AmigaSound& sound, bool now);
    void next(const Done& done = {});
    void previous(const Done& done = {});
    // Opens a file named by absolute path as a file on the command line opens.
    void open(const std::string& file, const Done& done = {});
    // The window is there to open files in (not once the program is ending).
    bool hasWindow() const;
    void raise();
    // The normal exit, also while a message box waits for the user.
    void quit();

signals:
    // The status, the track or what Next and Previous can do may have changed.
    void changed();
    // The song was moved to this time.
    void seeked(int64_t us);

private:
    void step(Direction direction, const Done& done);
    void runOpening(const std::function<void()>& act, const Done& done);
    void moduleOpened();
    void playerChanged();
    void updateNeighbours();
    std::optional<size_t> playingEntry() const;
    std::optional<size_t> neighbour(Direction direction) const;
    // The current Player's sound heard so far.
    int64_t playedUs() const;
    // The rate the current Player's device plays at.
    uint32_t deviceRate() const;
    // The sound queued ahead of what is heard before the current song's first frame.
    int64_t queuedBeforeSongUs() const;

    AppState& state_;
    ErrorTap tap_;
    QPointer<MainWindow> window_;
    ModuleProbe probe_ = isModuleFile;
    PlayModes* modes_ = nullptr;
    std::optional<Track> track_;
    uint64_t openings_ = 0;
    // The time the current Player's played sound started from: a seek moves it.
    int64_t positionBaseUs_ = 0;
    bool ownSignal_ = false;
    bool canGoNext_ = false;
    bool canGoPrevious_ = false;
    // Refilling the list inserts its rows one by one: look once it is done.
    QTimer listingChanged_;
};

} // namespace tamzel
