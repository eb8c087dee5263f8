// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/practice_outbox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "school/outbox.h"

namespace dazi::school::practice_outbox {

namespace {

// Keeps a queue of practice revisions in practice_outbox, and in a second table the last revision
// number given to each run. A writer takes a number from nextRevision, puts it into a
// PracticeRevision and passes that to put; oldest reads the rows back in id order, and remove
// deletes them through the other outbox's removeRows. Removing rows leaves the counters alone, so
// numbering goes on after a run's rows are gone. Nothing but ensureTable makes the tables, so it
// has to run before the other functions.
bool failed(const QSqlQuery& query, QString* error) {
    if (error) {
        *error = query.lastError().text();
    }
    return false;
}

// An unset value becomes a NULL of the column's type, so that it can be told from a real 0 when
// read back.
template <typename T>
QVariant orNull(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant(QMetaType::fromType<T>());
}

// The counts as a JSON object, character to count; empty for none.
QString countsText(const QMap<QString, qint32>& counts) {
    if (counts.isEmpty()) {
        // A null string would be bound as NULL, and character_mistakes is NOT NULL.
        return QString("");
    }
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    // Three mistakes in 的 and one in 地 are stored as an object with two members, 的 with 3 and 地
    // with 1.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The reverse of countsText. Text that is not a JSON object gives an empty map, and a value that
// is not a whole number gives 0.
QMap<QString, qint32> countsOf(const QString& text) {
    QMap<QString, qint32> counts;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        counts.insert(it.key(), it.value().toInt());
    }
    return counts;
}

}  // namespace

// Can be called again at each start: the tables are made only where missing, and the column is
// added only where the count below is 0.
bool ensureTable(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS practice_outbox ("
                                   " id INTEGER PRIMARY KEY,"
                                   " machine TEXT NOT NULL,"
                                   " kind INTEGER NOT NULL,"
                                   " local_id INTEGER NOT NULL,"
                                   " revision INTEGER NOT NULL,"
                                   " name TEXT NOT NULL,"
                                   " class_name TEXT NOT NULL,"
                                   " started_ms INTEGER NOT NULL,"
                                   " seconds INTEGER NOT NULL,"
                                   " correct_bytes INTEGER NOT NULL,"
                                   " chars_per_minute INTEGER NOT NULL,"
                                   " hanzi_per_minute INTEGER NOT NULL,"
                                   " accuracy REAL,"
                                   " text_name TEXT NOT NULL,"
                                   " lesson TEXT NOT NULL,"
                                   " completed INTEGER NOT NULL,"
                                   " passed INTEGER NOT NULL,"
                                   " assignment_id INTEGER,"
                                   " wrong_characters TEXT NOT NULL,"
                                   " character_mistakes TEXT NOT NULL DEFAULT '')"))) {
        return failed(query, error);
    }
    // An outbox made before the counts of the characters typed wrong were sent gets their
    // column; its rows go with none.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('practice_outbox')"
                                   " WHERE name = 'character_mistakes'")) ||
        !query.next()) {
        return failed(query, error);
    }
    // The rows already there need a value for a NOT NULL column, which the default supplies;
    // SQLite refuses the ALTER without it.
    if (query.value(0).toInt() == 0 &&
        !query.exec(QStringLiteral("ALTER TABLE practice_outbox ADD COLUMN character_mistakes"
                                   " TEXT NOT NULL DEFAULT ''"))) {
        return failed(query, error);
    }
    // The primary key on kind and local_id is what the ON CONFLICT clause in nextRevision refers
    // to. Without it that statement cannot be prepared.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS practice_outbox_revisions ("
                                   " kind INTEGER NOT NULL, local_id INTEGER NOT NULL,"
                                   " revision INTEGER NOT NULL, PRIMARY KEY (kind, local_id))"
                                   " WITHOUT ROWID"))) {
        return failed(query, error);
    }
    return true;
}

// One statement both counts and reads. The first call for a run inserts 1 and returns 1; the
// second meets the existing row, raises it to 2 and returns 2. In a transaction that is rolled
// back, the number is taken back too.
std::optional<qint32> nextRevision(QSqlDatabase& db, PracticeRevision::Kind kind, qint64 localId,
                                   QString* error) {
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral(
            "INSERT INTO practice_outbox_revisions (kind, local_id, revision) VALUES (?, ?, 1)"
            " ON CONFLICT (kind, local_id) DO UPDATE SET revision = revision + 1"
            " RETURNING revision"))) {
        failed(query, error);
        return std::nullopt;
    }
    query.addBindValue(int(kind));
    query.addBindValue(localId);
    // RETURNING makes the insert yield a row, so next is needed before the value can be read.
    if (!query.exec() || !query.next()) {
        failed(query, error);
        return std::nullopt;
    }
    const qint32 revision = query.value(0).toInt();
    // Ends the statement so that it is not still open when the caller commits. The number is
    // copied out first because finish drops the row.
    query.finish();
    return revision;
}

// Inserts one revision and opens no transaction, so the caller can bind it to the local row it
// copies.
bool put(QSqlDatabase& db, const PracticeRevision& row, QString* error) {
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral(
            "INSERT INTO practice_outbox (machine, kind, local_id, revision, name, class_name,"
            " started_ms, seconds, correct_bytes, chars_per_minute, hanzi_per_minute, accuracy,"
            " text_name, lesson, completed, passed, assignment_id, wrong_characters,"
            " character_mistakes)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        return failed(query, error);
    }
    // The list must follow the 19 columns of the INSERT in order. Only accuracy and assignment_id
    // may be NULL. A null text name, lesson or wrong-character string is replaced, but machine,
    // name and class go in as they are, and a null one makes the insert fail.
    for (const QVariant& value :
         {QVariant(row.machine), QVariant(int(row.kind)), QVariant(row.localId),
          QVariant(row.revision), QVariant(row.name), QVariant(row.className),
          QVariant(row.started.toMSecsSinceEpoch()), QVariant(row.seconds),
          QVariant(row.correctBytes), QVariant(row.charsPerMinute), QVariant(row.hanziPerMinute),
          orNull(row.accuracy), QVariant(row.textName.isNull() ? QString("") : row.textName),
          QVariant(row.lesson.isNull() ? QString("") : row.lesson), QVariant(int(row.completed)),
          QVariant(int(row.passed)), orNull(row.assignmentId),
          QVariant(row.wrongCharacters.isNull() ? QString("") : row.wrongCharacters),
          QVariant(countsText(row.characterMistakes))}) {
        query.addBindValue(value);
    }
    return query.exec() || failed(query, error);
}

// Gives the same rows again until they are removed, as it takes no starting id. An empty list
// means nothing is waiting, nullopt that the read failed.
std::optional<QList<PracticeRevision>> oldest(QSqlDatabase& db, int limit, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "SELECT id, machine, kind, local_id, revision, name, class_name, started_ms, seconds,"
            " correct_bytes, chars_per_minute, hanzi_per_minute, accuracy, text_name, lesson,"
            " completed, passed, assignment_id, wrong_characters, character_mistakes"
            " FROM practice_outbox ORDER BY id LIMIT ?"))) {
        failed(query, error);
        return std::nullopt;
    }
    query.addBindValue(limit);
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QList<PracticeRevision> rows;
    while (query.next()) {
        PracticeRevision row;
        row.id = query.value(0).toLongLong();
        row.machine = query.value(1).toString();
        // A stored number other than Course's is read as Practice.
        row.kind = query.value(2).toInt() == PracticeRevision::Course ? PracticeRevision::Course
                                                                      : PracticeRevision::Practice;
        row.localId = query.value(3).toLongLong();
        row.revision = query.value(4).toInt();
        row.name = query.value(5).toString();
        row.className = query.value(6).toString();
        row.started = QDateTime::fromMSecsSinceEpoch(query.value(7).toLongLong(), Qt::UTC);
        row.seconds = query.value(8).toInt();
        row.correctBytes = query.value(9).toInt();
        row.charsPerMinute = query.value(10).toInt();
        row.hanziPerMinute = query.value(11).toInt();
        if (!query.value(12).isNull()) {
            row.accuracy = query.value(12).toDouble();
        }
        row.textName = query.value(13).toString();
        row.lesson = query.value(14).toString();
        row.completed = query.value(15).toInt() != 0;
        row.passed = query.value(16).toInt() != 0;
        if (!query.value(17).isNull()) {
            row.assignmentId = query.value(17).toLongLong();
        }
        row.wrongCharacters = query.value(18).toString();
        row.characterMistakes = countsOf(query.value(19).toString());
        rows.append(row);
    }
    return rows;
}

// Deletes all the ids or none. removeRows begins a transaction, so the caller must not have one
// open.
bool remove(QSqlDatabase& db, const QList<qint64>& ids, QString* error) {
    return outbox::removeRows(db, QStringLiteral("practice_outbox"), ids, error);
}

// Unlike outbox::count, this returns -1 for a missing table as well.
qint64 count(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM practice_outbox")) || !query.next()) {
        return -1;
    }
    return query.value(0).toLongLong();
}

}  // namespace dazi::school::practice_outbox
