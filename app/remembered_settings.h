// What the program remembers from one run to the next, in Qt's settings in
// the user's config folder ($XDG_CONFIG_HOME/tamzel/tamzel.ini): the last
// folder, Stereo, the play mode and shuffle, the volume, the sound (model,
// LED filter, separation), whether the wave viewer and the Tracks window are
// open, and the recent modules. A damaged or unreadable file is
// ignored with one line on standard error; a value out of its range is left
// at its default. UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "audio/amiga_sound.h"
#include "collection/play_order.h"

namespace tamzel {

class FileCommands;
class MainWindow;
class PlayModes;
class SoundMenu;

struct SettingsValues {
    std::optional<std::string> folder; // bytes, absolute
    std::optional<bool> stereo;
    std::optional<PlayMode> mode;
    std::optional<bool> shuffle;
    std::optional<int> volume; // 0 to 100
    std::optional<SoundModel> soundModel;
    std::optional<bool> led;
    std::optional<int> separation; // 0 to 100
    std::optional<bool> waveViewer;
    std::optional<bool> tracksWindow;
    std::vector<std::string> recent;
};

// The settings file's path.
QString settingsFile();
// What the file holds; nothing from a damaged or unreadable one.
SettingsValues loadSettings();
void saveSettings(const SettingsValues& values);

// The program's state as settings, and settings put back into it. The folder
// is put back only when asked (a file on the command line chooses its own);
// the sound only where there is a Sound menu.
SettingsValues currentSettings(MainWindow& window, PlayModes& modes, FileCommands& files, SoundMenu* sound = nullptr);
void applySettings(const SettingsValues& values, MainWindow& window, PlayModes& modes, FileCommands& files,
                   bool folderToo, SoundMenu* sound = nullptr);

// Saves the settings when the window is told to close, while the viewer is
// still open to be counted; save() for an end that closes no window (a signal).
class SettingsKeeper : public QObject {
public:
    SettingsKeeper(MainWindow& window, PlayModes& modes, FileCommands& files, SoundMenu* sound = nullptr);
    void save();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MainWindow> window_;
    PlayModes& modes_;
    FileCommands& files_;
    SoundMenu* sound_;
};

} // namespace tamzel
