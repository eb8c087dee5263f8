// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "results/trust_note.h"

class QSqlQuery;

namespace dazi::results {
struct PastTest;
}

namespace dazi::school {

// What the school's results server is sent about one test: enough to make its row there without
// the local tables. The test's key on the server is (machine, local id, start).
struct OutboxTest {
    QString machine;  // this computer's name: the same file always uploads under the same one
    QString room;     // the teacher host name the students reach
    qint64 localId = 0;
    QDateTime started;
    QDateTime ended;  // invalid until the test ended
    QByteArray sampleFirstLine;
    QByteArray sampleHash;
};

// One row of the outbox: a stored report to send, or (no report) the end of a test. The report's
// key on the server is its test's key, the score key and its local sequence number.
struct OutboxRow {
    qint64 id = 0;
    OutboxTest test;
    bool isReport = false;
    qint64 reportSequence = 0;
    QByteArray scoreKey;
    QDateTime received;
    QByteArray line;
    bool afterEnd = false;
    results::TrustNote trust;  // what the teacher's checks found in the report
};

// The outbox in results.sqlite: what is still to be sent to the school's results server. A row is
// added in the same transaction as the report it carries, so a report kept locally is always
// either on the server or in the outbox; the forwarder removes rows only after the server has
// committed them.
namespace outbox {

// Makes the outbox table where it is missing, and adds the columns of the checks' notes to one
// made before them. The result history's own layout is not touched.
bool ensureTable(QSqlDatabase& db, QString* error = nullptr);
// kept: a query of the caller's on the same connection, prepared at its first use and used again
// by every later call that passes it (a writer of many rows saves preparing each one).
bool put(QSqlDatabase& db, const OutboxRow& row, QString* error = nullptr,
         QSqlQuery* kept = nullptr);
// The outbox's test as the history keeps it, under its local id.
OutboxTest testOf(const QString& machine, const results::PastTest& test, qint64 localId);
// A report the history just stored under reportId, and a test's end.
bool putReport(QSqlDatabase& db, const QString& machine, const results::PastTest& test,
               qint64 testId, qint64 reportId, const QByteArray& line, const QDateTime& received,
               bool afterEnd, QString* error = nullptr, const results::TrustNote& trust = {},
               QSqlQuery* kept = nullptr);
bool putTestEnd(QSqlDatabase& db, const QString& machine, const results::PastTest& test,
                qint64 testId, QString* error = nullptr);
// The oldest rows after the row afterId, at most limit of them.
std::optional<QList<OutboxRow>> oldest(QSqlDatabase& db, int limit, qint64 afterId = 0,
                                       QString* error = nullptr);
bool remove(QSqlDatabase& db, const QList<qint64>& ids, QString* error = nullptr);
// Removes the rows of these ids from an outbox table of this program (the name is ours, never
// outside input), in one transaction: all of them, or none.
bool removeRows(QSqlDatabase& db, const QString& table, const QList<qint64>& ids,
                QString* error = nullptr);
// -1 when it cannot be read.
qint64 count(QSqlDatabase& db);

}  // namespace outbox

}  // namespace dazi::school
