// The browser panel, dialog 129: the directory list, the chosen file, the
// module's name, step and position, the step buttons and "Stereo". A thin
// widget over the listing, the field texts and openModule. UI thread.
#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/directory_listing.h"
#include "app/message_boxes.h"
#include "app/panel_fields.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tamzel {

// Draws list 1003's items: white, or orange for the item with the keyboard
// focus while the list has it; names blue for directories, red for drives,
// black for files, at the item's top left.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class BrowserPanel : public QWidget {
    Q_OBJECT
public:
    BrowserPanel(AppState& state, MessageBoxes& boxes, QWidget* parent);

    // The control with a template number (1, 1000 ... 1013).
    QWidget* control(int id) const;
    QListWidget* list() const { return list_; }
    QCheckBox* stereoBox() const { return stereo_; }
    const PanelFields& fields() const { return fields_; }
    const std::vector<ListEntry>& entries() const { return entries_; }
    // The absolute path of the file the last opening read, as bytes.
    const std::string& openedFile() const { return openedFile_; }

    // Command 1 and the list's double-click: enter the selected directory or
    // open the selected file.
    void chooseSelected();
    // Opens a file named from outside the list (a drop) the same way; the
    // list stays where it is.
    void openFile(const QString& path);
    // Opens a file named on the command line as if the user had walked to its
    // directory and chosen it there: that directory listed, the file selected.
    // Where the directory cannot be entered, the list stays and the file is
    // opened by its path.
    void walkToAndOpen(const std::string& path);
    // Lists a directory (or an archive or a playlist) as entering it from the
    // list would; false, the listing as it was, when it cannot be entered.
    bool showDirectory(const std::string& path);
    // The Player went on from one module to the next without an opening (a
    // play mode): file (absolute) plays now, its module state.currentModule.
    // Selects its entry (at row, when it is listed) and shows its names as an
    // opening does.
    void followTo(std::optional<size_t> row, const std::string& file);
    void stepForward();
    void stepBack();
    // Shows the step and position the Player reported since the last call.
    void drainFeed();

signals:
    // An opening ended; a Player may have come or gone.
    void moduleOpened();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void listCurrentDirectory();
    void showPath();
    void open(const std::string& name, const std::string& shownName);
    void showFields();

    AppState& state_;
    MessageBoxes& boxes_;
    PanelFields fields_;
    std::vector<ListEntry> entries_;
    std::string openedFile_;

    QPushButton* select_;
    QListWidget* list_;
    QLabel* path_;
    QLabel* fileName_;
    QLineEdit* moduleName_;
    QLineEdit* step_;
    QLineEdit* position_;
    QPushButton* forward_;
    QPushButton* back_;
    QCheckBox* stereo_;
};

} // namespace tamzel
