// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/outbox.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

#include "protocol/score_report_line.h"
#include "results/past_results.h"

namespace dazi::school::outbox {

namespace {

// Keeps the queue of rows still to be sent in the server_outbox table. putReport and putTestEnd
// both build an OutboxRow around a copied test and hand it to put, which inserts it; oldest turns
// stored rows back into OutboxRow values in id order, and remove deletes them by id. Times are
// stored as milliseconds, with an invalid time kept as NULL. put and oldest call ensureTable
// themselves when their statement cannot be prepared. put opens no transaction, but removeRows
// begins its own and so must not be called inside one.
QVariant msOf(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch())
                          : QVariant(QMetaType::fromType<qint64>());
}

// The NULL test is needed because toLongLong gives 0 for NULL, which would read as the start of
// 1970 instead of an invalid time.
QDateTime fromMs(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// A null array would be bound as NULL, which the NOT NULL column sample_first_line refuses.
QByteArray blob(const QByteArray& bytes) {
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Returns false in every case, so a caller can note the reason and leave in one statement. error
// may be null.
bool failed(const QSqlQuery& query, QString* error) {
    if (error) {
        *error = query.lastError().text();
    }
    return false;
}

}  // namespace

// Can be called on a table of any age: the CREATE leaves an existing table as it is, and the two
// column checks below then add what it lacks. A second call changes nothing.
bool ensureTable(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    // The report's columns and the end time may be NULL, since a test-end row has no report and a
    // running test no end. SQLite numbers a new row one above the largest id present, so id order
    // is the order of adding, but an id can come back once the top rows are removed.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS server_outbox ("
                                   " id INTEGER PRIMARY KEY,"
                                   " machine TEXT NOT NULL,"
                                   " room TEXT NOT NULL,"
                                   " test_id INTEGER NOT NULL,"
                                   " test_started_ms INTEGER NOT NULL,"
                                   " test_ended_ms INTEGER,"
                                   " sample_first_line BLOB NOT NULL,"
                                   " sample_sha256 TEXT NOT NULL,"
                                   " is_report INTEGER NOT NULL,"
                                   " report_seq INTEGER,"
                                   " score_key BLOB,"
                                   " received_ms INTEGER,"
                                   " line BLOB,"
                                   " after_end INTEGER,"
                                   " trust_checked INTEGER NOT NULL DEFAULT 0,"
                                   " trust_flags INTEGER NOT NULL DEFAULT 0,"
                                   " trust_reasons TEXT,"
                                   " evidence TEXT)"))) {
        return failed(query, error);
    }
    // An outbox of a program from before the checks: its rows go out unchecked.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('server_outbox')"
                                   " WHERE name = 'trust_flags'")) ||
        !query.next()) {
        return failed(query, error);
    }
    // trust_flags stands for all three columns. A table just made above counts 1 and is left
    // alone; an older one counts 0.
    if (query.value(0).toInt() == 0) {
        for (const char* column :
             {"trust_checked INTEGER NOT NULL DEFAULT 0", "trust_flags INTEGER NOT NULL DEFAULT 0",
              "trust_reasons TEXT"}) {
            // SQLite adds a NOT NULL column to an existing table only with a default that is not
            // NULL, hence the DEFAULT 0 on the first two.
            if (!query.exec(QStringLiteral("ALTER TABLE server_outbox ADD COLUMN %1")
                                .arg(QLatin1String(column)))) {
                return failed(query, error);
            }
        }
    }
    // And one from before the evidence's figures went to the server: its rows go without them.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('server_outbox')"
                                   " WHERE name = 'evidence'")) ||
        !query.next()) {
        return failed(query, error);
    }
    // The ALTER runs only when the count is 0, because adding a column that exists is an error.
    if (query.value(0).toInt() == 0 &&
        !query.exec(QStringLiteral("ALTER TABLE server_outbox ADD COLUMN evidence TEXT"))) {
        return failed(query, error);
    }
    return true;
}

// Inserts through the caller's kept query, or through one of its own that lasts for this call. The
// row becomes permanent only with the caller's commit, if a transaction is open.
bool put(QSqlDatabase& db, const OutboxRow& row, QString* error, QSqlQuery* kept) {
    std::optional<QSqlQuery> own;
    if (!kept) {
        own.emplace(db);
    }
    QSqlQuery& query = kept ? *kept : *own;
    // Kept as one string because it is also compared with lastQuery: an equal text means the kept
    // query is already prepared, and prepare is skipped.
    static const QString insert = QStringLiteral(
        "INSERT INTO server_outbox (machine, room, test_id, test_started_ms, test_ended_ms,"
        " sample_first_line, sample_sha256, is_report, report_seq, score_key, received_ms, line,"
        " after_end, trust_checked, trust_flags, trust_reasons, evidence)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The table is missing in a file that was written before a server was set: made here, in
    // the caller's transaction.
    if (query.lastQuery() != insert && !query.prepare(insert) &&
        (!ensureTable(db, error) || !query.prepare(insert))) {
        // The error is read before clear, which drops it. clear also drops the statement's text;
        // if that stayed, the next call would find it equal to insert and skip prepare.
        failed(query, error);
        // Prepared afresh next time.
        query.clear();
        return false;
    }
    // Values go to the place marks by position, so these 17 calls must keep the order of the
    // column list. After an exec the positions start again at the first, which lets a kept query
    // be bound again without a reset.
    query.addBindValue(row.test.machine);
    query.addBindValue(row.test.room);
    query.addBindValue(row.test.localId);
    query.addBindValue(msOf(row.test.started));
    query.addBindValue(msOf(row.test.ended));
    query.addBindValue(blob(row.test.sampleFirstLine));
    query.addBindValue(QString::fromLatin1(row.test.sampleHash));
    query.addBindValue(row.isReport ? 1 : 0);
    // The four report columns are NULL in a test-end row, whatever the row's fields hold.
    query.addBindValue(row.isReport ? QVariant(row.reportSequence)
                                    : QVariant(QMetaType::fromType<qint64>()));
    query.addBindValue(row.isReport ? QVariant(blob(row.scoreKey))
                                    : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(row.isReport ? msOf(row.received) : QVariant(QMetaType::fromType<qint64>()));
    query.addBindValue(row.isReport ? QVariant(blob(row.line))
                                    : QVariant(QMetaType::fromType<QByteArray>()));
    query.addBindValue(row.afterEnd ? 1 : 0);
    query.addBindValue(row.trust.checked ? 1 : 0);
    query.addBindValue(row.trust.flags);
    // No reasons and no evidence are stored as NULL, the same as in rows that were there before
    // these columns were added, so oldest reads both alike.
    query.addBindValue(row.trust.reasons.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                   : QVariant(row.trust.reasonText()));
    query.addBindValue(row.trust.evidence.present ? QVariant(row.trust.evidence.text())
                                                  : QVariant(QMetaType::fromType<QString>()));
    if (!query.exec()) {
        return failed(query, error);
    }
    return true;
}

// The room comes from the test's teacherHost, and the local id from the caller, not from the test.
OutboxTest testOf(const QString& machine, const results::PastTest& test, qint64 localId) {
    OutboxTest made;
    made.machine = machine;
    made.room = test.teacherHost;
    made.localId = localId;
    made.started = test.started;
    made.ended = test.ended;
    made.sampleFirstLine = test.sampleFirstLine;
    made.sampleHash = test.sampleHash;
    return made;
}

// The score key is taken from the line itself, and the history's reportId becomes the sequence
// number. The whole test is copied into each report row, with its end time as it stands at this
// moment.
bool putReport(QSqlDatabase& db, const QString& machine, const results::PastTest& test,
               qint64 testId, qint64 reportId, const QByteArray& line, const QDateTime& received,
               bool afterEnd, QString* error, const results::TrustNote& trust, QSqlQuery* kept) {
    OutboxRow row;
    row.test = testOf(machine, test, testId);
    row.isReport = true;
    row.reportSequence = reportId;
    row.scoreKey = protocol::ScoreReportLine::keyOf(line);
    row.received = received;
    row.line = line;
    row.afterEnd = afterEnd;
    row.trust = trust;
    return put(db, row, error, kept);
}

// isReport stays false, so put writes NULL for the report's columns. test.ended must already be
// set, or the row is stored without an end.
bool putTestEnd(QSqlDatabase& db, const QString& machine, const results::PastTest& test,
                qint64 testId, QString* error) {
    OutboxRow row;
    row.test = testOf(machine, test, testId);
    return put(db, row, error);
}

// An empty list means there is nothing after afterId; nullopt means the read failed. With ids 3, 5
// and 9 and a limit of 2, afterId 0 gives 3 and 5, and afterId 5 then gives 9. A negative limit is
// no limit to SQLite.
std::optional<QList<OutboxRow>> oldest(QSqlDatabase& db, int limit, qint64 afterId,
                                       QString* error) {
    QSqlQuery query(db);
    // Rows are read once from first to last, so Qt need not keep those already passed.
    query.setForwardOnly(true);
    const QString select = QStringLiteral(
        "SELECT id, machine, room, test_id, test_started_ms, test_ended_ms, sample_first_line,"
        " sample_sha256, is_report, report_seq, score_key, received_ms, line, after_end,"
        " trust_checked, trust_flags, trust_reasons, evidence FROM server_outbox WHERE id > ?"
        " ORDER BY id LIMIT ?");
    // An outbox left by a program from before the checks gets their columns first.
    if (!query.prepare(select) && (!ensureTable(db, error) || !query.prepare(select))) {
        failed(query, error);
        return std::nullopt;
    }
    query.addBindValue(afterId);
    query.addBindValue(limit);
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QList<OutboxRow> rows;
    while (query.next()) {
        OutboxRow row;
        row.id = query.value(0).toLongLong();
        row.test.machine = query.value(1).toString();
        row.test.room = query.value(2).toString();
        row.test.localId = query.value(3).toLongLong();
        row.test.started = fromMs(query.value(4));
        row.test.ended = fromMs(query.value(5));
        row.test.sampleFirstLine = query.value(6).toByteArray();
        row.test.sampleHash = query.value(7).toString().toLatin1();
        row.isReport = query.value(8).toInt() != 0;
        // In a test-end row the NULL columns read as 0, an empty array or an invalid time, so
        // isReport has to be looked at before these fields mean anything.
        row.reportSequence = query.value(9).toLongLong();
        row.scoreKey = query.value(10).toByteArray();
        row.received = fromMs(query.value(11));
        row.line = query.value(12).toByteArray();
        row.afterEnd = query.value(13).toInt() != 0;
        row.trust.checked = query.value(14).toInt() != 0;
        row.trust.flags = query.value(15).toUInt();
        row.trust.reasons = results::TrustNote::splitReasons(query.value(16).toString());
        row.trust.evidence = results::TypingEvidence::fromText(query.value(17).toString());
        rows.append(row);
    }
    return rows;
}

// Ids that are not in the table are no error. An empty list returns before a transaction is begun.
bool removeRows(QSqlDatabase& db, const QString& table, const QList<qint64>& ids, QString* error) {
    if (ids.isEmpty()) {
        return true;
    }
    if (!db.transaction()) {
        if (error) {
            *error = db.lastError().text();
        }
        return false;
    }
    QSqlQuery query(db);
    // A table name cannot be bound as a value, so it is put into the statement's text.
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table));
    for (qint64 id : ids) {
        query.bindValue(0, id);
        if (!query.exec()) {
            failed(query, error);
            // Undoes the deletions already made for earlier ids of the list.
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        if (error) {
            *error = db.lastError().text();
        }
        // A commit that SQLite refuses, for instance because the file is busy, leaves the
        // transaction open. The error is copied first, since the rollback could replace it.
        db.rollback();
        return false;
    }
    return true;
}

bool remove(QSqlDatabase& db, const QList<qint64>& ids, QString* error) {
    return removeRows(db, QStringLiteral("server_outbox"), ids, error);
}

// A missing table counts as 0 and any other failure as -1; the two are told apart by the text of
// SQLite's message.
qint64 count(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT count(*) FROM server_outbox")) && query.next()) {
        return query.value(0).toLongLong();
    }
    // No table yet: nothing was ever put in it.
    return query.lastError().text().contains(QLatin1String("no such table")) ? 0 : -1;
}

}  // namespace dazi::school::outbox
