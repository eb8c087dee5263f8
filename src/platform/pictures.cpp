// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pictures.h"

#include <QHash>
#include <QImage>
#include <future>
#include <mutex>

#include "platform/jpeg_image.h"

namespace dazi {

namespace {

// Serves pixmaps from JPEG files, either decoded on the spot or taken from a batch that another
// thread decodes in advance. decodePicturesAhead stores the batch's future and its names in the
// shared state, and picture() takes each name out once under the lock.
QImage decoded(const QString& fileName) {
    return loadJpeg(QStringLiteral("pictures/") + fileName);
}

// The pictures decodePicturesAhead is decoding, and those of them not yet taken.
struct PicturesAhead {
    std::mutex lock;
    std::shared_future<QHash<QString, QImage>> images;
    QStringList waiting;
};

PicturesAhead& ahead() {
    static PicturesAhead pictures;
    return pictures;
}

}  // namespace

QPixmap picture(const QString& fileName) {
    std::shared_future<QHash<QString, QImage>> images;
    {
        PicturesAhead& pictures = ahead();
        const std::lock_guard lock(pictures.lock);
        if (pictures.waiting.removeOne(fileName)) {
            images = pictures.images;
        }
    }
    // The lock is released by now, so waiting for the batch holds up no other caller. A picture
    // that failed in the batch is null here and is not tried again.
    const QImage image = images.valid() ? images.get().value(fileName) : decoded(fileName);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void decodePicturesAhead(const QStringList& fileNames) {
    PicturesAhead& pictures = ahead();
    // Names and future change under one lock, so picture() never pairs a name with the wrong
    // batch.
    const std::lock_guard lock(pictures.lock);
    // Images only: pixmaps belong to the window thread.
    pictures.images = std::async(std::launch::async, [fileNames] {
                          QHash<QString, QImage> images;
                          for (const QString& fileName : fileNames) {
                              images.insert(fileName, decoded(fileName));
                          }
                          return images;
                      }).share();
    pictures.waiting = fileNames;
}

}  // namespace dazi
