// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <optional>

#include "practice/course_lessons.h"

namespace dazi {

// One character of a sample line that was typed wrong: the sample's character (one or two GBK
// bytes), the bytes typed at its place, and its first byte's position in the line (from 1).
struct PracticeMistake {
    qint32 position = 0;
    QByteArray expected;
    QByteArray typed;
    bool operator==(const PracticeMistake&) const = default;
};

// Compares a typed line with its sample character by character (GBK's characters, as
// gbkCharacterLength splits them): every sample character whose bytes were all typed and differ.
// The comparison stays positional, as the page counts: bytes typed past the sample's end belong to
// no sample character, and a character only partly typed is not judged.
QList<PracticeMistake> lineMistakes(QByteArrayView sample, QByteArrayView typed);

// The figures of a run as of its last completed line.
struct PracticeFigures {
    qint32 seconds = 0;
    qint32 correctBytes = 0;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
    // Every line of the text typed to its end, and the share of the typed bytes that were right
    // (none while nothing is typed): what an assignment's targets are judged by on the school's
    // server. The history's own rows do not keep them; a signed-in student's run sends them.
    bool completed = false;
    std::optional<double> accuracy = std::nullopt;
    bool operator==(const PracticeFigures&) const = default;
};

// A line of a run as the history keeps it: its number (from 1) and its wrong characters.
struct PracticeLine {
    int line = 0;
    QList<PracticeMistake> mistakes;
};

struct PracticeRunRecord {
    qint64 id = 0;
    QDateTime started;  // UTC
    QString text;       // the practice text's name
    PracticeFigures figures;
    // The student signed in to practice (both empty when anonymous).
    QString studentName;
    QString studentClass;
};

// The speed of every run, the oldest first, and the practice time of all of them: what the
// record's chart and summary are made from.
struct PracticeSpeeds {
    QList<qint32> hanziPerMinute;
    qint64 totalSeconds = 0;
};

// A character of the samples and how often it was typed wrong.
struct WeakCharacter {
    QByteArray character;
    qint64 mistakes = 0;
    bool operator==(const WeakCharacter&) const = default;
};

// One attempt at a lesson of the course, as the history keeps it.
struct CourseAttemptRecord {
    qint64 id = 0;
    QString lesson;     // the lesson's id
    QDateTime started;  // UTC
    CourseFigures figures;
    bool passed = false;
    // False for an attempt left before its end: kept with its figures, never passed, and not
    // one of the lesson's best.
    bool completed = true;
    // The student signed in to practice (both empty when anonymous).
    QString studentName;
    QString studentClass;
};

// A student signed in to practice, whose runs and course attempts also go to the school's server.
struct PracticeStudent {
    QString machine;  // this PC's identity on the server; empty: kept here only
    QString name;
    QString className;
    std::optional<qint64> assignmentId;  // the assignment being done, if any
};

// The practice history of the user: an SQLite database file in the program folder, which is the
// user's own. Every run is one row; each wrong character of a completed line is a row of its own,
// replaced when the line is completed again with other text. Every write is one transaction, in
// write-ahead-log mode, so a process that is killed keeps everything committed before.
//
// A connection of Qt SQL belongs to the thread that opened it: an object of this class is used on
// one thread only. The practice writes through one of its own on a thread of its own
// (PracticeHistoryWriter); the windows read through another.
//
// The characters typed wrong are counted as they are written (a table kept up to date by the
// database itself), so that ranking them costs the same whatever the size of the history.
class PracticeHistory {
  public:
    // The layout of the tables this code writes, kept in the database's user_version. Layout 1
    // had the runs and the mistakes; 2 adds the count of each character typed wrong and the
    // indexes the record reads by; 3 the course's attempts and its figures per key; 4 whether
    // each attempt went to the lesson's end; 5 the student signed in to each run and attempt.
    static constexpr int kSchemaVersion = 5;

    explicit PracticeHistory(QString path);
    ~PracticeHistory();
    PracticeHistory(const PracticeHistory&) = delete;
    PracticeHistory& operator=(const PracticeHistory&) = delete;

    // Opens (creating where needed) the database. False, with lastError(), when the file cannot
    // be opened or was written by a newer program (its tables are then left untouched). A damaged
    // file is moved aside under a dated name and a new one started (see storage/sqlite_store.h).
    bool open();
    bool isOpen() const { return open_; }
    // Why the last call failed, in Chinese, naming the file.
    QString lastError() const { return lastError_; }
    // The name a damaged file was given when open() moved it aside, else empty.
    QString movedAside() const { return movedAside_; }
    // Whether the last call failed only because another connection held the file locked, so
    // that the same call may succeed later.
    bool lastFailureWasBusy() const { return busy_; }

    // For the connection that does the writing: the write-ahead log is no longer copied back
    // into the file at a commit that fills it, but only when checkpoint() is called, at a quiet
    // moment chosen by the writer.
    void disableAutoCheckpoint();
    // Copies what it can of the write-ahead log back into the file without waiting for readers
    // or writers of other connections.
    bool checkpoint();

    // The student signed in, or none (anonymous practice, as without a server). While one is
    // set, every run's lines and every course attempt also put their revision in the outbox for
    // the school's server (school/practice_outbox.h), in the same transaction as the local row.
    // The run and the attempt are kept under the student's name and class here too.
    void setStudent(std::optional<PracticeStudent> student) { student_ = std::move(student); }

    // A new run; returns its id, or 0 on failure.
    qint64 startRun(const QDateTime& started, const QString& text);
    // A completed line of a run: its mistakes replace what the line held before, and the run's
    // figures become those given. One transaction.
    bool recordLine(qint64 run, int line, const QList<PracticeMistake>& mistakes,
                    const PracticeFigures& figures);
    // Lines of a run, each replacing what it held before, and the run's figures, in one
    // transaction. Where run is 0 the run (started, text) is entered first, in the same
    // transaction, so that a run is never kept without its lines. Returns the run's id, or 0
    // when nothing was written.
    qint64 recordLines(qint64 run, const QDateTime& started, const QString& text,
                       const QList<PracticeLine>& lines, const PracticeFigures& figures);

    // Every run, the oldest first.
    QList<PracticeRunRecord> runs();
    // The speed of every run and their total time, from one index, without the runs' rows.
    PracticeSpeeds speeds();
    // The mistakes of one run, by line and position.
    QList<PracticeMistake> mistakes(qint64 run, int line);
    // The characters typed wrong, the most often first; ties go to the one missed in the later
    // run, then to the lower bytes. At most limit of them (all when limit is negative).
    QList<WeakCharacter> weakCharacters(int limit = -1);
    // Deletes every run and mistake. The course's progress stays: lessons passed are not taken
    // back by clearing the practice.
    bool clear();

    // An attempt at a lesson of the course and what it adds to the figures of its keys, in one
    // transaction.
    bool recordCourseAttempt(const CourseAttemptRecord& attempt, const KeyStats& keys);
    // Every attempt, the oldest first.
    QList<CourseAttemptRecord> courseAttempts();
    // The figures of every key the course has seen typed.
    KeyStats courseKeyStats();

  private:
    bool fail(const QString& what, const QSqlError& error);
    // A student is signed in whose PC has an identity on the school's server.
    bool sendsToServer() const { return student_ && !student_->machine.isEmpty(); }
    // A field of the student signed in, or NULL when anonymous.
    QVariant studentValue(QString PracticeStudent::*field) const;
    // In the open transaction: the run's present figures as the next revision in the outbox.
    bool putRunRevision(QSqlDatabase& db, qint64 run, const PracticeFigures& figures,
                        QString* error);

    QString path_;
    QString connection_;
    bool open_ = false;
    QString lastError_;
    QString movedAside_;
    bool busy_ = false;
    std::optional<PracticeStudent> student_;
};

}  // namespace dazi
