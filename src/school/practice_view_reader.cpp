// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/practice_view_reader.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "results/class_order.h"
#include "school/server_link.h"

namespace dazi::school {

namespace {

// Reads one class's practice from the school's PostgreSQL server and sums it up by student, by
// assignment and by characters typed wrong. SchoolPractice hands each ask to a
// SchoolPracticeWorker through NewestAsks; the worker collects ClassPracticeRows,
// summarizeClassPractice turns them into a ClassPractice without using the database, and answered
// or answerFailed emits the result. The title, text and export functions work from that finished
// view alone. checked must run before the reads, because it sets layout_, which decides what they
// may ask the server for.
constexpr int kLevelRuns = 3;
// The server's layout from which the runs carry the counts of their characters typed wrong and the
// server keeps the classes it knows.
constexpr int kCountedLayout = 6;
// The list is cut to this length after sorting, and is shorter when fewer characters were typed
// wrong.
constexpr int kWeakest = 10;

// The rows read here carry no end time, so it is worked out: a start at 10:00:00 and 90 seconds
// give 10:01:30.
QDateTime endOf(const PracticeRunSeen& run) {
    return run.started.addSecs(run.seconds);
}

// Speed is averaged over all the runs, accuracy only over those that have one. Speeds of 30, 40
// and 50 with accuracies 0.9, none and 0.7 give 40 and 0.8. With no accuracy at all it stays
// unset.
PracticeLevel levelOf(const QList<PracticeRunSeen>& runs) {
    PracticeLevel level;
    double accuracies = 0;
    int withAccuracy = 0;
    for (const PracticeRunSeen& run : runs) {
        ++level.runs;
        level.hanziPerMinute += run.hanziPerMinute;
        if (run.accuracy) {
            accuracies += *run.accuracy;
            ++withAccuracy;
        }
    }
    // With no runs there is nothing to divide by; level.runs stays 0, and speed() then shows a
    // blank.
    if (level.runs > 0) {
        level.hanziPerMinute /= level.runs;
    }
    if (withAccuracy > 0) {
        level.accuracy = accuracies / withAccuracy;
    }
    return level;
}

// Looks at the start alone, so runs that start together count as equal and only a stable sort
// keeps them in the order given.
bool startedBefore(const PracticeRunSeen& a, const PracticeRunSeen& b) {
    return a.started < b.started;
}

// When the student's runs for the assignment did it, or an invalid time when they did not.
QDateTime doneAt(const AssignmentSeen& assignment, QList<PracticeRunSeen> runs) {
    // runs is a copy, so sorting and cutting it does not touch the caller's list. The order of
    // starting decides which attempts fall under the limit and which run brings the minutes to the
    // target.
    std::stable_sort(runs.begin(), runs.end(), startedBefore);
    // Attempts past the limit do not count, however well they went.
    if (assignment.attemptLimit && runs.size() > *assignment.attemptLimit) {
        // With a limit of 2 and three runs, only the first two are looked at. A negative limit is
        // treated as 0, which leaves no run and so no completion.
        runs.resize(std::max(0, *assignment.attemptLimit));
    }
    if (assignment.kind == QLatin1String("minutes")) {
        // The minutes are widened before the multiplication, so the seconds cannot overflow an
        // int. A missing target asks for 0 seconds, which the first run meets; a student without
        // runs is still not done.
        const qint64 needed = qint64(assignment.targetMinutes.value_or(0)) * 60;
        qint64 seconds = 0;
        for (const PracticeRunSeen& run : runs) {
            seconds += run.seconds;
            // The assignment is done at the end of the run that reaches the total. For 10 minutes,
            // or 600 seconds, runs of 400, 150 and 100 add up to 400, 550 and 650, so the third
            // one's end counts. Whether the runs were completed plays no part.
            if (seconds >= needed) {
                return endOf(run);
            }
        }
        return {};
    }
    QDateTime first;
    for (const PracticeRunSeen& run : runs) {
        // For the other kinds a single run has to meet everything at once; passed is asked for
        // only in a lesson. A target that is not set counts as 0. So does a missing accuracy,
        // which fails any accuracy target above 0.
        const bool atTargets = run.completed &&
                               (assignment.kind != QLatin1String("lesson") || run.passed) &&
                               run.hanziPerMinute >= assignment.targetHanziPerMinute.value_or(0) &&
                               run.accuracy.value_or(0) >= assignment.targetAccuracy.value_or(0);
        // The earliest end wins, not the earliest start: a run from 10:00 to 10:30 loses to one
        // from 10:10 to 10:15.
        if (atTargets && (!first.isValid() || endOf(run) < first)) {
            first = endOf(run);
        }
    }
    return first;
}

// Takes a fraction, so 0.956 becomes 95.6. An unset accuracy gives a blank cell instead of 0.
QString percent(const std::optional<double>& accuracy) {
    return accuracy ? QString::number(*accuracy * 100, 'f', 1) : QString();
}

// Blank without runs, so that no practice is not shown as a speed of 0.
QString speed(const PracticeLevel& level) {
    return level.runs > 0 ? QString::number(level.hanziPerMinute, 'f', 1) : QString();
}

// 90 seconds are shown as 1.5.
QString minutes(qint64 seconds) {
    return QString::number(double(seconds) / 60.0, 'f', 1);
}

}  // namespace

int ClassPractice::practised() const {
    return static_cast<int>(std::count_if(students.begin(), students.end(),
                                          [](const StudentPractice& s) { return s.practised(); }));
}

// Works only on the rows it is given, including the clock in rows.now. The student's name is the
// key that joins list, runs and assignments, so all runs under one name go to one student.
ClassPractice summarizeClassPractice(const ClassPracticeRows& rows) {
    ClassPractice view;
    view.className = rows.className;
    view.from = rows.from;
    view.to = rows.to;
    view.hasClassList = rows.hasClassList;
    view.mistakesCounted = rows.mistakesCounted;

    QMap<QString, QList<PracticeRunSeen>> inRange;
    for (const PracticeRunSeen& run : rows.runs) {
        inRange[run.name].append(run);
    }
    // Listed students come first, in the order of rows.listed, even with no runs. After them come
    // names found only in the runs of the range; runs before the range or for an assignment do not
    // add a name.
    QStringList names = rows.listed;
    QStringList unlisted;
    const QSet<QString> listed(rows.listed.begin(), rows.listed.end());
    for (auto it = inRange.cbegin(); it != inRange.cend(); ++it) {
        if (!listed.contains(it.key())) {
            unlisted.append(it.key());
        }
    }
    // Compares by the rules of the Chinese locale instead of by character code.
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    std::sort(unlisted.begin(), unlisted.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    names += unlisted;

    // Taken from assignmentRuns and not from runs, because work for an assignment may lie outside
    // the range shown.
    QMap<QString, QMap<qint64, QList<PracticeRunSeen>>> forAssignment;
    for (const PracticeRunSeen& run : rows.assignmentRuns) {
        if (run.assignmentId) {
            forAssignment[run.name][*run.assignmentId].append(run);
        }
    }
    // The entries must all exist before the loop over the students, which adds to their counts in
    // place.
    for (const AssignmentSeen& assignment : rows.assignments) {
        ClassAssignment status;
        status.assignment = assignment;
        view.assignments.append(status);
    }

    for (const QString& name : names) {
        StudentPractice student;
        student.name = name;
        student.listed = listed.contains(name);
        QList<PracticeRunSeen> runs = inRange.value(name);
        std::sort(runs.begin(), runs.end(), startedBefore);
        QSet<QString> lessons;
        QList<PracticeRunSeen> timed;
        for (const PracticeRunSeen& run : runs) {
            ++student.runs;
            student.seconds += run.seconds;
            // Lessons are collected in a set, so passing the same one twice counts once.
            if (run.course && run.passed && !run.lesson.isEmpty()) {
                lessons.insert(run.lesson);
            }
            // A run of 0 seconds still counts in student.runs, but is kept out of the levels.
            if (run.seconds > 0) {
                timed.append(run);
            }
        }
        student.lessonsPassed = static_cast<int>(lessons.size());
        // The last three timed runs: of five, mid starts at index 2. With fewer than three the
        // start would be negative, so it is held at 0.
        student.now = levelOf(timed.mid(std::max<qsizetype>(0, timed.size() - kLevelRuns)));
        QList<PracticeRunSeen> before = rows.before.value(name);
        std::sort(before.begin(), before.end(), startedBefore);
        before = before.mid(std::max<qsizetype>(0, before.size() - kLevelRuns));
        // The starting level comes from the last three runs before the range, or, where there are
        // none, from the first three inside it. In that case the two levels can share runs: with
        // four timed runs, start takes 1 to 3 and now takes 2 to 4, and with three or fewer both
        // are the same.
        student.start = levelOf(before.isEmpty() ? timed.mid(0, kLevelRuns) : before);

        // A reference, so that the counts below land in view.assignments itself.
        for (ClassAssignment& status : view.assignments) {
            const AssignmentSeen& assignment = status.assignment;
            const QDateTime done =
                doneAt(assignment, forAssignment.value(name).value(assignment.id));
            // Each student falls into just one of four groups per assignment. With a due time of
            // 12:00, finishing at 12:00 is done and at 12:01 late; a student who has not finished
            // is open before 12:00 and missing from 12:00 on.
            if (done.isValid() && assignment.due.isValid() && done > assignment.due) {
                ++student.assignmentsLate;
                ++status.late;
            } else if (done.isValid()) {
                ++student.assignmentsDone;
                ++status.done;
            } else if (!assignment.due.isValid() || assignment.due <= rows.now) {
                // An assignment with no due time can never be late or open, so it counts as
                // missing until it is done.
                ++student.assignmentsMissing;
                ++status.missing;
                student.missingTitles.append(assignment.title);
            } else {
                // Counted for the assignment alone; the student's own figures do not mention work
                // that is not due yet.
                ++status.open;
            }
        }
        view.students.append(student);
    }

    struct Tally {
        qint64 mistakes = 0;
        // A set of names, so a student who gets a character wrong in several runs is counted once.
        QSet<QString> students;
    };
    QMap<QString, Tally> tallies;
    for (const PracticeRunSeen& run : rows.runs) {
        for (auto it = run.mistakes.cbegin(); it != run.mistakes.cend(); ++it) {
            // Drops blank characters and counts that are not positive, among them the 0 that
            // countsOf gives for a value it cannot read as a number.
            if (it.value() <= 0 || it.key().trimmed().isEmpty()) {
                continue;
            }
            Tally& tally = tallies[it.key()];
            // When the server does not count mistakes, each run brings 1 per character, so this
            // sum is the number of runs in which it went wrong.
            tally.mistakes += it.value();
            tally.students.insert(run.name);
        }
    }
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        view.weakest.append(
            {it.key(), it.value().mistakes, static_cast<int>(it.value().students.size())});
    }
    // Most mistakes first, then most students, then the character itself. The characters are
    // distinct map keys, so the order is fully settled and the cut below gives the same list for
    // the same rows.
    std::sort(view.weakest.begin(), view.weakest.end(),
              [](const ClassWeakCharacter& a, const ClassWeakCharacter& b) {
                  if (a.mistakes != b.mistakes) {
                      return a.mistakes > b.mistakes;
                  }
                  if (a.students != b.students) {
                      return a.students > b.students;
                  }
                  return a.character < b.character;
              });
    if (view.weakest.size() > kWeakest) {
        view.weakest.resize(kWeakest);
    }
    return view;
}

// All three values are filled in by one arg call, so a percent sign and digit inside a class name
// is not taken for a place mark.
QString practiceTitle(const ClassPractice& view) {
    return QStringLiteral("%1 练习情况 %2 至 %3")
        .arg(view.className, view.from.toString(Qt::ISODate), view.to.toString(Qt::ISODate));
}

QString weakestText(const ClassPractice& view) {
    if (view.weakest.isEmpty()) {
        return QStringLiteral("全班最常错的字：无");
    }
    QStringList parts;
    for (const ClassWeakCharacter& weak : view.weakest) {
        // The number means two different things: how often the character was typed wrong, or in
        // how many runs it was. The wording has to follow mistakesCounted.
        parts.append(view.mistakesCounted ? QStringLiteral("%1（错 %2 次，%3 人）")
                                                .arg(weak.character)
                                                .arg(weak.mistakes)
                                                .arg(weak.students)
                                          : QStringLiteral("%1（%2 次练习中错过，%3 人）")
                                                .arg(weak.character)
                                                .arg(weak.mistakes)
                                                .arg(weak.students));
    }
    QString text = QStringLiteral("全班最常错的字：") + parts.join(QStringLiteral("、"));
    // Tells the reader that the ranking rests on runs and not on single mistakes.
    if (!view.mistakesCounted) {
        text +=
            QStringLiteral("（服务器的表格较旧，没有每次练习错字的次数，按出错的练习次数排列）");
    }
    return text;
}

QString assignmentsText(const ClassPractice& view) {
    if (view.assignments.isEmpty()) {
        return QStringLiteral("这段时间没有布置给本班的作业");
    }
    QStringList parts;
    for (const ClassAssignment& status : view.assignments) {
        QString part = QStringLiteral("%1：完成 %2 人，迟交 %3 人，未交 %4 人")
                           .arg(status.assignment.title)
                           .arg(status.done)
                           .arg(status.late)
                           .arg(status.missing);
        // Shown only while some students still have time, so a finished assignment lists three
        // figures.
        if (status.open > 0) {
            part += QStringLiteral("，未到期 %1 人").arg(status.open);
        }
        // Due times are held in UTC and shown in this computer's local time.
        if (status.assignment.due.isValid()) {
            part += QStringLiteral("（截止 %1）")
                        .arg(status.assignment.due.toLocalTime().toString(
                            QStringLiteral("yyyy-MM-dd HH:mm")));
        }
        parts.append(part);
    }
    return QStringLiteral("作业：") + parts.join(QStringLiteral("；"));
}

// Builds one row per student in the view's order. The cells of a row must follow the captions, as
// nothing but their position joins them.
board::ExportTable practiceExport(const ClassPractice& view) {
    board::ExportTable table;
    table.sheet = QStringLiteral("练习情况");
    table.captions = {QStringLiteral("姓名"),
                      QStringLiteral("练习分钟"),
                      QStringLiteral("练习次数"),
                      QStringLiteral("通过课数"),
                      QStringLiteral("现在速度（汉字/分钟）"),
                      QStringLiteral("现在正确率（%）"),
                      QStringLiteral("期初速度（汉字/分钟）"),
                      QStringLiteral("期初正确率（%）"),
                      QStringLiteral("作业完成"),
                      QStringLiteral("作业迟交"),
                      QStringLiteral("作业未交"),
                      QStringLiteral("状态")};
    // Positions counted from 0: all the columns but the name at 0 and the notes at 11. A new
    // column in between means changing this list, the captions and the rows together.
    table.numberColumns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const StudentPractice& student : view.students) {
        // The notes do not exclude each other; a student may be without practice, off the list and
        // behind with work, all in one cell.
        QStringList notes;
        if (!student.practised()) {
            notes.append(QStringLiteral("未练习"));
        }
        if (!student.listed) {
            notes.append(QStringLiteral("名单外"));
        }
        if (!student.missingTitles.isEmpty()) {
            notes.append(QStringLiteral("未交：") +
                         student.missingTitles.join(QStringLiteral("、")));
        }
        table.rows.append(
            {student.name, minutes(student.seconds), QString::number(student.runs),
             QString::number(student.lessonsPassed), speed(student.now),
             percent(student.now.accuracy), speed(student.start), percent(student.start.accuracy),
             QString::number(student.assignmentsDone), QString::number(student.assignmentsLate),
             QString::number(student.assignmentsMissing), notes.join(QStringLiteral("；"))});
    }
    return table;
}

// One ask of the window.
struct PracticeAsk {
    // Null when the ask is for the list of classes, and the dates are then unset.
    QString className;
    QDate from;
    QDate to;
};

// One type serves both kinds of ask: classes is filled for the list and view for a single class,
// and the other stays as it was made.
struct PracticeAnswer {
    QStringList classes;
    ClassPractice view;
};

namespace {

// A list of texts as a PostgreSQL array literal.
QString textArray(const QStringList& values) {
    QStringList quoted;
    for (const QString& value : values) {
        QString item = value;
        // Backslashes have to be doubled before the quotes are escaped, or the ones added for the
        // quotes would be doubled as well. The quotes round each item keep commas, braces and
        // spaces in a name from splitting the array.
        item.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        item.replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A NULL becomes an invalid time, which is how an assignment without a due time is recognised
// later.
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime() : value.toDateTime().toUTC();
}

// A NULL or unreadable text gives an empty map, so the run simply adds no mistakes.
QMap<QString, qint32> countsOf(const QString& json) {
    QMap<QString, qint32> counts;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        counts.insert(it.key(), it.value().toInt());
    }
    return counts;
}

// Each character of the text once.
QMap<QString, qint32> onceEach(const QString& text) {
    QMap<QString, qint32> counts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane takes two QChars, which must stay together; half of
        // a pair would be no character. The step after the insert skips the second half.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // 的地的 gives 的 and 地 with 1 each, since a repeated insert sets the same value again.
        counts.insert(text.mid(i, length), 1);
        i += length - 1;
    }
    return counts;
}

// The columns every read of runs takes, and how a row of them is read.
const char kRunColumns[] =
    "name, kind, started, seconds, hanzi_per_minute, accuracy, lesson, completed, passed,"
    " assignment_id, wrong_characters";

// The positions are those of kRunColumns, with readClass adding one more at 11, so the columns and
// these numbers must change together.
PracticeRunSeen runFrom(const QSqlQuery& query, bool counted) {
    PracticeRunSeen run;
    run.name = query.value(0).toString();
    run.course = query.value(1).toString() == QLatin1String("course");
    run.started = timeOf(query.value(2));
    run.seconds = query.value(3).toInt();
    run.hanziPerMinute = query.value(4).toInt();
    // An accuracy that was not counted stays unset, so levelOf leaves it out of the mean instead
    // of averaging in a 0.
    if (!query.value(5).isNull()) {
        run.accuracy = query.value(5).toDouble();
    }
    run.lesson = query.value(6).toString();
    run.completed = query.value(7).toBool();
    run.passed = query.value(8).toBool();
    if (!query.value(9).isNull()) {
        run.assignmentId = query.value(9).toLongLong();
    }
    // Without stored counts, the wrong characters listed for the run stand in with 1 each.
    run.mistakes =
        counted ? countsOf(query.value(11).toString()) : onceEach(query.value(10).toString());
    return run;
}

}  // namespace

// Holds the queries for both kinds of ask. read picks one by kind and returns nothing itself, so a
// failure shows only in the error text. The functions here write to error without testing it, so
// it must not be null.
class SchoolPracticeWorker final
    : public NewestAskWorker<PracticeAsk, PracticeAnswer, SchoolPractice::KindCount> {
  public:
    explicit SchoolPracticeWorker(QString connection)
        : NewestAskWorker(std::move(connection), QStringLiteral("dazi-practice")) {}

  private:
    bool checked(QSqlDatabase& db, QString* error) override;
    void read(QSqlDatabase& db, int kind, const PracticeAsk& ask, PracticeAnswer& answer,
              QString* error) override {
        if (kind == SchoolPractice::Classes) {
            readClasses(db, answer, error);
        } else {
            readClass(db, ask, answer, error);
        }
    }
    static bool exec(QSqlQuery& query, QString* error);
    void readClasses(QSqlDatabase& db, PracticeAnswer& answer, QString* error) const;
    void readClass(QSqlDatabase& db, const PracticeAsk& ask, PracticeAnswer& answer,
                   QString* error) const;

    // The server's layout number as checked last read it. The reads use it to choose between
    // tables and columns that exist only from some number on.
    int layout_ = 0;
};

// Refuses a server whose tables this program cannot read. Layouts from 3 up to kSchemaVersion
// pass; those below kCountedLayout are then read without counts of single mistakes.
bool SchoolPracticeWorker::checked(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT max(version) FROM dazi_schema")) || !query.next()) {
        *error = QStringLiteral("服务器上还没有成绩表格（没有教师机连接过）");
        return false;
    }
    // max over an empty table gives NULL, which reads as 0 and is refused below as too old.
    layout_ = query.value(0).toInt();
    if (layout_ > ResultsServerLink::kSchemaVersion) {
        *error = QStringLiteral("服务器上的表格由较新版本的打字程序建立，请升级本机的程序");
        return false;
    }
    if (layout_ < 3) {
        *error = QStringLiteral(
                     "服务器上的表格还没有练习记录（版本 %1）：请先让一台装有本版本打字程序的"
                     "教师机连接服务器，由它更新服务器上的表格")
                     .arg(layout_);
        return false;
    }
    return true;
}

// Runs a prepared query and, when it fails, turns the driver's message into the text for the user.
bool SchoolPracticeWorker::exec(QSqlQuery& query, QString* error) {
    if (query.exec()) {
        return true;
    }
    *error = resultsServerReason(query.lastError().text());
    return false;
}

void SchoolPracticeWorker::readClasses(QSqlDatabase& db, PracticeAnswer& answer,
                                       QString* error) const {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (layout_ >= kCountedLayout) {
        // Kept by the server as rows arrive.
        query.prepare(QStringLiteral("SELECT class_name FROM known_classes"));
    } else {
        // Each table's classes one index step each, not by reading every row.
        const QString skipScan = QStringLiteral(
            "%1(name) AS (SELECT min(class_name) FROM %2"
            " UNION ALL SELECT (SELECT min(t.class_name) FROM %2 t WHERE t.class_name > %1.name)"
            " FROM %1 WHERE %1.name IS NOT NULL)");
        // Each of l, a and p walks one table: it starts at the smallest name and keeps asking for
        // the smallest one above it. Rows A, A, B give A, then B, then NULL, which ends the
        // recursion and is filtered out here. UNION merges the three and drops names that occur in
        // more than one.
        query.prepare(
            QStringLiteral("WITH RECURSIVE %1, %2, %3 SELECT name FROM l WHERE name IS NOT NULL"
                           " UNION SELECT name FROM a WHERE name IS NOT NULL"
                           " UNION SELECT name FROM p WHERE name IS NOT NULL")
                .arg(skipScan.arg(QStringLiteral("l"), QStringLiteral("class_list_students")),
                     skipScan.arg(QStringLiteral("a"), QStringLiteral("assignments")),
                     skipScan.arg(QStringLiteral("p"), QStringLiteral("practice_runs"))));
    }
    if (!exec(query, error)) {
        return;
    }
    while (query.next()) {
        const QString name = query.value(0).toString();
        // A name of nothing but spaces could not be picked sensibly, so it is left out.
        if (!name.trimmed().isEmpty()) {
            answer.classes.append(name);
        }
    }
    // By grade and class number; each name's key made once, for a district's thousands.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(answer.classes.size()));
    for (const QString& name : answer.classes) {
        keyed.emplace_back(results::classSortKey(name), name);
    }
    // Pairs compare by key first and then by name, so classes with equal keys still come in a
    // fixed order.
    std::sort(keyed.begin(), keyed.end());
    answer.classes.clear();
    for (auto& [key, name] : keyed) {
        answer.classes.append(std::move(name));
    }
}

// Collects all the rows for one class in a single read-only transaction, then sums them up. Each
// early return ends the transaction, and answer.view is set only at the very end, so a failure
// leaves it as it was.
void SchoolPracticeWorker::readClass(QSqlDatabase& db, const PracticeAsk& ask,
                                     PracticeAnswer& answer, QString* error) const {
    ClassPracticeRows rows;
    rows.className = ask.className;
    rows.from = ask.from;
    rows.to = ask.to;
    // Days begin at this computer's local midnight and are then turned into UTC.
    rows.rangeStart = ask.from.startOfDay().toUTC();
    // The end is the start of the day after the last one and is itself excluded, so a range with
    // the same first and last day covers that whole day.
    rows.rangeEnd = ask.to.addDays(1).startOfDay().toUTC();
    rows.mistakesCounted = layout_ >= kCountedLayout;
    // An older server has no such column; the NULL in its place keeps the number of columns the
    // same.
    const QString runColumns = QString::fromLatin1(kRunColumns) +
                               (rows.mistakesCounted ? QStringLiteral(", character_mistakes::text")
                                                     : QStringLiteral(", NULL"));
    // Times are bound as milliseconds and divided by 1000.0 in the SQL, as to_timestamp takes
    // seconds; the decimal keeps the fraction, so 1500 means 1.5 seconds.
    const qint64 startMs = rows.rangeStart.toMSecsSinceEpoch();
    const qint64 endMs = rows.rangeEnd.toMSecsSinceEpoch();

    // Everything of one answer is read in one snapshot of the server.
    if (!db.transaction()) {
        *error = resultsServerReason(db.lastError().text());
        return;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Nothing was written, so a rollback is enough to end the transaction. The query is finished
    // first so that its result is no longer in use.
    const auto finish = [&db, &query] {
        query.finish();
        db.rollback();
    };
    QSqlQuery snapshot(db);
    // PostgreSQL accepts the isolation level only before the transaction's first query, so this
    // must stay ahead of every SELECT. Repeatable read then shows all later queries the same
    // state, even while other computers add rows.
    if (!snapshot.exec(
            QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")) ||
        !snapshot.exec(QStringLiteral("SELECT now()")) || !snapshot.next()) {
        *error = resultsServerReason(snapshot.lastError().text());
        db.rollback();
        return;
    }
    // The server's clock, not this computer's, decides whether an assignment is overdue.
    rows.now = timeOf(snapshot.value(0));
    snapshot.finish();

    query.prepare(
        QStringLiteral("SELECT name FROM class_list_students WHERE class_name = ?"
                       " ORDER BY name"));
    query.addBindValue(ask.className);
    if (!exec(query, error)) {
        return finish();
    }
    while (query.next()) {
        rows.listed.append(query.value(0).toString());
    }
    // No listed students is taken to mean that the class has no list.
    rows.hasClassList = !rows.listed.isEmpty();
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    // Replaces the database's order with the Chinese one; summarizeClassPractice keeps the listed
    // names as they come.
    std::sort(
        rows.listed.begin(), rows.listed.end(),
        [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    // Each run of the range as far as it went: all revisions of a run share its class and start.
    query.prepare(QStringLiteral("SELECT DISTINCT ON (machine, kind, local_id) %1"
                                 " FROM practice_runs WHERE class_name = ?"
                                 " AND started >= to_timestamp(? / 1000.0)"
                                 " AND started < to_timestamp(? / 1000.0)"
                                 " ORDER BY machine, kind, local_id, revision DESC")
                      .arg(runColumns));
    // DISTINCT ON keeps the first row of each run, and revision DESC makes that the newest: of
    // revisions 1, 2 and 3 only 3 is read. Without it a growing run would be counted once per
    // revision.
    query.addBindValue(ask.className);
    query.addBindValue(startMs);
    query.addBindValue(endMs);
    if (!exec(query, error)) {
        return finish();
    }
    // The next query needs the students who practised without being on the list as well, so their
    // names are added once each.
    QStringList names = rows.listed;
    while (query.next()) {
        rows.runs.append(runFrom(query, rows.mistakesCounted));
        if (!names.contains(rows.runs.last().name)) {
            names.append(rows.runs.last().name);
        }
    }

    // Per student, the latest runs before the range: a few index steps each, however long the
    // class has practised.
    query.prepare(
        QStringLiteral("SELECT x.* FROM unnest(CAST(? AS text[])) AS n(name) CROSS JOIN LATERAL"
                       " (SELECT %1 FROM practice_runs p WHERE p.class_name = ? AND p.name = n.name"
                       "  AND p.started < to_timestamp(? / 1000.0) AND p.seconds > 0"
                       "  AND NOT EXISTS (SELECT 1 FROM practice_runs q WHERE q.machine = p.machine"
                       "   AND q.kind = p.kind AND q.local_id = p.local_id"
                       "   AND q.revision > p.revision)"
                       "  ORDER BY p.started DESC LIMIT %2) AS x")
            .arg(runColumns)
            .arg(kLevelRuns));
    // The names go in as one array, and the LATERAL part runs once for each. It takes the
    // student's newest kLevelRuns runs that have some time in them, and NOT EXISTS leaves out
    // revisions that a later one has replaced.
    query.addBindValue(textArray(names));
    query.addBindValue(ask.className);
    query.addBindValue(startMs);
    if (!exec(query, error)) {
        return finish();
    }
    while (query.next()) {
        PracticeRunSeen run = runFrom(query, rows.mistakesCounted);
        // They arrive newest first; summarizeClassPractice sorts them by start again.
        rows.before[run.name].append(run);
    }

    // The assignments that stood during the range: set before its end and not due before its
    // start.
    query.prepare(QStringLiteral(
        "SELECT id, title, kind, target_hanzi_per_minute, target_accuracy, target_minutes, due,"
        " attempt_limit"
        " FROM assignments WHERE class_name = ? AND created < to_timestamp(? / 1000.0)"
        " AND (due IS NULL OR due >= to_timestamp(? / 1000.0)) ORDER BY due NULLS LAST, id"));
    query.addBindValue(ask.className);
    // The end is bound before the start here, because the query tests the creation time first and
    // the due time second.
    query.addBindValue(endMs);
    query.addBindValue(startMs);
    if (!exec(query, error)) {
        return finish();
    }
    QStringList ids;
    while (query.next()) {
        AssignmentSeen assignment;
        assignment.id = query.value(0).toLongLong();
        assignment.title = query.value(1).toString();
        assignment.kind = query.value(2).toString();
        // Targets that are NULL stay unset, and doneAt then does not hold them against a run.
        if (!query.value(3).isNull()) {
            assignment.targetHanziPerMinute = query.value(3).toInt();
        }
        if (!query.value(4).isNull()) {
            assignment.targetAccuracy = query.value(4).toDouble();
        }
        if (!query.value(5).isNull()) {
            assignment.targetMinutes = query.value(5).toInt();
        }
        assignment.due = timeOf(query.value(6));
        if (!query.value(7).isNull()) {
            assignment.attemptLimit = query.value(7).toInt();
        }
        rows.assignments.append(assignment);
        ids.append(QString::number(assignment.id));
    }
    // With no assignments there is nothing to match, so the query is skipped.
    if (!ids.isEmpty()) {
        query.prepare(QStringLiteral("SELECT DISTINCT ON (machine, kind, local_id) %1"
                                     " FROM practice_runs"
                                     " WHERE assignment_id = ANY (CAST(? AS bigint[]))"
                                     " AND class_name = ?"
                                     " ORDER BY machine, kind, local_id, revision DESC")
                          .arg(runColumns));
        // The ids are plain numbers and need none of the quoting that textArray does. This query
        // has no time limits, so work done before or after the range still counts towards the
        // assignment.
        query.addBindValue(QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
        query.addBindValue(ask.className);
        if (!exec(query, error)) {
            return finish();
        }
        while (query.next()) {
            rows.assignmentRuns.append(runFrom(query, rows.mistakesCounted));
        }
    }
    // The transaction ends before the summary is worked out, so the server is not kept waiting for
    // it.
    finish();
    answer.view = summarizeClassPractice(rows);
}

SchoolPractice::SchoolPractice(QString connection, QObject* parent)
    : QObject(parent),
      asks_(std::make_unique<NewestAsks<PracticeAsk, PracticeAnswer, KindCount>>(
          new SchoolPracticeWorker(std::move(connection)), QStringLiteral("dazi-school-practice"),
          this, &SchoolPractice::answered, &SchoolPractice::answerFailed)) {}

// Defined here because destroying asks_ needs the full types, and PracticeAsk and PracticeAnswer
// are defined only in this source file.
SchoolPractice::~SchoolPractice() = default;

void SchoolPractice::askClasses() {
    // The null class name is what makes askClass choose the kind Classes.
    askClass({}, {}, {});
}

void SchoolPractice::askClass(const QString& className, const QDate& from, const QDate& to) {
    // Tests for null, not for empty: an empty name that is not null is still an ask for one class.
    const Kind kind = className.isNull() ? Classes : Class;
    PracticeAsk made;
    made.className = className;
    made.from = from;
    made.to = to;
    asks_->ask(kind, std::move(made));
}

bool SchoolPractice::isBusy() const {
    return asks_->isBusy();
}

// The kind of the failed ask is not passed on, so the signal's receivers learn only the reason.
void SchoolPractice::answerFailed(int, const QString& error) {
    error_ = error;
    emit failed(error_);
}

void SchoolPractice::answered(int kind, PracticeAnswer& answer) {
    // Cleared before the signal goes out, so a receiver does not find the error of an earlier ask.
    error_.clear();
    if (kind == Classes) {
        emit classesAnswered(answer.classes);
    } else {
        emit classAnswered(answer.view);
    }
}

}  // namespace dazi::school
