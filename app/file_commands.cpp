// The recent list follows every module that plays, an opening's or one the
// play modes went on to. The playlist is written beside itself first and
// renamed into place, so a failed write leaves no half playlist.
#include "app/file_commands.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/browser_panel.h"
#include "app/local_paths.h"
#include "app/main_window.h"
#include "app/resources.h"
#include "collection/playlist.h"

namespace tamzel {

namespace {

QString fromLocal(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// Replaces path with text as a whole: a temporary beside it, then a rename.
bool writeWhole(const std::string& path, const std::string& text, std::string& error)
{
    // A sibling name keeps both files in one directory, so the rename does not have to cross file
    // systems, which rename cannot do.
    const std::string temporary = path + ".tamzel-part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved now because fclose may set errno itself, and the reason for a failed write would be
    // lost.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    // The order matters: buffered bytes may reach the disk only in fclose, so the rename is tried
    // only after both the write and the close succeeded. Otherwise the old playlist stays as it
    // was.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(written && closed ? errno : writeErrno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// Moves file to the front: with A, B, C held, adding C gives C, A, B. Paths are compared byte by
// byte. The argument must not refer to an element of files_, since the erase shifts the strings
// under it.
void RecentModules::add(const std::string& file)
{
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
    files_.insert(files_.begin(), file);
    // An eleventh path pushes out the last one, the oldest. Adding a path already held leaves the
    // size unchanged and drops none.
    if (files_.size() > capacity)
        files_.resize(capacity);
}

// The list is taken by value, so clearing files_ first does no harm even if the caller passes
// files() back in. Given A, B, A, the result is A, B.
void RecentModules::set(std::vector<std::string> files)
{
    files_.clear();
    // Oldest first, so the newest ends up in front and duplicates fold.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (!it->empty())
            add(*it);
}

FileCommands::FileCommands(AppState& state, MessageBoxes& boxes) : state_(state), boxes_(boxes)
{
    // The default question reads window_ when it is asked, so it can be set up here although
    // attach() has not run yet.
    ask_ = [this] {
        return QFileDialog::getSaveFileName(window_, QStringLiteral("Save Listing as Playlist"), QString(),
                                            QStringLiteral("Playlists (*.m3u8)"));
    };
}

void FileCommands::attach(MainWindow* window)
{
    window_ = window;
    QMenu* file = nullptr;
    // The menu is found by its exact text, so this string and the title MainWindow gives the menu
    // must change together.
    for (QAction* action : window->menuBar()->actions())
        if (action->menu() && action->text() == QStringLiteral("&File"))
            file = action->menu();
    QAction* exit = window->action(res::commandExit);
    recentMenu_ = new QMenu(QStringLiteral("Open &Recent"), file);
    saveListing_ = new QAction(QStringLiteral("&Save Listing as Playlist…"), file);
    // Each insertion lands directly before Exit, so the order of these calls is the order in the
    // menu.
    file->insertMenu(exit, recentMenu_);
    file->insertAction(exit, saveListing_);
    file->insertSeparator(exit);
    connect(saveListing_, &QAction::triggered, this, [this] {
        const QString name = ask_ ? ask_() : QString();
        if (!name.isEmpty())
            saveListing(name.toLocal8Bit().toStdString());
    });
    connect(window->panel(), &BrowserPanel::moduleOpened, this, &FileCommands::opened);
    // Shows a list that setRecent() stored before the menu existed.
    fillRecentMenu();
}

void FileCommands::setRecent(std::vector<std::string> files)
{
    recent_.set(std::move(files));
    fillRecentMenu();
}

void FileCommands::opened()
{
    if (!window_ || !state_.currentModule || window_->panel()->openedFile().empty())
        return;
    recent_.add(window_->panel()->openedFile());
    fillRecentMenu();
}

void FileCommands::fillRecentMenu()
{
    if (!recentMenu_)
        return;
    recentMenu_->clear();
    int number = 0;
    for (const std::string& file : recent_.files()) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
        const std::string name = file.substr(file.rfind('/') + 1);
        // The mnemonics run from 1 to 9 and then 0 for the tenth entry, since 10 % 10 is 0.
        QAction* action = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(++number % 10).arg(fromLocal(name)));
        action->setToolTip(fromLocal(file));
        // The path is captured as a copy, because the next add() moves the strings in the list.
        connect(action, &QAction::triggered, this, [this, file] {
            if (window_)
                window_->panel()->walkToAndOpen(file);
        });
    }
    recentMenu_->setEnabled(!recent_.files().empty());
}

bool FileCommands::saveListing(const std::string& path)
{
    if (!window_)
        return false;
    std::vector<std::string> files;
    // Directories and other kinds of entry are left out.
    for (const ListEntry& entry : window_->panel()->entries())
        if (entry.kind == EntryKind::File)
            files.push_back(absolutePath(entry.name));
    std::string target = path;
    // A name such as "songs" becomes "songs.m3u8"; one already recognised as a playlist is kept.
    if (!isPlaylistName(target))
        target += ".m3u8";
    std::string error;
    if (!writeWhole(target, m3u8Text(target, files), error)) {
        boxes_.showError("Could not write " + target + ": " + error);
        return false;
    }
    return true;
}

} // namespace tamzel
