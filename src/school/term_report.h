// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

class QSqlDatabase;

namespace dazi::school {

// What a teacher asks for: one student of a class, or the whole class, over a term given as its
// first and last day (both included, local dates).
struct TermReportAsk {
    QString className;
    QString student;  // empty: every student of the class
    QDate from;
    QDate to;

    bool isValid() const {
        return !className.isEmpty() && from.isValid() && to.isValid() && from <= to;
    }
    // The term as times: from the first day's midnight to the midnight after the last day.
    QDateTime start() const;
    QDateTime end() const;
};

// One test the class sat in the term, with the student's speed in it (none when the student
// did not sit it) and the class's median beside it.
struct TermTest {
    qint64 testId = 0;
    QDateTime started;
    QString room;
    std::optional<qint32> charsPerMinute;
    std::optional<qint32> hanziPerMinute;
    double classMedianCharsPerMinute = 0;
    int classStudents = 0;
};

// One week of the term, Monday to Sunday in local time, with the practice begun in it.
struct TermWeek {
    QDate monday;
    qint64 seconds = 0;
    int runs = 0;
    // The median speed of the week's runs long enough to time (none without such a run).
    std::optional<double> medianCharsPerMinute;

    // Whole minutes, rounded to the nearest.
    qint64 minutes() const { return (seconds + 30) / 60; }
};

struct TermLesson {
    QString lesson;
    QDateTime firstPassed;
};

struct TermAssignment {
    qint64 id = 0;
    QString title;
    QString kind;   // text, lesson or minutes
    QDateTime due;  // invalid: no due date
    bool done = false;
};

struct TermStudent {
    QString name;
    QList<TermTest> tests;  // every test of the class in the term, oldest first
    QList<TermWeek> weeks;  // every week of the term, first first
    QList<TermLesson> lessons;
    QList<TermAssignment> assignments;

    qint64 practiceSeconds() const;
    int practiceRuns() const;
    int testsSat() const;
    int assignmentsDone() const;
};

struct TermReport {
    TermReportAsk ask;
    QList<TermStudent> students;  // by name
    // Said on every page when the server cannot tell (its tables are older than the practice
    // runs or the assignments); empty when it can.
    QString practiceNote;
    QString assignmentsNote;
};

// One practice run or course attempt as far as it went (its latest revision on the server).
struct TermPracticeRun {
    QDateTime started;
    qint32 seconds = 0;
    qint32 charsPerMinute = 0;
};

// Runs shorter than this give a speed too rough to show across a term.
constexpr qint32 kShortestTimedRunSeconds = 30;

// The median of the values: of an even number, halfway between the middle two (as the board and
// the school view give it). 0 for none.
double medianOf(QList<double> values);

// Every week from the one holding `from` to the one holding `to`, each with the runs that began in
// it (by local time); runs outside those weeks are left out.
QList<TermWeek> termWeeks(const QDate& from, const QDate& to, const QList<TermPracticeRun>& runs);

// The students a class's report would hold: every name on the class's list, in its tests and
// in its practice of the term, by name.
QStringList readTermStudents(const QSqlDatabase& db, const TermReportAsk& ask, QString* error);

// Reads the report from the school's results server as the teachers' login. False, with the
// reason in Chinese in *error, when the server could not answer.
bool readTermReport(const QSqlDatabase& db, const TermReportAsk& ask, TermReport* report,
                    QString* error);

}  // namespace dazi::school

Q_DECLARE_METATYPE(dazi::school::TermReport)
