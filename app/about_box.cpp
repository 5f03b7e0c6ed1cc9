// Controls at their template positions in the dialog font's units.
#include "app/about_box.h"

#include <algorithm>

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_units.h"
#include "app/icons.h"
#include "app/resources.h"

namespace tamzel {

// Builds a fixed-size dialog whose children are all placed through one DialogUnits made from the
// dialog's own font, so the font has to be set before anything is measured. The OK button ends the
// dialog with resultOk. Escape and the close box arrive at reject, which ends it with
// resultCancel.
AboutBox::AboutBox(QWidget* owner, QPoint ownerClientOrigin) : QDialog(owner)
{
    setWindowTitle(QString::fromLatin1(res::aboutCaption));
    setFont(courierNew10());
    const DialogUnits du(font());
    setFixedSize(du.size(230, 75));
    move(ownerClientOrigin + du.point(22, 17));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon107"));
    icon->setPixmap(largeIcon().pixmap(32, 32));
    // Only the position scales with the font; the picture stays 32 x 32 pixels.
    icon->setGeometry(QRect(du.point(14, 9), QSize(32, 32)));

    struct Line {
        const char* text;
        int x, y, width, height;
    };
    const Line lines[] = {
        {res::aboutVersion, 44, 10, 119, 8},
        {res::aboutPurpose, 44, 25, 145, 8},
        {res::aboutNotice, 44, 40, 146, 8},
        {res::aboutContact, 44, 55, 145, 8},
    };
    const QFontMetrics metrics(font());
    for (const Line& line : lines) {
        auto* label = new QLabel(QString::fromLatin1(line.text), this);
        QRect r = du.rect(line.x, line.y, line.width, line.height);
        // Our texts may run longer than the template's fields; widen rather than cut them.
        r.setWidth(std::max(r.width(), metrics.horizontalAdvance(label->text()) + 1));
        label->setGeometry(r);
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(du.rect(195, 6, 30, 11));
    ok_->setDefault(true);
    ok_->setFocus();
    connect(ok_, &QPushButton::clicked, this, [this] { done(resultOk); });
}

// QDialog's own reject would end with 0, the value the main window keeps for a box never shown.
void AboutBox::reject() { done(resultCancel); }

} // namespace tamzel
