// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/history/result_history.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/gbk.h"
#include "platform/process_limits.h"
#include "school/outbox.h"
#include "storage/sqlite_store.h"
#include "teacher/servers/score_files.h"

namespace dazi::teacher {

namespace {

using Clock = std::chrono::steady_clock;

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

// From layout 1 to 2: the list of tests newest first, and a student's speeds in every test read
// from one index without touching the reports themselves.
const char* const kAddIndexes[] = {
    "CREATE INDEX IF NOT EXISTS tests_by_start ON tests(started_ms, id)",
    "CREATE INDEX IF NOT EXISTS speeds_of_key ON reports(score_key, test_id, elapsed_seconds, id,"
    " chars_per_minute, hanzi_per_minute) WHERE parsed = 1",
};

// The board of a test, one row per score key, kept by the writer in the report's transaction so
// that a test is shown from as many rows as it has students, not reports. The columns are those
// of ReportTally (addToTally), with the first report's id for the order the students came in.
const char* const kCreateTestStudents =
    "CREATE TABLE IF NOT EXISTS test_students ("
    " test_id INTEGER NOT NULL REFERENCES tests(id),"
    " score_key BLOB NOT NULL,"
    " first_id INTEGER NOT NULL,"
    " reports INTEGER NOT NULL,"
    " last_ms INTEGER,"
    " after_end INTEGER NOT NULL,"
    " unread_line BLOB,"
    " parsed INTEGER NOT NULL,"
    " name BLOB,"
    " class_name BLOB,"
    " correct_bytes INTEGER,"
    " elapsed_seconds INTEGER,"
    " chars_per_minute INTEGER,"
    " hanzi_per_minute INTEGER,"
    " PRIMARY KEY (test_id, score_key)) WITHOUT ROWID";

// From layout 2 to 3: the rows of the tests already kept, as addToTally makes them from the
// reports in the order they were written. The latest report (the last of those received at the
// latest time) gives the unread line; the figures come from the last report with the most seconds
// that was received no earlier than every report before it, or else from the first such report.
const char* const kFillTestStudents =
    "INSERT INTO test_students (test_id, score_key, first_id, reports, last_ms, after_end,"
    " unread_line, parsed, name, class_name, correct_bytes, elapsed_seconds, chars_per_minute,"
    " hanzi_per_minute)"
    " WITH r AS ("
    "  SELECT id, test_id, score_key, received_ms, after_end, parsed, elapsed_seconds,"
    "   MAX(received_ms) OVER (PARTITION BY test_id, score_key ORDER BY id"
    "    ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS before_ms,"
    "   MAX(received_ms) OVER (PARTITION BY test_id, score_key) AS latest_ms,"
    "   MAX(CASE WHEN parsed = 1 THEN elapsed_seconds END)"
    "    OVER (PARTITION BY test_id, score_key) AS most_seconds"
    "  FROM reports),"
    " g AS ("
    "  SELECT test_id, score_key, MIN(id) AS first_id, COUNT(*) AS reports,"
    "   MAX(received_ms) AS last_ms, MAX(after_end) AS after_end,"
    "   MAX(CASE WHEN received_ms = latest_ms THEN id END) AS latest_id,"
    "   MIN(CASE WHEN parsed = 1 AND elapsed_seconds = most_seconds THEN id END) AS first_best,"
    "   MAX(CASE WHEN parsed = 1 AND elapsed_seconds = most_seconds"
    "    AND (before_ms IS NULL OR received_ms >= before_ms) THEN id END) AS later_best"
    "  FROM r GROUP BY test_id, score_key)"
    " SELECT g.test_id, g.score_key, g.first_id, g.reports, g.last_ms, g.after_end,"
    "  CASE WHEN l.parsed = 0 THEN l.line END, f.id IS NOT NULL, f.name, f.class_name,"
    "  f.correct_bytes, f.elapsed_seconds, f.chars_per_minute, f.hanzi_per_minute"
    " FROM g LEFT JOIN reports l ON l.id = g.latest_id"
    " LEFT JOIN reports f ON f.id = MAX(g.first_best, COALESCE(g.later_best, g.first_best))";

// From layout 3 to 4: what the teacher's checks found in each report, and in a student's
// reports together. Reports kept before are unchecked.
const char* const kAddTrust[] = {
    "ALTER TABLE reports ADD COLUMN trust_checked INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE reports ADD COLUMN trust_flags INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE reports ADD COLUMN trust_reasons TEXT",
    "ALTER TABLE reports ADD COLUMN evidence TEXT",
    "ALTER TABLE test_students ADD COLUMN trust_checked INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE test_students ADD COLUMN trust_flags INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE test_students ADD COLUMN trust_reasons TEXT",
    "ALTER TABLE test_students ADD COLUMN evidence TEXT",
};

// From layout 4 to 5: each student's typing log of a test, the latest one sent.
const char* const kAddTypingLogs =
    "CREATE TABLE IF NOT EXISTS typing_logs ("
    " id INTEGER PRIMARY KEY,"
    " test_id INTEGER NOT NULL REFERENCES tests(id),"
    " score_key BLOB NOT NULL,"
    " received_ms INTEGER NOT NULL,"
    " elapsed_seconds INTEGER NOT NULL,"
    " log BLOB NOT NULL,"
    " UNIQUE (test_id, score_key))";

// A write waits this long inside SQLite for another program's lock before the writer looks at
// its queue again (to give up what waited too long, or to end).
constexpr int kWriteBusyMs = 250;
// Then it tries again after this pause.
constexpr int kRetryMs = 100;
// The write-ahead log is copied into the file when no report came for this long, or after this
// many steps written at the latest; SQLite's own checkpoints (on the committing call) are off.
constexpr int kQuietMs = 1000;
constexpr int kCheckpointEvery = 2000;
// Once the queue is written, the writer looks at it again after this pause rather than being
// woken for each report: waking it cost the window thread, which hands the reports over, a
// system call and often its processor, for every report. It goes on looking so while reports
// come, and is woken again only by the first report after kIdleAfterMs without any, or when
// kWakeBatch steps are waiting.
constexpr int kGatherMs = 5;
constexpr auto kIdleAfter = std::chrono::milliseconds(1000);
constexpr std::size_t kWakeBatch = 256;
// Reports waiting one behind the other are written this many at most in one transaction: a
// commit costs far more than a report's rows, so a writer that fell behind in a burst catches up
// in a fraction of the time, and the outbox rows the forwarder sends on are there sooner.
constexpr std::size_t kReportsPerTransaction = 512;
// The writer's nice value: the window thread, which hands the reports over, goes first.
constexpr int kWriterNice = 10;
// A read never waits for a writer in a write-ahead log; this covers the moment another program
// recovers the log after a crash.
constexpr int kReadBusyMs = 50;

const QString& testColumns() {
    static const QString columns =
        QStringLiteral("id, started_ms, ended_ms, sample_first_line, sample_sha256, teacher_host");
    return columns;
}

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
    return bytes.isNull() ? QByteArray("") : bytes;
}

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

results::PastTest testFrom(const QSqlQuery& query) {
    results::PastTest test;
    test.id = query.value(0).toLongLong();
    test.started = fromMs(query.value(1));
    test.ended = fromMs(query.value(2));
    test.sampleFirstLine = query.value(3).toByteArray();
    test.sampleHash = query.value(4).toByteArray();
    test.teacherHost = query.value(5).toString();
    return test;
}

// The columns of a row of test_students as tallyFrom reads them; then the first report's id, and
// in a file of layout 4 on what the checks found.
const QString& tallyColumns(bool withTrust = true) {
    static const QString columns = QStringLiteral(
        "score_key, reports, last_ms, after_end, unread_line, parsed, name, class_name,"
        " correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute, first_id");
    static const QString trusted =
        columns + QStringLiteral(", trust_checked, trust_flags, trust_reasons, evidence");
    if (withTrust) {
        return trusted;
    }
    return columns;
}
constexpr int kTallyFirstId = 12;

// The checks' note from three columns: checked, flags, reasons.
results::TrustNote trustFrom(const QSqlQuery& query, int column) {
    results::TrustNote note;
    note.checked = query.value(column).toInt() != 0;
    note.flags = query.value(column + 1).toUInt();
    note.reasons = results::TrustNote::splitReasons(query.value(column + 2).toString());
    note.evidence = results::TypingEvidence::fromText(query.value(column + 3).toString());
    return note;
}

void bindTrust(QSqlQuery& query, const results::TrustNote& note) {
    query.addBindValue(note.checked ? 1 : 0);
    query.addBindValue(note.flags);
    query.addBindValue(note.reasons.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                              : QVariant(note.reasonText()));
    query.addBindValue(note.evidence.present ? QVariant(note.evidence.text())
                                             : QVariant(QMetaType::fromType<QString>()));
}

// The same four values from the placeholder first on, for a statement run again and again.
void bindTrustAt(QSqlQuery& query, int first, const results::TrustNote& note) {
    query.bindValue(first, note.checked ? 1 : 0);
    query.bindValue(first + 1, note.flags);
    query.bindValue(first + 2, note.reasons.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                      : QVariant(note.reasonText()));
    query.bindValue(first + 3, note.evidence.present ? QVariant(note.evidence.text())
                                                     : QVariant(QMetaType::fromType<QString>()));
}

results::ReportTally tallyFrom(const QSqlQuery& query, bool withTrust = true) {
    results::ReportTally tally;
    if (withTrust) {
        tally.trust = trustFrom(query, kTallyFirstId + 1);
    }
    tally.key = query.value(0).toByteArray();
    tally.reports = query.value(1).toInt();
    tally.lastReport = fromMs(query.value(2));
    tally.toldToEnd = query.value(3).toInt() != 0;
    tally.unreadLine = query.value(4).toByteArray();
    tally.figures = results::storedReportFigures(query, 5);
    return tally;
}

// A report as the teacher knows it: who sent it and when it came.
QString reportNamed(const QByteArray& line, const QDateTime& received) {
    QString who;
    if (const std::optional<results::ReportFigures> figures = results::parseReportLine(line)) {
        who = QStringLiteral("%1 %2").arg(fromGbk(figures->name), fromGbk(figures->className));
    } else {
        who = fromGbk(scoreKey(line)).simplified();
    }
    if (who.isEmpty()) {
        who = QStringLiteral("（无名）");
    }
    return QStringLiteral("%1 于 %2 的报告")
        .arg(who, received.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace

// What the owner hands over, in the order it happened.
struct HistoryStep {
    enum class Kind { Open, Begin, Store, StateWord, End, Resume, Evidence, TypingLog };
    Kind kind = Kind::Open;
    QByteArray bytes;  // the sample, the report line or the state word
    QString teacherHost;
    QDateTime at;
    Clock::time_point handedOver;
    // Set by the writer when it first takes the step: what the step changed in the writer's state
    // is done once, however often its write must be tried again.
    bool taken = false;
    bool afterEnd = false;                      // a report: answered with the end word
    bool ends = false;                          // a state word: the test ended with it
    results::PastTest resumed{};                // the test a Resume goes on with
    results::TrustNote trust = {};              // a report: what the checks found
    std::vector<EvidenceUpdate> evidence = {};  // what evidence found in reports already kept
    QByteArray key = {};                        // a typing log: whose it is, and how far the
    qint32 seconds = 0;                         // test was
};

// The result history's writer: lives on the history's own thread, with its own connection to
// the file, and works through the steps the owner hands over, in order.
class ResultHistoryWriter final : public QObject {
  public:
    // Failed: said with writeFailed, and given up. Split: see storeReports.
    enum class Outcome { Done, Failed, Busy, Split };

    ResultHistoryWriter(ResultHistory* owner, QString path);

    // On the owner's thread.
    void hand(HistoryStep step);
    bool waitUntilDone(int timeoutMs);
    bool isOpen() const { return open_.load(); }
    std::atomic<int> lockPatienceMs{ResultHistory::kLockPatienceMs};
    // Any thread: the machine's name under which stores also go to the results server's outbox.
    void setForwardingMachine(const QString& machine) {
        const std::lock_guard lock(mutex_);
        forwardingMachine_ = machine;
    }
    QString forwardingMachine() {
        const std::lock_guard lock(mutex_);
        return forwardingMachine_;
    }
    // Any thread: the room's name on the results server; empty keeps the test's teacher name.
    void setForwardingRoom(const QString& room) {
        const std::lock_guard lock(mutex_);
        forwardingRoom_ = room;
    }
    // The test as it goes to the outbox, under the room's name on the server.
    results::PastTest forwardedTest() {
        results::PastTest test = *pendingTest_;
        const std::lock_guard lock(mutex_);
        if (!forwardingRoom_.isEmpty()) {
            test.teacherHost = forwardingRoom_;
        }
        return test;
    }

    // On the writer's thread: the last writes, then the connection goes and the writer returns to
    // the owner's thread.
    void close();
    // On the owner's thread, after asking for close(): returns once it is over. The wait is on a
    // standard lock, which thread checkers see, rather than inside Qt's blocking call.
    void waitUntilClosed();
    // Any thread: where close() hands the writer back to.
    void setOwnerThread(QThread* thread) {
        const std::lock_guard lock(mutex_);
        ownerThread_ = thread;
    }
    // On the owner's thread: what the writer left for it, taken under the lock.
    std::deque<std::function<void(ResultHistory*)>> takeNotices() {
        const std::lock_guard lock(mutex_);
        return std::exchange(notices_, {});
    }

  private:
    // Works through the queue until it is empty or the file is locked.
    void drain();
    // Under mutex_: the step at the front of the queue, and the reports right behind it that go
    // into the same transaction.
    std::vector<HistoryStep*> frontSteps();
    // Writes the steps frontSteps gave.
    Outcome write(const std::vector<HistoryStep*>& steps);
    // Takes the steps written (or to be written alone) into account, under mutex_.
    void wroteFront(std::size_t steps);
    // Takes the step into the writer's state (once), then writes it.
    void take(HistoryStep& step);
    Outcome run(HistoryStep& step);
    // Gives up every step at the front of the queue handed over before the deadline.
    void giveUpBefore(Clock::time_point deadline, const QString& reason);
    void written(int steps = 1);
    void checkpoint();

    Outcome openFile();
    // A new test: the board's next reports belong to it.
    void startTest(const QByteArray& sample, const QString& teacherHost, const QDateTime& started);
    // Writes the started test's row.
    Outcome beginTest();
    Outcome storeReport(const QByteArray& line, const QDateTime& received, bool afterEnd,
                        const results::TrustNote& trust);
    // Several reports in one transaction, each with its student's row and its outbox row: all of
    // them kept, or none. Split: a write failed for another reason than a lock; nothing is kept
    // and nothing said, and the reports are to be written one by one, which names the one that
    // cannot be kept.
    Outcome storeReports(const std::vector<HistoryStep*>& steps);
    // The rows of one report, in the caller's transaction. False when one could not be written:
    // then error holds the database's answer, or outboxError the outbox's.
    bool writeReportRows(QSqlDatabase& db, const HistoryStep& step, QSqlError* error,
                         QString* outboxError);
    Outcome storeEvidence(const std::vector<EvidenceUpdate>& updates);
    Outcome storeTypingLog(const HistoryStep& step);
    // Whether the word ends the test (then its end is written with endTest).
    bool setStateWord(const QByteArray& word, const QDateTime& at);
    Outcome endTest(const QDateTime& ended);
    // Adds the report just written to its student's row of the test, in the same transaction.
    QSqlError tallyReport(const QByteArray& line,
                          const std::optional<results::ReportFigures>& figures,
                          const QDateTime& received, bool afterEnd, const results::TrustNote& trust,
                          const QVariant& reportId);
    Outcome ensureTestRow();
    // Says what failed; a lock is not a failure yet (Busy).
    Outcome failed(const QString& what, const QSqlError& error);
    void fail(const QString& what, const QString& reason);

    ResultHistory* owner_;
    QString path_;
    QString connection_;
    std::atomic<bool> open_{false};

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<HistoryStep> queue_;  // the step at the front is the one being written
    bool draining_ = false;          // a drain is queued, running or waiting to retry
    bool gathering_ = false;         // the queue was written; the writer looks again at gather_
    bool wokenEarly_ = false;        // a full batch woke the writer before gather_
    bool closing_ = false;
    bool closed_ = false;  // close() is over and the writer is back on the owner's thread
    // Writer thread: the steps at the front still to be written one by one, after a transaction
    // of several failed.
    std::size_t writeAlone_ = 0;
    // Writer thread: when the writer last found a step to write.
    Clock::time_point lastStepAt_;

    // The writer thread's own state.
    qint64 currentTest_ = 0;
    bool ended_ = false;
    // The test as started, kept until its row is written (the file may open only later).
    std::optional<results::PastTest> pendingTest_;
    QString lastBusy_;                // why the last write found the file locked
    QString forwardingMachine_;       // guarded by mutex_
    QString forwardingRoom_;          // guarded by mutex_
    QThread* ownerThread_ = nullptr;  // guarded by mutex_
    // Work for the owner's thread, handed over under the lock that thread checkers see; the
    // queued call that wakes the owner carries no data of its own.
    std::deque<std::function<void(ResultHistory*)>> notices_;  // guarded by mutex_
    void toOwner(std::function<void(ResultHistory*)> notice);
    int writtenSinceCheckpoint_ = 0;
    // The statements every report is written with, prepared once on the writer's connection:
    // preparing them anew cost more than the writing itself.
    std::optional<QSqlQuery> insertReport_;
    std::optional<QSqlQuery> readTally_;
    std::optional<QSqlQuery> writeTally_;
    std::optional<QSqlQuery> putOutbox_;
    // The kept statement, prepared on its first use; null with error set when it cannot be.
    QSqlQuery* prepared(std::optional<QSqlQuery>& kept, const QString& sql, QSqlError* error);
    // Before the connection is opened again or closed.
    void forgetStatements();
    // The rows of test_students this writer wrote for the current test, as they are in the
    // file, so that a report does not read its student's row back; forgotten with every
    // transaction taken back, since what it wrote is then no longer there, and by every other
    // step that changes those rows (the evidence).
    struct KnownTally {
        results::ReportTally tally;
        qint64 firstId = 0;
    };
    QHash<QByteArray, KnownTally> tallies_;
    qint64 talliesOfTest_ = 0;
    QTimer quiet_;
    QTimer gather_;
};

ResultHistoryWriter::ResultHistoryWriter(ResultHistory* owner, QString path)
    : owner_(owner),
      path_(std::move(path)),
      connection_(QStringLiteral("dazi-history-%1").arg(reinterpret_cast<quintptr>(owner), 0, 16)) {
    quiet_.setParent(this);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { checkpoint(); });
    gather_.setParent(this);
    gather_.setSingleShot(true);
    gather_.setTimerType(Qt::PreciseTimer);
    gather_.setInterval(kGatherMs);
    connect(&gather_, &QTimer::timeout, this, [this] { drain(); });
}

void ResultHistoryWriter::hand(HistoryStep step) {
    step.handedOver = Clock::now();
    {
        const std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        queue_.push_back(std::move(step));
        if (!draining_) {
            draining_ = true;
        } else if (gathering_ && !wokenEarly_ && queue_.size() >= kWakeBatch) {
            wokenEarly_ = true;
        } else {
            return;  // the writer is at work, or looks at the queue again shortly
        }
    }
    QMetaObject::invokeMethod(this, &ResultHistoryWriter::drain, Qt::QueuedConnection);
}

bool ResultHistoryWriter::waitUntilDone(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Someone waits for the writes: the writer does not finish its pause first.
    if (gathering_ && !wokenEarly_ && !queue_.empty()) {
        wokenEarly_ = true;
        QMetaObject::invokeMethod(this, &ResultHistoryWriter::drain, Qt::QueuedConnection);
    }
    return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return queue_.empty(); });
}

void ResultHistoryWriter::drain() {
    gather_.stop();
    int wrote = 0;
    for (;;) {
        std::vector<HistoryStep*> steps;
        {
            const std::lock_guard lock(mutex_);
            gathering_ = false;
            wokenEarly_ = false;
            if (closing_) {
                return;
            }
            if (queue_.empty()) {
                done_.notify_all();
                const Clock::time_point now = Clock::now();
                if (wrote > 0) {
                    lastStepAt_ = now;
                } else if (now - lastStepAt_ >= kIdleAfter) {
                    // A quiet room: the next step wakes the writer at once.
                    draining_ = false;
                    return;
                }
                gathering_ = true;
                gather_.start();
                return;
            }
            steps = frontSteps();
            wrote += static_cast<int>(steps.size());
        }
        const Outcome outcome = write(steps);
        if (outcome == Outcome::Busy) {
            giveUpBefore(Clock::now() - std::chrono::milliseconds(lockPatienceMs.load()),
                         lastBusy_);
            QTimer::singleShot(kRetryMs, this, [this] { drain(); });
            return;
        }
        if (outcome == Outcome::Split) {
            writeAlone_ = steps.size();
            continue;
        }
        const std::lock_guard lock(mutex_);
        wroteFront(steps.size());
    }
}

std::vector<HistoryStep*> ResultHistoryWriter::frontSteps() {
    // The owner only appends: the steps stay where they are while they are written.
    std::vector<HistoryStep*> steps{&queue_.front()};
    if (writeAlone_ > 0 || queue_.front().kind != HistoryStep::Kind::Store) {
        return steps;
    }
    const std::size_t end = std::min(queue_.size(), kReportsPerTransaction);
    for (std::size_t i = 1; i < end && queue_[i].kind == HistoryStep::Kind::Store; ++i) {
        steps.push_back(&queue_[i]);
    }
    return steps;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::write(const std::vector<HistoryStep*>& steps) {
    if (steps.size() == 1) {
        return run(*steps.front());
    }
    return storeReports(steps);
}

void ResultHistoryWriter::wroteFront(std::size_t steps) {
    for (std::size_t i = 0; i < steps; ++i) {
        queue_.pop_front();
    }
    writeAlone_ -= std::min(writeAlone_, steps);
}

void ResultHistoryWriter::giveUpBefore(Clock::time_point deadline, const QString& reason) {
    std::deque<HistoryStep> given;
    {
        const std::lock_guard lock(mutex_);
        while (!queue_.empty() && queue_.front().handedOver <= deadline) {
            given.push_back(std::move(queue_.front()));
            queue_.pop_front();
            writeAlone_ -= std::min<std::size_t>(writeAlone_, 1);
        }
        if (queue_.empty()) {
            done_.notify_all();
        }
    }
    for (HistoryStep& step : given) {
        // What came after it must still know that a test began or ended.
        take(step);
        switch (step.kind) {
            case HistoryStep::Kind::Open:
                fail(QStringLiteral("无法打开"), reason);
                break;
            case HistoryStep::Kind::Begin:
                fail(QStringLiteral("本次测试未能记入"), reason);
                break;
            case HistoryStep::Kind::Store:
                fail(reportNamed(step.bytes, step.at) + QStringLiteral("未能记入"), reason);
                break;
            case HistoryStep::Kind::Resume:
                break;
            case HistoryStep::Kind::Evidence:
                fail(QStringLiteral("学生机事后发来的打字记录未能记入"), reason);
                break;
            case HistoryStep::Kind::TypingLog:
                fail(QStringLiteral("%1 的打字过程（回放用）未能记入")
                         .arg(fromGbk(step.key).trimmed()),
                     reason);
                break;
            case HistoryStep::Kind::StateWord:
            case HistoryStep::Kind::End:
                if (step.kind == HistoryStep::Kind::End || step.ends) {
                    fail(QStringLiteral("测试结束时间未能记入"), reason);
                }
                break;
        }
    }
}

void ResultHistoryWriter::take(HistoryStep& step) {
    if (step.taken) {
        return;
    }
    step.taken = true;
    switch (step.kind) {
        case HistoryStep::Kind::Open:
            break;
        case HistoryStep::Kind::Begin:
            startTest(step.bytes, step.teacherHost, step.at);
            break;
        case HistoryStep::Kind::Store:
            step.afterEnd = ended_;
            break;
        case HistoryStep::Kind::StateWord:
            step.ends = setStateWord(step.bytes, step.at);
            break;
        case HistoryStep::Kind::End:
            ended_ = true;
            if (pendingTest_) {
                pendingTest_->ended = step.at;
            }
            break;
        case HistoryStep::Kind::TypingLog:
            break;
        case HistoryStep::Kind::Resume:
            // The reports from here on belong to a test whose row is already written.
            pendingTest_ = step.resumed;
            currentTest_ = step.resumed.id;
            ended_ = step.resumed.ended.isValid();
            break;
        case HistoryStep::Kind::Evidence:
            break;
    }
}

ResultHistoryWriter::Outcome ResultHistoryWriter::run(HistoryStep& step) {
    take(step);
    switch (step.kind) {
        case HistoryStep::Kind::Open:
            return openFile();
        case HistoryStep::Kind::Begin:
            return beginTest();
        case HistoryStep::Kind::Store:
            return storeReport(step.bytes, step.at, step.afterEnd, step.trust);
        case HistoryStep::Kind::StateWord:
            return step.ends ? endTest(step.at) : Outcome::Done;
        case HistoryStep::Kind::End:
            return endTest(step.at);
        case HistoryStep::Kind::Resume:
            return Outcome::Done;
        case HistoryStep::Kind::Evidence:
            return storeEvidence(step.evidence);
        case HistoryStep::Kind::TypingLog:
            return storeTypingLog(step);
    }
    return Outcome::Done;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::storeTypingLog(const HistoryStep& step) {
    if (const Outcome test = ensureTestRow(); test != Outcome::Done) {
        return test;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO typing_logs (test_id, score_key, received_ms, elapsed_seconds, log)"
        " VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (test_id, score_key) DO UPDATE SET received_ms = excluded.received_ms,"
        " elapsed_seconds = excluded.elapsed_seconds, log = excluded.log"
        " WHERE excluded.elapsed_seconds >= typing_logs.elapsed_seconds"));
    query.addBindValue(currentTest_);
    query.addBindValue(blob(step.key));
    query.addBindValue(msOf(step.at));
    query.addBindValue(step.seconds);
    query.addBindValue(blob(step.bytes));
    if (!query.exec()) {
        return failed(
            QStringLiteral("%1 的打字过程（回放用）未能记入").arg(fromGbk(step.key).trimmed()),
            query.lastError());
    }
    written();
    return Outcome::Done;
}

void ResultHistoryWriter::fail(const QString& what, const QString& reason) {
    const QString message = QStringLiteral("成绩历史库（%1）：%2。%3").arg(path_, what, reason);
    bool closing = false;
    {
        const std::lock_guard lock(mutex_);
        closing = closing_;
    }
    if (closing) {
        // The console is going: the message goes where the program's own messages go.
        qWarning().noquote() << message;
    }
    toOwner([message](ResultHistory* owner) { emit owner->writeFailed(message); });
}

ResultHistoryWriter::Outcome ResultHistoryWriter::failed(const QString& what,
                                                         const QSqlError& error) {
    if (isBusyDatabase(error)) {
        lastBusy_ = sqliteErrorReason(error);
        return Outcome::Busy;
    }
    fail(what, sqliteErrorReason(error));
    return Outcome::Failed;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::openFile() {
    if (open_) {
        return Outcome::Done;
    }
    static const SqliteSchema schema = [] {
        SqliteSchema made{ResultHistory::kSchemaVersion, {{}, {}, {}, {}, {}}};
        for (const char* statement : kCreateTables) {
            made.steps[0].append(QString::fromLatin1(statement));
        }
        made.steps[0].append(QString::fromLatin1(kCreateTestStudents));
        for (const char* statement : kAddIndexes) {
            made.steps[1].append(QString::fromLatin1(statement));
        }
        made.steps[2] = {QString::fromLatin1(kCreateTestStudents),
                         QString::fromLatin1(kFillTestStudents)};
        for (const char* statement : kAddTrust) {
            made.steps[3].append(QString::fromLatin1(statement));
        }
        made.steps[4] = {QString::fromLatin1(kAddTypingLogs)};
        return made;
    }();
    forgetStatements();
    const SqliteOpening opening = openSqliteStore(connection_, path_, schema);
    if (!opening.movedAside.isEmpty()) {
        const QString message =
            QStringLiteral("成绩历史库（%1）已损坏：已改名为“%2”保存，另建了一个新的成绩历史库。")
                .arg(path_, opening.movedAside);
        toOwner([message](ResultHistory* owner) { emit owner->writeFailed(message); });
    }
    if (!opening.ok) {
        if (opening.busy) {
            lastBusy_ = opening.reason;
            return Outcome::Busy;
        }
        fail(opening.what, opening.reason);
        return Outcome::Failed;
    }
    // The log is copied into the file here, after quiet periods, never on a commit; a write
    // waits a short while for a lock and then lets the queue be looked at.
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kWriteBusyMs));
    open_ = true;
    // The reader may hold a file that is no longer there (moved aside) or read an older layout.
    toOwner([](ResultHistory* owner) { owner->closeReader(); });
    return Outcome::Done;
}

void ResultHistoryWriter::startTest(const QByteArray& sample, const QString& teacherHost,
                                    const QDateTime& started) {
    results::PastTest test;
    test.started = started;
    test.sampleFirstLine = firstLine(sample);
    test.sampleHash = QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex();
    test.teacherHost = teacherHost;
    pendingTest_ = test;
    currentTest_ = 0;
    ended_ = false;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::beginTest() {
    // The row is written now, or with the first report that finds the file open.
    return ensureTestRow();
}

ResultHistoryWriter::Outcome ResultHistoryWriter::ensureTestRow() {
    if (const Outcome opened = openFile(); opened != Outcome::Done) {
        return opened;
    }
    if (currentTest_ != 0) {
        return Outcome::Done;
    }
    if (!pendingTest_) {
        // Reports without a start: kept under a test of their own rather than lost.
        results::PastTest test;
        test.started = QDateTime::currentDateTimeUtc();
        test.sampleHash = QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex();
        pendingTest_ = test;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO tests (started_ms, ended_ms, sample_first_line, sample_sha256, teacher_host)"
        " VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(msOf(pendingTest_->started));
    query.addBindValue(msOf(pendingTest_->ended));
    query.addBindValue(blob(pendingTest_->sampleFirstLine));
    query.addBindValue(QString::fromLatin1(pendingTest_->sampleHash));
    query.addBindValue(pendingTest_->teacherHost);
    if (!query.exec()) {
        return failed(QStringLiteral("本次测试未能记入"), query.lastError());
    }
    currentTest_ = query.lastInsertId().toLongLong();
    written();
    return Outcome::Done;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::storeReport(const QByteArray& line,
                                                              const QDateTime& received,
                                                              bool afterEnd,
                                                              const results::TrustNote& trust) {
    if (const Outcome test = ensureTestRow(); test != Outcome::Done) {
        return test;
    }
    const QString what = reportNamed(line, received) + QStringLiteral("未能记入");
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // One report, one transaction: committed whole, or not there at all. The write lock is taken
    // at the start, so a lock held elsewhere is met before anything is written.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed(what, query.lastError());
    }
    HistoryStep step;
    step.bytes = line;
    step.at = received;
    step.afterEnd = afterEnd;
    step.trust = trust;
    QSqlError error;
    QString outboxError;
    if (!writeReportRows(db, step, &error, &outboxError)) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        tallies_.clear();
        if (!outboxError.isEmpty()) {
            fail(what, outboxError);
            return Outcome::Failed;
        }
        return failed(what, error);
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const QSqlError commitError = query.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        tallies_.clear();
        return failed(what, commitError);
    }
    written();
    return Outcome::Done;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::storeReports(
    const std::vector<HistoryStep*>& steps) {
    for (HistoryStep* step : steps) {
        take(*step);
    }
    if (const Outcome test = ensureTestRow(); test == Outcome::Busy) {
        return test;
    } else if (test != Outcome::Done) {
        return Outcome::Split;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // A lock is waited out with all of the reports; anything else is met again when they are
    // written one by one.
    const auto notWritten = [this](const QSqlError& error) {
        if (isBusyDatabase(error)) {
            lastBusy_ = sqliteErrorReason(error);
            return Outcome::Busy;
        }
        return Outcome::Split;
    };
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return notWritten(query.lastError());
    }
    const auto rollBack = [&](const QSqlError& error) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        tallies_.clear();
        return notWritten(error);
    };
    for (const HistoryStep* step : steps) {
        QSqlError error;
        QString outboxError;
        if (!writeReportRows(db, *step, &error, &outboxError)) {
            return rollBack(error);
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return rollBack(query.lastError());
    }
    written(static_cast<int>(steps.size()));
    return Outcome::Done;
}

bool ResultHistoryWriter::writeReportRows(QSqlDatabase& db, const HistoryStep& step,
                                          QSqlError* error, QString* outboxError) {
    const QByteArray& line = step.bytes;
    const std::optional<results::ReportFigures> figures = results::parseReportLine(line);
    static const QString insert = QStringLiteral(
        "INSERT INTO reports (test_id, received_ms, score_key, line, after_end, parsed, name,"
        " class_name, correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute,"
        " trust_checked, trust_flags, trust_reasons, evidence)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QSqlQuery* kept = prepared(insertReport_, insert, error);
    if (!kept) {
        return false;
    }
    QSqlQuery& query = *kept;
    query.addBindValue(currentTest_);
    query.addBindValue(msOf(step.at));
    // A QByteArray is bound as a BLOB: the bytes stay as the student machine sent them.
    query.addBindValue(blob(scoreKey(line)));
    query.addBindValue(blob(line));
    query.addBindValue(step.afterEnd ? 1 : 0);
    query.addBindValue(figures ? 1 : 0);
    const QVariant none(QMetaType::fromType<qint32>());
    query.addBindValue(figures ? QVariant(figures->name)
                               : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(figures ? QVariant(figures->className)
                               : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(figures ? QVariant(figures->correctBytes) : none);
    query.addBindValue(figures ? QVariant(figures->elapsedSeconds) : none);
    query.addBindValue(figures ? QVariant(figures->charsPerMinute) : none);
    query.addBindValue(figures ? QVariant(figures->hanziPerMinute) : none);
    bindTrust(query, step.trust);
    if (!query.exec()) {
        *error = query.lastError();
        return false;
    }
    const QVariant reportId = query.lastInsertId();
    if (const QSqlError tallyError =
            tallyReport(line, figures, step.at, step.afterEnd, step.trust, reportId);
        tallyError.isValid()) {
        *error = tallyError;
        return false;
    }
    // With a results server the outbox row joins the report's transaction: both kept, or neither.
    if (const QString machine = forwardingMachine(); !machine.isEmpty()) {
        if (!putOutbox_) {
            putOutbox_.emplace(db);
        }
        if (!school::outbox::putReport(db, machine, forwardedTest(), currentTest_,
                                       reportId.toLongLong(), line, step.at, step.afterEnd,
                                       outboxError, step.trust, &*putOutbox_)) {
            if (outboxError->isEmpty()) {
                *outboxError = QStringLiteral("发往学校成绩服务器的记录未能写入");
            }
            return false;
        }
    }
    return true;
}

QSqlError ResultHistoryWriter::tallyReport(const QByteArray& line,
                                           const std::optional<results::ReportFigures>& figures,
                                           const QDateTime& received, bool afterEnd,
                                           const results::TrustNote& trust,
                                           const QVariant& reportId) {
    const QByteArray key = scoreKey(line);
    static const QString select =
        QStringLiteral("SELECT %1 FROM test_students WHERE test_id = ? AND score_key = ?")
            .arg(tallyColumns());
    if (talliesOfTest_ != currentTest_) {
        tallies_.clear();
        talliesOfTest_ = currentTest_;
    }
    QSqlError error;
    results::ReportTally tally;
    tally.key = key;
    qint64 firstId = reportId.toLongLong();
    if (const auto known = tallies_.constFind(key); known != tallies_.cend()) {
        tally = known->tally;
        firstId = known->firstId;
    } else {
        QSqlQuery* read = prepared(readTally_, select, &error);
        if (!read) {
            return error;
        }
        QSqlQuery& query = *read;
        query.addBindValue(currentTest_);
        query.addBindValue(blob(key));
        if (!query.exec()) {
            return query.lastError();
        }
        if (query.next()) {
            tally = tallyFrom(query);
            firstId = query.value(kTallyFirstId).toLongLong();
        }
        query.finish();
    }
    results::addToTally(tally, line, figures, received, afterEnd, trust);
    const results::ReportFigures* shown = tally.figures ? &*tally.figures : nullptr;
    const QVariant none(QMetaType::fromType<qint32>());
    const QVariant noBytes(QMetaType::fromType<QByteArray>());
    static const QString replace = QStringLiteral(
        "INSERT OR REPLACE INTO test_students (test_id, score_key, first_id, reports, last_ms,"
        " after_end, unread_line, parsed, name, class_name, correct_bytes, elapsed_seconds,"
        " chars_per_minute, hanzi_per_minute, trust_checked, trust_flags, trust_reasons,"
        " evidence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QSqlQuery* kept = prepared(writeTally_, replace, &error);
    if (!kept) {
        return error;
    }
    QSqlQuery& write = *kept;
    write.addBindValue(currentTest_);
    write.addBindValue(blob(key));
    write.addBindValue(firstId);
    write.addBindValue(tally.reports);
    write.addBindValue(msOf(tally.lastReport));
    write.addBindValue(tally.toldToEnd ? 1 : 0);
    write.addBindValue(tally.unreadLine.isEmpty() ? noBytes : QVariant(tally.unreadLine));
    write.addBindValue(shown ? 1 : 0);
    write.addBindValue(shown ? QVariant(shown->name) : noBytes);
    write.addBindValue(shown ? QVariant(shown->className) : noBytes);
    write.addBindValue(shown ? QVariant(shown->correctBytes) : none);
    write.addBindValue(shown ? QVariant(shown->elapsedSeconds) : none);
    write.addBindValue(shown ? QVariant(shown->charsPerMinute) : none);
    write.addBindValue(shown ? QVariant(shown->hanziPerMinute) : none);
    bindTrust(write, tally.trust);
    if (!write.exec()) {
        return write.lastError();
    }
    tallies_.insert(key, {tally, firstId});
    return {};
}

ResultHistoryWriter::Outcome ResultHistoryWriter::storeEvidence(
    const std::vector<EvidenceUpdate>& updates) {
    if (currentTest_ == 0 || updates.empty()) {
        return Outcome::Done;  // no report of this test was kept: nothing to add to
    }
    // The students' rows change here: the next report of each reads its row from the file.
    tallies_.clear();
    const QString what = QStringLiteral("学生机事后发来的打字记录未能记入");
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed(what, query.lastError());
    }
    const auto rollBack = [&](const QSqlError& error) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return failed(what, error);
    };
    QSqlQuery find(db);
    find.prepare(
        QStringLiteral("SELECT id, received_ms, line, after_end, trust_checked, trust_flags,"
                       " trust_reasons, evidence FROM reports WHERE test_id = ? AND score_key = ?"
                       " ORDER BY id DESC LIMIT 1"));
    QSqlQuery findStudent(db);
    findStudent.prepare(
        QStringLiteral("SELECT trust_checked, trust_flags, trust_reasons, evidence FROM"
                       " test_students WHERE test_id = ? AND score_key = ?"));
    QSqlQuery update(db);
    update.prepare(
        QStringLiteral("UPDATE reports SET trust_checked = ?, trust_flags = ?, trust_reasons = ?,"
                       " evidence = ? WHERE id = ?"));
    QSqlQuery updateStudent(db);
    updateStudent.prepare(
        QStringLiteral("UPDATE test_students SET trust_checked = ?, trust_flags = ?,"
                       " trust_reasons = ?, evidence = ? WHERE test_id = ? AND score_key = ?"));
    const QString machine = forwardingMachine();
    for (const EvidenceUpdate& each : updates) {
        find.bindValue(0, currentTest_);
        find.bindValue(1, blob(each.key));
        if (!find.exec()) {
            return rollBack(find.lastError());
        }
        // Only the student's latest report, and only the one the evidence followed: evidence of
        // a report still on its way is given to that report by the checks themselves.
        if (!find.next()) {
            continue;
        }
        const qint64 reportId = find.value(0).toLongLong();
        const QByteArray line = find.value(2).toByteArray();
        const std::optional<results::ReportFigures> figures = results::parseReportLine(line);
        if (!figures || figures->elapsedSeconds != each.elapsedSeconds) {
            find.finish();
            continue;
        }
        const QDateTime received = fromMs(find.value(1));
        const bool afterEnd = find.value(3).toInt() != 0;
        const results::TrustNote kept = trustFrom(find, 4);
        find.finish();
        results::TrustNote merged = kept;
        merged.merge(each.found);
        if (merged == kept) {
            continue;
        }
        bindTrustAt(update, 0, merged);
        update.bindValue(4, reportId);
        if (!update.exec()) {
            return rollBack(update.lastError());
        }
        findStudent.bindValue(0, currentTest_);
        findStudent.bindValue(1, blob(each.key));
        if (!findStudent.exec()) {
            return rollBack(findStudent.lastError());
        }
        if (findStudent.next()) {
            results::TrustNote student = trustFrom(findStudent, 0);
            findStudent.finish();
            student.merge(each.found);
            bindTrustAt(updateStudent, 0, student);
            updateStudent.bindValue(4, currentTest_);
            updateStudent.bindValue(5, blob(each.key));
            if (!updateStudent.exec()) {
                return rollBack(updateStudent.lastError());
            }
        }
        findStudent.finish();
        // The server keeps the report once and takes what the checks add to it.
        if (!machine.isEmpty()) {
            QString error;
            if (!school::outbox::putReport(db, machine, forwardedTest(), currentTest_, reportId,
                                           line, received, afterEnd, &error, merged)) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                fail(what, error);
                return Outcome::Failed;
            }
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return rollBack(query.lastError());
    }
    written();
    return Outcome::Done;
}

bool ResultHistoryWriter::setStateWord(const QByteArray& word, const QDateTime& at) {
    const bool ended = word == "jieshuok";
    const bool ends = ended && !ended_;
    if (ends && pendingTest_) {
        pendingTest_->ended = at;
    }
    ended_ = ended;
    return ends;
}

ResultHistoryWriter::Outcome ResultHistoryWriter::endTest(const QDateTime& ended) {
    if (const Outcome test = ensureTestRow(); test != Outcome::Done) {
        return test;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("UPDATE tests SET ended_ms = ? WHERE id = ?"));
    query.addBindValue(msOf(ended));
    query.addBindValue(currentTest_);
    const QString machine = forwardingMachine();
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // With a results server the end goes out through the outbox, in the same transaction.
    if (QSqlQuery begin(db); !machine.isEmpty() && !begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed(QStringLiteral("测试结束时间未能记入"), begin.lastError());
    }
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        if (!machine.isEmpty()) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        }
        return failed(QStringLiteral("测试结束时间未能记入"), error);
    }
    if (!machine.isEmpty()) {
        QString error;
        if (!school::outbox::putTestEnd(db, machine, forwardedTest(), currentTest_, &error)) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("测试结束时间未能记入"), error);
            return Outcome::Failed;
        }
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            const QSqlError commitError = commit.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return failed(QStringLiteral("测试结束时间未能记入"), commitError);
        }
    }
    written();
    return Outcome::Done;
}

QSqlQuery* ResultHistoryWriter::prepared(std::optional<QSqlQuery>& kept, const QString& sql,
                                         QSqlError* error) {
    if (!kept) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        if (!query.prepare(sql)) {
            *error = query.lastError();
            return nullptr;
        }
        kept.emplace(std::move(query));
    }
    return &*kept;
}

void ResultHistoryWriter::forgetStatements() {
    tallies_.clear();
    insertReport_.reset();
    readTally_.reset();
    writeTally_.reset();
    putOutbox_.reset();
}

void ResultHistoryWriter::written(int steps) {
    writtenSinceCheckpoint_ += steps;
    if (writtenSinceCheckpoint_ >= kCheckpointEvery) {
        checkpoint();
    }
    quiet_.start();
}

void ResultHistoryWriter::checkpoint() {
    if (!open_ || writtenSinceCheckpoint_ == 0) {
        return;
    }
    // PASSIVE: copies what no reader still needs, and waits for nobody.
    QSqlQuery(QSqlDatabase::database(connection_, false))
        .exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    writtenSinceCheckpoint_ = 0;
}

void ResultHistoryWriter::toOwner(std::function<void(ResultHistory*)> notice) {
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = notices_.empty();
        notices_.push_back(std::move(notice));
    }
    if (first) {
        QMetaObject::invokeMethod(owner_, &ResultHistory::takeWriterNotices, Qt::QueuedConnection);
    }
}

void ResultHistoryWriter::close() {
    quiet_.stop();
    gather_.stop();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(ResultHistory::kClosingPatienceMs);
    for (;;) {
        std::vector<HistoryStep*> steps;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                break;
            }
            steps = frontSteps();
        }
        const Outcome outcome = write(steps);
        if (outcome == Outcome::Busy) {
            if (Clock::now() >= deadline) {
                giveUpBefore(Clock::time_point::max(), lastBusy_);
                break;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        if (outcome == Outcome::Split) {
            writeAlone_ = steps.size();
            continue;
        }
        const std::lock_guard lock(mutex_);
        wroteFront(steps.size());
    }
    quiet_.stop();
    checkpoint();
    forgetStatements();
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
    open_ = false;
    {
        const std::lock_guard lock(mutex_);
        draining_ = false;
        done_.notify_all();
    }
    QThread* ownerThread = nullptr;
    {
        const std::lock_guard lock(mutex_);
        ownerThread = ownerThread_;
    }
    moveToThread(ownerThread);
    const std::lock_guard lock(mutex_);
    closed_ = true;
    done_.notify_all();
}

void ResultHistoryWriter::waitUntilClosed() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return closed_; });
}

ResultHistory::ResultHistory(const QString& path, QObject* parent)
    : QObject(parent),
      // Fixed now: the program folder is the current directory at start-up, and a file dialog
      // may move the current directory later.
      path_(QDir::current().absoluteFilePath(path)),
      reader_(QStringLiteral("dazi-history-read-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      writer_(std::make_unique<ResultHistoryWriter>(this, path_)) {
    thread_.setObjectName(QStringLiteral("result history"));
    writer_->moveToThread(&thread_);
    connect(
        &thread_, &QThread::started, writer_.get(), [] { lowerCurrentThreadPriority(kWriterNice); },
        Qt::DirectConnection);
    thread_.start();
}

ResultHistory::~ResultHistory() {
    writer_->setOwnerThread(thread());
    QMetaObject::invokeMethod(writer_.get(), &ResultHistoryWriter::close, Qt::QueuedConnection);
    writer_->waitUntilClosed();
    // Notices still waiting are for an owner that is going; what they said is on standard error.
    writer_->takeNotices();
    thread_.quit();
    thread_.wait();
    writer_.reset();
    closeReader();
    QSqlDatabase::removeDatabase(reader_);
}

void ResultHistory::takeWriterNotices() {
    for (const auto& notice : writer_->takeNotices()) {
        notice(this);
    }
}

bool ResultHistory::open() {
    writer_->hand({HistoryStep::Kind::Open, {}, {}, {}, {}});
    waitForWrites();
    return writer_->isOpen();
}

bool ResultHistory::waitForWrites(int timeoutMs) {
    const bool done = writer_->waitUntilDone(timeoutMs);
    // The writer's messages were posted before it called a step done.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

bool ResultHistory::isIdle() const {
    return writer_->waitUntilDone(0);
}

int ResultHistory::lockPatience() const {
    return writer_->lockPatienceMs.load();
}

void ResultHistory::setLockPatience(int ms) {
    writer_->lockPatienceMs.store(ms);
}

void ResultHistory::setForwardingMachine(const QString& machine) {
    writer_->setForwardingMachine(machine);
}

void ResultHistory::setForwardingRoom(const QString& room) {
    writer_->setForwardingRoom(room);
}

void ResultHistory::beginTest(const QByteArray& sample, const QString& teacherHost,
                              const QDateTime& started) {
    writer_->hand({HistoryStep::Kind::Begin, sample, teacherHost, started, {}});
}

void ResultHistory::resumeTest(const results::PastTest& test) {
    HistoryStep step{HistoryStep::Kind::Resume, {}, {}, test.started, {}};
    step.resumed = test;
    writer_->hand(std::move(step));
}

void ResultHistory::storeReport(const QByteArray& line, const QDateTime& received,
                                const results::TrustNote& trust) {
    HistoryStep step{HistoryStep::Kind::Store, line, {}, received, {}};
    step.trust = trust;
    writer_->hand(std::move(step));
}

void ResultHistory::storeEvidence(const std::vector<EvidenceUpdate>& updates) {
    if (updates.empty()) {
        return;
    }
    HistoryStep step{HistoryStep::Kind::Evidence, {}, {}, {}, {}};
    step.evidence = updates;
    writer_->hand(std::move(step));
}

void ResultHistory::setStateWord(const QByteArray& word, const QDateTime& at) {
    writer_->hand({HistoryStep::Kind::StateWord, word, {}, at, {}});
}

void ResultHistory::endTest(const QDateTime& ended) {
    writer_->hand({HistoryStep::Kind::End, {}, {}, ended, {}});
}

void ResultHistory::closeReader() {
    if (QSqlDatabase::contains(reader_)) {
        QSqlDatabase::database(reader_, false).close();
    }
    readerOpen_ = false;
}

bool ResultHistory::readable() {
    if (readerOpen_) {
        return true;
    }
    // Reading never makes the file: that is the writer's, with its tables.
    if (!QFileInfo::exists(path_)) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(reader_)
                          ? QSqlDatabase::database(reader_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader_);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kReadBusyMs));
    if (!db.open()) {
        return false;
    }
    int version = -1;
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA query_only=1")) &&
            query.exec(QStringLiteral("PRAGMA user_version")) && query.next()) {
            version = query.value(0).toInt();
        }
    }
    if (version < 0 || version > kSchemaVersion) {
        db.close();
        return false;
    }
    readerVersion_ = version;
    if (version < kSchemaVersion) {
        // An older layout reads as it is; the writer brings it up to date meanwhile.
        writer_->hand({HistoryStep::Kind::Open, {}, {}, {}, {}});
    }
    readerOpen_ = true;
    return true;
}

QList<results::PastTest> ResultHistory::tests(int limit, const results::PastTest* after) {
    QList<results::PastTest> result;
    if (!readable()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM tests%2 ORDER BY started_ms DESC, id DESC LIMIT ?")
                      .arg(testColumns(),
                           after ? QStringLiteral(" WHERE (started_ms, id) < (?, ?)") : QString()));
    if (after) {
        query.addBindValue(msOf(after->started));
        query.addBindValue(after->id);
    }
    query.addBindValue(limit);
    if (query.exec()) {
        while (query.next()) {
            result.append(testFrom(query));
        }
    }
    return result;
}

std::optional<results::PastTest> ResultHistory::test(qint64 id) {
    if (!readable()) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM tests WHERE id = ?").arg(testColumns()));
    query.addBindValue(id);
    if (query.exec() && query.next()) {
        return testFrom(query);
    }
    return std::nullopt;
}

void ResultHistory::storeTypingLog(const QByteArray& key, const QByteArray& log,
                                   qint32 elapsedSeconds, const QDateTime& received) {
    HistoryStep step{HistoryStep::Kind::TypingLog, log, {}, received, {}};
    step.key = key;
    step.seconds = elapsedSeconds;
    writer_->hand(std::move(step));
}

std::optional<ResultHistory::StoredTypingLog> ResultHistory::typingLog(qint64 testId,
                                                                       const QByteArray& key) {
    if (!readable() || readerVersion_ < 5) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.prepare(
        QStringLiteral("SELECT log, elapsed_seconds, received_ms FROM typing_logs"
                       " WHERE test_id = ? AND score_key = ?"));
    query.addBindValue(testId);
    query.addBindValue(blob(key));
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    return StoredTypingLog{key, query.value(0).toByteArray(), query.value(1).toInt(),
                           fromMs(query.value(2))};
}

QList<QByteArray> ResultHistory::keysWithTypingLogs(qint64 testId) {
    QList<QByteArray> keys;
    if (!readable() || readerVersion_ < 5) {
        return keys;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT score_key FROM typing_logs WHERE test_id = ? ORDER BY id"));
    query.addBindValue(testId);
    if (query.exec()) {
        while (query.next()) {
            keys.append(query.value(0).toByteArray());
        }
    }
    return keys;
}

QList<results::PastReport> ResultHistory::reports(qint64 testId) {
    QList<results::PastReport> result;
    if (!readable()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral(
            "SELECT id, received_ms, score_key, line, after_end, parsed, name, class_name,"
            " correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute%1"
            " FROM reports WHERE test_id = ? ORDER BY id")
            .arg(readerVersion_ >= 4
                     ? QStringLiteral(", trust_checked, trust_flags, trust_reasons, evidence")
                     : QString()));
    query.addBindValue(testId);
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        results::PastReport report;
        report.id = query.value(0).toLongLong();
        report.received = fromMs(query.value(1));
        report.key = query.value(2).toByteArray();
        report.line = query.value(3).toByteArray();
        report.afterEnd = query.value(4).toInt() != 0;
        report.figures = results::storedReportFigures(query, 5);
        if (readerVersion_ >= 4) {
            report.trust = trustFrom(query, 12);
        }
        result.append(report);
    }
    return result;
}

std::vector<results::ReportTally> ResultHistory::students(qint64 testId) {
    if (!readable()) {
        return {};
    }
    if (readerVersion_ < 3) {
        // Until the writer has brought the file up to date, from the reports themselves.
        return results::tallyReports(reports(testId));
    }
    // Read in the order of the table's key and put in order here: SQLite's sort would copy
    // every row, names and lines included, once more.
    std::vector<std::pair<qint64, results::ReportTally>> rows;
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM test_students WHERE test_id = ?")
                      .arg(tallyColumns(readerVersion_ >= 4)));
    query.addBindValue(testId);
    if (!query.exec()) {
        return {};
    }
    while (query.next()) {
        rows.emplace_back(query.value(kTallyFirstId).toLongLong(),
                          tallyFrom(query, readerVersion_ >= 4));
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<results::ReportTally> result;
    result.reserve(rows.size());
    for (auto& row : rows) {
        result.push_back(std::move(row.second));
    }
    return result;
}

QList<results::SpeedInTest> ResultHistory::speedsOf(const QByteArray& key) {
    QList<results::SpeedInTest> result;
    if (!readable()) {
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(reader_, false));
    query.setForwardOnly(true);
    // Per test, the report the board shows: the readable one with the most seconds, the later
    // one of equals. One pass over the student's entries in speeds_of_key, whatever the number
    // of tests in the file.
    query.prepare(
        QStringLiteral("SELECT t.id, t.started_ms, s.chars_per_minute, s.hanzi_per_minute FROM ("
                       "  SELECT test_id, chars_per_minute, hanzi_per_minute, ROW_NUMBER() OVER ("
                       "   PARTITION BY test_id ORDER BY elapsed_seconds DESC, id DESC) AS n"
                       "  FROM reports WHERE score_key = ? AND parsed = 1) s"
                       " JOIN tests t ON t.id = s.test_id"
                       " WHERE s.n = 1 ORDER BY t.started_ms, t.id"));
    query.addBindValue(blob(key));
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        results::SpeedInTest speed;
        speed.testId = query.value(0).toLongLong();
        speed.started = fromMs(query.value(1));
        speed.charsPerMinute = query.value(2).toInt();
        speed.hanziPerMinute = query.value(3).toInt();
        result.append(speed);
    }
    return result;
}

}  // namespace dazi::teacher
