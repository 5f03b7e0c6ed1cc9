// The controls act through the window's own paths: Next selects the entry in
// the list and presses Select, a file from outside opens as one named on the
// command line, so the panel, the feed and the message boxes all behave as when
// the user does it. Pause holds the Player in its device; Stop ends the Player
// but keeps the module, and Play then starts a new Player from the start.
#include "app/transport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include "app/browser_panel.h"
#include "app/local_paths.h"
#include "app/main_window.h"
#include "app/open_module.h"
#include "app/play_modes.h"
#include "app/resources.h"
#include "replay/song_length.h"

namespace tamzel {

namespace {

constexpr int64_t microsecondsPerTick = 1000000 / ticksPerSecond;

// a + b, held at the int64 limits instead of wrapping past them.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

} // namespace

int64_t timeInPass(int64_t us, int64_t passUs, int64_t loopUs)
{
    if (us < passUs || passUs <= 0)
        return std::clamp<int64_t>(us, 0, std::max<int64_t>(passUs, 0));
    if (loopUs <= 0 || loopUs > passUs)
        return passUs;
    return passUs - loopUs + (us - passUs) % loopUs;
}

Transport::Transport(AppState& state, MessageBoxes& boxes) : state_(state), tap_(boxes)
{
    listingChanged_.setSingleShot(true);
    listingChanged_.setInterval(0);
    connect(&listingChanged_, &QTimer::timeout, this, &Transport::updateNeighbours);
}

void Transport::attach(MainWindow* window)
{
    window_ = window;
    BrowserPanel* panel = window->panel();
    connect(panel, &BrowserPanel::moduleOpened, this, &Transport::moduleOpened);
    // A lost device holds the song: Paused until it is back.
    connect(window, &MainWindow::soundLostChanged, this, &Transport::changed);
    // The listing is refilled when the browser enters a directory.
    QAbstractItemModel* listing = panel->list()->model();
    connect(listing, &QAbstractItemModel::modelReset, &listingChanged_, qOverload<>(&QTimer::start));
    connect(listing, &QAbstractItemModel::rowsInserted, &listingChanged_, qOverload<>(&QTimer::start));
    connect(listing, &QAbstractItemModel::rowsRemoved, &listingChanged_, qOverload<>(&QTimer::start));
    moduleOpened();
}

Transport::Status Transport::status() const
{
    // A Player whose start failed has no thread and plays nothing.
    if (!state_.currentPlayer || !state_.currentPlayer->running())
        return Status::Stopped;
    if (state_.device && (state_.device->paused() || state_.device->soundLost()))
        return Status::Paused;
    return Status::Playing;
}

int64_t Transport::playedUs() const
{
    if (!state_.currentPlayer || !state_.device)
        return 0;
    const int64_t bytesPerSample = state_.currentPlayer->stereo() ? 2 : 1;
    const int64_t samples = int64_t(state_.device->playedBytes()) / bytesPerSample;
    return samples * 1000000 / int64_t(deviceRate());
}

int64_t Transport::queuedBeforeSongUs() const
{
    if (!state_.currentPlayer || !state_.device)
        return 0;
    const int64_t ahead =
        int64_t(state_.currentPlayer->songStartByte()) - int64_t(state_.device->heard().streamByte);
    const int64_t bytesPerSample = state_.currentPlayer->stereo() ? 2 : 1;
    return std::max<int64_t>(ahead, 0) / bytesPerSample * 1000000 / int64_t(deviceRate());
}

int64_t Transport::positionUs() const
{
    if (!state_.currentPlayer || !state_.device || !track_)
        return 0;
    // The song loops without end; the position stays within one pass.
    return timeInPass(positionBaseUs_ + playedUs(), track_->lengthUs, track_->loopUs);
}

void Transport::seekBy(int64_t offsetUs)
{
    if (!canSeek() || !track_)
        return;
    // MPRIS allows any 64-bit offset: the far ends mean the start and the next module.
    const int64_t target = std::max<int64_t>(0, saturatingAdd(positionUs(), offsetUs));
    if (target >= track_->lengthUs) {
        next();
        return;
    }
    seekTo(target);
}

void Transport::seekTo(int64_t us)
{
    if (!canSeek() || !track_ || us < 0 || us > track_->lengthUs)
        return;
    const uint64_t tick = uint64_t(us / microsecondsPerTick);
    // The Player drops what is queued when it takes the seek, so the seek is heard at once.
    state_.currentPlayer->seekTick(tick);
    const int64_t landed = int64_t(tick) * microsecondsPerTick;
    positionBaseUs_ = landed - playedUs();
    emit seeked(landed);
}

void Transport::setSound(const AmigaSound& sound, bool now)
{
    state_.sound = sound;
    if (!now || !canSeek() || !track_)
        return;
    const int64_t heard = positionUs();
    // At another rate a new device plays it, opened while the old one plays on.
    PausableAudioDevice* playing = state_.device;
    std::unique_ptr<AudioDevice> fresh;
    PausableAudioDevice* freshDevice = nullptr;
    if (const Mixer* mixer = state_.currentPlayer->mixer(); mixer && deviceRateFor(sound) != mixer->deviceRate()) {
        fresh = state_.newDevice();
        freshDevice = fresh ? state_.device : nullptr;
        state_.device = playing;
        if (freshDevice)
            freshDevice->setPaused(playing->paused());
    }
    const bool changed = state_.currentPlayer->setSound(sound, std::move(fresh));
    if (freshDevice && state_.currentPlayer->mixer()->device() == freshDevice)
        state_.device = freshDevice;
    if (!changed)
        qWarning("tamzel: the sound did not change%s%s", state_.device->lastError().empty() ? "" : ": ",
                 state_.device->lastError().c_str());
    // The sound queued in the old renderer lies ahead of what is heard: the
    // new one plays on from the place heard, not a ring later.
    seekTo(heard);
}

uint32_t Transport::deviceRate() const
{
    const Mixer* mixer = state_.currentPlayer ? state_.currentPlayer->mixer() : nullptr;
    return mixer ? mixer->deviceRate() : AudioDevice::sampleRate;
}

void Transport::play()
{
    switch (status()) {
    case Status::Playing: return;
    case Status::Paused:
        state_.device->setPaused(false);
        state_.currentPlayer->wake();
        emit changed();
        return;
    case Status::Stopped:
        if (!window_ || !state_.currentModule)
            return;
        startPlayer(state_, window_->panel()->stereoBox()->isChecked(), tap_);
        positionBaseUs_ = 0;
        playerChanged();
        return;
    }
}

void Transport::pause()
{
    if (status() != Status::Playing)
        return;
    state_.device->setPaused(true);
    state_.currentPlayer->wake();
    emit changed();
}

void Transport::playPause()
{
    if (status() == Status::Playing)
        pause();
    else
        play();
}

void Transport::stop()
{
    if (!state_.currentPlayer)
        return;
    state_.releasePlayer();
    playerChanged();
}

void Transport::next(const Done& done) { step(Direction::Next, done); }

void Transport::previous(const Done& done) { step(Direction::Previous, done); }

void Transport::step(Direction direction, const Done& done)
{
    if (!window_) {
        if (done)
            done({});
        return;
    }
    BrowserPanel* panel = window_->panel();
    const std::optional<size_t> to = neighbour(direction);
    if (!to) {
        if (done)
            done({});
        return;
    }
    runOpening([panel, row = int(*to)] {
        panel->list()->setCurrentRow(row);
        panel->list()->item(row)->setSelected(true);
        panel->chooseSelected();
    }, done);
}

void Transport::open(const std::string& file, const Done& done)
{
    if (!window_) {
        if (done)
            done(QString::fromLatin1(loadErrorText(LoadError::CouldNotOpen).data()));
        return;
    }
    BrowserPanel* panel = window_->panel();
    runOpening([panel, file] { panel->walkToAndOpen(file); }, done);
}

// A window closed by a Quit stays until its deletion: it takes no more files.
bool Transport::hasWindow() const { return window_ && window_->isVisible(); }

void Transport::runOpening(const std::function<void()>& act, const Done& done)
{
    bool failed = false;
    tap_.listenOnce([&failed, done](std::string_view text) {
        failed = true;
        if (done)
            done(QString::fromUtf8(text.data(), qsizetype(text.size())));
    });
    act();
    tap_.listenOnce(nullptr);
    if (!failed && done)
        done({});
}

void Transport::raise()
{
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void Transport::quit()
{
    if (window_)
        window_->command(res::commandExit);
    // A modal box holds its own loop, and the window's deletion waits for it.
    if (tap_.showing() || !window_)
        QCoreApplication::exit(0);
}

void Transport::setPlayModes(PlayModes* modes)
{
    modes_ = modes;
    connect(modes, &PlayModes::changed, this, [this] {
        updateNeighbours();
        emit changed();
    });
}

std::optional<size_t> Transport::neighbour(Direction direction) const
{
    if (modes_ && modes_->shuffle())
        return modes_->neighbour(playingEntry(), direction);
    return neighbourModule(window_->panel()->entries(), playingEntry(), direction, probe_);
}

void Transport::moduleOpened()
{
    if (ownSignal_ || !window_)
        return;
    // A module the Player went on to without a gap starts when the stream
    // reaches its first frame, some queued sound after what is heard now (a
    // new Player has played nothing yet).
    positionBaseUs_ = -playedUs() - queuedBeforeSongUs();
    if (state_.currentModule) {
        Track track;
        track.number = ++openings_;
        track.title = QString::fromLatin1(state_.currentModule->name());
        track.file = window_->panel()->openedFile();
        track.url = fileUri(track.file);
        const uint64_t passTicks = songPassTicks(*state_.currentModule);
        track.lengthUs = int64_t(passTicks) * microsecondsPerTick;
        track.loopUs = int64_t(songTicksForPasses(*state_.currentModule, 2) - passTicks) * microsecondsPerTick;
        track_ = track;
    } else {
        track_.reset();
    }
    updateNeighbours();
    emit changed();
}

// Tells the window a Player came or went, as an opening does, so that it
// follows the new Player's reports or stops looking for them.
void Transport::playerChanged()
{
    if (!state_.currentPlayer)
        state_.feed.discardPending();
    if (window_) {
        ownSignal_ = true;
        emit window_->panel()->moduleOpened();
        ownSignal_ = false;
    }
    emit changed();
}

// The entry of the last opening, whether or not it played: a step past a file
// that failed goes on from there. Entries name files relative to the listed
// directory, or by their whole path inside an archive.
std::optional<size_t> Transport::playingEntry() const
{
    if (!window_)
        return std::nullopt;
    return entryOfFile(window_->panel()->entries(), window_->panel()->openedFile());
}

void Transport::updateNeighbours()
{
    if (!window_)
        return;
    const bool next = neighbour(Direction::Next).has_value();
    const bool previous = neighbour(Direction::Previous).has_value();
    if (next == canGoNext_ && previous == canGoPrevious_)
        return;
    canGoNext_ = next;
    canGoPrevious_ = previous;
    emit changed();
}

} // namespace tamzel
