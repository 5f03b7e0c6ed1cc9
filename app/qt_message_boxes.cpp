// A QMessageBox without parent, so it stands on its own like the classic
// owner-less box.
#include "app/qt_message_boxes.h"

#include <QMessageBox>
#include <QString>

#include "app/resources.h"

namespace tamzel {

void QtMessageBoxes::showError(std::string_view text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(res::errorCaption),
                    QString::fromUtf8(text.data(), qsizetype(text.size())), QMessageBox::Ok, nullptr);
    box.exec();
}

} // namespace tamzel
