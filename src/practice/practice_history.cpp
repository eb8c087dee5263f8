// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_history.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <utility>

#include "platform/gbk.h"
#include "school/practice_outbox.h"
#include "storage/sqlite_store.h"

namespace dazi {

namespace {

// Every connection of the process needs a name of its own.
QString newConnectionName() {
    // The counter is atomic because objects of the class may be built on different threads.
    // Relaxed order is enough: only the uniqueness of the number counts, and no other data is
    // published through it.
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("dazi-practice-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

// Walks both lines with one byte offset, split by the sample's characters alone. For a sample of a
// one-byte and a two-byte character, with only the first typed wrong, i goes 0, 1, 3 and the
// single mistake found has position 1.
QList<PracticeMistake> lineMistakes(QByteArrayView sample, QByteArrayView typed) {
    QList<PracticeMistake> found;
    qsizetype i = 0;
    while (i < sample.size()) {
        const qsizetype length = gbkCharacterLength(sample, i);
        // Since i only grows, no later character could fit either once this one does not, so the
        // walk ends here. With three sample bytes split 1 and 2, and two bytes typed, the second
        // character needs 1 + 2 = 3 bytes and is left out.
        if (i + length > typed.size()) {
            break;
        }
        const QByteArrayView expected = sample.sliced(i, length);
        const QByteArrayView typedHere = typed.sliced(i, length);
        if (expected != typedHere) {
            // The views own no bytes, so both sides are copied into the mistake, which may outlive
            // the caller's buffers. The offset counts from 0 and the stored position from 1.
            found.append({qint32(i + 1), expected.toByteArray(), typedHere.toByteArray()});
        }
        i += length;
    }
    return found;
}

// Only reserves a connection name; the file is not touched until open() is called, and until then
// the reading and writing methods return empty, zero or false.
PracticeHistory::PracticeHistory(QString path)
    : path_(std::move(path)), connection_(newConnectionName()) {}

PracticeHistory::~PracticeHistory() {
    // The connection exists only if open() got as far as adding it, hence the test. Passing false
    // keeps the look-up from opening the database again, and the temporary handle is gone before
    // removeDatabase(), which must not run while a handle or query still uses the connection.
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

// The pointer to member lets one function serve both the name and the class. Without a student the
// result is a null value of string type, which is bound as SQL NULL, so an anonymous row differs
// from one with a text in the column.
QVariant PracticeHistory::studentValue(QString PracticeStudent::*field) const {
    return student_ ? QVariant((*student_).*field) : QVariant(QMetaType::fromType<QString>());
}

// Returns false in every case, so that a bool method can end with "return fail(...)"; methods with
// another result call it and return their own empty value. It has to get the error before a
// rollback or another statement replaces it.
bool PracticeHistory::fail(const QString& what, const QSqlError& error) {
    // The three texts are put in by one call of arg(), so a percent sign and digit within the path
    // are not taken for a placeholder.
    lastError_ =
        QStringLiteral("练习历史库（%1）：%2。%3").arg(path_, what, sqliteErrorReason(error));
    busy_ = isBusyDatabase(error);
    return false;
}

namespace {

// Keeps weak_characters, the count of each character typed wrong and the latest run it was typed
// wrong in, up to date with every mistake written or taken back. Taking one back looks up the
// character's latest remaining run in the index on (expected, run).
const char kMistakeAdded[] =
    "CREATE TRIGGER IF NOT EXISTS mistake_added AFTER INSERT ON mistakes BEGIN"
    " INSERT INTO weak_characters (expected, mistakes, latest_run) VALUES (NEW.expected, 1, "
    "NEW.run)"
    " ON CONFLICT (expected) DO UPDATE SET mistakes = mistakes + 1,"
    " latest_run = MAX(latest_run, excluded.latest_run);"
    " END";
// The order of the two statements matters. The row of a character missed once is deleted first,
// and the update then matches nothing; the other way round, a count of 2 would fall to 1 and be
// deleted too. As the trigger runs after the delete, MAX(run) no longer sees the removed row: with
// mistakes in runs 4, 4 and 7, taking back that of run 7 leaves a count of 2 and latest run 4.
const char kMistakeRemoved[] =
    "CREATE TRIGGER IF NOT EXISTS mistake_removed AFTER DELETE ON mistakes BEGIN"
    " DELETE FROM weak_characters WHERE expected = OLD.expected AND mistakes <= 1;"
    " UPDATE weak_characters SET mistakes = mistakes - 1,"
    " latest_run = (SELECT MAX(run) FROM mistakes WHERE expected = OLD.expected)"
    " WHERE expected = OLD.expected;"
    " END";

}  // namespace

// Calling it again once open changes nothing and returns true. After a failure open_ stays false,
// so the call can be repeated, for instance when lastFailureWasBusy() is set.
bool PracticeHistory::open() {
    if (open_) {
        return true;
    }
    busy_ = false;
    // One list of statements per layout, in order, five in all to match kSchemaVersion; a further
    // layout needs a list at the end and a higher constant. Within the second list the counts are
    // filled from the mistakes already stored before the triggers exist, and from then on the
    // triggers carry them forward.
    static const SqliteSchema schema{
        kSchemaVersion,
        {{QStringLiteral("CREATE TABLE IF NOT EXISTS runs ("
                         " id INTEGER PRIMARY KEY,"
                         " started TEXT NOT NULL,"
                         " text TEXT NOT NULL,"
                         " seconds INTEGER NOT NULL DEFAULT 0,"
                         " correct_bytes INTEGER NOT NULL DEFAULT 0,"
                         " chars_per_minute INTEGER NOT NULL DEFAULT 0,"
                         " hanzi_per_minute INTEGER NOT NULL DEFAULT 0)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS mistakes ("
                         " run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                         " line INTEGER NOT NULL,"
                         " position INTEGER NOT NULL,"
                         " expected BLOB NOT NULL,"
                         " typed BLOB NOT NULL,"
                         " PRIMARY KEY (run, line, position))"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS mistakes_expected ON mistakes(expected)")},
         // The ranking read from a kept count instead of every mistake; the chart's speeds
         // read from one index in the runs' order.
         {QStringLiteral("DROP INDEX IF EXISTS mistakes_expected"),
          QStringLiteral(
              "CREATE INDEX IF NOT EXISTS mistakes_expected_run ON mistakes(expected, run)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS runs_started"
                         " ON runs(started, id, seconds, hanzi_per_minute)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS weak_characters ("
                         " expected BLOB PRIMARY KEY,"
                         " mistakes INTEGER NOT NULL,"
                         " latest_run INTEGER NOT NULL) WITHOUT ROWID"),
          QStringLiteral("INSERT INTO weak_characters (expected, mistakes, latest_run)"
                         " SELECT expected, COUNT(*), MAX(run) FROM mistakes GROUP BY expected"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS weak_characters_ranked"
                         " ON weak_characters(mistakes DESC, latest_run DESC, expected)"),
          QString::fromLatin1(kMistakeAdded), QString::fromLatin1(kMistakeRemoved)},
         // The course: every attempt with its figures, and the figures of each key.
         {QStringLiteral("CREATE TABLE IF NOT EXISTS course_attempts ("
                         " id INTEGER PRIMARY KEY,"
                         " lesson TEXT NOT NULL,"
                         " started TEXT NOT NULL,"
                         " seconds INTEGER NOT NULL,"
                         " correct_bytes INTEGER NOT NULL,"
                         " chars_per_minute INTEGER NOT NULL,"
                         " hanzi_per_minute INTEGER NOT NULL,"
                         " accuracy REAL NOT NULL,"
                         " keys_per_second REAL NOT NULL,"
                         " keys_per_character REAL NOT NULL,"
                         " taken_back INTEGER NOT NULL,"
                         " passed INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS course_keys ("
                         " key TEXT PRIMARY KEY,"
                         " typed INTEGER NOT NULL,"
                         " wrong INTEGER NOT NULL,"
                         " total_ms INTEGER NOT NULL) WITHOUT ROWID")},
         // Attempts left before the end are kept too; those before were all completed.
         {QStringLiteral("ALTER TABLE course_attempts"
                         " ADD COLUMN completed INTEGER NOT NULL DEFAULT 1")},
         // The student signed in to practice, where one was: a shared account keeps the runs
         // of many students.
         {QStringLiteral("ALTER TABLE runs ADD COLUMN student_name TEXT"),
          QStringLiteral("ALTER TABLE runs ADD COLUMN student_class TEXT"),
          QStringLiteral("ALTER TABLE course_attempts ADD COLUMN student_name TEXT"),
          QStringLiteral("ALTER TABLE course_attempts ADD COLUMN student_class TEXT")}}};
    const SqliteOpening opening = openSqliteStore(connection_, path_, schema);
    // Copied before the result is tested, so that a file moved aside is reported even where the
    // opening then failed.
    movedAside_ = opening.movedAside;
    if (!opening.ok) {
        // The opening reports its failure as ready texts and a flag, not as a QSqlError, so the
        // message is put together here in the same form as in fail().
        lastError_ =
            QStringLiteral("练习历史库（%1）：%2。%3").arg(path_, opening.what, opening.reason);
        busy_ = opening.busy;
        return false;
    }
    // Set only after the tables are ready: the other methods test this flag alone before they use
    // the connection.
    open_ = true;
    return true;
}

void PracticeHistory::disableAutoCheckpoint() {
    if (open_) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    }
}

bool PracticeHistory::checkpoint() {
    if (!open_) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // True means that the statement ran, not that the whole log was copied: a passive checkpoint
    // leaves what a reader still needs for a later call.
    return query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// A single insert, which SQLite commits by itself. The figures start at the column defaults of 0,
// and nothing goes to the outbox until recordLines() is called for the run. SQLite numbers the
// rows from 1, which leaves 0 free to mean failure.
qint64 PracticeHistory::startRun(const QDateTime& started, const QString& text) {
    if (!open_) {
        return 0;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO runs (started, text, student_name, student_class) VALUES (?, ?, ?, ?)"));
    // Times are stored as UTC text of fixed width with milliseconds, so that sorting the text
    // sorts the runs by time; local time would break that order when the clock shifts.
    query.addBindValue(started.toUTC().toString(Qt::ISODateWithMs));
    query.addBindValue(text);
    query.addBindValue(studentValue(&PracticeStudent::name));
    query.addBindValue(studentValue(&PracticeStudent::className));
    if (!query.exec()) {
        fail(QStringLiteral("无法写入"), query.lastError());
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

bool PracticeHistory::recordLine(qint64 run, int line, const QList<PracticeMistake>& mistakes,
                                 const PracticeFigures& figures) {
    // A run of 0 has to be refused here, because recordLines() would take it as an order to enter
    // a new run, with the invalid date and empty text passed along. For a real id those two
    // arguments are not used.
    return run != 0 && recordLines(run, QDateTime(), QString(), {{line, mistakes}}, figures) != 0;
}

// The steps pass one flag along: the first that fails clears ok, the rest are skipped, and a
// single rollback undoes everything. An empty list of lines is allowed and updates the figures
// alone.
qint64 PracticeHistory::recordLines(qint64 run, const QDateTime& started, const QString& text,
                                    const QList<PracticeLine>& lines,
                                    const PracticeFigures& figures) {
    if (!open_) {
        return 0;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(QStringLiteral("无法写入"), db.lastError());
        return 0;
    }
    QSqlQuery query(db);
    bool ok = true;
    // The run is entered before its lines because they need its id. Values may be bound even if
    // prepare() failed, since exec() is reached only while ok holds.
    if (run == 0) {
        ok = query.prepare(QStringLiteral(
            "INSERT INTO runs (started, text, student_name, student_class) VALUES (?, ?, ?, ?)"));
        query.addBindValue(started.toUTC().toString(Qt::ISODateWithMs));
        query.addBindValue(text);
        query.addBindValue(studentValue(&PracticeStudent::name));
        query.addBindValue(studentValue(&PracticeStudent::className));
        ok = ok && query.exec();
        if (ok) {
            // Only the local copy changes. If a later step fails, the row is rolled back and 0 is
            // returned, so the caller never gets the id of a run that does not exist.
            run = query.lastInsertId().toLongLong();
        }
    }
    if (ok) {
        // The figures are totals of the run so far and overwrite the row, so sending the same call
        // again does not add them twice.
        ok = query.prepare(
            QStringLiteral("UPDATE runs SET seconds = ?, correct_bytes = ?, chars_per_minute = ?,"
                           " hanzi_per_minute = ? WHERE id = ?"));
        query.addBindValue(figures.seconds);
        query.addBindValue(figures.correctBytes);
        query.addBindValue(figures.charsPerMinute);
        query.addBindValue(figures.hanziPerMinute);
        query.addBindValue(run);
        ok = ok && query.exec();
    }
    for (const PracticeLine& line : lines) {
        if (!ok) {
            break;
        }
        // The old mistakes go first: a character still wrong would otherwise collide with its old
        // row on the key (run, line, position), and one typed right this time would stay listed.
        // The triggers follow along: if positions 3 and 7 were wrong and now only 3 is, both
        // counts drop by one and that of position 3 rises again.
        ok = query.prepare(QStringLiteral("DELETE FROM mistakes WHERE run = ? AND line = ?"));
        query.addBindValue(run);
        query.addBindValue(line.line);
        ok = ok && query.exec();
        // For a line without mistakes the delete above is all that is needed.
        if (ok && !line.mistakes.isEmpty()) {
            // Prepared once for the whole line; after each exec() the binding starts again at the
            // first placeholder, so the five values must be added in the order of the columns.
            ok = query.prepare(
                QStringLiteral("INSERT INTO mistakes (run, line, position, expected, typed)"
                               " VALUES (?, ?, ?, ?, ?)"));
            for (const PracticeMistake& mistake : line.mistakes) {
                if (!ok) {
                    break;
                }
                query.addBindValue(run);
                query.addBindValue(line.line);
                query.addBindValue(mistake.position);
                query.addBindValue(mistake.expected);
                query.addBindValue(mistake.typed);
                ok = query.exec();
            }
        }
    }
    // Taken before the outbox step, which works with queries of its own and reports its failure as
    // text.
    QSqlError error = query.lastError();
    // Comes after the lines are written, because the revision is worked out from the mistakes now
    // in the table, including those of this still uncommitted transaction.
    if (ok && sendsToServer()) {
        QString why;
        ok = putRunRevision(db, run, figures, &why);
        if (!ok) {
            // Wrapped as an SQL error so that this failure takes the same way through rollback and
            // fail() as the others.
            error = QSqlError(why, QString(), QSqlError::StatementError);
        }
    }
    if (!ok) {
        db.rollback();
        fail(QStringLiteral("无法写入"), error);
        return 0;
    }
    if (!db.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        error = db.lastError();
        db.rollback();
        fail(QStringLiteral("无法写入"), error);
        return 0;
    }
    return run;
}

// Relies on the caller having checked sendsToServer(), as student_ is used without a test, and on
// error not being null. It never commits or rolls back: false tells the caller to undo the whole
// transaction, the local rows included.
bool PracticeHistory::putRunRevision(QSqlDatabase& db, qint64 run, const PracticeFigures& figures,
                                     QString* error) {
    if (!school::practice_outbox::ensureTable(db, error)) {
        return false;
    }
    school::PracticeRevision revision;
    revision.machine = student_->machine;
    revision.kind = school::PracticeRevision::Practice;
    revision.localId = run;
    revision.name = student_->name;
    revision.className = student_->className;
    revision.assignmentId = student_->assignmentId;
    revision.seconds = figures.seconds;
    revision.correctBytes = figures.correctBytes;
    revision.charsPerMinute = figures.charsPerMinute;
    revision.hanziPerMinute = figures.hanziPerMinute;
    revision.completed = figures.completed;
    revision.accuracy = figures.accuracy;
    QSqlQuery query(db);
    // Start and text are read back from the row because recordLine() does not know them for a run
    // entered earlier.
    query.prepare(QStringLiteral("SELECT started, text FROM runs WHERE id = ?"));
    query.addBindValue(run);
    // A run without a row counts as a failure just like a query that did not run.
    if (!query.exec() || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    revision.started = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
    revision.textName = query.value(1).toString();
    // The characters typed wrong in the run, each once and with how often, for the class's
    // weakest characters; the most often first where a run has more than the server keeps.
    query.prepare(
        QStringLiteral("SELECT expected, count(*) FROM mistakes WHERE run = ?"
                       " GROUP BY expected ORDER BY count(*) DESC, expected LIMIT 500"));
    query.addBindValue(run);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    // One pass fills three things: the characters' text, the counts per character and the bytes
    // typed wrong. The last is summed in 64 bits over all rows read, including those past the
    // limit on the counts.
    qint64 wrongBytes = 0;
    while (query.next()) {
        const QByteArray expected = query.value(0).toByteArray();
        const qint32 times = query.value(1).toInt();
        const QString character = fromGbk(expected);
        revision.wrongCharacters += character;
        // Rows come with the most frequent first, so the counts kept are the highest ones. Adding
        // instead of assigning merges rows whose bytes decode to the same text.
        if (revision.characterMistakes.size() < 200) {
            revision.characterMistakes[character] += times;
        }
        // Weighted by length, since correctBytes counts bytes as well: a two-byte character missed
        // 3 times adds 6.
        wrongBytes += expected.size() * qint64(times);
    }
    // Ends the SELECT before the outbox is written on the same connection.
    query.finish();
    // The share of the sample's bytes typed right of those the page judged, as far as the
    // completed lines tell it.
    if (figures.correctBytes + wrongBytes > 0) {
        // Replaces the accuracy copied from the figures above, which stays only where no byte was
        // judged. With 90 correct bytes and five mistakes in two-byte characters, this gives 90 /
        // (90 + 10) = 0.9.
        revision.accuracy =
            double(figures.correctBytes) / double(figures.correctBytes + wrongBytes);
    }
    // Numbered per kind and local id, since a run and a course attempt may have the same id in
    // their own tables. The number is taken and used within one transaction.
    const std::optional<qint32> next =
        school::practice_outbox::nextRevision(db, revision.kind, run, error);
    if (!next) {
        return false;
    }
    revision.revision = *next;
    return school::practice_outbox::put(db, revision, error);
}

// An empty list may mean no runs, a database not open or a failed read. Runs with the same start
// time are put in the order of their ids.
QList<PracticeRunRecord> PracticeHistory::runs() {
    QList<PracticeRunRecord> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Rows are read once from first to last, so Qt need not keep those already passed in memory.
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT id, started, text, seconds, correct_bytes, chars_per_minute,"
                           " hanzi_per_minute, student_name, student_class FROM runs"
                           " ORDER BY started, id"))) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        PracticeRunRecord run;
        run.id = query.value(0).toLongLong();
        run.started = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
        run.text = query.value(2).toString();
        // Filled by position, in the order of the struct's first four fields. The two remaining
        // ones, completed and accuracy, have no column and keep their defaults, so they say
        // nothing about a run read back.
        run.figures = {query.value(3).toInt(), query.value(4).toInt(), query.value(5).toInt(),
                       query.value(6).toInt()};
        // NULL, as stored for an anonymous run, turns into an empty string.
        run.studentName = query.value(7).toString();
        run.studentClass = query.value(8).toString();
        found.append(run);
    }
    return found;
}

PracticeSpeeds PracticeHistory::speeds() {
    PracticeSpeeds found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    // The index holds all the columns used and is already in the wanted order, so neither table
    // rows nor a sort are needed. INDEXED BY makes the statement fail if the index is gone or
    // cannot be used, instead of silently reading the whole table; a change to the columns here
    // has to be matched in the index.
    if (!query.exec(QStringLiteral("SELECT seconds, hanzi_per_minute FROM runs INDEXED BY "
                                   "runs_started ORDER BY started, id"))) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        found.totalSeconds += query.value(0).toLongLong();
        found.hanziPerMinute.append(query.value(1).toInt());
    }
    return found;
}

// The condition on run and line is the start of the primary key and position its last part, so the
// rows are found and ordered by that key alone.
QList<PracticeMistake> PracticeHistory::mistakes(qint64 run, int line) {
    QList<PracticeMistake> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT position, expected, typed FROM mistakes"
                       " WHERE run = ? AND line = ? ORDER BY position"));
    query.addBindValue(run);
    query.addBindValue(line);
    if (!query.exec()) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        found.append(
            {query.value(0).toInt(), query.value(1).toByteArray(), query.value(2).toByteArray()});
    }
    return found;
}

// Reads the counts the triggers keep and not the mistakes themselves. The ORDER BY repeats the
// columns and directions of weak_characters_ranked, so SQLite can walk the index and stop at the
// limit; the two have to change together. Of two characters missed 5 times, last in runs 3 and 9,
// that of run 9 comes first.
QList<WeakCharacter> PracticeHistory::weakCharacters(int limit) {
    QList<WeakCharacter> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT expected, mistakes FROM weak_characters"
                       " ORDER BY mistakes DESC, latest_run DESC, expected ASC LIMIT ?"));
    // SQLite takes a negative LIMIT as no limit, so the default of -1 needs no statement of its
    // own; 0 gives an empty list.
    query.addBindValue(limit);
    if (!query.exec()) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        found.append({query.value(0).toByteArray(), query.value(1).toLongLong()});
    }
    return found;
}

// The chain stops at the first step that fails. The trigger is dropped and created again inside
// the transaction, so a rollback restores it with the rows, and no commit leaves the database
// without it. Mistakes are deleted before the runs they refer to. The outbox is not touched.
bool PracticeHistory::clear() {
    if (!open_) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // The count of each character goes with the mistakes at once: taking them back one by one
    // would cost a look-up each.
    const bool ok = db.transaction() &&
                    query.exec(QStringLiteral("DROP TRIGGER IF EXISTS mistake_removed")) &&
                    query.exec(QStringLiteral("DELETE FROM mistakes")) &&
                    query.exec(QStringLiteral("DELETE FROM weak_characters")) &&
                    query.exec(QStringLiteral("DELETE FROM runs")) &&
                    query.exec(QString::fromLatin1(kMistakeRemoved)) && db.commit();
    if (!ok) {
        // A failed statement leaves its error in the query; if there is none, it was the
        // transaction's begin or the commit that failed, and the connection holds the reason.
        const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
        db.rollback();
        return fail(QStringLiteral("无法清除"), error);
    }
    busy_ = false;
    return true;
}

// Three steps share one transaction: the attempt's row, the addition to the totals of its keys,
// and the revision for the server when a student with a machine identity is signed in. The id
// within the given attempt is ignored, as the database assigns one.
bool PracticeHistory::recordCourseAttempt(const CourseAttemptRecord& attempt,
                                          const KeyStats& keys) {
    if (!open_) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        return fail(QStringLiteral("无法写入"), db.lastError());
    }
    QSqlQuery query(db);
    const CourseFigures& f = attempt.figures;
    bool ok = query.prepare(QStringLiteral(
        "INSERT INTO course_attempts (lesson, started, seconds, correct_bytes, chars_per_minute,"
        " hanzi_per_minute, accuracy, keys_per_second, keys_per_character, taken_back, passed,"
        " completed, student_name, student_class)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(attempt.lesson);
    query.addBindValue(attempt.started.toUTC().toString(Qt::ISODateWithMs));
    query.addBindValue(f.seconds);
    query.addBindValue(f.correctBytes);
    query.addBindValue(f.charsPerMinute);
    query.addBindValue(f.hanziPerMinute);
    query.addBindValue(f.accuracy);
    query.addBindValue(f.keysPerSecond);
    query.addBindValue(f.keysPerCharacter);
    query.addBindValue(f.takenBack);
    // An attempt left early is stored as not passed whatever the caller says; the revision further
    // down applies the same rule, so both records agree.
    query.addBindValue(attempt.passed && attempt.completed ? 1 : 0);
    query.addBindValue(attempt.completed ? 1 : 0);
    query.addBindValue(studentValue(&PracticeStudent::name));
    query.addBindValue(studentValue(&PracticeStudent::className));
    ok = ok && query.exec();
    // Taken now because the query is used again for the keys. The outbox needs it as the attempt's
    // local id.
    const qint64 attemptId = ok ? query.lastInsertId().toLongLong() : 0;
    if (ok && !keys.isEmpty()) {
        // The figures are added to those stored: a key with 40 typed and 2 wrong that gets 10 and
        // 1 ends at 50 and 3. So keys must hold this attempt's figures only; running totals would
        // be counted again with each attempt.
        ok = query.prepare(QStringLiteral(
            "INSERT INTO course_keys (key, typed, wrong, total_ms) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (key) DO UPDATE SET typed = typed + excluded.typed,"
            " wrong = wrong + excluded.wrong, total_ms = total_ms + excluded.total_ms"));
        for (auto it = keys.cbegin(); ok && it != keys.cend(); ++it) {
            query.addBindValue(QString(it.key()));
            query.addBindValue(it->typed);
            query.addBindValue(it->wrong);
            query.addBindValue(it->totalMs);
            ok = query.exec();
        }
    }
    // Stays empty unless the outbox step reports a reason, which is how the error handling below
    // tells that source from the others.
    QString why;
    if (ok && sendsToServer()) {
        // An attempt is kept once it is over: it goes to the server as one revision.
        school::PracticeRevision revision;
        revision.machine = student_->machine;
        revision.kind = school::PracticeRevision::Course;
        revision.localId = attemptId;
        revision.name = student_->name;
        revision.className = student_->className;
        revision.assignmentId = student_->assignmentId;
        revision.started = attempt.started.toUTC();
        revision.seconds = f.seconds;
        revision.correctBytes = f.correctBytes;
        revision.charsPerMinute = f.charsPerMinute;
        revision.hanziPerMinute = f.hanziPerMinute;
        // The course gives accuracy in percent and the revision carries a share from 0 to 1: 95.5
        // becomes 0.955. The clamp keeps a value outside 0 to 100 within that range.
        revision.accuracy = std::clamp(f.accuracy / 100.0, 0.0, 1.0);
        revision.lesson = attempt.lesson;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            if (it->wrong > 0) {
                // Only keys with mistakes are sent. The 64-bit count is capped at 1 << 30, so that
                // narrowing it to 32 bits cannot overflow.
                revision.characterMistakes.insert(
                    QString(it.key()), static_cast<qint32>(std::min<qint64>(it->wrong, 1 << 30)));
            }
        }
        revision.completed = attempt.completed;
        revision.passed = attempt.passed && attempt.completed;
        std::optional<qint32> next;
        // The table must exist before it is asked for a number, which the order of the two
        // operands ensures. The assignment inside the condition is true only when a number was
        // given, so next is read below only if it holds one.
        ok = school::practice_outbox::ensureTable(db, &why) &&
             (next = school::practice_outbox::nextRevision(db, revision.kind, attemptId, &why));
        if (ok) {
            revision.revision = *next;
            ok = school::practice_outbox::put(db, revision, &why);
        }
    }
    // The commit is tried only when all steps went well; a failed step and a failed commit share
    // the same way out.
    if (!ok || !db.commit()) {
        // The most specific reason wins: the outbox's text, then the error of the last statement,
        // then that of the connection, which covers the commit. It is copied before the rollback
        // can change it.
        const QSqlError error = !why.isEmpty()
                                    ? QSqlError(why, QString(), QSqlError::StatementError)
                                : query.lastError().isValid() ? query.lastError()
                                                              : db.lastError();
        db.rollback();
        return fail(QStringLiteral("无法写入"), error);
    }
    busy_ = false;
    return true;
}

// Ordered by id, so by the order in which attempts were recorded; the start time does not matter
// here. As with runs(), a failed read also gives an empty list.
QList<CourseAttemptRecord> PracticeHistory::courseAttempts() {
    QList<CourseAttemptRecord> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT id, lesson, started, seconds, correct_bytes, chars_per_minute,"
            " hanzi_per_minute, accuracy, keys_per_second, keys_per_character, taken_back, passed,"
            " completed, student_name, student_class FROM course_attempts ORDER BY id"))) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        CourseAttemptRecord attempt;
        attempt.id = query.value(0).toLongLong();
        attempt.lesson = query.value(1).toString();
        attempt.started = QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs);
        CourseFigures& f = attempt.figures;
        f.seconds = query.value(3).toInt();
        f.correctBytes = query.value(4).toInt();
        f.charsPerMinute = query.value(5).toInt();
        f.hanziPerMinute = query.value(6).toInt();
        f.accuracy = query.value(7).toDouble();
        f.keysPerSecond = query.value(8).toDouble();
        f.keysPerCharacter = query.value(9).toDouble();
        f.takenBack = query.value(10).toLongLong();
        // Both flags are stored as 0 or 1, the form recordCourseAttempt() writes.
        attempt.passed = query.value(11).toInt() != 0;
        attempt.completed = query.value(12).toInt() != 0;
        attempt.studentName = query.value(13).toString();
        attempt.studentClass = query.value(14).toString();
        found.append(attempt);
    }
    return found;
}

// These are the sums over all recorded attempts. The table has no student column, so on a shared
// account the figures of all students run together, and clear() leaves them as they are.
KeyStats PracticeHistory::courseKeyStats() {
    KeyStats found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT key, typed, wrong, total_ms FROM course_keys"))) {
        fail(QStringLiteral("无法读取"), query.lastError());
        return found;
    }
    while (query.next()) {
        const QString key = query.value(0).toString();
        // The map is keyed by a single QChar, so a stored key that is empty or longer than one
        // UTF-16 unit has no place in it and is passed over.
        if (key.size() == 1) {
            found.insert(key.at(0), {query.value(1).toLongLong(), query.value(2).toLongLong(),
                                     query.value(3).toLongLong()});
        }
    }
    return found;
}

}  // namespace dazi
