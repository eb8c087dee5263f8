// SPDX-License-Identifier: GPL-3.0-or-later
// The program folder may be shared by the accounts of a group, any of which can put a symbolic
// link at one of the program's own file names: nothing the program writes there goes through
// such a link, and the file the link points at stays as it was.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "fakes.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "teacher/console/score_log.h"

using namespace dazi;
using namespace dazi::test;

class PlantedLinksTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The file someone wants overwritten, outside the folder.
        writeBytes(path(QStringLiteral("victim.txt")), "precious");
    }
    void cleanup() { dir_.reset(); }

    // The files the program writes through writeFile: score files, summaries, snapshots, the
    // sign-in record, the sample.
    void writtenFilesRefuseALink_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("sign-in record") << QStringLiteral("program/denglu.txt");
        QTest::newRow("student's name") << QStringLiteral("program/name.txt");
        QTest::newRow("sample") << QStringLiteral("program/fayang.txt");
        QTest::newRow("score file") << QStringLiteral("program/qv30cj/cj/张三.txt");
        QTest::newRow("summary") << QStringLiteral("program/dzcj.txt");
    }
    void writtenFilesRefuseALink() {
        QFETCH(QString, name);
        QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
        QVERIFY(QFile::link(path(QStringLiteral("victim.txt")), path(name)));
        QString error;
        QVERIFY(!writeFile(path(name), "student's bytes", &error));
        QVERIFY2(error.contains(path(name)) && error.contains(QStringLiteral("符号链接")),
                 qPrintable(error));
        QCOMPARE(readBytes(path(QStringLiteral("victim.txt"))), QByteArray("precious"));
        QVERIFY(QFileInfo(path(name)).isSymLink());
        // Nothing is left beside it.
        QCOMPARE(QDir(QFileInfo(path(name)).path()).entryList(QDir::Files | QDir::Hidden).size(),
                 1);
    }

    // The lay-out of the program folder: the check of the folder, the stamp, the copies.
    void layOutFollowsNoLink_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("check file") << QStringLiteral(".dazi-check") << false;
        QTest::newRow("stamp") << QStringLiteral(".dazi-shipped") << true;
        QTest::newRow("copy's old temporary name")
            << QStringLiteral("default.txt.dazi-new") << false;
        QTest::newRow("shipped file") << QStringLiteral("wbhelp.txt") << true;
        QTest::newRow("practice history") << QStringLiteral("practice.sqlite") << true;
        QTest::newRow("result history") << QStringLiteral("qv30cj/results.sqlite") << true;
    }
    void layOutFollowsNoLink() {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QVERIFY(QDir().mkpath(path(QStringLiteral("usr/bin"))));
        for (const char* file : {"default.txt", "wbhelp.txt", "wbwords.txt", "dazi.ini"}) {
            writeBytes(path(QStringLiteral("usr/share/dazi/") + QString::fromLatin1(file)),
                       "shipped");
        }
        const QString folder = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/qv30cj")));
        QVERIFY(QFile::link(path(QStringLiteral("victim.txt")), folder + u'/' + name));

        ProgramFolder::Locations locations;
        locations.chosen = folder;
        locations.executable = path(QStringLiteral("usr/bin"));
        locations.shipped = ProgramFolder::shippedFolderBeside(locations.executable);
        const ProgramFolder::Result result = ProgramFolder::prepare(locations);
        QCOMPARE(readBytes(path(QStringLiteral("victim.txt"))), QByteArray("precious"));
        QCOMPARE(result.ok, !refused);
        if (refused) {
            QVERIFY2(
                result.error.contains(name) && result.error.contains(QStringLiteral("符号链接")),
                qPrintable(result.error));
        }
    }

    // The teacher's log: its spill file and the snapshot it is written to.
    void teacherLogFollowsNoLink() {
        QVERIFY(QDir().mkpath(path(QStringLiteral("program/qv30cj"))));
        const QString spill = path(QStringLiteral("program/qv30cj/.unsaved-log"));
        QVERIFY(QFile::link(path(QStringLiteral("victim.txt")), spill));
        teacher::ScoreLog log(spill);
        log.append("a student's line");  // held in memory: the spill file is refused
        QCOMPARE(readBytes(path(QStringLiteral("victim.txt"))), QByteArray("precious"));

        const QString snapshot = path(QStringLiteral("program/qv30cj/snapshot.txt"));
        QVERIFY(QFile::link(path(QStringLiteral("victim.txt")), snapshot));
        QString error;
        QVERIFY(!log.snapshotTo(snapshot, "prefix\r\n", &error));
        QVERIFY2(error.contains(QStringLiteral("符号链接")), qPrintable(error));
        QCOMPARE(readBytes(path(QStringLiteral("victim.txt"))), QByteArray("precious"));
        QCOMPARE(log.lineCount(), 1);
    }

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(PlantedLinksTest)
#include "planted_links_test.moc"
