// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "board/export.h"
#include "school/newest_asks.h"

namespace dazi::school {

// A run or course attempt as far as it went (its latest revision), as the view reads it.
struct PracticeRunSeen {
    QString name;
    bool course = false;
    QDateTime started;  // UTC
    qint32 seconds = 0;
    qint32 hanziPerMinute = 0;
    std::optional<double> accuracy;  // 0 to 1
    QString lesson;
    bool completed = false;
    bool passed = false;
    std::optional<qint64> assignmentId;
    // How often each character was typed wrong; where the server keeps no counts, each character
    // typed wrong counts once per run.
    QMap<QString, qint32> mistakes;
};

// An assignment of the class, as the server keeps it.
struct AssignmentSeen {
    qint64 id = 0;
    QString title;
    QString kind;  // text, lesson or minutes
    std::optional<qint32> targetHanziPerMinute;
    std::optional<double> targetAccuracy;
    std::optional<qint32> targetMinutes;
    QDateTime due;                       // UTC; invalid: none
    std::optional<qint32> attemptLimit;  // only so many first attempts count
};

// What the view is made of, read from the server for one class and range.
struct ClassPracticeRows {
    QString className;
    QDate from;
    QDate to;  // the last day of the range, included
    QDateTime rangeStart;
    QDateTime rangeEnd;  // the first moment after the range
    QDateTime now;       // when it was read: what is due by then and not done is missing
    bool hasClassList = false;
    QStringList listed;                            // the class list's names
    QList<PracticeRunSeen> runs;                   // the runs started in the range
    QMap<QString, QList<PracticeRunSeen>> before;  // per student, up to 3 latest runs before it
    QList<AssignmentSeen> assignments;             // set for the range
    QList<PracticeRunSeen> assignmentRuns;         // every run that names one of them
    bool mistakesCounted = true;                   // false: the server's layout keeps no counts
};

// A speed and accuracy, as the mean of a few runs.
struct PracticeLevel {
    int runs = 0;  // 0: nothing to tell
    double hanziPerMinute = 0;
    std::optional<double> accuracy;
};

struct StudentPractice {
    QString name;
    bool listed = false;
    qint64 seconds = 0;
    int runs = 0;
    int lessonsPassed = 0;
    PracticeLevel now;    // the latest runs of the range
    PracticeLevel start;  // the latest runs before it, or else the first runs of the range
    int assignmentsDone = 0;
    int assignmentsLate = 0;
    int assignmentsMissing = 0;
    QStringList missingTitles;
    bool practised() const { return runs > 0; }
};

struct ClassWeakCharacter {
    QString character;
    qint64 mistakes = 0;
    int students = 0;
};

struct ClassAssignment {
    AssignmentSeen assignment;
    int done = 0;
    int late = 0;
    int missing = 0;
    int open = 0;  // not done, not yet due
};

// The teacher's view of one class's practice over a range of days.
struct ClassPractice {
    QString className;
    QDate from;
    QDate to;
    bool hasClassList = false;
    bool mistakesCounted = true;
    // The class list's students in its order, then those who practised under the class but are
    // not on its list.
    QList<StudentPractice> students;
    QList<ClassWeakCharacter> weakest;  // at most ten, the most often typed wrong first
    QList<ClassAssignment> assignments;
    int practised() const;
};

// The figures of the view from what was read. Speeds count the runs that took any time; the
// level at the start of the range is the mean of the latest three runs before it, or, for a
// student who had not practised before, of the first three of the range. An assignment is done
// by the first run for it at its targets (a lesson passed as well; of the attempts up to its
// limit, in the order they began), or, for minutes of practice,
// by the run that brings its runs' time to the minutes; late when that run ended after the due
// time, missing when nothing did it by now and it is due (or has no due time).
ClassPractice summarizeClassPractice(const ClassPracticeRows& rows);

// Two of the view's lines: the weakest characters and the assignments, in words.
QString weakestText(const ClassPractice& view);
QString assignmentsText(const ClassPractice& view);
// The view as the exports write it (one row per student).
board::ExportTable practiceExport(const ClassPractice& view);
// The title of the view and its exports: the class and the range.
QString practiceTitle(const ClassPractice& view);

struct PracticeAsk;
struct PracticeAnswer;

// Reads the school's server for the teacher's view of practice: the classes it knows, and one
// class over a range of days. The connection and the queries live on a thread of their own, so
// that a server that is slow or away never holds up the window; an ask returns at once and its
// answer comes as a signal, and an answer to an ask that a newer one of its kind replaced is not
// given.
class SchoolPractice final : public QObject {
    Q_OBJECT

  public:
    enum Kind { Classes, Class, KindCount };

    // connection: a checked libpq connection string.
    explicit SchoolPractice(QString connection, QObject* parent = nullptr);
    ~SchoolPractice() override;

    void askClasses();
    // from and to: the range's first and last day, in this machine's time zone.
    void askClass(const QString& className, const QDate& from, const QDate& to);

    bool isBusy() const;
    QString error() const { return error_; }

  signals:
    void classesAnswered(const QStringList& classes);
    void classAnswered(const dazi::school::ClassPractice& view);
    void failed(const QString& error);
    void busyChanged(bool busy);

  private:
    // The newest ask of the kind answered, or not, on this object's thread.
    void answered(int kind, PracticeAnswer& answer);
    void answerFailed(int kind, const QString& error);

    std::unique_ptr<NewestAsks<PracticeAsk, PracticeAnswer, KindCount>> asks_;
    QString error_;
};

}  // namespace dazi::school
