#include "practice/practice_history.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <utility>

#include "history/history_database.h"
#include "platform/gbk.h"

namespace dazi {

namespace {

// Every connection of the process needs a name of its own.
QString newConnectionName() {
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("dazi-practice-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

QList<PracticeMistake> lineMistakes(QByteArrayView sample, QByteArrayView typed) {
    QList<PracticeMistake> found;
    qsizetype i = 0;
    while (i < sample.size()) {
        const qsizetype length = gbkCharacterLength(sample, i);
        if (i + length > typed.size()) {
            break;
        }
        const QByteArrayView expected = sample.sliced(i, length);
        const QByteArrayView typedHere = typed.sliced(i, length);
        if (expected != typedHere) {
            found.append({qint32(i + 1), expected.toByteArray(), typedHere.toByteArray()});
        }
        i += length;
    }
    return found;
}

PracticeHistory::PracticeHistory(QString path)
    : path_(std::move(path)), connection_(newConnectionName()) {}

PracticeHistory::~PracticeHistory() {
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool PracticeHistory::fail(const QString& what, const QString& reason) {
    lastError_ = QStringLiteral("练习历史库（%1）：%2。%3").arg(path_, what, reason);
    return false;
}

bool PracticeHistory::open() {
    if (open_) {
        return true;
    }
    static const HistorySchema schema{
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
          QStringLiteral("CREATE INDEX IF NOT EXISTS mistakes_expected ON mistakes(expected)")}}};
    const HistoryOpening opening = openHistoryDatabase(connection_, path_, schema);
    movedAside_ = opening.movedAside;
    if (!opening.ok) {
        return fail(opening.what, opening.reason);
    }
    open_ = true;
    return true;
}

qint64 PracticeHistory::startRun(const QDateTime& started, const QString& text) {
    if (!open_) {
        return 0;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("INSERT INTO runs (started, text) VALUES (?, ?)"));
    query.addBindValue(started.toUTC().toString(Qt::ISODateWithMs));
    query.addBindValue(text);
    if (!query.exec()) {
        fail(QStringLiteral("无法写入"), historyErrorReason(query.lastError()));
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

bool PracticeHistory::recordLine(qint64 run, int line, const QList<PracticeMistake>& mistakes,
                                 const PracticeFigures& figures) {
    return run != 0 && recordLines(run, QDateTime(), QString(), {{line, mistakes}}, figures) != 0;
}

qint64 PracticeHistory::recordLines(qint64 run, const QDateTime& started, const QString& text,
                                    const QList<PracticeLine>& lines,
                                    const PracticeFigures& figures) {
    if (!open_) {
        return 0;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(QStringLiteral("无法写入"), historyErrorReason(db.lastError()));
        return 0;
    }
    QSqlQuery query(db);
    bool ok = true;
    if (run == 0) {
        ok = query.prepare(QStringLiteral("INSERT INTO runs (started, text) VALUES (?, ?)"));
        query.addBindValue(started.toUTC().toString(Qt::ISODateWithMs));
        query.addBindValue(text);
        ok = ok && query.exec();
        if (ok) {
            run = query.lastInsertId().toLongLong();
        }
    }
    if (ok) {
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
        ok = query.prepare(QStringLiteral("DELETE FROM mistakes WHERE run = ? AND line = ?"));
        query.addBindValue(run);
        query.addBindValue(line.line);
        ok = ok && query.exec();
        if (ok && !line.mistakes.isEmpty()) {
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
    if (!ok) {
        const QString reason = historyErrorReason(query.lastError());
        db.rollback();
        fail(QStringLiteral("无法写入"), reason);
        return 0;
    }
    if (!db.commit()) {
        const QString reason = historyErrorReason(db.lastError());
        db.rollback();
        fail(QStringLiteral("无法写入"), reason);
        return 0;
    }
    return run;
}

QList<PracticeRunRecord> PracticeHistory::runs() {
    QList<PracticeRunRecord> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT id, started, text, seconds, correct_bytes, chars_per_minute,"
                           " hanzi_per_minute FROM runs ORDER BY started, id"))) {
        fail(QStringLiteral("无法读取"), historyErrorReason(query.lastError()));
        return found;
    }
    while (query.next()) {
        PracticeRunRecord run;
        run.id = query.value(0).toLongLong();
        run.started = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
        run.text = query.value(2).toString();
        run.figures = {query.value(3).toInt(), query.value(4).toInt(), query.value(5).toInt(),
                       query.value(6).toInt()};
        found.append(run);
    }
    return found;
}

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
        fail(QStringLiteral("无法读取"), historyErrorReason(query.lastError()));
        return found;
    }
    while (query.next()) {
        found.append(
            {query.value(0).toInt(), query.value(1).toByteArray(), query.value(2).toByteArray()});
    }
    return found;
}

QList<WeakCharacter> PracticeHistory::weakCharacters(int limit) {
    QList<WeakCharacter> found;
    if (!open_) {
        return found;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT expected, COUNT(*) AS times, MAX(run) AS latest FROM mistakes"
        " GROUP BY expected ORDER BY times DESC, latest DESC, expected ASC LIMIT ?"));
    query.addBindValue(limit);
    if (!query.exec()) {
        fail(QStringLiteral("无法读取"), historyErrorReason(query.lastError()));
        return found;
    }
    while (query.next()) {
        found.append({query.value(0).toByteArray(), query.value(1).toLongLong()});
    }
    return found;
}

bool PracticeHistory::clear() {
    if (!open_) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    const bool ok = db.transaction() && query.exec(QStringLiteral("DELETE FROM mistakes")) &&
                    query.exec(QStringLiteral("DELETE FROM runs")) && db.commit();
    if (!ok) {
        const QString reason =
            historyErrorReason(query.lastError().isValid() ? query.lastError() : db.lastError());
        db.rollback();
        return fail(QStringLiteral("无法清除"), reason);
    }
    return true;
}

}  // namespace dazi
