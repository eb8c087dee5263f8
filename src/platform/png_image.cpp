// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/png_image.h"

#include <png.h>

#include <cstring>

namespace dazi {

QImage decodePng(const QByteArray& data) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size()))) {
        return QImage();
    }
    // Blue, green, red, alpha in memory is the byte order of QImage::Format_ARGB32 on a
    // little-endian machine, and alpha, red, green, blue on a big-endian one.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png.format = PNG_FORMAT_BGRA;
#else
    png.format = PNG_FORMAT_ARGB;
#endif
    if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
        png_image_free(&png);
        return QImage();
    }
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        !png_image_finish_read(&png, nullptr, image.bits(), int(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return QImage();
    }
    return image;
}

}  // namespace dazi
