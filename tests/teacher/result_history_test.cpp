// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "board/class_board.h"
#include "board/past_board.h"
#include "fakes.h"
#include "protocol/score_report_line.h"
#include "storage/sqlite_store.h"
#include "teacher/board/class_record.h"
#include "teacher/history/past_tests_model.h"
#include "teacher/history/result_history.h"

using namespace dazi;
using dazi::teacher::ResultHistory;
using dazi::test::gbk;

namespace {

// Fixed in UTC, so that times written to the file as milliseconds since 1970 compare equal when
// read back, whatever zone the machine is in. In milliseconds it is 1797411600000, the start the
// version 1 test writes by hand. The other times are offsets from it.
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Runs one statement on the file through a connection of its own.
QVariant ask(const QString& path, const QString& statement) {
    // Stays an invalid QVariant when the file does not open, the statement fails or it gives no
    // row. Calls that only change the file, such as the ones that set user_version, ignore the
    // result.
    QVariant value;
    {
        // The handle and the query live in a block of their own: Qt wants no copy of a connection
        // left when removeDatabase runs, or it warns and the queries on it stop working. The
        // connection is made anew for each call, so it keeps no lock and no cached schema between
        // two calls.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ask"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next()) {
                value = query.value(0);
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ask"));
    return value;
}

// Another program's connection to the file, holding its write lock while it lives.
class WriteLock {
  public:
    // The local handle goes at the end of the constructor, but the connection stays registered
    // under its name and keeps the transaction open until release(). The name is fixed, so one
    // WriteLock may live at a time: a second would replace the connection of the first.
    explicit WriteLock(const QString& path) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(path);
        // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
        // write. In WAL mode readers go on reading meanwhile. When opening or locking fails held_
        // is false, which is why the tests check held() before they rely on the lock.
        held_ = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock() { release(); }
    bool held() const { return held_; }
    void release() {
        // A test may release the lock itself before the destructor does so again; the second call
        // finds the name gone and returns.
        if (!QSqlDatabase::contains(QStringLiteral("locker"))) {
            return;
        }
        {
            // The false keeps Qt from opening the connection if it is closed. As in ask(), the
            // handle must be gone before the connection is removed, hence the block.
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("locker"), false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        held_ = false;
    }

  private:
    bool held_ = false;
};

// A report line whose speeds follow from its figures by whole-number division: 10 correct in 30
// seconds gives 20 a minute and 10 hanzi, 77 in 37 seconds gives 4620 / 37 = 124 and 62. The
// seconds must not be zero. Both the name and the class are in person, with four spaces between
// them.
QByteArray reportOf(const char* person, qint32 correct, qint32 seconds) {
    const qint32 chars = correct * 60 / seconds;
    return protocol::scoreReport(gbk(person), correct, seconds, chars, chars / 2);
}

// One report of a board case: its line, when it came (seconds after the start), and whether the
// end word was set before it.
struct Sent {
    QByteArray line;
    // May go down from one entry to the next: the entries are in the order they are handed over,
    // which need not be the order they were received in.
    int at = 0;
    // The end word stays in force once set, so a case marks the first report after it and leaves
    // the later ones unmarked.
    bool ends = false;
};

// A past test's board as the replay of its reports makes it, report by report.
void replay(board::ClassBoardModel& board, const results::PastTest& test,
            const QList<results::PastReport>& reports) {
    // The reference the stored boards are measured against, built through the board's own report
    // path instead of the students' rows. The clock is set before the test is started, and the
    // board is flushed last, before anyone compares it.
    board.setLive(false);
    QDateTime end = test.ended;
    if (!end.isValid()) {
        // A test without an end is shown as of its latest report, or of its start if it has none.
        // The latest is searched for, since the last report handed over may have been received
        // earlier: with reports at 90, 60 and 80 seconds the end is 90.
        end = reports.isEmpty() ? test.started : reports.first().received;
        for (const results::PastReport& report : reports) {
            end = std::max(end, report.received);
        }
    }
    // The end is captured by value, because the board keeps the clock after this function has
    // returned.
    board.setClock([end] { return end; });
    board.startTest();
    for (const results::PastReport& report : reports) {
        board.addRecordedReport(report.line, report.received, report.afterEnd);
    }
    board.flush();
}

// A failed check returns from this helper and not from the test that called it; the failure is
// recorded all the same and the caller goes on. The text in how tells which of the compared boards
// it was.
void compareBoards(const board::ClassBoardModel& made, const board::ClassBoardModel& replayed,
                   const char* how) {
    const auto& rows = made.students();
    const auto& expected = replayed.students();
    // The sizes must agree before the loop, which indexes both lists with the positions of the
    // first.
    QVERIFY2(rows.size() == expected.size(), how);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QByteArray row = QByteArray(how) + " row " + QByteArray::number(qulonglong(i));
        QVERIFY2(rows[i].key == expected[i].key, row);
        QVERIFY2(rows[i].figures == expected[i].figures, row);
        QVERIFY2(rows[i].unreadLine == expected[i].unreadLine, row);
        QVERIFY2(rows[i].lastReport == expected[i].lastReport, row);
        QVERIFY2(rows[i].reports == expected[i].reports, row);
        QVERIFY2(rows[i].toldToEnd == expected[i].toldToEnd, row);
        QVERIFY2(rows[i].state == expected[i].state, row);
        QVERIFY2(rows[i].listing == expected[i].listing, row);
        QVERIFY2(rows[i].listedName == expected[i].listedName, row);
    }
    QVERIFY2(made.figures().students == replayed.figures().students, how);
    QVERIFY2(made.figures().absent == replayed.figures().absent, how);
    QVERIFY2(made.figures().medianCharsPerMinute == replayed.figures().medianCharsPerMinute, how);
    QVERIFY2(made.figures().fastestName == replayed.figures().fastestName, how);
    QVERIFY2(made.rowCount() == replayed.rowCount(), how);
}

}  // namespace

// Test data columns need a type known to Qt's meta-type system, and the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(QList<Sent>)

class ResultHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before every test function and before every row of a data-driven one, so
    // no test sees the file of another.
    void init();
    void readsEveryReportBack();
    void speedsAcrossTests();
    void writesTheSchemaOnce();
    void refusesANewerFile();
    void movesADamagedFileAside();
    void failingWritesAreReportedAndRecover();
    void killedWhileStoringKeepsEveryReportBefore();
    void aLockHoldsUpNeitherTheCallerNorAnyReport();
    void reportsWaitingTooLongForALockAreNamed();
    void aReportThatCannotBeKeptLeavesTheOthersWaitingWithIt();
    void evidenceAfterAReportStaysWithTheStudentsNextReport();
    void migratesAVersion1File();
    void keepsTheLatestTypingLogOfEachStudent();
    // Qt Test pairs this with the function of the same name without _data and runs that one once
    // for each row it adds.
    void pastBoardIsTheReplayedBoard_data();
    void pastBoardIsTheReplayedBoard();
    void testListIsReadAPageAtATime();

  private:
    // Owns the folder that path_ points into. Replacing it in init() deletes the folder of the
    // test before, with the database and the files SQLite keeps beside it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

// Names the file without making it: a test starts with an empty folder, and either ResultHistory
// creates the database or the test puts something else there first.
void ResultHistoryTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("results.sqlite"));
}

// Stores lines of very different kinds, then reads them with a second ResultHistory on the same
// path, so that what is compared comes from the file and not from the memory of the one that wrote
// it.
void ResultHistoryTest::readsEveryReportBack() {
    const QList<QByteArray> lines = {
        protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
        gbk("李四    二班 cut off"),
        QByteArray("\xFF\x80\xC3    x 1") +
            gbk("个字符/30秒,速度:2字符／分钟。（计算成汉字：1个/分钟。）"),
        QByteArray(),
        QByteArray("x'); DROP TABLE reports; --\0tail", 32),
        protocol::scoreReport(gbk("张三    一班"), 150, 60, 150, 75),
    };
    {
        ResultHistory history(path_);
        QSignalSpy failed(&history, &ResultHistory::writeFailed);
        history.beginTest(gbk("第一行样文\r\n第二行\r\n"), QStringLiteral("TEACHER"), kStart);
        // The last line is held back, so that it can be stored after the end word.
        for (int i = 0; i < lines.size() - 1; ++i) {
            history.storeReport(lines[i], kStart.addSecs(30 + i));
        }
        // The first word leaves the test running, the second ends it. The end read back below is
        // therefore 120 seconds after the start, not 100, and the report at 130 is the one marked
        // as after the end.
        history.setStateWord("ceshi", kStart.addSecs(100));
        history.setStateWord("jieshuok", kStart.addSecs(120));
        history.storeReport(lines.last(), kStart.addSecs(130));
        QCOMPARE(failed.size(), 0);
    }
    // The first history went out of scope without a waitForWrites(), so the test also demands that
    // destroying it leaves no report unwritten.
    ResultHistory history(path_);
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const results::PastTest& test = tests.first();
    QCOMPARE(test.started, kStart);
    QCOMPARE(test.ended, kStart.addSecs(120));
    // The first line is kept without its line break, while the hash below is taken over the whole
    // sample with its line breaks.
    QCOMPARE(test.sampleFirstLine, gbk("第一行样文"));
    QCOMPARE(test.sampleHash,
             QCryptographicHash::hash(gbk("第一行样文\r\n第二行\r\n"), QCryptographicHash::Sha256)
                 .toHex());
    QCOMPARE(test.teacherHost, QStringLiteral("TEACHER"));

    const QList<results::PastReport> reports = history.reports(test.id);
    QCOMPARE(reports.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(reports[i].line, lines[i]);
        // The key is the first 8 bytes of the line as it came, readable or not. For a name of two
        // hanzi that is 4 bytes of GBK and the four spaces; for the empty line it is empty.
        QCOMPARE(reports[i].key, lines[i].left(8));
        QCOMPARE(reports[i].afterEnd, i == lines.size() - 1);
        // A line that cannot be read is kept without figures. The checks below that look into
        // figures rely on this one having passed, since a failed QCOMPARE leaves the function.
        QCOMPARE(reports[i].figures.has_value(), i == 0 || i == 2 || i == 5);
    }
    QCOMPARE(reports[0].received, kStart.addSecs(30));
    QCOMPARE(reports[0].figures->name, gbk("张三"));
    QCOMPARE(reports[0].figures->className, gbk("一班"));
    QCOMPARE(reports[0].figures->charsPerMinute, 120);
    QCOMPARE(reports[2].figures->name, QByteArray("\xFF\x80\xC3"));
    QCOMPARE(reports[5].figures->correctBytes, 150);
}

// One student over three tests. The speed of a test comes from the report with the most elapsed
// seconds, and a test without a readable report of the student gives no entry: three tests are
// stored and two speeds come back.
void ResultHistoryTest::speedsAcrossTests() {
    ResultHistory history(path_);
    const QByteArray zhang = gbk("张三    一班");
    history.beginTest("a", QStringLiteral("T"), kStart);
    history.storeReport(protocol::scoreReport(zhang, 60, 60, 60, 30), kStart.addSecs(60));
    history.storeReport(protocol::scoreReport(zhang, 200, 120, 100, 50), kStart.addSecs(120));
    // Held up: fewer seconds, so not what the board shows.
    history.storeReport(protocol::scoreReport(zhang, 10, 30, 20, 10), kStart.addSecs(121));
    // Only this test is ended explicitly. The last one gets no end, which is checked at the
    // bottom.
    history.endTest(kStart.addSecs(200));
    history.beginTest("b", QStringLiteral("T"), kStart.addDays(1));
    history.storeReport(gbk("李四    二班 x"), kStart.addDays(1));
    history.beginTest("c", QStringLiteral("T"), kStart.addDays(2));
    history.storeReport(protocol::scoreReport(zhang, 300, 60, 300, 150), kStart.addDays(2));
    // An unreadable line after a readable one. It has the same first 8 bytes and so the same key,
    // yet the speed of this test must stay at 300.
    history.storeReport(zhang + " cut", kStart.addDays(2).addSecs(30));
    QVERIFY(history.waitForWrites());

    const QList<results::SpeedInTest> speeds = history.speedsOf(zhang.left(8));
    QCOMPARE(speeds.size(), 2);
    QCOMPARE(speeds[0].started, kStart);
    // The reports of this test had 60, 100 and 20 a minute after 60, 120 and 30 seconds. The one
    // of 120 seconds counts, though the one of 30 came last.
    QCOMPARE(speeds[0].charsPerMinute, 100);
    QCOMPARE(speeds[1].started, kStart.addDays(2));
    QCOMPARE(speeds[1].charsPerMinute, 300);
    QCOMPARE(speeds[1].hanziPerMinute, 150);
    QCOMPARE(history.tests().size(), 3);
    QCOMPARE(history.tests().first().sampleFirstLine, QByteArray("c"));  // newest first
    QVERIFY(!history.tests().first().ended.isValid());
}

// Opening a file that already has the schema must leave its rows alone: the test stored by the
// first history is still there for the second.
void ResultHistoryTest::writesTheSchemaOnce() {
    {
        ResultHistory history(path_);
        QVERIFY(history.open());
        history.beginTest("a", QStringLiteral("T"), kStart);
        history.storeReport("x", kStart);
    }
    {
        ResultHistory again(path_);
        QVERIFY(again.open());
        QCOMPARE(again.tests().size(), 1);
    }
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA user_version")).toInt(),
             ResultHistory::kSchemaVersion);
    // WAL is a lasting property of the file, so a connection that never asked for it sees it too.
    // The tests with a lock build on it, as it lets them read while the lock is held.
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void ResultHistoryTest::refusesANewerFile() {
    {
        ResultHistory history(path_);
        QVERIFY(history.open());
    }
    // Set from outside once the schema exists, so that the version number is the one thing about
    // the file that the program does not know.
    ask(path_, QStringLiteral("PRAGMA user_version=99"));
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    QVERIFY(!history.open());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed[0][0].toString().contains(QStringLiteral("较新版本")));
    history.storeReport("x", kStart);  // refused again, and nothing written
    // True here means that nothing is waiting any more, not that the report was written: the
    // refusal shows in the second message and in the empty table below.
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 2);
    QCOMPARE(ask(path_, QStringLiteral("SELECT COUNT(*) FROM reports")).toInt(), 0);
}

// A damaged file is kept whole under a dated name, the console is told once, and the test goes
// on in a new file.
void ResultHistoryTest::movesADamagedFileAside() {
    // Eight kilobytes without the header of an SQLite file, so SQLite cannot take it for a
    // database, as it would an empty file.
    const QByteArray garbage(8192, '\xAB');
    test::writeBytes(path_, garbage);
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport("kept", kStart.addSecs(30));
    QVERIFY(history.waitForWrites());
    // One message for two writes: the damage is found once, and both the test and its report then
    // go into the new file.
    QCOMPARE(failed.size(), 1);
    const QString message = failed[0][0].toString();
    QVERIFY2(message.contains(QStringLiteral("已损坏")), qPrintable(message));
    const QStringList aside =
        QDir(dir_->path())
            .entryList({QFileInfo(path_).fileName() + QStringLiteral(".损坏-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // The message must give the name the old file now has, or the teacher could not find it.
    QVERIFY(message.contains(aside[0]));
    QCOMPARE(test::readBytes(dir_->filePath(aside[0])), garbage);
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(history.reports(tests[0].id).size(), 1);
}

// The folder is missing at the start of the test (the history is not the installation's to
// make); each write says so, and once the folder is there the test and its reports are kept.
void ResultHistoryTest::failingWritesAreReportedAndRecover() {
    // SQLite creates a missing file but not a missing folder, so opening fails until the folder is
    // there.
    const QString folder = dir_->filePath(QStringLiteral("qv30cj"));
    const QString path = folder + QStringLiteral("/results.sqlite");
    ResultHistory history(path);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport("lost", kStart.addSecs(30));
    QVERIFY(history.waitForWrites());
    // One message for the test and one for its report. Unlike a lock, this failure is not waited
    // out: the report is given up at once.
    QCOMPARE(failed.size(), 2);
    for (const QList<QVariant>& message : failed) {
        QVERIFY2(message[0].toString().startsWith(QStringLiteral("成绩历史库（")),
                 qPrintable(message[0].toString()));
        QVERIFY(message[0].toString().contains(path));
    }
    QVERIFY(!QFile::exists(path));

    QVERIFY(QDir().mkpath(folder));
    history.storeReport("kept", kStart.addSecs(60));
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 2);
    const QList<results::PastTest> tests = history.tests();
    // The test is remembered although its own write failed, and is written together with the next
    // report that succeeds. It keeps its start, kStart, and not the time of that report. The
    // report that was given up does not come back.
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests[0].started, kStart);
    QCOMPARE(tests[0].sampleFirstLine, QByteArray("sample"));
    QCOMPARE(history.reports(tests[0].id).size(), 1);
    QCOMPARE(history.reports(tests[0].id)[0].line, QByteArray("kept"));
}

// The writer is a process of its own, since only a real SIGKILL shows what is in the file when no
// destructor runs. It prints a number on a line for the reports it has stored, and the test holds
// the file to the last number it read.
void ResultHistoryTest::killedWhileStoringKeepsEveryReportBefore() {
    QProcess writer;
    writer.setProgram(QStringLiteral(DAZI_HISTORY_WRITER));
    writer.setArguments({path_, QStringLiteral("1000000")});
    writer.start();
    QVERIFY(writer.waitForStarted());
    int acknowledged = 0;
    QByteArray pending;
    while (acknowledged < 300) {
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        pending += writer.readAllStandardOutput();
        qsizetype end;
        // Output comes in pieces that may end in the middle of a number. From "12", "13" and a "1"
        // without a line break the loop takes 13 and leaves the "1" for the next piece, so half a
        // number is not taken for a whole one.
        while ((end = pending.indexOf('\n')) >= 0) {
            acknowledged = pending.left(end).toInt();
            pending.remove(0, end + 1);
        }
    }
    writer.kill();  // SIGKILL: no handler runs, nothing is flushed or closed
    QVERIFY(writer.waitForFinished());
    // Shows that the writer was still at work when it was killed; had it finished by itself, the
    // test would prove nothing.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(ask(path_, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ResultHistory history(path_);
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const QList<results::PastReport> reports = history.reports(tests[0].id);
    // At least as many, not exactly as many: the writer may have stored reports whose numbers had
    // not been read when it was killed.
    QVERIFY2(reports.size() >= acknowledged,
             qPrintable(QStringLiteral("%1 of %2").arg(reports.size()).arg(acknowledged)));
    // The numbers in the lines must run on from 1 without a gap, so nothing is missing in the
    // middle either.
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].line, QByteArray("student ") + QByteArray::number(i + 1));
    }
}

// Another program holds the file's write lock while reports come: handing them over returns at
// once, what was written before can still be read, and once the lock goes every report is
// written, in the order it came, with what the state word made of it.
void ResultHistoryTest::aLockHoldsUpNeitherTheCallerNorAnyReport() {
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport(reportOf("张三    一班", 10, 30), kStart.addSecs(30));
    // The file, its schema and the first report must be in place before the lock is taken, or
    // there would be nothing to read while it is held.
    QVERIFY(history.waitForWrites());

    WriteLock lock(path_);
    QVERIFY(lock.held());
    QList<QByteArray> lines;
    QElapsedTimer handing;
    handing.start();
    for (int i = 1; i <= 30; ++i) {
        // The end word falls between reports 19 and 20 while neither is written yet. It has to
        // keep its place in the queue: report 19 must come out as before the end and report 20 as
        // after it.
        if (i == 20) {
            history.setStateWord("jieshuok", kStart.addSecs(100));
        }
        lines.append(reportOf(i % 2 ? "张三    一班" : "李四    一班", 10 * i, 30 + i));
        history.storeReport(lines.last(), kStart.addSecs(30 + i));
    }
    // Far less than one wait for the lock, let alone one for each report.
    QVERIFY2(handing.elapsed() < kSqliteBusyTimeoutMs / 2,
             qPrintable(QString::number(handing.elapsed())));
    QElapsedTimer reading;
    reading.start();
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(history.reports(tests[0].id).size(), 1);
    QVERIFY2(reading.elapsed() < kSqliteBusyTimeoutMs / 2,
             qPrintable(QString::number(reading.elapsed())));

    // Held for a while: nothing is given up, nothing is written.
    QTest::qWait(1500);
    // With no time to wait this only asks whether something is still pending, and the false says
    // that it is. The two checks after it show that no report was given up and none slipped past
    // the lock.
    QVERIFY(!history.waitForWrites(0));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(history.reports(tests[0].id).size(), 1);

    lock.release();
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 0);
    const QList<results::PastReport> reports = history.reports(tests[0].id);
    // One report from before the lock and 30 from behind it. The early one is at index 0, which is
    // why reports[i] is compared with lines[i - 1].
    QCOMPARE(reports.size(), 31);
    for (int i = 1; i <= 30; ++i) {
        QCOMPARE(reports[i].line, lines[i - 1]);
        QCOMPARE(reports[i].received, kStart.addSecs(30 + i));
        QCOMPARE(reports[i].afterEnd, i >= 20);
    }
    QCOMPARE(history.test(tests[0].id)->ended, kStart.addSecs(100));
}

// A lock that outlasts the patience: each report still waiting is named in a message of its own
// with the reason, and the reports after the lock are written as usual.
void ResultHistoryTest::reportsWaitingTooLongForALockAreNamed() {
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    // A short patience lets the lock outlast it within the test. The schema is written before the
    // lock is taken, so that what fails below is the test and its reports and not the opening.
    history.setLockPatience(300);
    QVERIFY(history.open());
    WriteLock lock(path_);
    QVERIFY(lock.held());
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport(reportOf("张三    一班", 10, 30), kStart.addSecs(30));
    history.storeReport(gbk("李四    二班 cut off"), kStart.addSecs(31));
    // One message for the test and one for each of the two reports. They come after the patience
    // has run out, hence the wait that lets events be handled.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 3, 10000);
    QVERIFY2(failed[0][0].toString().contains(QStringLiteral("本次测试未能记入")),
             qPrintable(failed[0][0].toString()));
    // Message 0 is about the test, so the reports start at 1. The name and class are looked for
    // with one space between them, where the line has four. From the line that is cut off only the
    // name is expected.
    for (const auto& [index, who] : {std::pair{1, "张三 一班"}, std::pair{2, "李四"}}) {
        const QString message = failed[index][0].toString();
        QVERIFY2(message.contains(QString::fromUtf8(who)) &&
                     message.contains(QStringLiteral("未能记入")) &&
                     message.contains(QStringLiteral("另一个程序正在使用它")),
                 qPrintable(message));
    }

    lock.release();
    const QByteArray later = reportOf("张三    一班", 60, 60);
    history.storeReport(later, kStart.addSecs(60));
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 3);
    // The test given up is written with its first report that could be.
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests[0].started, kStart);
    QCOMPARE(tests[0].sampleFirstLine, QByteArray("sample"));
    const QList<results::PastReport> reports = history.reports(tests[0].id);
    // The two reports named in the messages are gone for good; releasing the lock does not bring
    // them back.
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].line, later);
}

// Reports that waited together behind a lock are written together; one of them the file refuses
// (a trigger stands in for any failure other than a lock). It alone is named and missing: every
// other one is kept with its student's row and its outbox row, none of the refused one's rows is
// left, and the reports after it are written as usual.
void ResultHistoryTest::aReportThatCannotBeKeptLeavesTheOthersWaitingWithIt() {
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    // With a machine name set, a report also gets a row in server_outbox. That makes three places
    // a refused report could leave something behind: reports, the students' rows and the outbox.
    history.setForwardingMachine(QStringLiteral("PC1"));
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport(reportOf("张三    一班", 10, 30), kStart.addSecs(30));
    QVERIFY(history.waitForWrites());
    const QByteArray refused = reportOf("王五    二班", 77, 37);
    // Created once the reports table exists. The line is compared as hex, so its GBK bytes need no
    // quoting in the statement, and in capitals because SQLite's hex() gives capitals. ABORT
    // undoes the failing statement but leaves the transaction open, so it is up to the writer what
    // becomes of the reports written with it.
    ask(path_, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON reports"
                              " WHEN hex(NEW.line) = '%1'"
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                   .arg(QString::fromLatin1(refused.toHex().toUpper())));

    QList<QByteArray> kept{reportOf("张三    一班", 10, 30)};
    // The lock lives as long as one call, so the reports of a call pile up behind it and are let
    // go together when it returns. Report 47 is the refused one, in the middle of the first batch
    // with others before and after it.
    const auto handOver = [&](int first, int last) {
        WriteLock lock(path_);
        QVERIFY(lock.held());
        for (int i = first; i <= last; ++i) {
            const QByteArray line =
                i == 47 ? refused
                        : reportOf(i % 3 ? "张三    一班" : "李四    一班", 10 * i, 30 + i);
            history.storeReport(line, kStart.addSecs(30 + i));
            if (line != refused) {
                kept.append(line);
            }
        }
    };
    handOver(1, 100);
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0][0].toString().contains(QStringLiteral("王五 二班")) &&
                 failed[0][0].toString().contains(QStringLiteral("未能记入")),
             qPrintable(failed[0][0].toString()));
    // The trigger is still in the file, but no line of this batch matches it. The count of
    // messages must therefore stay at one.
    handOver(101, 160);
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 1);

    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const QList<results::PastReport> reports = history.reports(tests[0].id);
    // With the one stored first, 99 of the first batch and the 60 of the second, 160 reports are
    // expected, in the order they were handed over.
    QCOMPARE(reports.size(), kept.size());
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].line, kept[i]);
    }
    QCOMPARE(ask(path_, QStringLiteral("SELECT count(*) FROM server_outbox")).toInt(), kept.size());
    // Finds outbox rows that point to a report that does not exist, as would be left if the
    // refused report were undone only in part.
    QCOMPARE(ask(path_, QStringLiteral("SELECT count(*) FROM server_outbox WHERE report_seq NOT IN"
                                       " (SELECT id FROM reports)"))
                 .toInt(),
             0);
    // The students' rows count what was kept, and nothing of the refused report.
    const std::vector<results::ReportTally> students = history.students(tests[0].id);
    // The stored students' rows are checked against a fresh count over the reports read back.
    // There are two students: the refused line was the only one of a third, who must not have a
    // row.
    const std::vector<results::ReportTally> tallied = results::tallyReports(reports);
    QCOMPARE(students.size(), std::size_t{2});
    QCOMPARE(students.size(), tallied.size());
    for (std::size_t i = 0; i < students.size(); ++i) {
        QCOMPARE(students[i].key, tallied[i].key);
        QCOMPARE(students[i].reports, tallied[i].reports);
        QCOMPARE(students[i].lastReport, tallied[i].lastReport);
        QCOMPARE(students[i].figures, tallied[i].figures);
    }
}

// What a student machine's evidence found after a report stays on the student's row when the
// next report of that student is written.
void ResultHistoryTest::evidenceAfterAReportStaysWithTheStudentsNextReport() {
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    const QByteArray first = reportOf("张三    一班", 60, 30);
    history.storeReport(first, kStart.addSecs(30));
    // The first report has to be written before the evidence about it, and the evidence comes
    // before the second report. Only in this order can the second report's update of the student's
    // row overwrite what was found.
    QVERIFY(history.waitForWrites());
    results::TrustNote found;
    found.checked = true;
    found.flags = results::kLongAway;
    found.reasons = {QStringLiteral("离开测试窗口太久")};
    // The evidence is tied to a student by the key and to a report by its elapsed seconds, here
    // the 30 of the first report.
    history.storeEvidence({{protocol::ScoreReportLine::keyOf(first), 30, found}});
    history.storeReport(reportOf("张三    一班", 120, 60), kStart.addSecs(60));
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 0);

    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const std::vector<results::ReportTally> students = history.students(tests[0].id);
    QCOMPARE(students.size(), std::size_t{1});
    QCOMPARE(students[0].reports, 2);
    QVERIFY(students[0].trust.flags & results::kLongAway);
    QVERIFY(students[0].trust.reasons.contains(QStringLiteral("离开测试窗口太久")));
}

// A file written by the first version of the program (made here with its schema) opens with
// every row, gains the indexes of the second, and is written to as before.
void ResultHistoryTest::migratesAVersion1File() {
    // 120 correct in 60 seconds gives 120 a minute and 60 hanzi, the same figures the INSERT below
    // writes into the old row.
    const QByteArray zhang = reportOf("张三    一班", 120, 60);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The statements run in this order: the tests table before the reports that refer to it,
        // and the version last. The test starts at kStart and ends 600 seconds later, and its
        // report comes after 60.
        for (const char* statement : {
                 "PRAGMA journal_mode=WAL",
                 "CREATE TABLE tests (id INTEGER PRIMARY KEY, started_ms INTEGER NOT NULL,"
                 " ended_ms INTEGER, sample_first_line BLOB NOT NULL,"
                 " sample_sha256 TEXT NOT NULL, teacher_host TEXT NOT NULL)",
                 "CREATE TABLE reports (id INTEGER PRIMARY KEY,"
                 " test_id INTEGER NOT NULL REFERENCES tests(id), received_ms INTEGER NOT NULL,"
                 " score_key BLOB NOT NULL, line BLOB NOT NULL, after_end INTEGER NOT NULL,"
                 " parsed INTEGER NOT NULL, name BLOB, class_name BLOB, correct_bytes INTEGER,"
                 " elapsed_seconds INTEGER, chars_per_minute INTEGER, hanzi_per_minute INTEGER)",
                 "CREATE INDEX reports_of_test ON reports(test_id, id)",
                 "CREATE INDEX reports_of_key ON reports(score_key, test_id)",
                 "INSERT INTO tests VALUES (1, 1797411600000, 1797412200000, 'old', 'ab', 'T')",
                 "PRAGMA user_version=1",
             }) {
            QVERIFY2(query.exec(QString::fromLatin1(statement)),
                     qPrintable(query.lastError().text()));
        }
        // Bound and not written into the statement, because the key, the line and the names are
        // GBK bytes and have to arrive as blobs.
        query.prepare(
            QStringLiteral("INSERT INTO reports VALUES (1, 1, 1797411660000, ?, ?, 0, 1, ?, ?, "
                           "120, 60, 120, 60)"));
        query.addBindValue(zhang.left(8));
        query.addBindValue(zhang);
        query.addBindValue(gbk("张三"));
        query.addBindValue(gbk("一班"));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    {
        ResultHistory history(path_);
        QSignalSpy failed(&history, &ResultHistory::writeFailed);
        QVERIFY(history.open());
        QCOMPARE(failed.size(), 0);
        const QList<results::PastTest> tests = history.tests();
        QCOMPARE(tests.size(), 1);
        QCOMPARE(tests[0].sampleFirstLine, QByteArray("old"));
        QCOMPARE(tests[0].started, QDateTime::fromMSecsSinceEpoch(1797411600000, Qt::UTC));
        const QList<results::PastReport> reports = history.reports(1);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].line, zhang);
        QCOMPARE(reports[0].figures->name, gbk("张三"));
        // The old report's speed must be found after the migration, though version 1 had no row
        // for its student.
        const QList<results::SpeedInTest> speeds = history.speedsOf(zhang.left(8));
        QCOMPARE(speeds.size(), 1);
        QCOMPARE(speeds[0].charsPerMinute, 120);

        history.beginTest("new", QStringLiteral("T"), kStart);
        history.storeReport(zhang, kStart.addSecs(60));
        QVERIFY(history.waitForWrites());
        QCOMPARE(failed.size(), 0);
        // The new test starts at the very moment the old one did, and still counts as a test of
        // its own.
        QCOMPARE(history.speedsOf(zhang.left(8)).size(), 2);
    }
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA user_version")).toInt(),
             ResultHistory::kSchemaVersion);
    // One row made by the migration from the old report and one written with the new report.
    QCOMPARE(ask(path_, QStringLiteral("SELECT COUNT(*) FROM test_students")).toInt(), 2);
    // The first two names are not in the old schema above, the third is. After the migration each
    // must be there exactly once.
    for (const char* index : {"tests_by_start", "speeds_of_key", "reports_of_test"}) {
        QCOMPARE(ask(path_, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                           "'index' AND name = '%1'")
                                .arg(QLatin1String(index)))
                     .toInt(),
                 1);
    }
    QCOMPARE(ask(path_, QStringLiteral("SELECT COUNT(*) FROM reports")).toInt(), 2);
}

// Each student's typing log of a test is kept beside the test's reports: a later log of the test
// replaces an earlier one, one of an earlier second (sent late) does not, and a file of the layout
// before the logs keeps everything it held and takes logs once brought up to date.
void ResultHistoryTest::keepsTheLatestTypingLogOfEachStudent() {
    const QByteArray zhang = reportOf("张三    一班", 120, 60);
    const QByteArray key = zhang.left(8);
    {
        ResultHistory history(path_);
        history.beginTest("sample", QStringLiteral("T"), kStart);
        history.storeReport(zhang, kStart.addSecs(60));
        QVERIFY(history.waitForWrites());
    }
    // The file as the layout before the logs left it.
    ask(path_, QStringLiteral("DROP TABLE typing_logs"));
    // The version is turned back along with the dropped table, or the program would take the file
    // for current and not create the table again.
    ask(path_, QStringLiteral("PRAGMA user_version=4"));
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    // Reading a file of the older layout finds no log instead of failing, and still gives the
    // reports it has.
    QVERIFY(!history.typingLog(1, key));
    QCOMPARE(history.reports(1).size(), 1);
    // The teacher program started again goes on with that test.
    history.resumeTest(*history.test(1));

    // The length is given because of the zero byte inside. The 14 bytes are eleven of text, the
    // zero, the 0xff and the literal's own closing zero.
    const QByteArray log30("log of 30 s\0\xff", 14);
    // Sent in the order 30, 90, 60 seconds. The log of 60 seconds arrives last, at 95 seconds, but
    // the one of 90 must stay: the elapsed seconds decide, not the time of arrival.
    history.storeTypingLog(key, log30, 30, kStart.addSecs(31));
    history.storeTypingLog(key, "log of 90 s", 90, kStart.addSecs(91));
    history.storeTypingLog(key, "late log of 60 s", 60, kStart.addSecs(95));
    const QByteArray li = gbk("李四    一");
    history.storeTypingLog(li, "another student's", 30, kStart.addSecs(40));
    QVERIFY(history.waitForWrites());
    QCOMPARE(failed.size(), 0);
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA user_version")).toInt(),
             ResultHistory::kSchemaVersion);
    // The reader opened the older file; a new one reads the logs.
    ResultHistory reader(path_);
    const std::optional<ResultHistory::StoredTypingLog> stored = reader.typingLog(1, key);
    QVERIFY(stored);
    QCOMPARE(stored->log, QByteArray("log of 90 s"));
    QCOMPARE(stored->elapsedSeconds, 90);
    QCOMPARE(stored->received, kStart.addSecs(91));
    QCOMPARE(reader.keysWithTypingLogs(1), (QList<QByteArray>{key, li}));
    QVERIFY(!reader.typingLog(2, key));
    QCOMPARE(reader.reports(1).size(), 1);

    // Bytes stay as they came.
    history.beginTest("next", QStringLiteral("T"), kStart.addSecs(3600));
    // The same key with 30 seconds, less than the 90 kept for the first test. It is stored all the
    // same, because logs are compared within one test only.
    history.storeTypingLog(key, log30, 30, kStart.addSecs(3630));
    QVERIFY(history.waitForWrites());
    QCOMPARE(reader.typingLog(2, key)->log, log30);
}

void ResultHistoryTest::pastBoardIsTheReplayedBoard_data() {
    QTest::addColumn<QList<Sent>>("sent");
    // Has the same first 8 bytes as the readable lines of this student, so it belongs to the same
    // row of the board.
    const QByteArray garbled = gbk("张三    一班 cut off");
    QTest::newRow("empty test") << QList<Sent>{};
    // Reports overtaken on the way. The first student has 90 seconds reported at 90, then 60
    // seconds, then 90 again but received at 80, which tests the tie in seconds. The second has
    // two reports with the same seconds and the same time, so only the order of handing over tells
    // them apart.
    QTest::newRow("late reports with fewer or as many seconds")
        << QList<Sent>{{reportOf("张三    一班", 60, 30), 30},
                       {reportOf("李四    一班", 50, 30), 31},
                       {reportOf("张三    一班", 130, 90), 90},
                       // received before the latest, handed over after it
                       {reportOf("张三    一班", 100, 60), 60},
                       {reportOf("张三    一班", 140, 90), 80},
                       {reportOf("李四    一班", 90, 60), 62},
                       {reportOf("李四    一班", 95, 60), 62},
                       {reportOf("王五    二班", 20, 30), 200}};
    // Unreadable lines in each position: after a readable report, before one, received earlier
    // than one already there, twice at the same time with no readable report at all, and an empty
    // line whose key is empty.
    QTest::newRow("unreadable lines") << QList<Sent>{{reportOf("张三    一班", 60, 30), 30},
                                                     {garbled, 40},
                                                     {gbk("李四    一班 ??"), 41},
                                                     {gbk("王五    一班 ??"), 42},
                                                     {reportOf("王五    一班", 60, 30), 43},
                                                     {reportOf("赵六    一班", 90, 60), 60},
                                                     {gbk("赵六    一班 late"), 50},
                                                     {gbk("钱七    一班 a"), 70},
                                                     {gbk("钱七    一班 b"), 70},
                                                     {QByteArray(), 71}};
    // The end word comes 60 seconds after the start, before the third report. The second student
    // sends nothing after it, the first does, and another appears only after the end.
    QTest::newRow("after the end") << QList<Sent>{{reportOf("张三    一班", 60, 30), 30},
                                                  {reportOf("李四    一班", 60, 30), 31},
                                                  {reportOf("张三    一班", 120, 60), 60, true},
                                                  {garbled, 61},
                                                  {reportOf("王五    一班", 10, 30), 200}};
    // Two students of the same name in different classes. The key stops before the class, so the
    // two share one row. The last report has fewer seconds than those before it, though it came
    // last.
    QTest::newRow("shared keys") << QList<Sent>{{reportOf("张三    一班", 60, 30), 30},
                                                {reportOf("张三    二班", 90, 30), 30},
                                                {reportOf("张三    二班", 100, 60), 60},
                                                {reportOf("张三    一班", 100, 60), 60},
                                                {reportOf("张三    一班", 30, 20), 70}};
}

// The board of a past test read from the students' rows (kept by the writer, or made by the
// migration of an older file) is the board its reports replayed one by one make.
void ResultHistoryTest::pastBoardIsTheReplayedBoard() {
    QFETCH(QList<Sent>, sent);
    {
        ResultHistory history(path_);
        // Another test around it, whose students must not leak in.
        history.beginTest("before", QStringLiteral("T"), kStart.addSecs(-3600));
        history.storeReport(reportOf("张三    一班", 1, 30), kStart.addSecs(-3000));
        // The second test begun in a new file, so its id is 2, which the reading part below relies
        // on.
        history.beginTest("sample", QStringLiteral("T"), kStart);
        for (const Sent& report : sent) {
            // The word is set before the report is stored, as the report is marked by the state in
            // force when it is handed over.
            if (report.ends) {
                history.setStateWord("jieshuok", kStart.addSecs(report.at));
            }
            history.storeReport(report.line, kStart.addSecs(report.at));
        }
        history.beginTest("after", QStringLiteral("T"), kStart.addSecs(3600));
        history.storeReport(reportOf("李四    一班", 1, 30), kStart.addSecs(3700));
        QVERIFY(history.waitForWrites());
    }
    // The first student of the list reports in several of the cases and the second in none, so the
    // board also has to show someone as absent.
    const std::vector<results::ClassListEntry> list = {
        {QStringLiteral("李四"), QStringLiteral("一班")},
        {QStringLiteral("孙八"), QStringLiteral("一班")}};
    // The four rounds share one file. The first reads the rows the writer kept. The second turns
    // the file back and migrates it, and the third starts from the result, so the order of the
    // loops matters.
    for (const bool listed : {false, true}) {
        for (const bool migrated : {false, true}) {
            // No history is open on the file at this point: the one of the round before is gone
            // and the next is made further down. The columns are dropped from both tables, since
            // the migration has to be able to add them again.
            if (migrated) {
                // The same file as the layout before the students' rows kept it.
                ask(path_, QStringLiteral("DELETE FROM test_students"));
                for (const char* table : {"reports", "test_students"}) {
                    for (const char* column :
                         {"trust_checked", "trust_flags", "trust_reasons", "evidence"}) {
                        ask(path_, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                                       .arg(QLatin1String(table), QLatin1String(column)));
                    }
                }
                ask(path_, QStringLiteral("PRAGMA user_version=2"));
            }
            ResultHistory history(path_);
            if (migrated) {
                // Read while the file is still of the older layout, then brought up to date.
                const qint64 id = 2;
                // Both boards are filled before open() is called, as reading alone leaves the file
                // in its older layout. The students have to be counted from the reports here,
                // because their rows were deleted.
                board::ClassBoardModel old;
                board::ClassBoardModel replayed;
                const results::PastTest test = *history.test(id);
                if (listed) {
                    old.setClassList(list);
                    replayed.setClassList(list);
                }
                replay(replayed, test, history.reports(id));
                board::showPastTest(old, test, history.students(id));
                compareBoards(old, replayed, "older layout");
                // Brings the file up to date. The comparison further down then reads the students'
                // rows the migration has made.
                QVERIFY(history.open());
                QCOMPARE(ask(path_, QStringLiteral("PRAGMA user_version")).toInt(),
                         ResultHistory::kSchemaVersion);
            }
            const results::PastTest test = *history.test(2);
            // Three ways to the same board: the reports replayed one by one, the stored students'
            // rows, and the reports added up in one go. The class list goes to all three before
            // they are filled.
            board::ClassBoardModel replayed;
            board::ClassBoardModel kept;
            board::ClassBoardModel fromReports;
            if (listed) {
                for (board::ClassBoardModel* board : {&replayed, &kept, &fromReports}) {
                    board->setClassList(list);
                }
            }
            replay(replayed, test, history.reports(test.id));
            board::showPastTest(kept, test, history.students(test.id));
            board::showPastTest(fromReports, test, history.reports(test.id));
            compareBoards(kept, replayed, migrated ? "migrated rows" : "kept rows");
            compareBoards(fromReports, replayed, "reports added up");
            // Checks that there are as many stored rows as keys among the reports, so that the
            // tests before and after have added none.
            QCOMPARE(int(history.students(test.id).size()),
                     int(results::tallyReports(history.reports(test.id)).size()));
        }
    }
}

// The list of tests is read a page at a time, newest first, tests started in the same
// millisecond included, each once.
void ResultHistoryTest::testListIsReadAPageAtATime() {
    // Two full pages and a part of a third, so that both a full page and a short last one are
    // fetched.
    constexpr int kTests = 2 * teacher::PastTestsModel::kPageSize + 30;
    ResultHistory history(path_);
    for (int i = 0; i < kTests; ++i) {
        // Whole-number division gives three tests in a row the same start: 0, 1 and 2 start at
        // kStart, 3 to 5 a minute later. A page that went on from the start time alone would skip
        // or repeat tests where such a group is cut in two.
        history.beginTest(QByteArray::number(i), QStringLiteral("T"), kStart.addSecs(i / 3 * 60));
    }
    QVERIFY(history.waitForWrites());
    teacher::PastTestsModel model(&history);
    model.reload();
    QCOMPARE(model.rowCount(), teacher::PastTestsModel::kPageSize);
    QVERIFY(model.canFetchMore({}));
    while (model.canFetchMore({})) {
        model.fetchMore({});
    }
    QCOMPARE(model.rowCount(), kTests);
    for (int row = 0; row < kTests; ++row) {
        // The sample of a test is its number, so row 0 must show the last test begun. Among tests
        // with the same start the later one comes first.
        QCOMPARE(model.testAt(row).sampleFirstLine, QByteArray::number(kTests - 1 - row));
    }
    QVERIFY(model.index(0).data().toString().contains(QString::number(kTests - 1)));
    model.reload();
    // The ids run without gaps, so the test 150 ids below the newest is in row 150. After the
    // reload only the first page is loaded, and looking for the row must fetch as far as needed:
    // the count below is two pages, which holds while a page has more than 75 and at most 150
    // rows.
    QCOMPARE(model.rowOf(model.testAt(0).id - 150), 150);
    QCOMPARE(model.rowCount(), 2 * teacher::PastTestsModel::kPageSize);
}

// Runs with a QCoreApplication, so no display is needed: the boards are compared through their
// models, without a widget. The application object is still needed for the waits that handle
// events.
QTEST_GUILESS_MAIN(ResultHistoryTest)
#include "result_history_test.moc"
