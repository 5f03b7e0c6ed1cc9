// The next module is queued as soon as a module starts playing and again
// whenever the mode, the shuffle or the listing changes, so the Player holds
// it long before the pass ends. Files that fail to load are passed over.
#include "app/play_modes.h"

#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>

#include <algorithm>
#include <random>

#include "app/browser_panel.h"
#include "app/local_paths.h"
#include "app/main_window.h"
#include "app/transport.h"
#include "replay/song_length.h"
#include "unpack/module_source.h"

namespace tamzel {

// Can be used before attach(): the setters already work then, and the parts that need the window
// or the menu return early on their null pointers.
PlayModes::PlayModes(AppState& state, Transport& transport) : state_(state), transport_(transport)
{
    // One zero-interval shot gathers a burst of listing signals. A reset followed by 200 row
    // insertions restarts the same timer each time, so the files are probed and the next module
    // loaded once, after control is back in the event loop.
    listingChanged_.setSingleShot(true);
    listingChanged_.setInterval(0);
    connect(&listingChanged_, &QTimer::timeout, this, [this] {
        // The order comes first: queueNext() picks from it, and its old indexes may point at other
        // entries of the new listing.
        arrange();
        queueNext();
        if (shuffle_)
            emit changed(); // the transport's Next and Previous follow the new order
    });
}

void PlayModes::attach(MainWindow* window)
{
    // Set before anything else because arrange(), playingEntry() and queueNext() do nothing
    // without a window.
    window_ = window;
    menu_ = new QMenu(QStringLiteral("&Play"), window);
    modeGroup_ = new QActionGroup(menu_);
    const struct {
        QAction** action;
        const char* text;
        PlayMode mode;
    } modes[] = {
        {&loopSong_, "Loop the Song", PlayMode::LoopSong},
        {&nextModule_, "Next Module", PlayMode::NextModule},
        {&repeatFolder_, "Repeat the Folder", PlayMode::RepeatFolder},
    };
    for (const auto& m : modes) {
        QAction* action = menu_->addAction(QString::fromLatin1(m.text));
        action->setCheckable(true);
        action->setChecked(m.mode == mode_);
        modeGroup_->addAction(action);
        // triggered comes only from the user's choice, not from setChecked(), so setMode() can
        // tick the action without being called again.
        connect(action, &QAction::triggered, this, [this, mode = m.mode] { setMode(mode); });
        *m.action = action;
    }
    menu_->addSeparator();
    shuffleAction_ = menu_->addAction(QStringLiteral("Shuffle"));
    shuffleAction_->setCheckable(true);
    connect(shuffleAction_, &QAction::toggled, this, &PlayModes::setShuffle);
    menu_->addSeparator();
    volumeUp_ = menu_->addAction(QStringLiteral("Volume Up"));
    volumeUp_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    volumeDown_ = menu_->addAction(QStringLiteral("Volume Down"));
    volumeDown_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    for (QAction* action : {volumeUp_, volumeDown_})
        action->setShortcutContext(Qt::WindowShortcut);
    connect(volumeUp_, &QAction::triggered, this, [this] { setVolume(volume_ + volumeStep); });
    showVolume();
    connect(volumeDown_, &QAction::triggered, this, [this] { setVolume(volume_ - volumeStep); });

    // Between File and Help.
    window->insertMenuBeforeHelp(menu_);

    BrowserPanel* panel = window->panel();
    connect(panel, &BrowserPanel::moduleOpened, this, &PlayModes::opened);
    connect(window, &MainWindow::songChanged, this, &PlayModes::songChanged);
    QAbstractItemModel* listing = panel->list()->model();
    connect(listing, &QAbstractItemModel::modelReset, &listingChanged_, qOverload<>(&QTimer::start));
    connect(listing, &QAbstractItemModel::rowsInserted, &listingChanged_, qOverload<>(&QTimer::start));
    connect(listing, &QAbstractItemModel::rowsRemoved, &listingChanged_, qOverload<>(&QTimer::start));
    // A listing filled before these connections sends no signal for it, so the first order is made
    // here.
    arrange();
}

QAction* PlayModes::modeAction(PlayMode mode) const
{
    switch (mode) {
    case PlayMode::LoopSong: return loopSong_;
    case PlayMode::NextModule: return nextModule_;
    case PlayMode::RepeatFolder: return repeatFolder_;
    }
    return nullptr;
}

void PlayModes::setMode(PlayMode mode)
{
    // Ticks the entry when the mode comes from elsewhere than the menu; the action group unticks
    // the other one.
    if (QAction* action = modeAction(mode); action && !action->isChecked())
        action->setChecked(true);
    if (mode == mode_)
        return;
    mode_ = mode;
    queueNext();
    emit changed();
}

void PlayModes::setShuffle(bool on)
{
    if (shuffleAction_ && shuffleAction_->isChecked() != on)
        shuffleAction_->setChecked(on); // comes back here through toggled
    // After a setChecked() above, the nested call has done the work already, and the outer one
    // ends here, so changed() goes out once.
    if (on == shuffle_)
        return;
    shuffle_ = on;
    arrange();
    queueNext();
    emit changed();
}

void PlayModes::setVolume(int percent)
{
    // The menu's steps may overshoot: 98 + 5 becomes 100 and 3 - 5 becomes 0. A step at either
    // limit then counts as no change and emits nothing.
    percent = std::clamp(percent, 0, 100);
    if (percent == volume_)
        return;
    volume_ = percent;
    // Linear in the samples; 100 % is exactly the unity gain.
    state_.volumeGain = uint32_t(percent) * AudioDevice::volumeUnity / 100;
    if (state_.device)
        state_.device->setVolume(state_.volumeGain);
    showVolume();
    emit changed();
}

void PlayModes::showVolume()
{
    // The volume may be set before the menu exists; attach() calls this again to show the level
    // reached by then.
    if (!volumeUp_)
        return;
    // Each says how far it goes: nothing above full, nothing below silence.
    volumeUp_->setEnabled(volume_ < 100);
    volumeDown_->setEnabled(volume_ > 0);
    const QString level = QStringLiteral("Volume %1 %").arg(volume_);
    volumeUp_->setStatusTip(level);
    volumeDown_->setStatusTip(level);
}

// Looked up by path on every call, since an index would not survive a change of the listing. None
// while the playing file is not in the listing shown.
std::optional<size_t> PlayModes::playingEntry() const
{
    if (!window_)
        return std::nullopt;
    return entryOfFile(window_->panel()->entries(), window_->panel()->openedFile());
}

// The order holds indexes into the panel's entries, so it must be made anew whenever these change.
// Each present file is opened for its probe, and each call draws a fresh seed.
void PlayModes::arrange()
{
    if (!window_)
        return;
    const std::vector<ListEntry>& entries = window_->panel()->entries();
    std::vector<size_t> playable;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == EntryKind::File && !entries[i].missing && isModuleFile(entries[i].name))
            playable.push_back(i);
    order_.arrange(std::move(playable), shuffle_, playingEntry(), std::random_device{}());
}

void PlayModes::opened()
{
    const std::optional<size_t> now = playingEntry();
    // With shuffle on and 4, 1, 7 in the order, going from 1 to 7 or back to 4 keeps the round, as
    // does opening 1 again; choosing 9 by hand starts a new one.
    const bool newRound = shuffle_ && now && now != lastPlaying_ && now != order_.next(lastPlaying_) &&
                          now != order_.previous(lastPlaying_);
    if (newRound)
        arrange();
    // Updated only after the comparison above, which needs the entry that played before.
    lastPlaying_ = now;
    queueNext();
    if (newRound)
        emit changed(); // Next and Previous lead elsewhere now
}

std::optional<size_t> PlayModes::neighbour(std::optional<size_t> from, Direction direction) const
{
    return direction == Direction::Next ? order_.next(from) : order_.previous(from);
}

void PlayModes::queueNext()
{
    Player* player = state_.currentPlayer.get();
    if (!window_ || !player || !player->running() || !state_.currentModule)
        return;
    // Taken already: the follow comes with the Player's report of it.
    if (!player->cancelNext())
        return;
    state_.nextModule.reset();
    state_.nextImage.reset();
    nextFile_.clear();
    // With nothing queued the song simply goes round.
    if (mode_ == PlayMode::LoopSong)
        return;
    const std::vector<ListEntry>& entries = window_->panel()->entries();
    std::optional<size_t> candidate = order_.afterPass(playingEntry(), mode_);
    // The count bounds the search: Repeat the Folder wraps, so a folder in which no file loads
    // would otherwise be tried forever. Three broken files cost three loads, then the end is
    // queued.
    for (size_t tries = 0; candidate && tries < order_.order().size(); ++tries) {
        const std::string& name = entries[*candidate].name;
        LoadedModule loaded = loadModulePath(name.c_str());
        if (loaded.ok()) {
            state_.nextImage = std::move(loaded.image);
            state_.nextModule = std::move(loaded.module);
            nextFile_ = absolutePath(name);
            break;
        }
        candidate = order_.afterPass(candidate, mode_);
    }
    // No module follows: the music ends with the pass.
    player->queueNext(state_.nextModule.get(), songPassTicks(*state_.currentModule));
}

void PlayModes::songChanged()
{
    Player* player = state_.currentPlayer.get();
    // Passes over a signal that comes when no queued item was taken.
    if (!window_ || !player || !player->nextTaken())
        return;
    // The end was taken rather than a module, so currentModule stays as it is.
    if (player->ended()) {
        player->adoptNext();
        transport_.stop();
        return;
    }
    player->adoptNext();
    // The Player reads only the new module now: the old one goes, then its image.
    state_.currentModule = std::move(state_.nextModule);
    state_.moduleImage = std::move(state_.nextImage);
    // Held in a local so that the name passed to followTo() stays intact even if the call leads
    // back to queueNext(), which clears nextFile_.
    const std::string file = std::move(nextFile_);
    nextFile_.clear();
    BrowserPanel* panel = window_->panel();
    // The entry is none when the user has moved to another directory meanwhile; the path still
    // tells the panel what plays.
    panel->followTo(entryOfFile(panel->entries(), file), file);
}

} // namespace tamzel
