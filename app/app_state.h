// The application state: the open module's Player, Module and file image,
// the windows, and whether the wave viewer is open. One instance per process,
// touched on the UI thread; the Player's worker reaches only the feed and the
// waveViewerShown flag.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/shell_feed.h"
#include "audio/audio_device.h"
#include "audio/pausable_audio_device.h"
#include "module/module.h"
#include "module/module_file.h"
#include "replay/player.h"

namespace tamzel {

class MainWindow;
class BrowserPanel;
class WaveViewer;

// Makes the sound device for each new Player: SDL in the program, the null
// device (or a recording one) in tests.
using DeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;

// Sees each release as it happens, so the order can be checked.
class ReleaseObserver {
public:
    enum class Step { PlayerStopped, PlayerDestroyed, ModuleDestroyed, ImageFreed };
    virtual ~ReleaseObserver() = default;
    virtual void released(Step step) = 0;
};

class AppState {
public:
    explicit AppState(DeviceFactory makeDevice);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Stops and destroys the Player, then destroys the Module, then frees the
    // image, each only if it exists. Before each opening and at exit.
    void release();
    // Stops and destroys the Player alone: the module stays open, silent.
    void releasePlayer();
    // A sound device for a new Player: the factory's, behind the pause, which
    // `device` then points at for as long as that Player lives.
    std::unique_ptr<AudioDevice> newDevice();

    MainWindow* mainWindow = nullptr;
    BrowserPanel* panel = nullptr;
    WaveViewer* waveViewer = nullptr;
    std::atomic<bool> waveViewerShown{false};

    ShellFeed feed{waveViewerShown};
    DeviceFactory makeDevice;
    ReleaseObserver* observer = nullptr;

    // Declared in this order so that even plain destruction runs Player, Module, image.
    std::unique_ptr<ModuleImage> moduleImage;
    std::unique_ptr<Module> currentModule;
    // The module queued to follow the current one in the Player, which borrows it.
    std::unique_ptr<ModuleImage> nextImage;
    std::unique_ptr<Module> nextModule;
    std::unique_ptr<Player> currentPlayer;
    // The current Player's device (it owns it).
    PausableAudioDevice* device = nullptr;
    // The sound each new Player plays in (the Sound menu's).
    AmigaSound sound{SoundModel::Exact};
    // The level each new device plays at (the Play menu's volume).
    uint32_t volumeGain = AudioDevice::volumeUnity;

private:
    void notify(ReleaseObserver::Step step)
    {
        if (observer)
            observer->released(step);
    }
};

} // namespace tamzel
