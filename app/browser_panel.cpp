// Controls are made in the template's order, which is also their tab order.
#include "app/browser_panel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include "app/dialog_units.h"
#include "app/local_paths.h"
#include "app/open_module.h"
#include "app/resources.h"

namespace tamzel {

namespace {

// Presents the process's current directory as a list and turns a choice in it into a change of
// directory or an opened module. entries_ and the list's rows are filled together, so one row
// number indexes both. Openings from the list and from outside meet in open, which hands fields_
// to openModule; showFields then copies everything but the path into the widgets. Step and
// position arrive separately, through the feed that drainFeed empties.
QColor toQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

QString fromLocal(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// The name is also the key control() searches by: id 1003 becomes "ctl1003".
QString controlName(int id) { return QStringLiteral("ctl%1").arg(id); }

QLineEdit* makeField(QWidget* parent, int id, const QRect& geometry)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(controlName(id));
    field->setReadOnly(true);
    field->setGeometry(geometry);
    return field;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// Unchanged text is left alone, because setText would drop a selection the user has made in the
// read-only field.
void setFieldText(QLineEdit* field, const std::string& text)
{
    const QString shown = fromLocal(text);
    if (field->text() != shown) {
        field->setText(shown);
        // Shows the beginning of a text that is too long for the field.
        field->setCursorPosition(0);
    }
}

} // namespace

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const std::string bytes = text.toLocal8Bit().toStdString();
    // State_HasFocus: this item holds the keyboard focus and the list has it.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    painter->save();
    painter->fillRect(option.rect, toQColor(itemBackground(focused)));
    if (!text.isEmpty()) {
        painter->setPen(toQColor(entryTextColour(bytes)));
        painter->setFont(option.font);
        // On the list font's own baseline: a line laid out from the top would
        // sink wherever a glyph comes from a taller fallback font (a
        // replacement character, CJK), and the rows would look uneven.
        painter->setClipRect(option.rect);
        const QFontMetrics metrics(option.font);
        painter->drawText(QPoint(option.rect.left(), option.rect.top() + metrics.ascent()), text);
    }
    painter->restore();
}

// A row is exactly one text line high, without the style's padding. The list declares uniform item
// sizes, so one item's hint may serve for all rows.
QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // One height for every item, from the list font alone, whatever the name holds.
    const QFontMetrics metrics(option.font);
    return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()), metrics.height()};
}

BrowserPanel::BrowserPanel(AppState& state, MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), state_(state), boxes_(boxes)
{
    setFont(courierNew10());
    // A dialog's face, not the white of the main window's client area behind it.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    const DialogUnits du(font());
    setGeometry(du.rect(0, 0, 339, 347));

    select_ = new QPushButton(QStringLiteral("Select"), this);
    select_->setObjectName(controlName(res::idSelect));
    select_->setGeometry(du.rect(196, 191, 30, 11));
    select_->setDefault(true);

    list_ = new QListWidget(this);
    list_->setObjectName(controlName(res::idList));
    list_->setGeometry(du.rect(12, 19, 214, 166));
    QFont listFont = font();
    // Solid glyphs in exactly the entry colours, as the classic list drew them.
    listFont.setStyleStrategy(QFont::NoAntialias);
    list_->setFont(listFont);
    list_->setItemDelegate(new EntryDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    path_ = makeLabel(this, QStringLiteral("Static"), du.rect(12, 6, 175, 8));
    path_->setObjectName(controlName(res::idPath));
    fileName_ = makeLabel(this, QStringLiteral("Static"), du.rect(12, 192, 182, 9));
    fileName_->setObjectName(controlName(res::idFileName));
    makeLabel(this, QStringLiteral("Module Name"), du.rect(12, 208, 48, 8));
    moduleName_ = makeField(this, res::idModuleName, du.rect(66, 207, 160, 10));
    makeLabel(this, QStringLiteral("Current Step"), du.rect(12, 223, 50, 8));
    step_ = makeField(this, res::idCurrentStep, du.rect(66, 222, 24, 10));
    position_ = makeField(this, res::idCurrentPosition, du.rect(202, 222, 24, 10));
    makeLabel(this, QStringLiteral("Current Position"), du.rect(128, 223, 70, 8));

    forward_ = new QPushButton(QStringLiteral("+"), this);
    forward_->setObjectName(controlName(res::idStepForward));
    forward_->setGeometry(du.rect(96, 222, 9, 5));
    back_ = new QPushButton(QStringLiteral("-"), this);
    back_->setObjectName(controlName(res::idStepBack));
    back_->setGeometry(du.rect(96, 227, 9, 5));

    stereo_ = new QCheckBox(QStringLiteral("Stereo"), this);
    stereo_->setObjectName(controlName(res::idStereo));
    stereo_->setGeometry(du.rect(190, 6, 36, 8));

    connect(select_, &QPushButton::clicked, this, &BrowserPanel::chooseSelected);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { chooseSelected(); });
    connect(forward_, &QPushButton::clicked, this, &BrowserPanel::stepForward);
    connect(back_, &QPushButton::clicked, this, &BrowserPanel::stepBack);

    // "+" and "-", on the main keys or the keypad, step as the buttons do
    // wherever the focus is in the window; the list would otherwise take them
    // as the start of a name to search for.
    const struct {
        QKeyCombination keys;
        void (BrowserPanel::*step)();
    } stepKeys[] = {
        {QKeyCombination(Qt::Key_Plus), &BrowserPanel::stepForward},
        {Qt::KeypadModifier | Qt::Key_Plus, &BrowserPanel::stepForward},
        {QKeyCombination(Qt::Key_Minus), &BrowserPanel::stepBack},
        {Qt::KeypadModifier | Qt::Key_Minus, &BrowserPanel::stepBack},
    };
    for (const auto& key : stepKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, key.step);
    }

    // Initialisation: list the current directory, no file yet, stereo on.
    fields_.fileName = res::noFile;
    listCurrentDirectory();
    stereo_->setChecked(true);
    showFields();
}

// Gives null for an id that no child carries.
QWidget* BrowserPanel::control(int id) const { return findChild<QWidget*>(controlName(id)); }

void BrowserPanel::listCurrentDirectory()
{
    fields_.path = currentDirectory();
    std::vector<std::string> skipped;
    entries_ = listDirectory(fields_.path, &skipped);
    list_->clear();
    for (const ListEntry& entry : entries_) {
        auto* item = new QListWidgetItem(fromLocal(entry.text), list_);
        // The list has no horizontal scroll bar: a long name is cut at its edge.
        item->setToolTip(item->text());
    }
    if (!entries_.empty())
        list_->setCurrentRow(0);
    showPath();
    // A playlist that leads back to itself: what was left out, once, after the listing.
    if (!skipped.empty()) {
        std::string text;
        for (const std::string& line : skipped)
            text += (text.empty() ? "" : "\n") + line;
        boxes_.showError(text);
    }
}

void BrowserPanel::showPath()
{
    // Cut in the middle, so both the root and the directory itself stay in
    // sight; the whole path is the tooltip.
    const QString path = fromLocal(fields_.path);
    path_->setText(path_->fontMetrics().elidedText(path, Qt::ElideMiddle, path_->width()));
    path_->setToolTip(path);
}

void BrowserPanel::chooseSelected()
{
    const int row = list_->currentRow();
    if (row < 0 || size_t(row) >= entries_.size() || !list_->item(row)->isSelected())
        return;
    const ListEntry entry = entries_[size_t(row)];
    if (entry.kind == EntryKind::File) {
        open(entry.name, entry.text); // inside an archive the name is its path
        return;
    }
    // A directory that cannot be entered leaves the current one, listed afresh.
    enterDirectory(entry.name);
    listCurrentDirectory();
}

// Opens by the full path but shows only its last part: "/music/song.mod" appears as "song.mod".
// The list and the current directory are not touched here.
void BrowserPanel::openFile(const QString& path)
{
    const QByteArray local = path.toLocal8Bit();
    const QByteArray name = QFileInfo(path).fileName().toLocal8Bit();
    open(local.toStdString(), name.toStdString());
}

void BrowserPanel::walkToAndOpen(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? currentDirectory() : slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!enterDirectory(directory)) {
        open(path, name);
        return;
    }
    listCurrentDirectory();
    for (size_t row = 0; row < entries_.size(); ++row)
        if (entries_[row].kind == EntryKind::File && entries_[row].name == name)
            list_->setCurrentRow(int(row));
    open(name, name);
}

bool BrowserPanel::showDirectory(const std::string& path)
{
    if (!enterDirectory(path))
        return false;
    listCurrentDirectory();
    return true;
}

void BrowserPanel::open(const std::string& name, const std::string& shownName)
{
    fields_.fileName = shownName;
    showFields();
    openedFile_ = absolutePath(name);
    openModule(state_, fields_, name, stereo_->isChecked(), boxes_);
    drainFeed();
    showFields();
    emit moduleOpened();
}

void BrowserPanel::followTo(std::optional<size_t> row, const std::string& file)
{
    if (!state_.currentModule)
        return;
    if (row && *row < entries_.size()) {
        list_->setCurrentRow(int(*row));
        list_->item(int(*row))->setSelected(true);
        fields_.fileName = entries_[*row].text;
    } else {
        fields_.fileName = file.substr(file.rfind('/') + 1);
    }
    fields_.moduleName = state_.currentModule->name();
    fields_.step.clear();
    fields_.position.clear();
    openedFile_ = file;
    drainFeed();
    showFields();
    emit moduleOpened();
}

// Does nothing without a Player. The fields are not changed here; they follow when the Player's
// report comes through the feed.
void BrowserPanel::stepForward()
{
    if (state_.currentPlayer)
        state_.currentPlayer->stepForward();
}

void BrowserPanel::stepBack()
{
    if (state_.currentPlayer)
        state_.currentPlayer->stepBack();
}

void BrowserPanel::drainFeed()
{
    uint32_t step = 0;
    uint32_t position = 0;
    if (state_.feed.takeStepAndPosition(step, position)) {
        showStepAndPosition(fields_, step, position);
        showFields();
    }
}

void BrowserPanel::showFields()
{
    fileName_->setText(fromLocal(fields_.fileName));
    setFieldText(moduleName_, fields_.moduleName);
    setFieldText(position_, fields_.position);
    setFieldText(step_, fields_.step);
}

void BrowserPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push button with the focus takes Enter; otherwise Select, the default button.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->parentWidget() == this)
            button->click();
        else
            select_->click();
        return;
    case Qt::Key_Escape:
        return; // the panel has no cancel command
    default:
        // The base class ignores the key, which lets the parent widget have it.
        QWidget::keyPressEvent(event);
    }
}

} // namespace tamzel
