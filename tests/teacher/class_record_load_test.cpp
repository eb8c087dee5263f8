// A full room of simulated student machines against the teacher's session as the program makes
// it, without a window: every answered report lands in the history and on the board, and the
// score files hold what they hold without them.

#include <QCryptographicHash>
#include <QTest>
#include <algorithm>
#include <map>

#include "load_support.h"
#include "platform/process_limits.h"
#include "teacher/console/teacher_session.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"
#include "teacher_driver.h"

using namespace dazi;
using dazi::test::readBytes;

class ClassRecordLoadTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { raiseOpenFileLimit(); }
    void fullRoomIsKeptWhole();
};

void ClassRecordLoadTest::fullRoomIsKeptWhole() {
    constexpr int kStudents = 500;
    if (load::fileLimit() < 4096) {
        QSKIP("needs a limit of at least 4096 open files (ulimit -Hn)");
    }
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    const QByteArray sample = load::sampleText(20, 60);

    teacher::TeacherServers::Ports ports{};
    const std::unique_ptr<teacher::TeacherSession> session = test::makeTeacherSession(&ports);
    board::ClassBoardModel& board = session->board();
    teacher::ResultHistory& history = session->history();  // qv30cj/results.sqlite here
    int failures = 0;
    connect(&history, &teacher::ResultHistory::writeFailed, this, [&](const QString& message) {
        qWarning().noquote() << message;
        ++failures;
    });
    int logged = 0;
    connect(&session->sitting(), &teacher::TeacherSitting::logLine, this, [&] { ++logged; });
    test::advanceTeacherSitting(session->sitting(), teacher::TeacherSitting::Step::Started, sample,
                                folder.home() + QStringLiteral("/dzcj.txt"));
    QVERIFY(!QTest::currentTestFailed());

    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.students = kStudents;
    options.intervalMs = 300;
    options.maxReports = 8;
    options.durationMs = 60000;
    options.exchangeTimeoutMs = 20000;
    options.seed = 20261216;
    int answered = 0;
    options.roundGate = [&] { return logged == answered; };
    classroom::Classroom room(options);
    connect(&room, &classroom::Classroom::reportDone, this, [&](int index) {
        if (!room.reports()[static_cast<size_t>(index)].answered) {
            return;
        }
        ++answered;
        // The teacher ends the test in the third round.
        if (answered == 2 * kStudents + 1) {
            session->sitting().endTest();
        }
    });
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 120000);
    const classroom::Summary summary = room.summary();
    QCOMPARE(summary.failures.size(), 0);
    QCOMPARE(summary.studentsEnded, kStudents);
    QTRY_COMPARE_WITH_TIMEOUT(logged, summary.reportsAnswered, 30000);
    QVERIFY(history.waitForWrites());
    QCOMPARE(failures, 0);

    // The history holds every answered report, byte for byte.
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QVERIFY(tests[0].ended.isValid());
    QCOMPARE(tests[0].sampleHash,
             QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex());
    QList<QByteArray> kept;
    for (const results::PastReport& report : history.reports(tests[0].id)) {
        kept.append(report.line);
        QVERIFY(report.figures);
    }
    QList<QByteArray> sent;
    std::map<int, QByteArray> lastLine;
    std::map<int, int> reportsOf;
    for (const classroom::Report& report : room.reports()) {
        sent.append(report.line);
        lastLine[report.student] = report.line;
        ++reportsOf[report.student];
    }
    std::sort(kept.begin(), kept.end());
    std::sort(sent.begin(), sent.end());
    QCOMPARE(kept.size(), sent.size());
    QVERIFY(kept == sent);

    // The score files are those the servers write whatever else keeps the reports: one per
    // student, with its latest report.
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files).size(), kStudents);
    for (const auto& [student, line] : lastLine) {
        QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(line))), line + "\r\n");
    }

    // The board has every student with the figures of the last report, told to end.
    board.flush();
    QCOMPARE(board.rowCount(), kStudents);
    std::map<QByteArray, const board::BoardStudent*> byKey;
    for (const board::BoardStudent& student : board.students()) {
        byKey[student.key] = &student;
    }
    for (const auto& [student, line] : lastLine) {
        const board::BoardStudent* row = byKey.at(teacher::scoreKey(line));
        QCOMPARE(row->reports, reportsOf[student]);
        QVERIFY(row->figures == results::parseReportLine(line));
        QCOMPARE(row->state, board::BoardStudent::State::ToldToEnd);
    }
}

QTEST_GUILESS_MAIN(ClassRecordLoadTest)
#include "class_record_load_test.moc"
