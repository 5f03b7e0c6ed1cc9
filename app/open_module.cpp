// The opening sequence, step for step. The old Player is stopped before the
// new file is read, so two modules never play at once.
#include "app/open_module.h"

#include <QtGlobal>

#include <new>
#include <string>

#include "app/resources.h"
#include "unpack/module_source.h"

namespace tamzel {

namespace {

// What failed and why, in the words standard error gets once and the box
// shows below its fixed text, so that a user learns what to fix.
std::string startFailure(const Player& player, StartResult started)
{
    const AudioDevice* device = player.mixer() ? player.mixer()->device() : nullptr;
    const std::string reason = device ? device->lastError() : std::string();
    if (started == StartResult::NoDevice)
        return "could not open the sound device" + (reason.empty() ? std::string() : ": " + reason);
    return "could not start playing: " + std::string(startResultText(started));
}

} // namespace

void openModule(AppState& state, PanelFields& fields, const std::string& name, bool stereo, MessageBoxes& boxes)
{
    state.release();
    // Rows the old Player reported before it stopped must not show beside the new name.
    state.feed.discardPending();

    // Compressed, crunched and archived modules open here as bare ones do.
    LoadedModule loaded = loadModulePath(name.c_str());
    if (!loaded.ok()) {
        boxes.showError(loaded.message());
        return;
    }
    state.moduleImage = std::move(loaded.image);
    state.currentModule = std::move(loaded.module);
    // The new module's step and position show from its first row on; until
    // then the old module's would read as this one's. Set before the Player
    // starts: the message box of a failed start runs events, and another
    // opening may replace the module meanwhile.
    fields.moduleName = state.currentModule->name();
    fields.step.clear();
    fields.position.clear();
    startPlayer(state, stereo, boxes);
}

bool startPlayer(AppState& state, bool stereo, MessageBoxes& boxes)
{
    state.releasePlayer();
    if (!state.currentModule)
        return false;
    // A Player that cannot be made leaves the module open and silent, without a message.
    state.currentPlayer.reset(new (std::nothrow) Player(state.currentModule.get(), &state.feed, stereo,
                                                        state.newDevice()));
    if (!state.currentPlayer)
        return false;
    // Four frames a wake-up, as in tamzel-cli play: the worker and the repaint
    // it asks for come about 11 times a second, which is what keeps the program
    // light with the viewer open. The viewer draws the newest tick's waveforms
    // at each wake-up, some 90 ms apart.
    if (Mixer* mixer = state.currentPlayer->mixer())
        mixer->setFramesPerWake(Mixer::maxFramesPerWake);
    (void)state.currentPlayer->setSound(state.sound);
    if (const StartResult started = state.currentPlayer->start(); started != StartResult::Started) {
        const std::string failure = startFailure(*state.currentPlayer, started);
        qWarning("tamzel: %s", failure.c_str());
        boxes.showError(std::string(res::startFailed) + "\n" + failure);
        return false;
    }
    return true;
}

} // namespace tamzel
