// The icon images are compiled in from app/icons (see make_icons.py there).
#include "app/icons.h"

#include <QString>

namespace tamzel {

QIcon largeIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/tamzel/icons/icon107-32.png"));
    icon.addFile(QStringLiteral(":/tamzel/icons/icon107-16.png"));
    return icon;
}

QIcon smallIcon() { return QIcon(QStringLiteral(":/tamzel/icons/icon108-16.png")); }

QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/tamzel/icons/icon107-32.png"));
    icon.addFile(QStringLiteral(":/tamzel/icons/icon108-16.png"));
    return icon;
}

} // namespace tamzel
