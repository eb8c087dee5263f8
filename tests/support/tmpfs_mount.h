// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace dazi::test {

// A small tmpfs of its own, mounted on a temporary folder for the life of the object, for tests
// of a full file system. Mounting needs the right to (root, or CAP_SYS_ADMIN); where it is not
// allowed the object is not valid and reason() says why, for QSKIP.
class TmpfsMount {
  public:
    explicit TmpfsMount(qint64 sizeBytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isValid() const { return mounted_; }
    QString reason() const { return reason_; }
    QString path() const { return dir_.path(); }

    // Fills the file system with one file until nothing more fits; returns the bytes written.
    qint64 fill(const QString& fileName = QStringLiteral("filler"));

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString reason_;
};

}  // namespace dazi::test
