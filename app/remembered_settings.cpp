// QSettings in INI form. Paths go in as byte arrays, so a name that is not
// UTF-8 comes back as it went.
#include "app/remembered_settings.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include "app/browser_panel.h"
#include "app/directory_listing.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/play_modes.h"
#include "app/resources.h"
#include "app/sound_menu.h"

namespace tamzel {

namespace {

// Both loadSettings and saveSettings walk this table, so the two directions cannot disagree. A
// name changed here no longer matches what existing files hold, and their mode then loads as
// unset; a mode without a row is never written.
const struct {
    PlayMode mode;
    const char* name;
} modeNames[] = {
    {PlayMode::LoopSong, "loop-the-song"},
    {PlayMode::NextModule, "next-module"},
    {PlayMode::RepeatFolder, "repeat-the-folder"},
};

// The same pairing for the sound model, under the same rule: the names are what lies in users'
// files.
const struct {
    SoundModel model;
    const char* name;
} soundNames[] = {
    {SoundModel::Exact, "exact"},
    {SoundModel::A500, "a500"},
    {SoundModel::A1200, "a1200"},
};

QSettings::Format format() { return QSettings::IniFormat; }

// Only the exact, lower-case words count. A missing key, "True" or "1" gives nullopt, which
// applySettings takes as "leave the control as it is", not as false.
std::optional<bool> boolValue(const QSettings& s, const char* key)
{
    const QString text = s.value(QString::fromLatin1(key)).toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// A missing key gives an invalid QVariant and so an empty string, which the callers test for
// before they look at the first character.
std::string bytes(const QVariant& value) { return value.toByteArray().toStdString(); }

} // namespace

QString settingsFile()
{
    // The object is built only to ask for its path, which works before the file exists. The
    // format, scope and two names must match those in loadSettings and saveSettings, or the checks
    // there would look at another file.
    return QSettings(format(), QSettings::UserScope, QStringLiteral("tamzel"), QStringLiteral("tamzel")).fileName();
}

SettingsValues loadSettings()
{
    SettingsValues values;
    const QString path = settingsFile();
    const QFileInfo info(path);
    // A file that does not exist passes this test: the reading below then finds no keys and each
    // value stays unset.
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
        qWarning("tamzel: ignoring the settings in %s: it cannot be read", qPrintable(path));
        return values;
    }
    QSettings s(format(), QSettings::UserScope, QStringLiteral("tamzel"), QStringLiteral("tamzel"));
    (void)s.allKeys(); // the file is read at the first look, and only then is its status known
    if (s.status() != QSettings::NoError) {
        qWarning("tamzel: ignoring the settings in %s: %s", qPrintable(path),
                 s.status() == QSettings::FormatError ? "it is damaged" : "it cannot be read");
        return values;
    }
    if (const std::string folder = bytes(s.value(QStringLiteral("folder"))); !folder.empty() && folder[0] == '/')
        values.folder = folder;
    values.stereo = boolValue(s, "stereo");
    values.shuffle = boolValue(s, "shuffle");
    values.waveViewer = boolValue(s, "waveViewer");
    values.tracksWindow = boolValue(s, "tracksWindow");
    values.led = boolValue(s, "led");
    const QString sound = s.value(QStringLiteral("sound")).toString();
    // A name that matches no row leaves the model unset.
    for (const auto& n : soundNames)
        if (sound == QLatin1String(n.name))
            values.soundModel = n.model;
    bool isSeparation = false;
    // toInt gives 0 for text that is no number, so the flag is what tells a missing key (unset)
    // from a stored "0" (a real separation of 0).
    const int separation = s.value(QStringLiteral("separation")).toString().toInt(&isSeparation);
    if (isSeparation && separation >= 0 && separation <= maxSeparation)
        values.separation = separation;
    const QString mode = s.value(QStringLiteral("playMode")).toString();
    for (const auto& m : modeNames)
        if (mode == QLatin1String(m.name))
            values.mode = m.mode;
    bool isNumber = false;
    const int volume = s.value(QStringLiteral("volume")).toString().toInt(&isNumber);
    // Out of range is dropped, not clamped: "100" is kept, while "101" leaves the volume unset.
    if (isNumber && volume >= 0 && volume <= 100)
        values.volume = volume;
    const QVariantList recent = s.value(QStringLiteral("recent")).toList();
    // Entries keep their order; an empty or relative one is skipped without losing the rest.
    for (const QVariant& file : recent)
        if (const std::string path = bytes(file); !path.empty() && path[0] == '/')
            values.recent.push_back(path);
    return values;
}

// An unset value is not written and its key is not removed, so what the file held for it survives.
// A run without a Sound menu thus keeps the stored sound, LED and separation.
void saveSettings(const SettingsValues& values)
{
    // A damaged file read at the start is replaced by what the program holds
    // now; one that could not be read (a folder in its place, no right to
    // it) is left alone, as it was said once at the start.
    if (const QFileInfo info(settingsFile()); info.exists() && (!info.isFile() || !info.isReadable()))
        return;
    QSettings s(format(), QSettings::UserScope, QStringLiteral("tamzel"), QStringLiteral("tamzel"));
    if (values.folder)
        s.setValue(QStringLiteral("folder"), QByteArray::fromStdString(*values.folder));
    if (values.stereo)
        s.setValue(QStringLiteral("stereo"), *values.stereo);
    // An unset mode equals no row, so nothing is written for it.
    for (const auto& m : modeNames)
        if (values.mode == m.mode)
            s.setValue(QStringLiteral("playMode"), QString::fromLatin1(m.name));
    if (values.shuffle)
        s.setValue(QStringLiteral("shuffle"), *values.shuffle);
    if (values.volume)
        s.setValue(QStringLiteral("volume"), *values.volume);
    if (values.waveViewer)
        s.setValue(QStringLiteral("waveViewer"), *values.waveViewer);
    if (values.tracksWindow)
        s.setValue(QStringLiteral("tracksWindow"), *values.tracksWindow);
    for (const auto& n : soundNames)
        if (values.soundModel == n.model)
            s.setValue(QStringLiteral("sound"), QString::fromLatin1(n.name));
    if (values.led)
        s.setValue(QStringLiteral("led"), *values.led);
    if (values.separation)
        s.setValue(QStringLiteral("separation"), *values.separation);
    // Written even when empty, unlike the values above, so that an emptied list replaces the
    // stored one.
    QVariantList recent;
    for (const std::string& file : values.recent)
        recent << QByteArray::fromStdString(file);
    s.setValue(QStringLiteral("recent"), recent);
    // Writes the file now; without it the write would wait for the destructor, after the status
    // has been looked at.
    s.sync();
    if (s.status() != QSettings::NoError)
        qWarning("tamzel: could not save the settings in %s", qPrintable(s.fileName()));
}

SettingsValues currentSettings(MainWindow& window, PlayModes& modes, FileCommands& files, SoundMenu* sound)
{
    SettingsValues values;
    // With no current directory to report, the folder stays unset and saveSettings keeps the one
    // stored earlier.
    if (const std::string folder = currentDirectory(); !folder.empty())
        values.folder = folder;
    values.stereo = window.panel()->stereoBox()->isChecked();
    values.mode = modes.mode();
    values.shuffle = modes.shuffle();
    values.volume = modes.volume();
    // A viewer never made and one that is hidden both count as closed, stored as false rather than
    // left unset.
    values.waveViewer = window.waveViewer() != nullptr && window.waveViewer()->isVisible();
    values.tracksWindow = window.tracksWindow() != nullptr && window.tracksWindow()->isVisible();
    if (sound) {
        const AmigaSound chosen = sound->sound();
        values.soundModel = chosen.model;
        values.led = chosen.led;
        values.separation = chosen.separation;
    }
    values.recent = files.recent().files();
    return values;
}

void applySettings(const SettingsValues& values, MainWindow& window, PlayModes& modes, FileCommands& files,
                   bool folderToo, SoundMenu* sound)
{
    if (folderToo && values.folder)
        window.panel()->showDirectory(*values.folder);
    if (values.stereo)
        window.panel()->stereoBox()->setChecked(*values.stereo);
    if (values.mode)
        modes.setMode(*values.mode);
    if (values.shuffle)
        modes.setShuffle(*values.shuffle);
    if (values.volume)
        modes.setVolume(*values.volume);
    // Not conditional: an empty list from the file is handed over too.
    files.setRecent(values.recent);
    if (sound && (values.soundModel || values.led || values.separation)) {
        // Starts from the sound in force and replaces only what the file held. With just led=false
        // stored, the model and separation stay as they are, and setSound is called once for all
        // three.
        AmigaSound chosen = sound->sound();
        chosen.model = values.soundModel.value_or(chosen.model);
        chosen.led = values.led.value_or(chosen.led);
        chosen.separation = values.separation.value_or(chosen.separation);
        sound->setSound(chosen);
    }
    // False and unset act alike: a window is opened here, never closed.
    if (values.waveViewer.value_or(false))
        window.command(res::commandShowSynthWaves);
    if (values.tracksWindow.value_or(false))
        window.command(res::commandShowTracks);
}

// Only the window is held through a QPointer, which turns null when it is destroyed. The modes,
// files and sound menu are held plainly and must outlive any call of save().
SettingsKeeper::SettingsKeeper(MainWindow& window, PlayModes& modes, FileCommands& files, SoundMenu* sound)
    : window_(&window), modes_(modes), files_(files), sound_(sound)
{
    window.installEventFilter(this);
}

void SettingsKeeper::save()
{
    // Once the window is gone there is no state left to read, so the file stays as last saved.
    if (window_)
        saveSettings(currentSettings(*window_, modes_, files_, sound_));
}

bool SettingsKeeper::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the window's own destruction sends events here too,
    // and the pointer to it is not to be looked at then.
    if (event->type() == QEvent::Close && watched == window_)
        save();
    // The event is not consumed, so the window still gets its close event, after the settings have
    // been saved.
    return false;
}

} // namespace tamzel
