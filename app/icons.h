// Icons 107 (the large icon, 32 x 32 and 16 x 16) and 108 (the small icon,
// 16 x 16), 16 colours each, from the program's resources.
#pragma once

#include <QIcon>

namespace tamzel {

QIcon largeIcon();
QIcon smallIcon();
// What the windows show: 107's large image and 108 as the small one.
QIcon programIcon();

} // namespace tamzel
