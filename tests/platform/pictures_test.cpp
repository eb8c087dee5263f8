// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures decoded ahead of their window are the files' pictures, and only the first time.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/jpeg_image.h"
#include "platform/pictures.h"

using namespace dazi;

// Decodes pictures ahead of use from a scratch program folder and compares each one with a direct
// decode of the same file. One file is then swapped for another picture, so that a second request
// for its name shows whether the earlier decode is still served. The folder is made current for
// the run, because pictures are asked for by bare name.
class PlatformPicturesTest : public QObject {
    Q_OBJECT

  private slots:
    void picturesDecodedAheadAreTakenOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("pictures")));
        const QString shipped = QStringLiteral(DAZI_DATA_DIR "/pictures/");
        const QString first = folder.filePath(QStringLiteral("pictures/a.jpg"));
        QVERIFY(QFile::copy(shipped + QStringLiteral("test.jpg"), first));
        QVERIFY(QFile::copy(shipped + QStringLiteral("practice.jpg"),
                            folder.filePath(QStringLiteral("pictures/b.jpg"))));
        const QImage test = loadJpeg(shipped + QStringLiteral("test.jpg"));
        const QImage practice = loadJpeg(shipped + QStringLiteral("practice.jpg"));
        // The two pictures must differ, or the swap further down would prove nothing.
        QVERIFY(!test.isNull() && !practice.isNull() && test != practice);
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));

        // The missing file is listed on purpose: it must give a null picture and not disturb the
        // other two.
        decodePicturesAhead(
            {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("missing.jpg")});
        const QImage second = picture(QStringLiteral("b.jpg")).toImage();
        // The pixmap may hold another pixel format than the decoder gives, so the expected picture
        // is converted first.
        QCOMPARE(second, practice.convertToFormat(second.format()));
        const QImage ahead = picture(QStringLiteral("a.jpg")).toImage();
        QCOMPARE(ahead, test.convertToFormat(ahead.format()));
        QVERIFY(picture(QStringLiteral("missing.jpg")).isNull());
        // Taken: the next one is the file as it is now.
        QVERIFY(QFile::remove(first));
        QVERIFY(QFile::copy(shipped + QStringLiteral("practice.jpg"), first));
        const QImage again = picture(QStringLiteral("a.jpg")).toImage();
        QCOMPARE(again, practice.convertToFormat(again.format()));

        QVERIFY(QDir::setCurrent(saved));
    }
};

QTEST_MAIN(PlatformPicturesTest)
#include "pictures_test.moc"
