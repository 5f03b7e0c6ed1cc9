// The File menu's commands above Exit: "Open Recent" with the last ten
// modules played (newest first), and "Save Listing as Playlist…", which
// writes the browser's listing as an M3U8 with paths relative to it. UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/message_boxes.h"

class QAction;
class QMenu;

namespace tamzel {

class MainWindow;

// The recent modules: absolute paths as bytes, newest first, each once.
class RecentModules {
public:
    static constexpr size_t capacity = 10;
    void add(const std::string& file);
    void set(std::vector<std::string> files);
    const std::vector<std::string>& files() const { return files_; }

private:
    std::vector<std::string> files_;
};

class FileCommands : public QObject {
    Q_OBJECT
public:
    // Asks for the file to save the listing to; empty for none.
    using SaveNameQuestion = std::function<QString()>;

    FileCommands(AppState& state, MessageBoxes& boxes);
    // Puts the commands into the window's File menu, above Exit.
    void attach(MainWindow* window);
    void setSaveNameQuestion(SaveNameQuestion ask) { ask_ = std::move(ask); }

    RecentModules& recent() { return recent_; }
    void setRecent(std::vector<std::string> files);
    QMenu* recentMenu() const { return recentMenu_; }
    QAction* saveListingAction() const { return saveListing_; }

    // Writes the listing's modules to path (bytes) as M3U8; false, with the
    // reason in a message box, when it cannot be written.
    bool saveListing(const std::string& path);

private:
    void opened();
    void fillRecentMenu();

    AppState& state_;
    MessageBoxes& boxes_;
    QPointer<MainWindow> window_;
    RecentModules recent_;
    SaveNameQuestion ask_;
    QMenu* recentMenu_ = nullptr;
    QAction* saveListing_ = nullptr;
};

} // namespace tamzel
