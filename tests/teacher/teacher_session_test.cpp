// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's session as the program makes it, without any window: real reports over loopback
// reach the score files, the live board and the result history through the session's own
// connections, from the start of a test to its end.

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "exchange_client.h"
#include "fakes.h"
#include "platform/settings.h"
#include "protocol/evidence_line.h"
#include "protocol/exchanges.h"
#include "protocol/score_report_line.h"
#include "protocol/student_client.h"
#include "teacher/console/teacher_session.h"
#include "teacher/servers/score_files.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"
#include "typing/typing_log.h"
#include "typing/typing_model.h"

using namespace dazi;
using board::BoardStudent;
using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::report;
using teacher::TeacherSession;
using Step = teacher::TeacherSitting::Step;

namespace {

QByteArray reportOf(const char* person, qint32 correct, qint32 seconds) {
    const qint32 chars = correct * 60 / seconds;
    return protocol::ScoreReportLine{gbk(person), correct, seconds, chars, chars / 2}.compose();
}

const BoardStudent* rowOf(const board::ClassBoardModel& board, const QByteArray& line) {
    for (const BoardStudent& student : board.students()) {
        if (student.key == teacher::scoreKey(line)) {
            return &student;
        }
    }
    return nullptr;
}

}  // namespace

class TeacherSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startBeginsTheRecordWithTheStartedSample();
    void everyAnsweredReportIsKept();
    void endWordReachesBoardAndHistory();
    void forgedReportsAreFlaggedOnTheBoardAndInTheHistory();
    void evidenceReachesTheBoardAndTheNextReport();
    void focusLossInExamModeIsFlagged();
    void typingLogsAreTakenOnlyFromTheFetchingMachine();
    void everyByteInAKeyIsKept_data();
    void everyByteInAKeyIsKept();

  private:
    // A session brought to the start of a test, with its sample.
    std::unique_ptr<TeacherSession> startedSession();
    // Sends one report and waits until the history holds it.
    void send(TeacherSession& session, const QByteArray& line, const QHostAddress& from = {});
    QList<results::PastReport> kept(TeacherSession& session);

    std::unique_ptr<test::TemporaryProgramFolder> folder_;
    teacher::TeacherServers::Ports ports_{};
    const QByteArray sample_ = test::sampleOf(8);
};

void TeacherSessionTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
}

void TeacherSessionTest::cleanup() {
    folder_.reset();
}

std::unique_ptr<TeacherSession> TeacherSessionTest::startedSession() {
    auto session = test::makeTeacherSession(&ports_);
    test::advanceTeacherSitting(session->sitting(), Step::Started, sample_,
                                folder_->home() + QStringLiteral("/dzcj.txt"));
    return session;
}

QList<results::PastReport> TeacherSessionTest::kept(TeacherSession& session) {
    const QList<results::PastTest> tests = session.history().tests();
    return tests.isEmpty() ? QList<results::PastReport>() : session.history().reports(tests[0].id);
}

void TeacherSessionTest::send(TeacherSession& session, const QByteArray& line,
                              const QHostAddress& from) {
    const qsizetype before = kept(session).size();
    QVERIFY(report(ports_[3], line, from).has_value());
    QTRY_COMPARE_WITH_TIMEOUT(kept(session).size(), before + 1, 10000);
}

// The record of a test begins at its start, with the very bytes the start counted and the
// servers hand out, and asks for the board.
void TeacherSessionTest::startBeginsTheRecordWithTheStartedSample() {
    auto session = test::makeTeacherSession(&ports_);
    QSignalSpy boardWanted(&session->record(), &teacher::ClassRecord::boardWanted);
    test::advanceTeacherSitting(session->sitting(), Step::Saved, sample_, QString());
    QVERIFY(session->history().waitForWrites());
    QVERIFY(session->history().tests().isEmpty());
    QCOMPARE(boardWanted.size(), 0);

    test::advanceTeacherSitting(session->sitting(), Step::Started, sample_, QString());
    QCOMPARE(boardWanted.size(), 1);
    QCOMPARE(session->sitting().startedSample(), sample_);
    QVERIFY(session->history().waitForWrites());
    const QList<results::PastTest> tests = session->history().tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests[0].sampleHash,
             QCryptographicHash::hash(sample_, QCryptographicHash::Sha256).toHex());
    QCOMPARE(tests[0].sampleFirstLine, sample_.left(sample_.indexOf("\r\n")));
    QCOMPARE(tests[0].teacherHost, QStringLiteral("Teacher"));
    QVERIFY(!tests[0].ended.isValid());
    QCOMPARE(session->board().rowCount(), 0);
}

// Every report a student's machine had answered lands on the board and in the history, whether
// its score file could be written or not; the room check's probe is answered and kept nowhere.
void TeacherSessionTest::everyAnsweredReportIsKept() {
    auto session = startedSession();
    const QByteArray first = reportOf("张三    一班", 60, 30);
    const QByteArray unstored = reportOf("李四    一班", 40, 30);
    const QByteArray probe = protocol::kRoomCheckLine;
    const QByteArray second = reportOf("张三    一班", 150, 60);
    // A folder where the second student's score file belongs: its store fails.
    const QString unstoredPath = teacher::scoreFilePath(teacher::scoreKey(unstored));
    QVERIFY(QDir().mkpath(unstoredPath));
    QSignalSpy failed(session->sitting().servers(), &teacher::TeacherServers::storeFailed);

    send(*session, first);
    send(*session, unstored);
    QCOMPARE(report(ports_[3], probe), std::optional<QByteArray>("ceshi"));
    send(*session, second);
    QCOMPARE(failed.size(), 1);

    // The history, in the order of arrival.
    QList<QByteArray> lines;
    for (const results::PastReport& past : kept(*session)) {
        lines.append(past.line);
        QVERIFY(!past.afterEnd);
    }
    QCOMPARE(lines, (QList<QByteArray>{first, unstored, second}));

    // The board: one row a student, with the figures of the latest report.
    board::ClassBoardModel& board = session->board();
    board.flush();
    QCOMPARE(board.rowCount(), 2);
    const BoardStudent* zhang = rowOf(board, first);
    QVERIFY(zhang);
    QCOMPARE(zhang->reports, 2);
    QVERIFY(zhang->figures == results::parseReportLine(second));
    const BoardStudent* li = rowOf(board, unstored);
    QVERIFY(li);
    QCOMPARE(li->reports, 1);
    QVERIFY(li->figures == results::parseReportLine(unstored));

    // The score files hold what the servers could write; the log has every student's line.
    QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(second))), second + "\r\n");
    QVERIFY(QFileInfo(unstoredPath).isDir());
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList({QStringLiteral("*.txt")}, QDir::Files),
             QStringList{QFileInfo(teacher::scoreFilePath(teacher::scoreKey(first))).fileName()});
    QCOMPARE(session->sitting().log().lineCount(), 3);
}

// The end word reaches the board and the history: a report answered with it is marked, and the
// history knows when the test ended.
void TeacherSessionTest::endWordReachesBoardAndHistory() {
    auto session = startedSession();
    const QByteArray before = reportOf("王五    二班", 30, 30);
    const QByteArray after = reportOf("王五    二班", 70, 60);
    send(*session, before);
    session->sitting().endTest();
    QCOMPARE(report(ports_[3], after), std::optional<QByteArray>("jieshuok"));
    QTRY_COMPARE_WITH_TIMEOUT(kept(*session).size(), 2, 10000);

    const QList<results::PastReport> reports = kept(*session);
    QVERIFY(!reports[0].afterEnd);
    QVERIFY(reports[1].afterEnd);
    QVERIFY(session->history().tests()[0].ended.isValid());
    session->board().flush();
    const BoardStudent* wang = rowOf(session->board(), before);
    QVERIFY(wang);
    QCOMPARE(wang->state, BoardStudent::State::ToldToEnd);
}

// A student signs in and fetches the sample from one machine; another machine sends a report in
// that student's name, and a third name reports without ever having fetched. Every report is
// answered and kept as before; the board and the history flag the forged ones with their reasons,
// and the honest student's first report stays clean.
void TeacherSessionTest::forgedReportsAreFlaggedOnTheBoardAndInTheHistory() {
    auto session = startedSession();
    const QHostAddress student(QStringLiteral("127.0.0.1"));
    const QHostAddress forger(QStringLiteral("127.0.0.2"));
    QCOMPARE(test::fetchSample(ports_[0], "xm" + gbk("张三    一班"), student), sample_);
    const QByteArray honest = protocol::scoreReport(gbk("张三    一班"), 0, 0, 0, 0);
    send(*session, honest, student);
    QVERIFY(session->history().waitForWrites());
    QList<results::PastReport> reports = kept(*session);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports[0].trust.checked);
    QCOMPARE(reports[0].trust.flags, 0u);

    const QByteArray forged = protocol::scoreReport(gbk("张三    一班"), 9999, 60, 20000, 10000);
    send(*session, forged, forger);
    const QByteArray stranger = protocol::scoreReport(gbk("王五    一班"), 0, 0, 0, 0);
    send(*session, stranger, student);
    QVERIFY(session->history().waitForWrites());
    reports = kept(*session);
    QCOMPARE(reports.size(), 3);
    using namespace results;
    QVERIFY(reports[1].trust.flags & kOtherAddress);
    QVERIFY(reports[1].trust.flags & kTwoAddresses);
    QVERIFY(reports[1].trust.flags & kSpeedsDoNotFollow);
    QVERIFY(reports[1].trust.flags & kMoreThanSample);
    QVERIFY(reports[1].trust.flags & kSecondsDoNotMatch);
    QVERIFY(reports[1].trust.reasons.contains(
        QStringLiteral("报告来自 127.0.0.2，样文却是 127.0.0.1 取走的")));
    QCOMPARE(reports[2].trust.flags, quint32(kNoSampleFetched | kAddressForOthers));
    // Still stored as it came: the score file holds the forged line.
    QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(forged))), forged + "\r\n");

    board::ClassBoardModel& board = session->board();
    board.flush();
    const BoardStudent* zhang = rowOf(board, forged);
    QVERIFY(zhang);
    QCOMPARE(zhang->trust.flags, reports[1].trust.flags);
    const int row = static_cast<int>(zhang - board.students().data());
    const QModelIndex cell = board.index(row, board::ClassBoardModel::TrustColumn);
    QVERIFY(board.data(cell).toString().startsWith(QStringLiteral("否：来源、算术、时间")));
    QVERIFY(board.data(cell, Qt::ToolTipRole).toString().contains(QStringLiteral("127.0.0.2")));
    QVERIFY(board.data(cell, board::ClassBoardModel::SuspiciousRole).toBool());

    // The past test's board, read back from the history, has the same flags.
    const std::vector<results::ReportTally> past =
        session->history().students(session->history().tests()[0].id);
    QCOMPARE(past.size(), std::size_t(2));
    QCOMPARE(past[0].trust, zhang->trust);
    QCOMPARE(past[1].trust.flags, quint32(kNoSampleFetched | kAddressForOthers));
}

namespace {

// Sends one evidence line from that address, as a student machine does after its report.
bool sendEvidence(quint16 port, const QByteArray& line, const QHostAddress& from) {
    std::vector<std::unique_ptr<test::Student>> one;
    one.push_back(std::make_unique<test::Student>());
    one[0]->port = port;
    one[0]->line = line;
    one[0]->from = from;
    return test::runAll(one);  // no answer comes: the teacher closes
}

}  // namespace

// The evidence after a report reaches the board at once (击键, 码长, 回改, and what it
// contradicts); evidence that no line of the exchange can be, or from a machine that did not fetch,
// is dropped. The history takes it with the report it followed, and the student's next report
// keeps it too.
void TeacherSessionTest::evidenceReachesTheBoardAndTheNextReport() {
    auto session = startedSession();
    const quint16 evidencePort = session->evidence().port();
    QVERIFY(evidencePort != 0);
    const QHostAddress machine(QStringLiteral("127.0.0.1"));
    const QByteArray zhang = gbk("张三    一班");
    QCOMPARE(test::fetchSample(ports_[0], "xm" + zhang, machine), sample_);
    send(*session, protocol::scoreReport(zhang, 40, 0, 0, 0), machine);

    protocol::EvidenceLine evidence;
    evidence.person = zhang;
    evidence.elapsedSeconds = 0;
    evidence.keysPressed = 10;
    evidence.charactersCommitted = 5;  // 10 bytes at most, and the report says 40
    evidence.charactersTakenBack = 2;
    evidence.elapsedMs = 2000;
    const qint64 droppedBefore = session->evidence().dropped();
    QVERIFY(sendEvidence(evidencePort, "nonsense", machine));
    QVERIFY(
        sendEvidence(evidencePort, evidence.compose(), QHostAddress(QStringLiteral("127.0.0.3"))));
    QVERIFY(sendEvidence(evidencePort, evidence.compose(), machine));

    board::ClassBoardModel& board = session->board();
    QTRY_VERIFY_WITH_TIMEOUT(
        board.students().size() == 1 && board.students()[0].trust.evidence.present, 10000);
    QCOMPARE(session->evidence().dropped(), droppedBefore + 1);
    const BoardStudent& row = board.students()[0];
    QVERIFY(row.trust.flags & results::kEvidenceContradicts);
    QCOMPARE(board.data(board.index(0, board::ClassBoardModel::KeysPerSecondColumn)).toString(),
             QStringLiteral("5.00"));
    QCOMPARE(board.data(board.index(0, board::ClassBoardModel::KeysPerCharacterColumn)).toString(),
             QStringLiteral("2.00"));
    QCOMPARE(board.data(board.index(0, board::ClassBoardModel::TakenBackColumn)).toString(),
             QStringLiteral("2"));

    // No report follows yet: the report the evidence followed takes it in the history, and so
    // does the student's row, as they would after a student's last report.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            session->history().waitForWrites();
            const QList<results::PastReport> first = kept(*session);
            return first.size() == 1 && first[0].trust.evidence.present;
        }(),
        10000);
    QVERIFY(kept(*session)[0].trust.flags & results::kEvidenceContradicts);
    QCOMPARE(kept(*session)[0].trust.evidence.keysPressed, 10);
    const qint64 testId = session->history().tests().at(0).id;
    QVERIFY(session->history().students(testId).at(0).trust.flags & results::kEvidenceContradicts);

    send(*session, protocol::scoreReport(zhang, 40, 1, 2400, 1200), machine);
    QVERIFY(session->history().waitForWrites());
    const QList<results::PastReport> reports = kept(*session);
    QCOMPARE(reports.size(), 2);
    QVERIFY(reports[1].trust.flags & results::kEvidenceContradicts);
    QCOMPARE(reports[1].trust.evidence.charactersTakenBack, 2);
}

// A machine in exam mode that left the test window once, on the real exchange: flagged 离开 on
// the board with its reason, and in the history after the last report.
void TeacherSessionTest::focusLossInExamModeIsFlagged() {
    auto session = startedSession();
    const QHostAddress machine(QStringLiteral("127.0.0.1"));
    const QByteArray li = gbk("李四    一班");
    QCOMPARE(test::fetchSample(ports_[0], "xm" + li, machine), sample_);
    send(*session, protocol::scoreReport(li, 8, 0, 0, 0), machine);
    protocol::EvidenceLine evidence;
    evidence.person = li;
    evidence.keysPressed = 9;
    evidence.charactersCommitted = 4;
    evidence.imeCommits = 4;
    evidence.largestCommit = 1;
    evidence.focusLosses = 1;
    evidence.msAway = 1500;
    evidence.elapsedMs = 900;
    evidence.examMode = true;
    QVERIFY(evidence.compose().startsWith("dazi-evidence 2 "));
    QVERIFY(sendEvidence(session->evidence().port(), evidence.compose(), machine));
    board::ClassBoardModel& board = session->board();
    QTRY_VERIFY_WITH_TIMEOUT(
        board.students().size() == 1 && board.students()[0].trust.evidence.present, 10000);
    QCOMPARE(board.students()[0].trust.flags, quint32(results::kLeftExamWindow));
    const QModelIndex cell = board.index(0, board::ClassBoardModel::TrustColumn);
    QCOMPARE(board.data(cell).toString(), QStringLiteral("否：离开"));
    QCOMPARE(board.data(cell, Qt::ToolTipRole).toString(),
             QStringLiteral("考试模式下离开了测试窗口 1 次，共 2 秒\n"
                            "离开测试窗口 1 次，共 2 秒（考试模式）"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            session->history().waitForWrites();
            const QList<results::PastReport> reports = kept(*session);
            return reports.size() == 1 && reports[0].trust.flags == results::kLeftExamWindow &&
                   reports[0].trust.evidence.examMode;
        }(),
        10000);
}

namespace {

// A typing log of a student's page after so many characters typed into row 1.
QByteArray typingLogAfter(const QByteArray& sample, const QString& typed) {
    TypingModel page(8);
    qint64 now = 0;
    page.setClock([&now] { return now; });
    page.setSampleLines(sample.split('\n'));
    page.StartPage();
    for (qsizetype i = 1; i <= typed.size(); ++i) {
        now += 300;
        page.RowChanged(1, typed.left(i));
    }
    return page.typingLog();
}

}  // namespace

// A student machine's typing log, sent the way the student program sends it over the real
// exchange, is kept in the history under the test and the student, and the teacher's request for
// a newer one is answered with the next evidence. A log from another machine than the one that
// fetched under that name is refused, as is one that is no log.
void TeacherSessionTest::typingLogsAreTakenOnlyFromTheFetchingMachine() {
    auto session = startedSession();
    protocol::StudentEndpoints endpoints{QStringLiteral("127.0.0.1")};
    endpoints.evidencePort = session->evidence().port();
    QVERIFY(endpoints.evidencePort != 0);
    const QByteArray zhang = gbk("张三    一班");
    const QByteArray li = gbk("李四    一班");
    // The client connects from 127.0.0.1: 张三 fetched there, 李四 elsewhere.
    QCOMPARE(test::fetchSample(ports_[0], "xm" + zhang, QHostAddress(QStringLiteral("127.0.0.1"))),
             sample_);
    QCOMPARE(test::fetchSample(ports_[0], "xm" + li, QHostAddress(QStringLiteral("127.0.0.2"))),
             sample_);
    send(*session, protocol::scoreReport(zhang, 0, 30, 0, 0),
         QHostAddress(QStringLiteral("127.0.0.1")));
    const auto evidenceOf = [](const QByteArray& person, qint32 seconds) {
        protocol::EvidenceLine line;
        line.person = person;
        line.elapsedSeconds = seconds;
        return line.compose();
    };
    const auto logOf = [](const QByteArray& person, qint32 seconds, const QByteArray& bytes) {
        return [=]() -> std::optional<std::pair<protocol::TypingLogHeader, QByteArray>> {
            return std::pair{protocol::TypingLogHeader{person, seconds, 0}, bytes};
        };
    };
    QSignalSpy arrived(session.get(), &TeacherSession::typingLogArrived);

    // Nothing asked, not the end: the line is answered and no log goes.
    const QByteArray early = typingLogAfter(sample_, QStringLiteral("ab"));
    protocol::EvidenceOutcome outcome =
        protocol::sendEvidence(endpoints, evidenceOf(zhang, 30), logOf(zhang, 30, early), false);
    QVERIFY(outcome.sent && outcome.answered);
    QVERIFY(!outcome.logWanted && !outcome.logSent);

    // The end of the test: the log goes unasked and is kept.
    outcome =
        protocol::sendEvidence(endpoints, evidenceOf(zhang, 30), logOf(zhang, 30, early), true);
    QVERIFY(outcome.logSent);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 10000);
    const QByteArray key = zhang.left(8);
    QCOMPARE(arrived.at(0).at(0).toByteArray(), key);
    QCOMPARE(session->typingLogOf(key).value_or(QByteArray()), early);

    // The teacher asks; the next evidence is answered with the request, and the newer log
    // replaces the earlier one.
    session->askForTypingLog(key);
    const QByteArray later = typingLogAfter(sample_, QStringLiteral("abcdef"));
    outcome =
        protocol::sendEvidence(endpoints, evidenceOf(zhang, 60), logOf(zhang, 60, later), false);
    QVERIFY(outcome.logWanted && outcome.logSent);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, 10000);
    QVERIFY(!session->evidence().typingLogAsked(key));

    // 李四's log from this machine, and a log that is none, are refused.
    session->askForTypingLog(li.left(8));
    outcome = protocol::sendEvidence(endpoints, evidenceOf(li, 30), logOf(li, 30, later), true);
    QVERIFY(outcome.logSent);
    outcome = protocol::sendEvidence(endpoints, evidenceOf(zhang, 90),
                                     logOf(zhang, 90, "not a log at all"), true);
    QVERIFY(outcome.logSent);
    QTRY_COMPARE_WITH_TIMEOUT(session->refusedTypingLogs(), qint64(2), 10000);
    QCOMPARE(arrived.size(), 2);
    QVERIFY(!session->typingLogOf(li.left(8)).has_value());

    QVERIFY(session->history().waitForWrites());
    const qint64 test = session->currentTestId();
    QVERIFY(test != 0);
    const std::optional<teacher::ResultHistory::StoredTypingLog> stored =
        session->history().typingLog(test, key);
    QVERIFY(stored);
    QCOMPARE(stored->log, later);
    QCOMPARE(stored->elapsedSeconds, 60);
    QCOMPARE(session->history().keysWithTypingLogs(test), QList<QByteArray>{key});
}

void TeacherSessionTest::everyByteInAKeyIsKept_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("control bytes") << 0x00 << 0x1F;
    QTest::newRow("ASCII, separators and colon among them") << 0x20 << 0x7F;
    QTest::newRow("lead bytes and the bytes that lead nothing") << 0x80 << 0xFF;
}

// Whatever byte a student's name holds, the report is answered and kept: a score file of its own
// in qv30cj/cj, a line of the log the console shows, a row on the board and one in the history.
// The byte stands right after "Li", so that it is in the key ("Li?    1"); LF alone cannot be in
// a line, it ends it.
void TeacherSessionTest::everyByteInAKeyIsKept() {
    QFETCH(int, from);
    QFETCH(int, to);
    auto session = startedSession();
    QSignalSpy logged(&session->sitting(), &teacher::TeacherSitting::logLine);
    QList<QByteArray> lines;
    for (int byte = from; byte <= to; ++byte) {
        if (byte == '\n') {
            continue;
        }
        const QByteArray person =
            "Li" + QByteArray(1, static_cast<char>(byte)) + "    1/2" + gbk("班");
        lines.append(protocol::ScoreReportLine{person, 60, 30, 120, 60}.compose());
    }
    for (const QByteArray& line : lines) {
        QCOMPARE(report(ports_[3 + static_cast<uchar>(line[2]) % 3], line),
                 std::optional<QByteArray>("ceshi"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(kept(*session).size(), lines.size(), 20000);

    QSet<QByteArray> inHistory;
    for (const results::PastReport& past : kept(*session)) {
        inHistory.insert(past.line);
    }
    QSet<QString> files;
    session->board().flush();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QString path = teacher::scoreFilePath(teacher::scoreKey(line));
        QVERIFY2(path.startsWith(QStringLiteral("qv30cj/cj/")) && path.count(u'/') == 2,
                 qPrintable(path));
        QCOMPARE(readBytes(path), line + "\r\n");
        files.insert(path);
        QCOMPARE(logged.at(i).at(0).toByteArray(), line);
        QVERIFY2(rowOf(session->board(), line), line.toPercentEncoding().constData());
        QVERIFY(inHistory.contains(line));
    }
    // One file a key: no two keys met in one name.
    QCOMPARE(files.size(), lines.size());
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files | QDir::Hidden).size(),
             lines.size());
    QCOMPARE(session->board().rowCount(), lines.size());
}

QTEST_GUILESS_MAIN(TeacherSessionTest)
#include "teacher_session_test.moc"
