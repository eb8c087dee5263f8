// SPDX-License-Identifier: GPL-3.0-or-later
// Writing on a full file system: a small tmpfs of the test's own, filled up. A write that does not
// fit fails and leaves the earlier file whole, whatever the size of the new content.

#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "fakes.h"
#include "platform/files.h"
#include "tmpfs_mount.h"

using namespace dazi;

class FullDiskTest : public QObject {
    Q_OBJECT

  private slots:
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
};

void FullDiskTest::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<int>("size");
    // Below Qt's write buffer, where the commit of Qt 6.4 took the failed write for a success,
    // and above it.
    QTest::newRow("one line") << 30;
    QTest::newRow("a page") << 4096;
    QTest::newRow("beyond the write buffer") << 100 * 1024;
}

void FullDiskTest::failedWriteKeepsTheOldFile() {
    QFETCH(int, size);
    test::TmpfsMount disk(256 * 1024);
    if (!disk.isValid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    const QString path = QDir(disk.path()).filePath(QStringLiteral("score.txt"));
    const QByteArray old = "the earlier content\r\n";
    QVERIFY(writeFile(path, old));
    QVERIFY(disk.fill() > 0);

    QString error;
    QVERIFY(!writeFile(path, QByteArray(size, 'n'), &error));
    QVERIFY2(error.contains(QStringLiteral("score.txt")) &&
                 error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(error));
    QCOMPARE(test::readBytes(path), old);
    // No temporary file is left behind.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("filler"), QStringLiteral("score.txt")}));
    // A copy over it fails the same way.
    QVERIFY(!copyFileReplacing(path, QDir(disk.path()).filePath(QStringLiteral("copy.txt"))));
    QVERIFY(!QFile::exists(QDir(disk.path()).filePath(QStringLiteral("copy.txt"))));

    // Once there is room again, the write goes through.
    QVERIFY(QFile::remove(QDir(disk.path()).filePath(QStringLiteral("filler"))));
    QVERIFY(writeFile(path, QByteArray(size, 'n')));
    QCOMPARE(test::readBytes(path), QByteArray(size, 'n'));
}

QTEST_GUILESS_MAIN(FullDiskTest)
#include "full_disk_test.moc"
