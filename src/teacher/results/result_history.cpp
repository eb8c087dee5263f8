/*
 * Keeps tests and their reports in an SQLite file that is opened at first use. beginTest puts the
 * test into pendingTest_ and tries to insert its row; storeReport and endTest go through
 * ensureTestRow first, so a row that could not be written then is tried again. When
 * forwardingMachine_ is set, a report or a test end is committed together with its outbox entry.
 * Failed writes are told through writeFailed, while the reading methods return an empty result
 * when a query fails.
 */
#include "teacher/results/result_history.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "history/history_database.h"
#include "teacher/results/results_outbox.h"
#include "teacher/servers/score_files.h"

namespace dazi::teacher {

namespace {

// ended_ms stays NULL while no end is recorded, and the columns from name onwards are NULL when
// parsed is 0. reports_of_test serves reports(), which filters by test and sorts by id;
// reports_of_key serves the inner query of speedsOf().
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS tests ("
    " id INTEGER PRIMARY KEY,"
    " started_ms INTEGER NOT NULL,"
    " ended_ms INTEGER,"
    " sample_first_line BLOB NOT NULL,"
    " sample_sha256 TEXT NOT NULL,"
    " teacher_host TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS reports ("
    " id INTEGER PRIMARY KEY,"
    " test_id INTEGER NOT NULL REFERENCES tests(id),"
    " received_ms INTEGER NOT NULL,"
    " score_key BLOB NOT NULL,"
    " line BLOB NOT NULL,"
    " after_end INTEGER NOT NULL,"
    " parsed INTEGER NOT NULL,"
    " name BLOB,"
    " class_name BLOB,"
    " correct_bytes INTEGER,"
    " elapsed_seconds INTEGER,"
    " chars_per_minute INTEGER,"
    " hanzi_per_minute INTEGER)",
    "CREATE INDEX IF NOT EXISTS reports_of_test ON reports(test_id, id)",
    "CREATE INDEX IF NOT EXISTS reports_of_key ON reports(score_key, test_id)",
};

// NULL becomes an invalid QDateTime, which callers read as "no end recorded"; msOf does the
// reverse.
QDateTime fromMs(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QVariant msOf(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}

// A null QByteArray binds as SQL NULL; an empty one as an empty BLOB.
QByteArray blob(const QByteArray& bytes) {
    // The columns filled through this are NOT NULL, so a null array, such as the first line of a
    // test without a sample, would make the INSERT fail.
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Takes the text up to the first '\n' and drops a '\r' before it: "abc\r\ndef" is cut to "abc\r"
// and then to "abc". A sample without a line break is returned whole.
QByteArray firstLine(const QByteArray& sample) {
    qsizetype end = sample.indexOf('\n');
    if (end < 0) {
        end = sample.size();
    }
    QByteArray line = sample.first(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// Reads by position, so the SELECTs in tests() and test() must both name their columns in this
// order.
PastTest testFrom(const QSqlQuery& query) {
    PastTest test;
    test.id = query.value(0).toLongLong();
    test.started = fromMs(query.value(1));
    test.ended = fromMs(query.value(2));
    test.sampleFirstLine = query.value(3).toByteArray();
    test.sampleHash = query.value(4).toByteArray();
    test.teacherHost = query.value(5).toString();
    return test;
}

}  // namespace

ResultHistory::ResultHistory(const QString& path, QObject* parent)
    : QObject(parent),
      // Fixed now: the program folder is the current directory at start-up, and a file dialog
      // may move the current directory later.
      path_(QDir::current().absoluteFilePath(path)),
      connection_(QStringLiteral("dazi-history-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

// The connection is closed before it is removed, and the handle is a temporary that is gone by
// then: removeDatabase() must not run while a handle is still in use. The false keeps database()
// from opening a closed connection just to close it.
ResultHistory::~ResultHistory() {
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

void ResultHistory::fail(const QString& what, const QString& reason) {
    emit writeFailed(QStringLiteral("成绩历史库（%1）：%2。%3").arg(path_, what, reason));
}

// Called at the start of the reading methods and by ensureTestRow. After a failure open_ stays
// false, so the next call tries again and reports again.
bool ResultHistory::open() {
    if (open_) {
        return true;
    }
    // Built once and shared by all instances; the statements go into the first step in array
    // order, tables before the indexes on them.
    static const HistorySchema schema = [] {
        HistorySchema made{kSchemaVersion, {{}}};
        for (const char* statement : kCreateTables) {
            made.steps[0].append(QString::fromLatin1(statement));
        }
        return made;
    }();
    const HistoryOpening opening = openHistoryDatabase(connection_, path_, schema);
    // Checked apart from ok: a damaged file may have been replaced with success, and the teacher
    // must still learn where the old one went.
    if (!opening.movedAside.isEmpty()) {
        emit writeFailed(
            QStringLiteral("成绩历史库（%1）已损坏：已改名为“%2”保存，另建了一个新的成绩历史库。")
                .arg(path_, opening.movedAside));
    }
    if (!opening.ok) {
        fail(opening.what, opening.reason);
        return false;
    }
    open_ = true;
    return true;
}

void ResultHistory::beginTest(const QByteArray& sample, const QString& teacherHost,
                              const QDateTime& started) {
    PastTest test;
    test.started = started;
    test.sampleFirstLine = firstLine(sample);
    test.sampleHash = QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex();
    test.teacherHost = teacherHost;
    // Kept in memory even after the row is written, because the outbox calls need the test's
    // details with every report.
    pendingTest_ = test;
    // 0 means that the test has no row yet. It must be cleared before ensureTestRow, which would
    // otherwise take the previous test's row for this one.
    currentTest_ = 0;
    ended_ = false;
    ensureTestRow();
}

// Makes sure that currentTest_ names a row. Callers must give up when it returns false, since the
// failure has already been reported. When it returns true, pendingTest_ is set as well, so they
// may dereference it.
bool ResultHistory::ensureTestRow() {
    if (!open()) {
        return false;
    }
    if (currentTest_ != 0) {
        return true;
    }
    if (!pendingTest_) {
        // Reports without a start: kept under a test of their own rather than lost.
        PastTest test;
        test.started = QDateTime::currentDateTimeUtc();
        test.sampleHash = QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex();
        pendingTest_ = test;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO tests (started_ms, ended_ms, sample_first_line, sample_sha256, teacher_host)"
        " VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(msOf(pendingTest_->started));
    // Usually NULL. It holds a time when the row could not be written before the test ended and is
    // inserted late.
    query.addBindValue(msOf(pendingTest_->ended));
    query.addBindValue(blob(pendingTest_->sampleFirstLine));
    query.addBindValue(QString::fromLatin1(pendingTest_->sampleHash));
    query.addBindValue(pendingTest_->teacherHost);
    if (!query.exec()) {
        fail(QStringLiteral("本次测试未能记入"), historyErrorReason(query.lastError()));
        return false;
    }
    currentTest_ = query.lastInsertId().toLongLong();
    return true;
}

// Stores the line whether or not it can be read: an unreadable one gets parsed = 0 and NULL
// figures, but keeps its key and bytes. Reports are not merged here, so a student who sends three
// has three rows.
void ResultHistory::storeReport(const QByteArray& line, const QDateTime& received) {
    if (!ensureTestRow()) {
        return;
    }
    const std::optional<ReportFigures> figures = parseReportLine(line);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO reports (test_id, received_ms, score_key, line, after_end, parsed, name,"
        " class_name, correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(currentTest_);
    query.addBindValue(msOf(received));
    // A QByteArray is bound as a BLOB: the bytes stay as the student machine sent them.
    query.addBindValue(blob(scoreKey(line)));
    query.addBindValue(blob(line));
    query.addBindValue(ended_ ? 1 : 0);
    query.addBindValue(figures ? 1 : 0);
    // A typed null QVariant binds as SQL NULL, which keeps "not readable" apart from a real speed
    // of 0.
    const QVariant none(QMetaType::fromType<qint32>());
    query.addBindValue(figures ? QVariant(figures->name)
                               : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(figures ? QVariant(figures->className)
                               : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(figures ? QVariant(figures->correctBytes) : none);
    query.addBindValue(figures ? QVariant(figures->elapsedSeconds) : none);
    query.addBindValue(figures ? QVariant(figures->charsPerMinute) : none);
    query.addBindValue(figures ? QVariant(figures->hanziPerMinute) : none);
    // One statement outside an open transaction is a transaction of its own: committed, or not
    // there at all. With a results server the outbox row joins it.
    const bool forwarding = !forwardingMachine_.isEmpty();
    // The same connection name gives the same connection, so the transaction covers the query
    // prepared above.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (forwarding && !db.transaction()) {
        fail(QStringLiteral("一条报告未能记入"), historyErrorReason(db.lastError()));
        return;
    }
    // On failure the transaction must be rolled back, or it would stay open and take in the
    // statements that follow.
    if (!query.exec()) {
        fail(QStringLiteral("一条报告未能记入"), historyErrorReason(query.lastError()));
        if (forwarding) {
            db.rollback();
        }
        return;
    }
    if (forwarding) {
        QString error;
        // The commit is tried only if putReport succeeded. If either fails, the report row goes
        // too, so the history holds no report that the outbox missed. The error text comes from
        // putReport if it gave one, otherwise from the database.
        if (!outbox::putReport(db, forwardingMachine_, *pendingTest_, currentTest_,
                               query.lastInsertId().toLongLong(), line, received, ended_, &error) ||
            !db.commit()) {
            db.rollback();
            fail(QStringLiteral("一条报告未能记入"),
                 error.isEmpty() ? db.lastError().text() : error);
        }
    }
}

// Writes the end only on the change into "jieshuok". If the word comes at 10:00 and again at
// 10:01, ended_ms stays at 10:00. Another word in between clears ended_: later reports are then
// stored with after_end = 0, and the next "jieshuok" writes a new end time.
void ResultHistory::setStateWord(const QByteArray& word, const QDateTime& at) {
    const bool ended = word == "jieshuok";
    if (ended && !ended_) {
        endTest(at);
    }
    ended_ = ended;
}

void ResultHistory::endTest(const QDateTime& ended) {
    ended_ = true;
    // Set before the row is ensured: if the database cannot be opened now, the row that a later
    // report inserts still carries the end.
    if (pendingTest_) {
        pendingTest_->ended = ended;
    }
    if (!ensureTestRow()) {
        return;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("UPDATE tests SET ended_ms = ? WHERE id = ?"));
    query.addBindValue(msOf(ended));
    query.addBindValue(currentTest_);
    const bool forwarding = !forwardingMachine_.isEmpty();
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (forwarding && !db.transaction()) {
        fail(QStringLiteral("测试结束时间未能记入"), historyErrorReason(db.lastError()));
        return;
    }
    if (!query.exec()) {
        fail(QStringLiteral("测试结束时间未能记入"), historyErrorReason(query.lastError()));
        if (forwarding) {
            db.rollback();
        }
        return;
    }
    if (forwarding) {
        QString error;
        // As in storeReport, the end time and its outbox entry are committed together or both
        // undone.
        if (!outbox::putTestEnd(db, forwardingMachine_, *pendingTest_, currentTest_, &error) ||
            !db.commit()) {
            db.rollback();
            fail(QStringLiteral("测试结束时间未能记入"),
                 error.isEmpty() ? db.lastError().text() : error);
        }
    }
}

// Newest first; tests with the same start time are ordered by id, the later insert first.
QList<PastTest> ResultHistory::tests() {
    QList<PastTest> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The rows are read once from front to back, so Qt need not cache them.
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral(
            "SELECT id, started_ms, ended_ms, sample_first_line, sample_sha256, teacher_host"
            " FROM tests ORDER BY started_ms DESC, id DESC"))) {
        while (query.next()) {
            result.append(testFrom(query));
        }
    }
    return result;
}

std::optional<PastTest> ResultHistory::test(qint64 id) {
    if (!open()) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "SELECT id, started_ms, ended_ms, sample_first_line, sample_sha256, teacher_host"
        " FROM tests WHERE id = ?"));
    query.addBindValue(id);
    // An unknown id and a failed query both give nullopt.
    if (query.exec() && query.next()) {
        return testFrom(query);
    }
    return std::nullopt;
}

// Returns the reports in the order they were stored, those after the end included; afterEnd tells
// them apart.
QList<PastReport> ResultHistory::reports(qint64 testId) {
    QList<PastReport> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, received_ms, score_key, line, after_end, parsed, name, class_name,"
        " correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute"
        " FROM reports WHERE test_id = ? ORDER BY id"));
    query.addBindValue(testId);
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        PastReport report;
        report.id = query.value(0).toLongLong();
        report.received = fromMs(query.value(1));
        report.key = query.value(2).toByteArray();
        report.line = query.value(3).toByteArray();
        report.afterEnd = query.value(4).toInt() != 0;
        // Decided by parsed and not by the values, since toInt() turns NULL into 0. For an
        // unreadable line figures stays empty.
        if (query.value(5).toInt() != 0) {
            ReportFigures figures;
            figures.name = query.value(6).toByteArray();
            figures.className = query.value(7).toByteArray();
            figures.correctBytes = query.value(8).toInt();
            figures.elapsedSeconds = query.value(9).toInt();
            figures.charsPerMinute = query.value(10).toInt();
            figures.hanziPerMinute = query.value(11).toInt();
            report.figures = figures;
        }
        result.append(report);
    }
    return result;
}

// Gives at most one entry per test, oldest test first. With readable reports of 60 s (id 5), 120 s
// (id 7) and 120 s (id 9), the inner query picks id 9. In a test without a readable report under
// this key it yields NULL, the join finds no row, and the test is left out instead of counting as
// speed 0.
QList<SpeedInTest> ResultHistory::speedsOf(const QByteArray& key) {
    QList<SpeedInTest> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    // Per test, the report the board shows: the readable one with the most seconds, the later
    // one of equals.
    query.prepare(
        QStringLiteral("SELECT t.id, t.started_ms, r.chars_per_minute, r.hanzi_per_minute"
                       " FROM tests t JOIN reports r ON r.id = ("
                       "  SELECT r2.id FROM reports r2"
                       "  WHERE r2.test_id = t.id AND r2.score_key = ? AND r2.parsed = 1"
                       "  ORDER BY r2.elapsed_seconds DESC, r2.id DESC LIMIT 1)"
                       " ORDER BY t.started_ms, t.id"));
    // Bound as a BLOB like the stored score_key: SQLite never treats a text value as equal to a
    // BLOB, so a string would match nothing.
    query.addBindValue(blob(key));
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        SpeedInTest speed;
        speed.testId = query.value(0).toLongLong();
        speed.started = fromMs(query.value(1));
        speed.charsPerMinute = query.value(2).toInt();
        speed.hanziPerMinute = query.value(3).toInt();
        result.append(speed);
    }
    return result;
}

}  // namespace dazi::teacher
