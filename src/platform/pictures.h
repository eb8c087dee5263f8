// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>

namespace dazi {

// The program's pictures, JPEG files in the folder "pictures" of the program folder. A missing
// or damaged picture gives an empty pixmap; the window shows without it.
QPixmap picture(const QString& fileName);

}  // namespace dazi
