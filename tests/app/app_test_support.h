// Shared by the desktop program's tests: module files written with the
// builder into a temporary directory, message boxes that record instead of
// blocking, a sound device that plays on the null device and logs its close,
// and a log of the release order.
#pragma once

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser_panel.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "audio/null_audio_device.h"
#include "tools/module_builder.h"

namespace tamzel::test {

namespace b = tamzel::builder;

// Voice 0 holds one synth note whose waveform is the constant 0 (drawn on
// row 1); the other voices stay silent. Four steps, so stepping shows. A
// speed other than 0 is set on the first row (255 holds each row for 5 s).
inline std::vector<uint8_t> playableModule(const std::string& name = "Test tune", uint8_t speed = 0)
{
    b::Track melody{};
    melody[0] = speed ? b::note(13, 1, 2, speed) : b::note(13, 1);
    return b::ModuleBuilder()
        .name(name)
        .synth(1, b::Synth{})
        .synthTable(b::constantTable(-128))
        .track(1, melody)
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .step({b::Entry{1}, b::Entry{}, b::Entry{}, b::Entry{}})
        .build();
}

// One temporary directory, made the current one for the test's length.
class WorkDir {
public:
    WorkDir() : previous_(QDir::currentPath())
    {
        QVERIFY(dir_.isValid());
        QDir::setCurrent(dir_.path());
    }
    ~WorkDir() { QDir::setCurrent(previous_); }

    QString path() const { return QDir(dir_.path()).canonicalPath(); }
    QString file(const QString& name) const { return path() + "/" + name; }
    void write(const QString& name, const std::vector<uint8_t>& bytes) const
    {
        QVERIFY(b::writeFile(file(name).toStdString(), bytes));
    }
    void mkdir(const QString& name) const { QVERIFY(QDir(path()).mkpath(name)); }

private:
    QString previous_;
    QTemporaryDir dir_;
};

class RecordingBoxes : public MessageBoxes {
public:
    void showError(std::string_view text) override { shown.emplace_back(text); }
    std::vector<std::string> shown;
};

// Events in the order they happened, from the UI thread.
struct EventLog : ReleaseObserver {
    void released(Step step) override
    {
        switch (step) {
        case Step::PlayerStopped: add("player stopped"); break;
        case Step::PlayerDestroyed: add("player destroyed"); break;
        case Step::ModuleDestroyed: add("module destroyed"); break;
        case Step::ImageFreed: add("image freed"); break;
        }
    }
    void add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

// The null device, logging its close; or one that never opens.
class LoggedDevice : public AudioDevice {
public:
    LoggedDevice(std::shared_ptr<EventLog> log, bool opens)
        : log_(std::move(log)), inner_(makeNullAudioDevice()), opens_(opens)
    {
    }
    bool open(bool stereo) override { return opens_ && inner_->open(stereo); }
    void close() override
    {
        inner_->close();
        log_->add("device closed");
    }
    uint32_t playPosition() override { return inner_->playPosition(); }
    std::string lastError() const override { return opens_ ? std::string() : "the test's device refused"; }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        return inner_->write(offset, bytes, length);
    }

private:
    std::shared_ptr<EventLog> log_;
    std::unique_ptr<AudioDevice> inner_;
    bool opens_;
};

inline DeviceFactory loggedDevices(std::shared_ptr<EventLog> log, bool opens = true)
{
    return [log, opens] { return std::unique_ptr<AudioDevice>(new LoggedDevice(log, opens)); };
}

inline DeviceFactory nullDevices()
{
    return [] { return makeNullAudioDevice(); };
}

// The program's windows on a state whose Players play on logged null devices.
struct Program {
    explicit Program(std::shared_ptr<EventLog> events = std::make_shared<EventLog>())
        : log(std::move(events)), state(loggedDevices(log)), window(state, boxes)
    {
        state.observer = log.get();
    }
    BrowserPanel& panel() { return *window.panel(); }
    template <typename T> T* control(int id) { return qobject_cast<T*>(panel().control(id)); }
    QString text(int id);
    // Makes the entry with this text the selected one; false when it is not listed.
    bool select(const QString& entry);

    std::shared_ptr<EventLog> log;
    RecordingBoxes boxes;
    AppState state;
    MainWindow window;
};

inline QString Program::text(int id)
{
    QWidget* w = panel().control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

inline bool Program::select(const QString& entry)
{
    const auto found = panel().list()->findItems(entry, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    panel().list()->setCurrentItem(found.first());
    return true;
}

inline QColor colourOf(Rgb c) { return QColor(c.r, c.g, c.b); }

} // namespace tamzel::test
