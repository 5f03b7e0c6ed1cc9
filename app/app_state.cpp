// Releasing the open module in the one order that is safe: the Player reads
// the Module, and the Module reads the image.
#include "app/app_state.h"

#include <utility>

namespace tamzel {

AppState::AppState(DeviceFactory factory) : makeDevice(std::move(factory)) {}

AppState::~AppState() { release(); }

void AppState::release()
{
    releasePlayer();
    if (currentModule) {
        currentModule.reset();
        notify(ReleaseObserver::Step::ModuleDestroyed);
    }
    if (moduleImage) {
        moduleImage.reset();
        notify(ReleaseObserver::Step::ImageFreed);
    }
    nextModule.reset();
    nextImage.reset();
}

void AppState::releasePlayer()
{
    if (currentPlayer) {
        currentPlayer->stop();
        notify(ReleaseObserver::Step::PlayerStopped);
        currentPlayer.reset();
        notify(ReleaseObserver::Step::PlayerDestroyed);
    }
    device = nullptr;
}

std::unique_ptr<AudioDevice> AppState::newDevice()
{
    std::unique_ptr<AudioDevice> inner = makeDevice ? makeDevice() : nullptr;
    if (!inner)
        return nullptr;
    auto pausable = std::make_unique<PausableAudioDevice>(std::move(inner));
    pausable->setVolume(volumeGain);
    device = pausable.get();
    return pausable;
}

} // namespace tamzel
