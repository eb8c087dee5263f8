// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpfs_mount.h"

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace dazi::test {

// Mounts a size-limited tmpfs over a temporary folder and can fill it to the last byte, so that
// tests meet a really full disk. A failure leaves mounted_ false with the reason kept, and the
// destructor unmounts only what was mounted. The unmounting runs before dir_ removes the folder
// beneath.
TmpfsMount::TmpfsMount(qint64 sizeBytes) {
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder to mount on");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0700";
    const QByteArray target = QFile::encodeName(dir_.path());
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0) {
        reason_ = QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) {
        // Detached, so that a file a test left open does not keep it mounted.
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
}

qint64 TmpfsMount::fill(const QString& fileName) {
    QFile file(QDir(dir_.path()).filePath(fileName));
    // Unbuffered, so each write reaches the file system at once and a full disk shows in its
    // result instead of at a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return 0;
    }
    const QByteArray block(4096, 'x');
    qint64 written = 0;
    for (;;) {
        const qint64 n = file.write(block);
        // A short write still counts its bytes; the next one then fails and ends the loop.
        if (n <= 0) {
            break;
        }
        written += n;
    }
    // The last page may still take a few bytes.
    for (;;) {
        if (file.write("x", 1) != 1) {
            break;
        }
        ++written;
    }
    return written;
}

}  // namespace dazi::test
