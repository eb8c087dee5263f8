// SPDX-License-Identifier: GPL-3.0-or-later
// A teacher program killed with SIGKILL right after a round of reports, while another program
// holds the history's file locked, so that the round is answered and journaled but not yet in
// the history. The console started again in the same program folder has every answered report in
// the score files and the history, has cleaned up what the killed program left half done, and
// offers to go on with the test: the servers answer again with the same sample and every score
// stays, in the same test of the history.

#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <memory>

#include "exchange_client.h"
#include "fakes.h"
#include "platform/program_files.h"
#include "platform/settings.h"
#include "protocol/score_report_line.h"
#include "teacher/console/teacher_window.h"
#include "teacher/servers/report_journal.h"
#include "teacher/servers/score_files.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::report;
using dazi::test::writeBytes;

namespace {

constexpr int kStudents = 30;

QByteArray reportOf(int student, int round) {
    const QByteArray person =
        gbk("学生") + QByteArray::number(100 + student) + gbk("    三年级2班");
    const qint32 seconds = 30 * round;
    const qint32 correct = 40 * round + student;
    return protocol::ScoreReportLine{person, correct, seconds, correct * 60 / seconds,
                                     correct * 30 / seconds}
        .compose();
}

QStringList leftoverNewFiles() {
    return QDir(QStringLiteral("qv30cj/cj")).entryList({QStringLiteral("*.new")}, QDir::Files);
}

}  // namespace

class RestartTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void killedAfterARoundGoesOn();

  private:
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

void RestartTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    writeBytes(QStringLiteral("default.txt"), gbk("练习\r\n"));
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
}

void RestartTest::cleanup() {
    folder_.reset();
}

void RestartTest::killedAfterARoundGoesOn() {
    const QByteArray sample = test::sampleOf(8);
    const QString samplePath = QDir(folder_->root()).filePath(QStringLiteral("sample.txt"));
    writeBytes(samplePath, sample);

    // The teacher program, in a process of its own, with a test running.
    QProcess teacher;
    teacher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    teacher.start(QStringLiteral(DAZI_TEACHER_PROCESS), {samplePath});
    QVERIFY(teacher.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(teacher.canReadLine() || teacher.state() == QProcess::NotRunning,
                             60000);
    const QList<QByteArray> announced = teacher.readLine().trimmed().split(' ');
    QCOMPARE(announced.size(), 1 + teacher::TeacherServers::kCount);
    QCOMPARE(announced[0], QByteArray("ports"));
    const quint16 reportPort = static_cast<quint16>(announced[4].toUInt());

    // Another program holds the history's file while the round comes: the teacher answers and
    // journals every report, and its history waits.
    const QString historyPath = QString::fromLatin1(program_files::kResultHistory);
    QSqlDatabase lock =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
    lock.setDatabaseName(historyPath);
    QVERIFY(lock.open());
    {
        QSqlQuery query(lock);
        QTRY_VERIFY_WITH_TIMEOUT(query.exec(QStringLiteral("SELECT COUNT(*) FROM tests")) &&
                                     query.next() && query.value(0).toInt() == 1,
                                 30000);
        QVERIFY(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    for (int s = 0; s < kStudents; ++s) {
        QCOMPARE(report(reportPort, reportOf(s, 1)), std::optional<QByteArray>("ceshi"));
    }
    const QString journalPath = QStringLiteral("qv30cj/.report-journal");
    QTRY_VERIFY_WITH_TIMEOUT(
        teacher::ReportJournal::read(journalPath) &&
            teacher::ReportJournal::read(journalPath)->entries.size() == size_t{kStudents},
        30000);
    // And its log since the last snapshot, which the test taken up again goes on with.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(QStringLiteral("qv30cj/.unsaved-log")).count("\r\n"),
                              kStudents, 30000);
    ::kill(static_cast<pid_t>(teacher.processId()), SIGKILL);
    QVERIFY(teacher.waitForFinished(30000));
    QCOMPARE(teacher.exitStatus(), QProcess::CrashExit);
    {
        QSqlQuery query(lock);
        QVERIFY(query.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM reports")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);  // the round never reached the history
    }
    lock.close();
    lock = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    // A new score file the killed program had not yet put in place.
    writeBytes(QStringLiteral("qv30cj/cj/half.txt.0123abcd.new"), "half");

    // The console again, in the same folder.
    teacher::TeacherServers::Ports ports{};
    test::Console console = test::makeConsole(&ports);
    TForm7& window = *console;
    teacher::TeacherSession& session = *console.session;
    QVERIFY(leftoverNewFiles().isEmpty());
    for (int s = 0; s < kStudents; ++s) {
        const QByteArray line = reportOf(s, 1);
        QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(line))), line + "\r\n");
    }
    QVERIFY(session.history().waitForWrites());
    const QList<results::PastTest> tests = session.history().tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(session.history().reports(tests[0].id).size(), kStudents);

    // It offers to go on beside the first step, which stays as it was.
    auto* goOn = window.findChild<QPushButton*>(QStringLiteral("continueButton"));
    QVERIFY(goOn && goOn->isVisibleTo(&window) && goOn->isEnabled());
    QCOMPARE(goOn->text(), QStringLiteral("继续上一场测试"));
    QVERIFY(goOn->fontMetrics().horizontalAdvance(goOn->text()) <= goOn->width() - 6);
    QCOMPARE(test::consoleEnabledButtons(window), (QStringList{"Button6", "BitBtn1"}));
    goOn->click();
    QVERIFY(!goOn->isVisibleTo(&window));
    QCOMPARE(test::consoleEnabledButtons(window), (QStringList{"Button3", "BitBtn1"}));
    QCOMPARE(window.testStateWord(), QByteArray("ceshi"));

    // The same sample, and the next round is kept beside the first, in the same test.
    test::Student fetch;
    fetch.kind = test::Student::Kind::Sample;
    fetch.port = ports[0];
    fetch.run();
    QCOMPARE(fetch.reply, std::optional<QByteArray>("fayang.txt"));
    QCOMPARE(fetch.sample, sample);
    for (int s = 0; s < kStudents; ++s) {
        QCOMPARE(report(ports[3 + s % 3], reportOf(s, 2)), std::optional<QByteArray>("ceshi"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(session.history().waitForWrites() &&
                                 session.history().reports(tests[0].id).size() == 2 * kStudents,
                             30000);
    QCOMPARE(session.history().tests().size(), 1);
    session.board().flush();
    QCOMPARE(session.board().rowCount(), kStudents);
    for (const board::BoardStudent& student : session.board().students()) {
        QCOMPARE(student.reports, 2);
    }
    for (int s = 0; s < kStudents; ++s) {
        const QByteArray line = reportOf(s, 2);
        QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(line))), line + "\r\n");
    }
    const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("memo1"))->toPlainText();
    QCOMPARE(log.count(u'\n'), kStudents);
    // The next snapshot has both rounds.
    QCOMPARE(console.sitting().log().lineCount(), 2 * kStudents);
    const QByteArray spilled = readBytes(QStringLiteral("qv30cj/.unsaved-log"));
    QVERIFY(spilled.startsWith(reportOf(0, 1) + "\r\n"));
    QVERIFY(spilled.endsWith(reportOf(kStudents - 1, 2) + "\r\n"));
}

QTEST_MAIN(RestartTest)
#include "restart_test.moc"
