// SPDX-License-Identifier: GPL-3.0-or-later
// A full room of simulated student machines against the teacher's session as the program makes
// it, without a window: every answered report lands in the history and on the board, and the
// score files hold what they hold without them.

#include <QCryptographicHash>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <map>

#include "load_support.h"
#include "platform/process_limits.h"
#include "teacher/console/teacher_session.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"
#include "teacher_driver.h"
#include "typing/typing_replay.h"

using namespace dazi;
using dazi::test::readBytes;

class ClassRecordLoadTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { raiseOpenFileLimit(); }
    void fullRoomIsKeptWhole();
    void honestRoomInRealTimeRaisesNoFlag();
    void honestBurstRaisesNoFlag();
};

namespace {

// The teacher's clock for a room whose rounds come faster than real ones: it stands still while
// the room fetches and while a round reports, and moves on by a real round's 30 seconds as each
// round begins, so that the seconds each line claims did pass on the clock the checks read
// however long the machine takes to serve the burst (a sanitizer's build, every core busy).
std::atomic<qint64> roomNowMs{0};
qint64 roomClock() {
    return roomNowMs.load();
}

}  // namespace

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
    int typingLogs = 0;
    connect(session.get(), &teacher::TeacherSession::typingLogArrived, this, [&] { ++typingLogs; });
    test::advanceTeacherSitting(session->sitting(), teacher::TeacherSitting::Step::Started, sample,
                                folder.home() + QStringLiteral("/dzcj.txt"));
    QVERIFY(!QTest::currentTestFailed());

    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.endpoints.evidencePort = session->evidence().port();
    options.students = kStudents;
    options.intervalMs = 300;
    options.maxReports = 8;
    options.durationMs = 60000;
    options.exchangeTimeoutMs = 20000;
    options.seed = 20261216;
    int answered = 0;
    qint64 evidenceTaken = 0;
    connect(&session->evidence(), &teacher::EvidenceServer::evidenceArrived, this,
            [&] { ++evidenceTaken; });
    // Each round waits for the teacher to have logged the last one and taken its evidence, as
    // the 30 seconds of a real round always allow, however slow the machine is.
    options.roundGate = [&] {
        return logged == answered && evidenceTaken + session->evidence().dropped() >= answered;
    };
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
        // Honest machines raise no flag of origin, figures, pace or evidence, and every one's
        // evidence is on the board. The rounds come every 300 ms with the seconds of 30-second
        // rounds: only the time checks flag them, as they would a line that claims time that did
        // not pass.
        QVERIFY(row->trust.checked);
        const quint32 timeFlags = results::kSecondsDoNotMatch | results::kTooSoon;
        QVERIFY2((row->trust.flags & ~timeFlags) == 0,
                 qPrintable(row->trust.reasons.join(QStringLiteral("；"))));
        QVERIFY(row->trust.evidence.present);
    }

    // After the end word every machine sent its typing log, kept in the history; played back,
    // each reaches the correct bytes of the student's last report.
    QTRY_COMPARE_WITH_TIMEOUT(typingLogs, kStudents, 30000);
    QCOMPARE(session->refusedTypingLogs(), 0);
    QVERIFY(history.waitForWrites());
    QCOMPARE(history.keysWithTypingLogs(tests[0].id).size(), kStudents);
    for (const auto& [student, line] : lastLine) {
        const std::optional<teacher::ResultHistory::StoredTypingLog> stored =
            history.typingLog(tests[0].id, teacher::scoreKey(line));
        QVERIFY(stored);
        const std::optional<typing::TypingLog> log = typing::TypingLog::decode(stored->log);
        QVERIFY(log);
        typing::TypingReplay replay(*log);
        replay.seek(replay.durationMs());
        const qint32 reported = results::parseReportLine(line)->correctBytes;
        QVERIFY2(
            replay.page().CorrectTotal() >= reported &&
                replay.page().CorrectTotal() <= reported + 1,
            qPrintable(QStringLiteral("%1 / %2").arg(replay.page().CorrectTotal()).arg(reported)));
    }
}

// A simulated room at the pace of real student machines, a report every 30 seconds with its
// evidence: not one flag, and every student's 击键, 码长 and 回改 on the board.
void ClassRecordLoadTest::honestRoomInRealTimeRaisesNoFlag() {
    constexpr int kStudents = 30;
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    teacher::TeacherServers::Ports ports{};
    const std::unique_ptr<teacher::TeacherSession> session = test::makeTeacherSession(&ports);
    test::advanceTeacherSitting(session->sitting(), teacher::TeacherSitting::Step::Started,
                                load::sampleText(20, 60),
                                folder.home() + QStringLiteral("/dzcj.txt"));
    QVERIFY(!QTest::currentTestFailed());
    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.endpoints.evidencePort = session->evidence().port();
    options.students = kStudents;
    options.intervalMs = 30000;
    options.maxReports = 2;
    options.exchangeTimeoutMs = 20000;
    options.seed = 20261219;
    classroom::Classroom room(options);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 150000);
    QCOMPARE(room.summary().reportsAnswered, 2 * kStudents);
    board::ClassBoardModel& board = session->board();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            board.flush();
            return board.rowCount() == kStudents &&
                   std::all_of(board.students().begin(), board.students().end(),
                               [](const board::BoardStudent& s) {
                                   return s.reports == 2 && s.trust.evidence.present;
                               });
        }(),
        30000);
    for (const board::BoardStudent& student : board.students()) {
        QVERIFY(student.trust.checked);
        QVERIFY2(!student.trust.suspicious(),
                 qPrintable(student.trust.reasons.join(QStringLiteral("；"))));
    }
}

// The burst of the goals, 5000 machines each reporting twice in one burst with its evidence,
// against the teacher's session: no report is flagged. Each round is a real 30 seconds on the
// clock the checks read (roomClock), as at a real school, while the rounds run a second apart;
// each waits until the teacher has logged the last one and taken its evidence, as 30 seconds
// always allow.
void ClassRecordLoadTest::honestBurstRaisesNoFlag() {
    constexpr int kStudents = 5000;
    constexpr int kIntervalMs = 1000;
    if (load::fileLimit() < 4096) {
        QSKIP("needs a limit of at least 4096 open files (ulimit -Hn)");
    }
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    teacher::TeacherServers::Ports ports{};
    const std::unique_ptr<teacher::TeacherSession> session = test::makeTeacherSession(&ports);
    roomNowMs = teacher::steadyNowMs();
    session->sitting().servers()->setOriginClock(&roomClock);
    int logged = 0;
    connect(&session->sitting(), &teacher::TeacherSitting::logLine, this, [&] { ++logged; });
    test::advanceTeacherSitting(session->sitting(), teacher::TeacherSitting::Step::Started,
                                load::sampleText(20, 60),
                                folder.home() + QStringLiteral("/dzcj.txt"));
    QVERIFY(!QTest::currentTestFailed());

    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.endpoints.evidencePort = session->evidence().port();
    options.students = kStudents;
    options.intervalMs = kIntervalMs;
    options.maxReports = 2;
    options.durationMs = 240000;
    options.connectTimeoutMs = 20000;
    options.exchangeTimeoutMs = 60000;
    options.seed = 20261220;
    int answered = 0;
    qint64 evidenceTaken = 0;
    connect(&session->evidence(), &teacher::EvidenceServer::evidenceArrived, this,
            [&] { ++evidenceTaken; });
    // The evidence of a report, too, is with the teacher long before the next report; what the
    // exchange's rate per address turns away of a whole room behind one address counts as come.
    // A round begins once every report of the last one has come back (a machine whose report
    // is still out would skip its turn and send its second report a round late, claiming a
    // round less than passed).
    int done = 0;
    const classroom::Classroom* started = nullptr;
    options.roundGate = [&] {
        if (started == nullptr || done != static_cast<int>(started->reports().size()) ||
            logged != answered || evidenceTaken + session->evidence().dropped() < answered) {
            return false;
        }
        roomNowMs += 30000;
        return true;
    };
    classroom::Classroom room(options);
    started = &room;
    connect(&room, &classroom::Classroom::reportDone, this, [&](int index) {
        ++done;
        answered += room.reports()[static_cast<size_t>(index)].answered ? 1 : 0;
    });
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 280000);
    const classroom::Summary summary = room.summary();
    QCOMPARE(summary.failures.size(), 0);
    QCOMPARE(summary.reportsAnswered, 2 * kStudents);

    board::ClassBoardModel& board = session->board();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            board.flush();
            return board.rowCount() == kStudents &&
                   std::all_of(board.students().begin(), board.students().end(),
                               [](const board::BoardStudent& s) { return s.reports == 2; });
        }(),
        60000);
    int flagged = 0;
    int withEvidence = 0;
    for (const board::BoardStudent& student : board.students()) {
        QVERIFY(student.trust.checked);
        withEvidence += student.trust.evidence.present ? 1 : 0;
        if (student.trust.suspicious() && ++flagged <= 5) {
            qWarning().noquote() << student.trust.reasons.join(QStringLiteral("；"));
        }
    }
    QCOMPARE(flagged, 0);
    // The evidence came too (a line per address is bounded, not the room's evidence).
    QVERIFY2(withEvidence > kStudents / 2, qPrintable(QString::number(withEvidence)));
    session->sitting().servers()->setOriginClock(nullptr);
}

QTEST_GUILESS_MAIN(ClassRecordLoadTest)
#include "class_record_load_test.moc"
