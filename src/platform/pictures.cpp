// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pictures.h"

#include "platform/jpeg_image.h"

namespace dazi {

QPixmap picture(const QString& fileName) {
    const QImage image = loadJpeg(QStringLiteral("pictures/") + fileName);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace dazi
