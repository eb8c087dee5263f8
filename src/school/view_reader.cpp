// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/view_reader.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "results/class_order.h"
#include "school/server_link.h"

namespace dazi::school {

namespace {

// Reads the results server for the school view and passes on its notices of new reports. An ask
// method packs its arguments into a SchoolAsk, asks_ takes it to SchoolResultsWorker, read runs
// the queries of that kind and fills a SchoolAnswer, and answered emits the matching signal.
// checked looks at the version of the server's tables and subscribes to the notice channel;
// notified passes a notice on, which comes out as SchoolResults::changed. The queries and the
// column numbers that read their rows are tied by position and must be changed together.
const char kChannel[] = "dazi_results";

// A null time becomes an invalid QDateTime, which tells a test without a recorded end from one
// that has ended. Other times are brought to UTC; showing them in local time is left to the
// window.
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime() : value.toDateTime().toUTC();
}

// Reads the current row of a query that starts with kTestColumns. The numbers 0 to 7 follow the
// order of the columns there, so a column put in between shifts those after it.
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

// Stops before any WHERE or ORDER BY, so that read can append the one its kind needs. The count
// takes distinct students: one who sent three reports in a test counts once.
const char kTestColumns[] =
    "SELECT t.id, t.started, t.ended, t.sample_first_line, t.sample_sha256, r.name, m.name,"
    " (SELECT count(DISTINCT p.student_id) FROM reports p WHERE p.test_id = t.id)"
    " FROM tests t JOIN rooms r ON r.id = t.room_id"
    " JOIN teacher_machines m ON m.id = t.machine_id";

}  // namespace

// One ask of the window.
struct SchoolAsk {
    // Each field serves one kind: id goes with Test, text with Class as the class's name, and key
    // with Speeds. The ask methods leave the others at 0 or empty.
    qint64 id = 0;
    QString text;
    QByteArray key;
};

// The answer to one ask; only the fields of its kind are filled in.
struct SchoolAnswer {
    QList<SchoolTest> tests;
    // Stays empty when the server has no test of the id asked for, which is not treated as a
    // failure.
    std::optional<SchoolTest> test;
    QList<results::PastReport> reports;
    QStringList classes;
    QString className;
    QList<SchoolClassTest> classTests;
    // The student's key as it was asked for, given back so that the window can drop the speeds of
    // a student it no longer shows.
    QByteArray key;
    QList<results::SpeedInTest> speeds;
};

// Reads the school's results server for the school view, and listens for its notices of new
// reports.
class SchoolResultsWorker final
    : public NewestAskWorker<SchoolAsk, SchoolAnswer, SchoolResults::KindCount> {
  public:
    explicit SchoolResultsWorker(QString connection)
        : NewestAskWorker(std::move(connection), QStringLiteral("dazi-school")) {}

  private:
    bool checked(QSqlDatabase& db, QString* error) override;
    void read(QSqlDatabase& db, int kind, const SchoolAsk& ask, SchoolAnswer& answer,
              QString* error) override;
    static bool exec(QSqlQuery& query, QString* error);
    void notified(const QString& channel, QSqlDriver::NotificationSource source,
                  const QVariant& payload);
};

// Decides whether this connection can be read: false, with a message in *error, when the version
// cannot be read or is newer than this program knows, otherwise true with the notices subscribed.
bool SchoolResultsWorker::checked(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    // max() gives one row even for an empty table, holding null, which reads as version 0 and
    // passes the test below. A table that does not exist makes exec fail and ends here.
    if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
        *error = QStringLiteral("服务器上还没有成绩（没有教师机上传过）");
        return false;
    }
    // Only a newer layout is refused. An older one is let through, and read leaves out the columns
    // it does not have yet.
    if (query.value(0).toInt() > ResultsServerLink::kSchemaVersion) {
        *error = QStringLiteral("服务器上的成绩表格由较新版本的打字程序建立，请升级本机的程序");
        return false;
    }
    QSqlDriver* driver = db.driver();
    // Asked first so that a second run of this check on the same driver does not subscribe to the
    // channel again.
    if (!driver->subscribedToNotifications().contains(QLatin1String(kChannel))) {
        driver->subscribeToNotification(QString::fromLatin1(kChannel));
    }
    // The driver stays with the connection's name when it connects again.
    connect(driver, &QSqlDriver::notification, this, &SchoolResultsWorker::notified,
            Qt::UniqueConnection);
    return true;
}

// Must stay a member function: Qt::UniqueConnection, used in checked, does not work with lambdas.
void SchoolResultsWorker::notified(const QString& channel, QSqlDriver::NotificationSource,
                                   const QVariant& payload) {
    // The driver has one signal for all the channels it is subscribed to, so the name has to be
    // compared.
    if (channel != QLatin1String(kChannel)) {
        return;
    }
    notice(payload.toString());
}

// Runs a prepared query with its values already bound. On failure the server's text is turned into
// a message in *error, and the caller is left with no rows to read.
bool SchoolResultsWorker::exec(QSqlQuery& query, QString* error) {
    if (query.exec()) {
        return true;
    }
    *error = resultsServerReason(query.lastError().text());
    return false;
}

// Fills the fields of answer that belong to the kind. It returns nothing, so a message in *error
// is the only sign of failure.
void SchoolResultsWorker::read(QSqlDatabase& db, int kind, const SchoolAsk& ask,
                               SchoolAnswer& answer, QString* error) {
    QSqlQuery query(db);
    // The rows are read once from first to last, so the driver need not keep them all. This has to
    // be set before the query runs.
    query.setForwardOnly(true);
    switch (kind) {
        case SchoolResults::Tests:
            // Newest first. The room and the id settle equal start times, so the list keeps its
            // order from one refresh to the next.
            query.prepare(QString::fromLatin1(kTestColumns) +
                          QStringLiteral(" ORDER BY t.started DESC, r.name, t.id DESC"));
            if (exec(query, error)) {
                while (query.next()) {
                    answer.tests.append(testFrom(query));
                }
            }
            return;
        case SchoolResults::Test:
            query.prepare(QString::fromLatin1(kTestColumns) + QStringLiteral(" WHERE t.id = ?"));
            query.addBindValue(ask.id);
            if (!exec(query, error)) {
                return;
            }
            if (query.next()) {
                answer.test = testFrom(query);
            }
            // Ends the first result before the probe runs on the same connection: with PostgreSQL,
            // a forward-only query loses its remaining rows when another command is run in
            // between.
            query.finish();
            {
                // A server whose tables no teacher machine with the checks has brought up to
                // date yet has no notes to read: its reports read as unchecked.
                QSqlQuery probe(db);
                // When the version cannot be read the layout counts as 0, and the query below then
                // asks only for the columns of the oldest layout.
                const int layout =
                    probe.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) &&
                            probe.next()
                        ? probe.value(0).toInt()
                        : 0;
                // At layout 3, for example, the trust columns 12 to 14 are asked for but not the
                // evidence; at layout 5 columns 15 to 21 follow them. The evidence's numbers hold
                // because a layout of 5 or more also has the trust columns.
                const bool withTrust = layout >= 2;
                // And from layout 5 on the evidence's figures beside them.
                const bool withEvidence = layout >= 5;
                // The place marked %1 takes the optional columns, after the twelve fixed ones
                // numbered 0 to 11. Naming a column the server lacks would fail the whole query,
                // not just leave a value empty.
                query.prepare(
                    QStringLiteral(
                        "SELECT p.id, p.received, s.key_gbk, p.line, p.after_end, p.parsed,"
                        " p.name, p.class_name, p.correct_bytes, p.elapsed_seconds,"
                        " p.chars_per_minute, p.hanzi_per_minute%1 FROM reports p"
                        " JOIN students s ON s.id = p.student_id"
                        " WHERE p.test_id = ? ORDER BY p.sequence")
                        .arg((withTrust ? QStringLiteral(
                                              ", p.trust_checked, p.trust_flags, p.trust_reasons")
                                        : QString()) +
                             (withEvidence
                                  ? QStringLiteral(", p.keys_pressed, p.characters_committed,"
                                                   " p.characters_taken_back, p.evidence_ms,"
                                                   " p.focus_losses, p.ms_away, p.exam_mode")
                                  : QString())));
                query.addBindValue(ask.id);
                if (!exec(query, error)) {
                    return;
                }
                while (query.next()) {
                    results::PastReport report;
                    report.id = query.value(0).toLongLong();
                    report.received = timeOf(query.value(1));
                    report.key = query.value(2).toByteArray();
                    report.line = query.value(3).toByteArray();
                    report.afterEnd = query.value(4).toBool();
                    // 5 is the place of p.parsed, the first of the seven columns of figures that
                    // end at 11. A column added before it must move this number too.
                    report.figures = results::storedReportFigures(query, 5);
                    if (withTrust) {
                        report.trust.checked = query.value(12).toBool();
                        report.trust.flags = query.value(13).toUInt();
                        report.trust.reasons =
                            results::TrustNote::splitReasons(query.value(14).toString());
                    }
                    // A null evidence_ms marks a report stored without evidence. Its figures are
                    // then left alone, so that missing evidence is not taken for zero keys
                    // pressed.
                    if (withEvidence && !query.value(18).isNull()) {
                        results::TypingEvidence& evidence = report.trust.evidence;
                        evidence.present = true;
                        evidence.keysPressed = query.value(15).toLongLong();
                        evidence.charactersCommitted = query.value(16).toLongLong();
                        evidence.charactersTakenBack = query.value(17).toLongLong();
                        evidence.elapsedMs = query.value(18).toLongLong();
                        evidence.focusLosses = query.value(19).toLongLong();
                        evidence.msAway = query.value(20).toLongLong();
                        evidence.examMode = query.value(21).toBool();
                    }
                    answer.reports.append(report);
                }
            }
            return;
        case SchoolResults::Classes:
            query.prepare(
                QStringLiteral("SELECT DISTINCT class_name FROM school_class_results"
                               " WHERE class_name <> '' ORDER BY class_name"));
            if (exec(query, error)) {
                while (query.next()) {
                    answer.classes.append(query.value(0).toString());
                }
                // By grade and class number, not by the server's collation.
                std::sort(answer.classes.begin(), answer.classes.end(), results::classNameBefore);
            }
            return;
        case SchoolResults::Class:
            // Set before the query runs, so that a class without tests still comes back under its
            // name.
            answer.className = ask.text;
            // The median the board shows: of an even number, halfway between the middle two.
            query.prepare(QStringLiteral(
                "SELECT c.test_id, c.started, c.room, m.name, c.students,"
                " (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY r.chars_per_minute)"
                "  FROM school_results r WHERE r.test_id = c.test_id AND r.class_name = "
                "c.class_name),"
                " c.average_chars_per_minute, c.average_hanzi_per_minute, c.best_chars_per_minute"
                " FROM school_class_results c JOIN tests t ON t.id = c.test_id"
                " JOIN teacher_machines m ON m.id = t.machine_id"
                " WHERE c.class_name = ? ORDER BY c.started, c.test_id"));
            query.addBindValue(ask.text);
            if (exec(query, error)) {
                while (query.next()) {
                    SchoolClassTest test;
                    test.testId = query.value(0).toLongLong();
                    test.started = timeOf(query.value(1));
                    test.room = query.value(2).toString();
                    test.machine = query.value(3).toString();
                    test.students = query.value(4).toInt();
                    // A double because the median can fall between two speeds: of 40, 50, 61 and
                    // 90 it is 55.5. A null reads as 0.
                    test.medianCharsPerMinute = query.value(5).toDouble();
                    test.meanCharsPerMinute = query.value(6).toDouble();
                    test.meanHanziPerMinute = query.value(7).toDouble();
                    test.fastestCharsPerMinute = query.value(8).toInt();
                    answer.classTests.append(test);
                }
            }
            return;
        case SchoolResults::Speeds:
            answer.key = ask.key;
            // Takes one report per test: the one with the longest elapsed time, then the latest
            // received, then the highest id. Of reports at 300, 600 and 600 seconds it is the
            // later of the last two. DISTINCT ON requires the inner order to begin with test_id,
            // so the outer SELECT is needed to put the tests in order of time.
            query.prepare(QStringLiteral(
                "SELECT * FROM (SELECT DISTINCT ON (p.test_id) p.test_id, t.started,"
                " p.chars_per_minute, p.hanzi_per_minute FROM reports p"
                " JOIN tests t ON t.id = p.test_id JOIN students s ON s.id = p.student_id"
                " WHERE s.key_gbk = ? AND p.parsed"
                " ORDER BY p.test_id, p.elapsed_seconds DESC, p.received DESC, p.id DESC) best"
                " ORDER BY started, test_id"));
            query.addBindValue(ask.key);
            if (exec(query, error)) {
                while (query.next()) {
                    results::SpeedInTest speed;
                    speed.testId = query.value(0).toLongLong();
                    speed.started = timeOf(query.value(1));
                    speed.charsPerMinute = query.value(2).toInt();
                    speed.hanziPerMinute = query.value(3).toInt();
                    answer.speeds.append(speed);
                }
            }
            return;
        default:
            return;
    }
}

// connection is copied into connection_ before it is moved to the worker. That order comes from
// the header, where connection_ is declared before asks_, so the two must not change places there.
SchoolResults::SchoolResults(QString connection, QObject* parent)
    : QObject(parent),
      connection_(connection),
      asks_(std::make_unique<NewestAsks<SchoolAsk, SchoolAnswer, KindCount>>(
          new SchoolResultsWorker(std::move(connection)), QStringLiteral("dazi-school-results"),
          this, &SchoolResults::answered, &SchoolResults::answerFailed, &SchoolResults::changed)) {}

// Defined here, where SchoolAsk and SchoolAnswer are whole types; the header only declares them.
SchoolResults::~SchoolResults() = default;

void SchoolResults::ask(Kind kind, qint64 id, const QString& text, const QByteArray& key) {
    SchoolAsk made;
    made.id = id;
    made.text = text;
    made.key = key;
    asks_->ask(kind, std::move(made));
}

void SchoolResults::askTests() {
    ask(Tests, 0, {}, {});
}

void SchoolResults::askTest(qint64 id) {
    ask(Test, id, {}, {});
}

void SchoolResults::askClasses() {
    ask(Classes, 0, {}, {});
}

void SchoolResults::askClass(const QString& className) {
    ask(Class, 0, className, {});
}

void SchoolResults::askSpeeds(const QByteArray& key) {
    ask(Speeds, 0, {}, key);
}

bool SchoolResults::isBusy() const {
    return asks_->isBusy();
}

// An answer of any kind clears the last failure, even when the failure came from an ask of another
// kind.
void SchoolResults::answered(int kind, SchoolAnswer& answer) {
    error_.clear();
    switch (kind) {
        case Tests:
            emit testsAnswered(answer.tests);
            break;
        case Test:
            // For a test the server does not hold no signal is sent, so the window keeps showing
            // what it had.
            if (answer.test) {
                emit testAnswered(*answer.test, answer.reports);
            }
            break;
        case Classes:
            emit classesAnswered(answer.classes);
            break;
        case Class:
            emit classAnswered(answer.className, answer.classTests);
            break;
        case Speeds:
            emit speedsAnswered(answer.key, answer.speeds);
            break;
        default:
            break;
    }
}

// The kind is dropped, as failed has no place for it. error_ is set before the signal, so a slot
// that calls error() already finds the new message.
void SchoolResults::answerFailed(int, const QString& error) {
    error_ = error;
    emit failed(error_);
}

}  // namespace dazi::school
