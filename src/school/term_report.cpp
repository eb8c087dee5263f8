// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/term_report.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>

#include "school/server_link.h"

namespace dazi::school {

namespace {

// The layout that brought the practice runs and the assignments.
constexpr int kPracticeLayout = 3;
// The layout from which the server decides whether an assignment was done.
constexpr int kDecidingLayout = 8;

// A null column becomes an invalid QDateTime, which is how TermAssignment::due says that an
// assignment has no due date. Other times are kept in UTC and turned to local time only where days
// matter.
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime() : value.toDateTime().toUTC();
}

// Bound as text with its offset, so that the server reads the instant whatever its time zone.
QString timeParameter(const QDateTime& time) {
    // Local midnight at UTC+8 goes out as 16:00 of the day before with a Z at its end, so both
    // sides mean the same instant.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Qt counts Monday as 1 and Sunday as 7: a Wednesday goes back 1 - 3 = -2 days, a Sunday 1 - 7 =
// -6, and a Monday stays where it is.
QDate mondayOf(const QDate& date) {
    return date.addDays(1 - date.dayOfWeek());
}

// Returns false whatever happens, so that run() can hand the result straight on as its own. The
// reason is written only when the caller gave somewhere to put it.
bool failed(const QSqlQuery& query, QString* error) {
    if (error) {
        *error = resultsServerReason(query.lastError().text());
    }
    return false;
}

// Expects a query already prepared and bound. failed() is reached only when exec() returns false,
// so *error is left alone on success.
bool run(QSqlQuery& query, QString* error) {
    return query.exec() || failed(query, error);
}

// The layout of the server's tables, or 0 when it has none.
int layoutOf(const QSqlDatabase& db) {
    // A server without the table fails the query, and an empty table gives a null maximum that
    // reads as 0; both count as having no layout.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

// Compares by the rules of the user's locale rather than by code points, which would put Chinese
// names in an order no reader expects.
void sortNames(QStringList& names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
}

// One student's readable result in one test of the class.
struct SatTest {
    // Ties the row to its test in readTermReport; the start time alone would not do, since two
    // tests may begin at the same instant.
    qint64 testId = 0;
    QDateTime started;
    QString room;
    QString name;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
};

// Per test and student the report the board shows: the readable one with the most seconds, the
// later one of equals. Read from the reports themselves, so that the server looks at the
// class's reports only.
bool readSatTests(const QSqlDatabase& db, const TermReportAsk& ask, QList<SatTest>* sat,
                  QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT DISTINCT ON (p.test_id, p.student_id) p.test_id, t.started, r.name, p.name_text,"
        " p.chars_per_minute, p.hanzi_per_minute"
        " FROM reports p JOIN tests t ON t.id = p.test_id JOIN rooms r ON r.id = t.room_id"
        " WHERE p.parsed AND p.class_text = ? AND t.started >= ?::timestamptz"
        " AND t.started < ?::timestamptz"
        " ORDER BY p.test_id, p.student_id, p.elapsed_seconds DESC, p.received DESC, p.id DESC"));
    // The placeholders are filled by position: class, start, end. The start is included and the
    // end is not, so a test at 23:59 on the last day counts and one at the midnight after it does
    // not.
    query.addBindValue(ask.className);
    query.addBindValue(timeParameter(ask.start()));
    query.addBindValue(timeParameter(ask.end()));
    if (!run(query, error)) {
        return false;
    }
    // Rows are added to what the list already holds, so callers pass an empty one. There is one
    // row per test and student, which readTermReport relies on to count the students of a test.
    while (query.next()) {
        SatTest test;
        test.testId = query.value(0).toLongLong();
        test.started = timeOf(query.value(1));
        test.room = query.value(2).toString();
        test.name = query.value(3).toString();
        test.charsPerMinute = query.value(4).toInt();
        test.hanziPerMinute = query.value(5).toInt();
        sat->append(test);
    }
    return true;
}

// A run with what is needed to sort it out: the name finds its student, the inner run goes to
// termWeeks(), and kind, lesson and passed serve only to find the lessons passed.
struct PracticeRow {
    QString name;
    QString kind;
    TermPracticeRun run;
    QString lesson;
    bool passed = false;
};

// Each run of the class begun in the term as far as it went: its latest revision.
bool readPractice(const QSqlDatabase& db, const TermReportAsk& ask, QList<PracticeRow>* rows,
                  QString* error) {
    // A run stored at revisions 1, 2 and 3 comes back once, as revision 3. Reading all three would
    // add its seconds to the week three times and count three runs.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT DISTINCT ON (machine, kind, local_id) name, kind, started, seconds,"
        " chars_per_minute, lesson, passed FROM practice_runs"
        " WHERE class_name = ? AND started >= ?::timestamptz AND started < ?::timestamptz"
        " ORDER BY machine, kind, local_id, revision DESC"));
    query.addBindValue(ask.className);
    query.addBindValue(timeParameter(ask.start()));
    query.addBindValue(timeParameter(ask.end()));
    if (!run(query, error)) {
        return false;
    }
    while (query.next()) {
        PracticeRow row;
        row.name = query.value(0).toString();
        row.kind = query.value(1).toString();
        row.run.started = timeOf(query.value(2));
        row.run.seconds = query.value(3).toInt();
        row.run.charsPerMinute = query.value(4).toInt();
        row.lesson = query.value(5).toString();
        row.passed = query.value(6).toBool();
        rows->append(row);
    }
    return true;
}

// The list has no term to it: names are taken as the table holds them now. It brings in students
// who neither sat a test nor practised, who would otherwise be missing from the report.
bool readListed(const QSqlDatabase& db, const QString& className, QStringList* names,
                QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT name FROM class_list_students WHERE class_name = ?"));
    query.addBindValue(className);
    if (!run(query, error)) {
        return false;
    }
    while (query.next()) {
        names->append(query.value(0).toString());
    }
    return true;
}

// The class's assignments open at some time in the term: set before its end, and due (if ever)
// after its start.
struct ClassAssignments {
    // Shared by the whole class, so done stays false here; readTermReport sets it on each
    // student's own copy.
    QList<TermAssignment> assignments;
    // Of each assignment, the students who have done it.
    QHash<qint64, QSet<QString>> doneBy;
    // Done by everyone, asking for nothing (minutes of practice with no minutes).
    QSet<qint64> doneByAll;
};

// Done is judged as dazi_assignment_done judges it for a student machine. From the layout that
// decides it on the server, its rule (the attempt limit and the due time counted); on tables of
// the layouts before, as those judged it (a completed run at the targets, a passed one for a
// lesson; for minutes of practice, the runs' time together), for the whole class in one pass.
bool readAssignments(const QSqlDatabase& db, const TermReportAsk& ask, bool serverDecides,
                     ClassAssignments* read, QString* error) {
    // Both queries give the same seven columns in the same order, so one loop below reads either.
    // Their left joins keep an assignment that no student has a row for, with a null name.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (serverDecides) {
        // The tables' own rule, which also counts the attempt limit and the due time (late is
        // not done), each student's runs found through the assignment's index.
        query.prepare(QStringLiteral(
            "SELECT a.id, a.title, a.kind, a.due, coalesce(a.target_minutes, 0), s.name,"
            " s.state = 'done'"
            " FROM assignments a LEFT JOIN school_assignment_status s ON s.assignment_id = a.id"
            " WHERE a.class_name = ? AND a.created < ?::timestamptz"
            " AND (a.due IS NULL OR a.due >= ?::timestamptz)"
            " ORDER BY coalesce(a.due, a.created), a.id"));
        query.addBindValue(ask.className);
    } else {
        // One row per assignment and name. Minutes are summed over runs: for a target of 30, runs
        // of 1000 and 800 seconds reach the 1800 needed. For the other kinds a single run must
        // meet all the targets by itself, and a target that is not set counts as 0.
        query.prepare(QStringLiteral(
            "WITH latest AS (SELECT DISTINCT ON (machine, kind, local_id) assignment_id, name,"
            "  seconds, completed, passed, hanzi_per_minute, accuracy FROM practice_runs"
            "  WHERE class_name = ? ORDER BY machine, kind, local_id, revision DESC)"
            " SELECT a.id, a.title, a.kind, a.due, coalesce(a.target_minutes, 0), l.name,"
            " CASE WHEN a.kind = 'minutes' THEN"
            "  coalesce(sum(l.seconds), 0) >= coalesce(a.target_minutes, 0) * 60"
            " ELSE coalesce(bool_or(l.completed AND (a.kind <> 'lesson' OR l.passed)"
            "  AND l.hanzi_per_minute >= coalesce(a.target_hanzi_per_minute, 0)"
            "  AND coalesce(l.accuracy, 0) >= coalesce(a.target_accuracy, 0)), false) END"
            " FROM assignments a LEFT JOIN latest l ON l.assignment_id = a.id"
            " WHERE a.class_name = ? AND a.created < ?::timestamptz"
            " AND (a.due IS NULL OR a.due >= ?::timestamptz)"
            " GROUP BY a.id, l.name ORDER BY coalesce(a.due, a.created), a.id"));
        // Bound twice, once for the runs and once for the assignments; the query has a placeholder
        // for each.
        query.addBindValue(ask.className);
        query.addBindValue(ask.className);
    }
    // The end comes before the start here, unlike in the other reads, because both queries first
    // ask for created before the end and then for due from the start on.
    query.addBindValue(timeParameter(ask.end()));
    query.addBindValue(timeParameter(ask.start()));
    if (!run(query, error)) {
        return false;
    }
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        // The rows of one assignment stand together, as the order ends in its id, so comparing
        // with the last one is enough: rows with ids 7, 7, 9 make two assignments.
        if (read->assignments.isEmpty() || read->assignments.constLast().id != id) {
            TermAssignment assignment;
            assignment.id = id;
            assignment.title = query.value(1).toString();
            assignment.kind = query.value(2).toString();
            assignment.due = timeOf(query.value(3));
            read->assignments.append(assignment);
            // A student without practice has no row to be marked done by, although zero seconds
            // already meet a target of zero. Such an assignment is therefore noted as done for
            // everyone.
            if (assignment.kind == QLatin1String("minutes") && query.value(4).toInt() <= 0) {
                read->doneByAll.insert(id);
            }
        }
        // The name is null where the join found no student; such a row only serves to list the
        // assignment.
        if (!query.value(5).isNull() && query.value(6).toBool()) {
            read->doneBy[id].insert(query.value(5).toString());
        }
    }
    return true;
}

// Everyone on the class's list, in its tests or in its practice, once each, by name.
QStringList classNames(const QStringList& listed, const QList<SatTest>& sat,
                       const QList<PracticeRow>& practice) {
    // Names are the only link between the list, the tests and the practice, so the same name in
    // two of them is one student. Empty names are left out.
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString& name) {
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const QString& name : listed) {
        add(name);
    }
    for (const SatTest& test : sat) {
        add(test.name);
    }
    for (const PracticeRow& row : practice) {
        add(row.name);
    }
    sortNames(names);
    return names;
}

// The argument ends the sentence and names what the tables lack. The PDF prints the note in place
// of the section concerned.
QString olderTablesNote(const QString& what) {
    return QStringLiteral("学校服务器的表格由较旧版本的程序建立，还没有%1").arg(what);
}

}  // namespace

// Midnight in this machine's time zone, since the term's dates are local ones; timeParameter()
// turns it into UTC for the server.
QDateTime TermReportAsk::start() const {
    return QDateTime(from, QTime(0, 0));
}

// Meant to be compared with "before", not "up to": a term of a single day runs from its midnight
// to the next and so covers the whole day.
QDateTime TermReportAsk::end() const {
    return QDateTime(to.addDays(1), QTime(0, 0));
}

// Adds seconds, not the weeks' rounded minutes: two weeks of 20 seconds each show 0 minutes, yet
// together their 40 seconds round to 1.
qint64 TermStudent::practiceSeconds() const {
    qint64 seconds = 0;
    for (const TermWeek& week : weeks) {
        seconds += week.seconds;
    }
    return seconds;
}

// Counts the runs too short to time as well, so it may be above zero while no week has a median
// speed.
int TermStudent::practiceRuns() const {
    int runs = 0;
    for (const TermWeek& week : weeks) {
        runs += week.runs;
    }
    return runs;
}

// The list holds every test of the class; one without a speed is a test this student did not sit.
int TermStudent::testsSat() const {
    return static_cast<int>(std::count_if(tests.begin(), tests.end(), [](const TermTest& test) {
        return test.charsPerMinute.has_value();
    }));
}

int TermStudent::assignmentsDone() const {
    return static_cast<int>(
        std::count_if(assignments.begin(), assignments.end(),
                      [](const TermAssignment& assignment) { return assignment.done; }));
}

// The list is taken by value, so sorting leaves the caller's order alone. Of 90, 40, 60, 50 the
// sorted middle pair is 50 and 60, giving 55; of three values the one at index 1 is taken.
double medianOf(QList<double> values) {
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QList<TermWeek> termWeeks(const QDate& from, const QDate& to, const QList<TermPracticeRun>& runs) {
    QList<TermWeek> weeks;
    if (!from.isValid() || !to.isValid() || to < from) {
        return weeks;
    }
    // The first and last weeks may reach beyond the term. From a Wednesday to the Monday twelve
    // days later there are three weeks, the first beginning two days before the term.
    const QDate first = mondayOf(from);
    for (QDate monday = first; monday <= to; monday = monday.addDays(7)) {
        TermWeek week;
        week.monday = monday;
        weeks.append(week);
    }
    // Holds the timed speeds of each week at the same index as in weeks, until all runs are in and
    // the medians can be taken.
    std::vector<QList<double>> speeds(static_cast<std::size_t>(weeks.size()));
    for (const TermPracticeRun& practice : runs) {
        // Local dates, as the weeks are local: a run nine days after the first Monday falls in
        // week 9 / 7 = 1.
        const qint64 index = first.daysTo(practice.started.toLocalTime().date()) / 7;
        // The date is checked as well as the index because integer division rounds toward zero:
        // three days before the first Monday gives -3 / 7 = 0, which would pass for the first
        // week.
        if (practice.started.toLocalTime().date() < first || index >= weeks.size()) {
            continue;
        }
        TermWeek& week = weeks[index];
        week.seconds += practice.seconds;
        ++week.runs;
        // A shorter run has already been added to the week's seconds and runs; only its speed is
        // kept out of the median.
        if (practice.seconds >= kShortestTimedRunSeconds) {
            speeds[static_cast<std::size_t>(index)].append(practice.charsPerMinute);
        }
    }
    for (qsizetype i = 0; i < weeks.size(); ++i) {
        // Without a timed run the median stays unset; medianOf() would give 0, which would be
        // drawn as a real speed.
        if (!speeds[static_cast<std::size_t>(i)].isEmpty()) {
            weeks[i].medianCharsPerMinute = medianOf(speeds[static_cast<std::size_t>(i)]);
        }
    }
    return weeks;
}

// Gives the names of the whole class even when ask.student is set. An empty list may mean a class
// without names or a failure; only a failure writes *error.
QStringList readTermStudents(const QSqlDatabase& db, const TermReportAsk& ask, QString* error) {
    if (!ask.isValid()) {
        if (error) {
            *error = QStringLiteral("请选择班级和学期的起止日期");
        }
        return {};
    }
    QList<SatTest> sat;
    QList<PracticeRow> practice;
    QStringList listed;
    if (!readSatTests(db, ask, &sat, error)) {
        return {};
    }
    // The layout is tested first, so tables too old to hold practice are not asked for it; that
    // query would fail and lose the names already found in the tests.
    if (layoutOf(db) >= kPracticeLayout && (!readPractice(db, ask, &practice, error) ||
                                            !readListed(db, ask.className, &listed, error))) {
        return {};
    }
    return classNames(listed, sat, practice);
}

bool readTermReport(const QSqlDatabase& db, const TermReportAsk& ask, TermReport* report,
                    QString* error) {
    *report = TermReport();
    report->ask = ask;
    if (!ask.isValid()) {
        if (error) {
            *error = QStringLiteral("请选择班级和学期的起止日期");
        }
        return false;
    }
    const int layout = layoutOf(db);
    // Asked before any results are read, so a server without tables gets a plain sentence instead
    // of a database error.
    if (layout == 0) {
        if (error) {
            *error = QStringLiteral("服务器上还没有成绩（没有教师机上传过）");
        }
        return false;
    }
    const bool practiceTables = layout >= kPracticeLayout;

    QList<SatTest> sat;
    if (!readSatTests(db, ask, &sat, error)) {
        return false;
    }
    QList<PracticeRow> practice;
    QStringList listed;
    ClassAssignments assignments;
    if (practiceTables) {
        if (!readPractice(db, ask, &practice, error) ||
            !readListed(db, ask.className, &listed, error) ||
            !readAssignments(db, ask, layout >= kDecidingLayout, &assignments, error)) {
            return false;
        }
    } else {
        // Not a failure: the report goes on with the tests alone, and the notes keep the empty
        // practice and assignments from being read as none.
        report->practiceNote = olderTablesNote(QStringLiteral("练习记录"));
        report->assignmentsNote = olderTablesNote(QStringLiteral("作业"));
    }

    // A student asked for by name is not looked up in the class and gets a page even without
    // records. The tests are read for the whole class all the same, because the medians need
    // everyone.
    const QStringList names =
        ask.student.isEmpty() ? classNames(listed, sat, practice) : QStringList{ask.student};

    // The class's tests, oldest first, with the median of the class's speeds in each.
    std::map<std::pair<QDateTime, qint64>, TermTest> classTests;
    QHash<qint64, QList<double>> speedsOfTest;
    for (const SatTest& test : std::as_const(sat)) {
        // Keyed by start and then id, which puts the tests in order of time and keeps apart two
        // that began together. The entry is made at a test's first row and only counted up at the
        // later ones.
        TermTest& made = classTests[{test.started, test.testId}];
        made.testId = test.testId;
        made.started = test.started;
        made.room = test.room;
        ++made.classStudents;
        speedsOfTest[test.testId].append(test.charsPerMinute);
    }
    for (auto& [when, test] : classTests) {
        test.classMedianCharsPerMinute = medianOf(speedsOfTest.value(test.testId));
    }

    for (const QString& name : std::as_const(names)) {
        TermStudent student;
        student.name = name;
        for (const auto& [when, classTest] : classTests) {
            // A copy of the class's test, to which the student's own speeds are added. If no row
            // matches, they stay unset and the test shows as not sat.
            TermTest test = classTest;
            for (const SatTest& own : std::as_const(sat)) {
                if (own.testId == test.testId && own.name == name) {
                    test.charsPerMinute = own.charsPerMinute;
                    test.hanziPerMinute = own.hanziPerMinute;
                }
            }
            student.tests.append(test);
        }
        QList<TermPracticeRun> runs;
        std::map<QString, QDateTime> passed;
        for (const PracticeRow& row : std::as_const(practice)) {
            if (row.name != name) {
                continue;
            }
            runs.append(row.run);
            if (row.kind == QLatin1String("course") && row.passed && !row.lesson.isEmpty()) {
                // Practice comes ordered by machine, not by time, so a later row may hold an
                // earlier pass. The first one seen is stored and replaced only by an earlier one.
                auto [place, added] = passed.try_emplace(row.lesson, row.run.started);
                if (!added && row.run.started < place->second) {
                    place->second = row.run.started;
                }
            }
        }
        student.weeks = termWeeks(ask.from, ask.to, runs);
        for (const auto& [lesson, when] : passed) {
            student.lessons.append({lesson, when});
        }
        // The map gave the lessons by name; they are shown in the order they were first passed,
        // and by name only where the times are equal.
        std::sort(student.lessons.begin(), student.lessons.end(),
                  [](const TermLesson& a, const TermLesson& b) {
                      return a.firstPassed != b.firstPassed ? a.firstPassed < b.firstPassed
                                                            : a.lesson < b.lesson;
                  });
        // Copied for each student, so that marking it done for one does not carry over to the
        // next.
        for (TermAssignment assignment : std::as_const(assignments.assignments)) {
            assignment.done = assignments.doneByAll.contains(assignment.id) ||
                              assignments.doneBy.value(assignment.id).contains(name);
            student.assignments.append(assignment);
        }
        report->students.append(student);
    }
    return true;
}

}  // namespace dazi::school
