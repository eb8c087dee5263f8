// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace dazi::school {

// One revision of a signed-in student's practice run or course attempt, as the school's server
// keeps it: a run is sent again as it grows, each time under the next revision, and the server
// keeps every revision once (machine, kind, local id, revision). Names and classes are the text
// the student gave at the sign-in.
struct PracticeRevision {
    enum Kind { Practice, Course };
    qint64 id = 0;    // the outbox's row
    QString machine;  // the student PC's identity
    Kind kind = Practice;
    qint64 localId = 0;  // the run's or attempt's id in practice.sqlite
    qint32 revision = 0;
    QString name;
    QString className;
    QDateTime started;
    qint32 seconds = 0;
    qint32 correctBytes = 0;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
    std::optional<double> accuracy;  // 0 to 1, where the run counts it
    QString textName;
    QString lesson;  // the course lesson's id, for an attempt
    bool completed = false;
    bool passed = false;
    std::optional<qint64> assignmentId;
    QString wrongCharacters;  // the characters typed wrong, each once
    // How often each character (or, in a course attempt, key) was typed wrong in the run.
    QMap<QString, qint32> characterMistakes;
    bool operator==(const PracticeRevision&) const = default;
};

// The outbox of practice.sqlite: what is still to be sent of the signed-in student's runs. A
// revision is put in the same transaction as the local row it copies; a sender removes rows
// only after the server has committed them.
namespace practice_outbox {

bool ensureTable(QSqlDatabase& db, QString* error = nullptr);
bool put(QSqlDatabase& db, const PracticeRevision& row, QString* error = nullptr);
// The next revision of a run or attempt to be sent (1 for the first), counted in a table of its
// own in the same transaction, so that a revision is never sent twice with other figures.
std::optional<qint32> nextRevision(QSqlDatabase& db, PracticeRevision::Kind kind, qint64 localId,
                                   QString* error = nullptr);
// The oldest rows, at most limit of them.
std::optional<QList<PracticeRevision>> oldest(QSqlDatabase& db, int limit,
                                              QString* error = nullptr);
bool remove(QSqlDatabase& db, const QList<qint64>& ids, QString* error = nullptr);
// -1 when it cannot be read.
qint64 count(QSqlDatabase& db);

}  // namespace practice_outbox

}  // namespace dazi::school
