// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace dazi {

// The program's pictures, JPEG files in the folder "pictures" of the program folder. A missing
// or damaged picture gives an empty pixmap; the window shows without it.
QPixmap picture(const QString& fileName);

// Starts decoding these pictures on a thread of its own, for a window about to be made: the next
// picture() of each takes it from there, waiting for it if need be, and later ones read the file
// again. The files are looked for as picture() looks for them, from the current directory.
void decodePicturesAhead(const QStringList& fileNames);

}  // namespace dazi
