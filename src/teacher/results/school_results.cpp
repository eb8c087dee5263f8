/*
 * Reads tests, reports and student speeds from a PostgreSQL database through one named Qt SQL
 * connection. The query methods call open() first, which returns at once while connected and
 * otherwise connects again, so a call after a failure is also the next attempt. The list methods
 * pass a failed query to failed(), which keeps the reason and clears open_; an empty list with
 * isOpen() true therefore means no rows, and with isOpen() false an error. Result rows are copied
 * by column position into the structures the history uses, and notices from the server are passed
 * on as changed().
 */
#include "teacher/results/school_results.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "teacher/results/results_server.h"

namespace dazi::teacher {

namespace {

const char kChannel[] = "dazi_results";

// NULL becomes an invalid QDateTime, which is how PastTest marks a test with no recorded end.
// Other times are turned to UTC, so whoever displays them must convert to local time.
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime() : value.toDateTime().toUTC();
}

// Reads by position: the indexes 0 to 7 follow the order of kTestColumns, so a column added or
// moved there must be changed here too. The query must already stand on a row.
SchoolTest testFrom(const QSqlQuery& query) {
    SchoolTest made;
    made.test.id = query.value(0).toLongLong();
    made.test.started = timeOf(query.value(1));
    made.test.ended = timeOf(query.value(2));
    made.test.sampleFirstLine = query.value(3).toByteArray();
    made.test.sampleHash = query.value(4).toString().toLatin1();
    made.test.teacherHost = query.value(5).toString();
    made.machine = query.value(6).toString();
    made.students = query.value(7).toInt();
    return made;
}

// Ends after the joins so that callers can append their own WHERE or ORDER BY. The subquery counts
// students, not reports: one student with three reports adds 1, and a test without reports gives
// 0.
const char kTestColumns[] =
    "SELECT t.id, t.started, t.ended, t.sample_first_line, t.sample_sha256, r.name, m.name,"
    " (SELECT count(DISTINCT p.student_id) FROM reports p WHERE p.test_id = t.id)"
    " FROM tests t JOIN rooms r ON r.id = t.room_id"
    " JOIN teacher_machines m ON m.id = t.machine_id";

}  // namespace

// Qt keeps connections in one registry by name, so the object's address in hex keeps two living
// objects apart. Nothing is connected until open().
SchoolResults::SchoolResults(QString connection, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      name_(QStringLiteral("dazi-school-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

// The handle from database() is a temporary that is gone before removeDatabase() runs; a named
// handle would still count as a use of the connection. An object that was never opened has nothing
// to remove.
SchoolResults::~SchoolResults() {
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool SchoolResults::failed(const QString& reason) {
    error_ = reason;
    open_ = false;
    return false;
}

bool SchoolResults::open() {
    // Both checks count: open_ is cleared by a failed query even when Qt still holds the
    // connection as open, and that is what forces a new connection. Passing false keeps database()
    // from opening it by itself.
    if (open_ && QSqlDatabase::database(name_, false).isOpen()) {
        return true;
    }
    // Checked before addDatabase(), so a machine without the driver gets a message naming the
    // package and no connection is registered.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        return failed(QStringLiteral("本机缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）"));
    }
    // After the first call the registered connection is reused; adding the same name again would
    // replace it while handles may exist.
    QSqlDatabase db = QSqlDatabase::contains(name_)
                          ? QSqlDatabase::database(name_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    // Options are read when the connection opens, so they must be set before open().
    db.setConnectOptions(connection_);
    if (!db.open()) {
        return failed(resultsServerReason(db.lastError().text()));
    }
    QSqlQuery query(db);
    // A missing table makes exec() fail and ends here. An empty table still yields one row, whose
    // NULL reads as 0 and passes the version check below.
    if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
        db.close();
        return failed(QStringLiteral("服务器上还没有成绩（没有教师机上传过）"));
    }
    // Only a newer schema is refused: if this program knew version 3, a server at 4 would be
    // turned away and one at 2 or 3 read.
    if (query.value(0).toInt() > ResultsServerLink::kSchemaVersion) {
        db.close();
        return failed(
            QStringLiteral("服务器上的成绩表格由较新版本的打字程序建立，请升级本机的程序"));
    }
    QSqlDriver* driver = db.driver();
    if (!driver->subscribedToNotifications().contains(QLatin1String(kChannel))) {
        driver->subscribeToNotification(QString::fromLatin1(kChannel));
        connect(driver, &QSqlDriver::notification, this,
                [this](const QString& channel, QSqlDriver::NotificationSource,
                       const QVariant& payload) {
                    if (channel == QLatin1String(kChannel)) {
                        emit changed(payload.toString());
                    }
                });
    }
    // Set only after the schema check, so isOpen() also means that the tables are ones this
    // program can read.
    open_ = true;
    error_.clear();
    return true;
}

QList<SchoolTest> SchoolResults::tests() {
    QList<SchoolTest> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(name_, false));
    // Must be set before exec(). With PostgreSQL in this mode, another command on the same
    // connection loses the remaining rows, so the loop below must not run a query.
    query.setForwardOnly(true);
    // Newest test first; tests with the same start go by room name, then by the higher id.
    if (!query.exec(QString::fromLatin1(kTestColumns) +
                    QStringLiteral(" ORDER BY t.started DESC, r.name, t.id DESC"))) {
        failed(resultsServerReason(query.lastError().text()));
        return result;
    }
    while (query.next()) {
        result.append(testFrom(query));
    }
    return result;
}

std::optional<SchoolTest> SchoolResults::test(qint64 id) {
    if (!open()) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(name_, false));
    query.prepare(QString::fromLatin1(kTestColumns) + QStringLiteral(" WHERE t.id = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next()) {
        return testFrom(query);
    }
    return std::nullopt;
}

QList<PastReport> SchoolResults::reports(qint64 testId) {
    QList<PastReport> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(name_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT p.id, p.received, s.key_gbk, p.line, p.after_end, p.parsed, p.name,"
                       " p.class_name, p.correct_bytes, p.elapsed_seconds, p.chars_per_minute,"
                       " p.hanzi_per_minute FROM reports p JOIN students s ON s.id = p.student_id"
                       " WHERE p.test_id = ? ORDER BY p.sequence"));
    query.addBindValue(testId);
    if (!query.exec()) {
        failed(resultsServerReason(query.lastError().text()));
        return result;
    }
    while (query.next()) {
        PastReport report;
        report.id = query.value(0).toLongLong();
        report.received = timeOf(query.value(1));
        report.key = query.value(2).toByteArray();
        report.line = query.value(3).toByteArray();
        report.afterEnd = query.value(4).toBool();
        // Columns 6 to 11 count only for a parsed report. For others figures stays empty, so that
        // an unreadable report is not taken for one with a speed of 0.
        if (query.value(5).toBool()) {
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

QList<SpeedInTest> SchoolResults::speedsOf(const QByteArray& key) {
    QList<SpeedInTest> result;
    if (!open()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(name_, false));
    query.setForwardOnly(true);
    // DISTINCT ON keeps the first row of each test in the inner order: the longest elapsed time,
    // then the latest received, then the highest id. Of reports at 60, 120 and 180 seconds, the
    // one at 180 gives the speed. PostgreSQL wants test_id first in that order, so the outer
    // SELECT sorts again by start time.
    query.prepare(QStringLiteral(
        "SELECT * FROM (SELECT DISTINCT ON (p.test_id) p.test_id, t.started,"
        " p.chars_per_minute, p.hanzi_per_minute FROM reports p"
        " JOIN tests t ON t.id = p.test_id JOIN students s ON s.id = p.student_id"
        " WHERE s.key_gbk = ? AND p.parsed"
        " ORDER BY p.test_id, p.elapsed_seconds DESC, p.received DESC, p.id DESC) best"
        " ORDER BY started, test_id"));
    query.addBindValue(key);
    if (!query.exec()) {
        failed(resultsServerReason(query.lastError().text()));
        return result;
    }
    while (query.next()) {
        SpeedInTest speed;
        speed.testId = query.value(0).toLongLong();
        speed.started = timeOf(query.value(1));
        speed.charsPerMinute = query.value(2).toInt();
        speed.hanziPerMinute = query.value(3).toInt();
        result.append(speed);
    }
    return result;
}

}  // namespace dazi::teacher
