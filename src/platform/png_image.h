// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace dazi {

// Decodes a PNG picture with libpng. Returns a null image for data that is not a PNG it can
// decode. The program's icon is decoded so at start: Qt's own image reader would first look
// through every image plugin on the machine.
QImage decodePng(const QByteArray& data);

}  // namespace dazi
