// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace dazi {

// Decodes a JPEG picture with libjpeg. Returns a null image for data that is not a JPEG it can
// decode; a damaged picture never ends the program.
QImage decodeJpeg(const QByteArray& data);
QImage loadJpeg(const QString& path);

}  // namespace dazi
