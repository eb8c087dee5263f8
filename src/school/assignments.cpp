// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/assignments.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

#include "platform/gbk.h"
#include "platform/text_lines.h"
#include "practice/course_lessons.h"
#include "school/server_link.h"

namespace dazi::school {

namespace {

// The server's limits of a name or class (as the practice rows keep them).
constexpr int kClassLength = 64;
// The bounds include their ends: assignmentRefusal accepts 400 and refuses 401.
constexpr int kMostHanziPerMinute = 400;
constexpr int kMostMinutes = 600;
constexpr int kMostAttempts = 100;

// assignmentFrom reads these columns by position, 0 for id to 12 for closed, so a column added or
// moved here must be moved there too. The times are turned into whole milliseconds since 1970 for
// timeOf. Callers append their own WHERE and ORDER BY.
const char kColumns[] =
    "SELECT id, class_name, title, kind, text_body, lesson, target_hanzi_per_minute,"
    " target_accuracy, target_minutes, (extract(epoch FROM due) * 1000)::bigint, attempt_limit,"
    " (extract(epoch FROM created) * 1000)::bigint, (extract(epoch FROM closed) * 1000)::bigint"
    " FROM assignments";

// The word stored in the kind column, which assignmentFrom compares against when it reads a row.
// It is not the text for the screen, which kindText gives.
QString kindWord(Assignment::Kind kind) {
    switch (kind) {
        case Assignment::Text:
            return QStringLiteral("text");
        case Assignment::Lesson:
            return QStringLiteral("lesson");
        case Assignment::Minutes:
            break;
    }
    return QStringLiteral("minutes");
}

// A null on the server becomes an invalid QDateTime, which the rest of the code reads as no due
// time, not closed or not finished. 1000 becomes one second after the start of 1970, in UTC.
QDateTime timeOf(const QVariant& ms) {
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// Keeps null apart from 0: toInt alone would turn a missing limit into a limit of 0.
std::optional<int> intOf(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

// Expects the query to stand on a row selected with kColumns. A kind other than "text" or "lesson"
// is read as Minutes.
Assignment assignmentFrom(const QSqlQuery& query) {
    Assignment made;
    made.id = query.value(0).toLongLong();
    made.className = query.value(1).toString();
    made.title = query.value(2).toString();
    const QString kind = query.value(3).toString();
    made.kind = kind == QLatin1String("text")     ? Assignment::Text
                : kind == QLatin1String("lesson") ? Assignment::Lesson
                                                  : Assignment::Minutes;
    made.text = query.value(4).toString();
    made.lesson = query.value(5).toString();
    made.targetHanziPerMinute = intOf(query.value(6));
    // A real cannot hold 0.95 exactly and gives back something like 0.94999999. Times 1000 and
    // rounded that is 950, and divided again 0.95.
    if (!query.value(7).isNull()) {
        // Kept as a real on the server: rounded to the percent it was set in.
        made.targetAccuracy = qRound(query.value(7).toDouble() * 1000) / 1000.0;
    }
    made.targetMinutes = intOf(query.value(8));
    made.due = timeOf(query.value(9));
    made.attemptLimit = intOf(query.value(10));
    made.created = timeOf(query.value(11));
    made.closed = timeOf(query.value(12));
    return made;
}

// Always returns false, so that a call answering bool can report and return in one statement;
// those answering an optional ignore the result and return nullopt. The caller may pass no error
// text to fill.
bool failed(const QSqlQuery& query, QString* error) {
    if (error) {
        *error = resultsServerReason(query.lastError().text());
    }
    return false;
}

// The null carries the type int, so an unset target is bound as a null of a known type and not as
// 0.
QVariant orNull(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

// PostgreSQL text cannot hold the character 0, so a value containing it would make the statement
// fail.
QString withoutNul(QString text) {
    text.remove(QChar(0));
    return text;
}

}  // namespace

// Gives the first reason found against the assignment, or an empty text when there is none. The
// order of the checks decides which message the teacher sees when several things are wrong. Both
// the window's setAssignment and TeacherAssignments::add rely on the empty text meaning "go on".
QString assignmentRefusal(const Assignment& assignment, const QDateTime& now) {
    const QString className = assignment.className.trimmed();
    if (className.isEmpty()) {
        return QStringLiteral("请填写班级");
    }
    if (className.size() > kClassLength) {
        return QStringLiteral("班级名称太长（最多 %1 个字）").arg(kClassLength);
    }
    if (assignment.title.trimmed().isEmpty()) {
        return QStringLiteral("请填写练习的名称");
    }
    if (assignment.title.size() > kAssignmentTitleLength) {
        return QStringLiteral("练习的名称太长（最多 %1 个字）").arg(kAssignmentTitleLength);
    }
    switch (assignment.kind) {
        case Assignment::Text: {
            // Counted as the practice counts the lines of its text.
            const qsizetype count = countLines(toGbk(assignment.text));
            // Tested before the count, so that a blank text is told apart from one that is merely
            // too short.
            if (assignment.text.trimmed().isEmpty()) {
                return QStringLiteral("请选择或粘贴练习的文章");
            }
            if (count < 3) {
                return QStringLiteral("文章至少要有 3 行");
            }
            if (count > kAssignmentTextLines) {
                return QStringLiteral("文章最多 %1 行，这篇有 %2 行")
                    .arg(kAssignmentTextLines)
                    .arg(count);
            }
            // A character GBK lacks does not survive the way there and back, so the two texts
            // differ. The character 0 is looked for on its own because add would drop it silently
            // and store another text than the one checked.
            if (fromGbk(toGbk(assignment.text)) != assignment.text ||
                assignment.text.contains(QChar(0))) {
                return QStringLiteral("文章中有 GBK 编码不能表示的字符，学生机上无法练习");
            }
            break;
        }
        case Assignment::Lesson:
            if (lessonIndex(assignment.lesson) < 0) {
                return QStringLiteral("请选择课程中的一课");
            }
            break;
        case Assignment::Minutes:
            // For this kind the minutes are the assignment itself and must be given. The range
            // check after the switch applies to whatever kind has minutes set, and adds the upper
            // end: 600 passes, 601 does not.
            if (!assignment.targetMinutes || *assignment.targetMinutes <= 0) {
                return QStringLiteral("请填写练习的分钟数");
            }
            break;
    }
    if (assignment.targetMinutes &&
        (*assignment.targetMinutes <= 0 || *assignment.targetMinutes > kMostMinutes)) {
        return QStringLiteral("练习时间应在 1 到 %1 分钟之间").arg(kMostMinutes);
    }
    if (assignment.targetHanziPerMinute &&
        (*assignment.targetHanziPerMinute <= 0 ||
         *assignment.targetHanziPerMinute > kMostHanziPerMinute)) {
        return QStringLiteral("目标速度应在每分钟 1 到 %1 字之间").arg(kMostHanziPerMinute);
    }
    // The target is a fraction above 0 and up to 1, so a percent passed by mistake, such as 95, is
    // refused.
    if (assignment.targetAccuracy &&
        (*assignment.targetAccuracy <= 0 || *assignment.targetAccuracy > 1)) {
        return QStringLiteral("目标正确率应在 1% 到 100% 之间");
    }
    if (assignment.attemptLimit &&
        (*assignment.attemptLimit <= 0 || *assignment.attemptLimit > kMostAttempts)) {
        return QStringLiteral("次数限制应在 1 到 %1 次之间").arg(kMostAttempts);
    }
    // An assignment without a due time passes; one due exactly now is already too late.
    if (assignment.due.isValid() && assignment.due <= now) {
        return QStringLiteral("截止时间已经过了");
    }
    return QString();
}

QString kindText(Assignment::Kind kind) {
    switch (kind) {
        case Assignment::Text:
            return QStringLiteral("文章");
        case Assignment::Lesson:
            return QStringLiteral("课程");
        case Assignment::Minutes:
            break;
    }
    return QStringLiteral("限时练习");
}

// Lists just the targets that are set: 60 characters and 0.95 give "每分钟 60 字，正确率 95%". The percent
// is rounded because a product such as 0.29 * 100 comes out slightly under 29 and would be cut to
// 28.
QString targetsText(const Assignment& assignment) {
    QStringList parts;
    if (assignment.targetHanziPerMinute) {
        parts.append(QStringLiteral("每分钟 %1 字").arg(*assignment.targetHanziPerMinute));
    }
    if (assignment.targetAccuracy) {
        parts.append(QStringLiteral("正确率 %1%").arg(qRound(*assignment.targetAccuracy * 100)));
    }
    if (assignment.targetMinutes) {
        parts.append(QStringLiteral("共 %1 分钟").arg(*assignment.targetMinutes));
    }
    return parts.isEmpty() ? QStringLiteral("不限") : parts.join(QStringLiteral("，"));
}

QString dueText(const Assignment& assignment) {
    return assignment.due.isValid()
               ? assignment.due.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
               : QStringLiteral("不限");
}

QString stateText(AssignmentStanding::State state) {
    switch (state) {
        case AssignmentStanding::Done:
            return QStringLiteral("已完成");
        case AssignmentStanding::Late:
            return QStringLiteral("迟交");
        case AssignmentStanding::NotDone:
            break;
    }
    return QStringLiteral("未完成");
}

// The order matters: a student who finished with the last attempt reads 已完成, not 次数已用完. Running
// out of attempts in turn goes before being late, as a late attempt is no longer possible then.
QString studentStatusText(const StudentAssignment& item, const QDateTime& now) {
    if (item.done) {
        return QStringLiteral("已完成");
    }
    if (!item.mayAttempt) {
        return QStringLiteral("次数已用完");
    }
    if (item.assignment.isOverdue(now)) {
        return QStringLiteral("已过截止时间，现在完成算迟交");
    }
    return QStringLiteral("未完成");
}

namespace assignment_calls {

std::optional<qint64> add(QSqlDatabase& db, const Assignment& assignment, QString* error) {
    QSqlQuery query(db);
    // The ten values below are bound by position, in the order of the column list. The due time is
    // bound in milliseconds and divided by 1000.0, which keeps the fraction: 1500 becomes 1.5
    // seconds, where whole numbers would give 1.
    query.prepare(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, text_body, lesson,"
        " target_hanzi_per_minute, target_accuracy, target_minutes, due, attempt_limit)"
        " VALUES (?, ?, ?, ?, ?, ?, CAST(? AS real), ?, to_timestamp(CAST(? AS bigint) / 1000.0),"
        " ?) RETURNING id"));
    query.addBindValue(withoutNul(assignment.className.trimmed()));
    query.addBindValue(withoutNul(assignment.title.trimmed()));
    query.addBindValue(kindWord(assignment.kind));
    // Text and lesson are stored only for their own kind and are null otherwise, whatever the
    // assignment passed in still carries in the other field.
    query.addBindValue(assignment.kind == Assignment::Text
                           ? QVariant(withoutNul(assignment.text))
                           : QVariant(QMetaType::fromType<QString>()));
    query.addBindValue(assignment.kind == Assignment::Lesson
                           ? QVariant(assignment.lesson)
                           : QVariant(QMetaType::fromType<QString>()));
    query.addBindValue(orNull(assignment.targetHanziPerMinute));
    query.addBindValue(assignment.targetAccuracy ? QVariant(*assignment.targetAccuracy)
                                                 : QVariant(QMetaType::fromType<double>()));
    query.addBindValue(orNull(assignment.targetMinutes));
    query.addBindValue(assignment.due.isValid() ? QVariant(assignment.due.toMSecsSinceEpoch())
                                                : QVariant(QMetaType::fromType<qint64>()));
    query.addBindValue(orNull(assignment.attemptLimit));
    // The new id comes back as a row because of RETURNING, so the statement has to be stepped to
    // it like a SELECT.
    if (!query.exec() || !query.next()) {
        failed(query, error);
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

std::optional<QList<Assignment>> ofClass(QSqlDatabase& db, const QString& className,
                                         QString* error) {
    QSqlQuery query(db);
    // Newest first; the id settles the order of two assignments created at the same moment, so
    // rows do not change places between requests.
    query.prepare(QLatin1String(kColumns) +
                  QLatin1String(" WHERE class_name = ? ORDER BY created DESC, id DESC"));
    query.addBindValue(className);
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QList<Assignment> all;
    while (query.next()) {
        all.append(assignmentFrom(query));
    }
    return all;
}

std::optional<QStringList> classes(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    // A class is offered if it appears in a class list, in an assignment or in a report that was
    // parsed, so one without assignments can be chosen too. UNION drops the duplicates between the
    // three.
    if (!query.exec(QStringLiteral(
            "SELECT class_name FROM class_list_students UNION SELECT class_name FROM assignments"
            " UNION SELECT class_text FROM reports WHERE parsed AND class_text <> ''"
            " ORDER BY 1"))) {
        failed(query, error);
        return std::nullopt;
    }
    QStringList all;
    while (query.next()) {
        all.append(query.value(0).toString());
    }
    return all;
}

bool close(QSqlDatabase& db, qint64 id, QString* error) {
    QSqlQuery query(db);
    // coalesce keeps the first closing time: closing an assignment again succeeds without moving
    // it.
    query.prepare(
        QStringLiteral("UPDATE assignments SET closed = coalesce(closed, now()) WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        return failed(query, error);
    }
    // An id that matches no row is no error for the database, so the message is set here. Without
    // it the caller would get false with no reason.
    if (query.numRowsAffected() == 0 && error) {
        *error = QStringLiteral("服务器上已经没有这项练习");
    }
    return query.numRowsAffected() > 0;
}

// As with close, an id that is already gone gives false and a message, for example when it was
// deleted from another machine.
bool remove(QSqlDatabase& db, qint64 id, QString* error) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM assignments WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        return failed(query, error);
    }
    if (query.numRowsAffected() == 0 && error) {
        *error = QStringLiteral("服务器上已经没有这项练习");
    }
    return query.numRowsAffected() > 0;
}

std::optional<QList<AssignmentStanding>> standings(QSqlDatabase& db, qint64 id, QString* error) {
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT name, attempts, state, (extract(epoch FROM finished) * 1000)::bigint"
                       " FROM school_assignment_status WHERE assignment_id = ? ORDER BY name"));
    query.addBindValue(id);
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QList<AssignmentStanding> all;
    while (query.next()) {
        AssignmentStanding standing;
        standing.name = query.value(0).toString();
        standing.attempts = query.value(1).toInt();
        const QString state = query.value(2).toString();
        // A state other than "done" or "late" counts as not done.
        standing.state = state == QLatin1String("done")   ? AssignmentStanding::Done
                         : state == QLatin1String("late") ? AssignmentStanding::Late
                                                          : AssignmentStanding::NotDone;
        standing.finished = timeOf(query.value(3));
        all.append(standing);
    }
    return all;
}

// Gives the open assignments of a class with two answers for the student: done, and may still
// attempt. The assignments are read first, then one status query is run for each, so five
// assignments take six queries. If one of them fails the whole list is given up, so no item is
// returned with its two answers unset.
std::optional<QList<StudentAssignment>> openFor(QSqlDatabase& db, const QString& name,
                                                const QString& className, QString* error) {
    QSqlQuery query(db);
    // The nearest due time comes first and assignments without one come last.
    query.prepare(QLatin1String(kColumns) + QLatin1String(" WHERE class_name = ? AND closed IS NULL"
                                                          " ORDER BY due NULLS LAST, created, id"));
    query.addBindValue(className);
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QList<StudentAssignment> all;
    while (query.next()) {
        all.append(StudentAssignment{assignmentFrom(query), false, false});
    }
    QSqlQuery status(db);
    status.prepare(
        QStringLiteral("SELECT dazi_assignment_done(?, ?, ?),"
                       " dazi_assignment_may_attempt(?, ?, ?)"));
    for (StudentAssignment& item : all) {
        // The statement has six positional placeholders, the same three values for each of its two
        // functions, so the round is made twice. The values are bound anew for every assignment
        // while the statement is prepared once.
        for (int i = 0; i < 2; ++i) {
            status.addBindValue(item.assignment.id);
            status.addBindValue(withoutNul(name));
            status.addBindValue(withoutNul(className));
        }
        if (!status.exec() || !status.next()) {
            failed(status, error);
            return std::nullopt;
        }
        item.done = status.value(0).toBool();
        item.mayAttempt = status.value(1).toBool();
    }
    return all;
}

// Has three results: nullopt when the server could not be asked, with the reason in error; false
// when it said no, with the reason in refusal; true when the student may begin. The class is part
// of the condition, so an assignment of another class is treated as one that does not exist.
std::optional<bool> attemptAllowed(QSqlDatabase& db, qint64 id, const QString& name,
                                   const QString& className, QString* refusal, QString* error) {
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT closed IS NULL, attempt_limit, dazi_assignment_may_attempt(id, ?, ?)"
                       " FROM assignments WHERE id = ? AND class_name = ?"));
    query.addBindValue(withoutNul(name));
    query.addBindValue(withoutNul(className));
    query.addBindValue(id);
    query.addBindValue(withoutNul(className));
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    // No row means deleted, or not of this class, and a row with a closing time means closed; the
    // student gets the same answer for both.
    if (!query.next() || !query.value(0).toBool()) {
        if (refusal) {
            *refusal = QStringLiteral("老师已经关闭或删除了这项练习，不能再做。");
        }
        return false;
    }
    if (!query.value(2).toBool()) {
        if (refusal) {
            *refusal = QStringLiteral("这项练习最多只能做 %1 次，你的次数已经用完了。")
                           .arg(query.value(1).toInt());
        }
        return false;
    }
    return true;
}

}  // namespace assignment_calls

// Each request below hands jobs_ two functions: the first works on the database, the second
// receives the error text, empty on success, and emits the signal. The connection logs in as the
// teacher.
TeacherAssignments::TeacherAssignments(QString connection, QObject* parent)
    : QObject(parent), jobs_(std::move(connection), ServerJobs::Login::Teacher) {
    connect(&jobs_, &ServerJobs::busyChanged, this, &TeacherAssignments::busyChanged);
}

void TeacherAssignments::askClasses() {
    // Both functions run after this method has returned, so the result lives in a shared object
    // that they hold together, not in a local variable.
    auto answer = std::make_shared<QStringList>();
    jobs_.run(
        [answer](QSqlDatabase& db, QString* error) {
            auto got = assignment_calls::classes(db, error);
            if (got) {
                *answer = std::move(*got);
            }
            return got.has_value();
        },
        [this, answer](const QString& error) {
            if (!error.isEmpty()) {
                emit failed(error);
                return;
            }
            emit classesAnswered(*answer);
        });
}

void TeacherAssignments::askAssignments(const QString& className) {
    // Remembered for close and remove, which are given only an id and need the class to ask for
    // its list again.
    className_ = className;
    auto answer = std::make_shared<QList<Assignment>>();
    jobs_.run(
        [answer, className](QSqlDatabase& db, QString* error) {
            auto got = assignment_calls::ofClass(db, className, error);
            if (got) {
                *answer = std::move(*got);
            }
            return got.has_value();
        },
        [this, answer, className](const QString& error) {
            if (!error.isEmpty()) {
                emit failed(error);
                return;
            }
            // The class goes out with the answer so that the receiver can tell a late answer from
            // the one it waits for.
            emit assignmentsAnswered(className, *answer);
        });
}

void TeacherAssignments::askStandings(qint64 id) {
    auto answer = std::make_shared<QList<AssignmentStanding>>();
    jobs_.run(
        [answer, id](QSqlDatabase& db, QString* error) {
            auto got = assignment_calls::standings(db, id, error);
            if (got) {
                *answer = std::move(*got);
            }
            return got.has_value();
        },
        [this, answer, id](const QString& error) {
            if (!error.isEmpty()) {
                emit failed(error);
                return;
            }
            emit standingsAnswered(id, *answer);
        });
}

// Runs a change and then asks for the list of the class again. done is called only on success, but
// the list is asked for either way: when closing fails because the assignment was deleted
// elsewhere, the new list no longer shows it. An empty class name, as before any list was asked
// for, skips that second request.
void TeacherAssignments::change(const QString& className,
                                std::function<bool(QSqlDatabase&, QString*)> job,
                                std::function<void()> done) {
    jobs_.run(std::move(job), [this, className, done = std::move(done)](const QString& error) {
        if (!error.isEmpty()) {
            emit failed(error);
        } else {
            done();
        }
    });
    // Asked after the change, on the same thread, so the list shows it.
    if (!className.isEmpty()) {
        askAssignments(className);
    }
}

void TeacherAssignments::add(const Assignment& assignment) {
    // The rule is applied here as well, so a caller that did not check first cannot send a refused
    // assignment. In that case failed is emitted at once and nothing is queued.
    const QString refusal = assignmentRefusal(assignment, QDateTime::currentDateTimeUtc());
    if (!refusal.isEmpty()) {
        emit failed(refusal);
        return;
    }
    // Filled by the database function and read by the one that emits added, which runs only when
    // the insert gave an id.
    auto id = std::make_shared<qint64>(0);
    change(
        assignment.className.trimmed(),
        [assignment, id](QSqlDatabase& db, QString* error) {
            const std::optional<qint64> made = assignment_calls::add(db, assignment, error);
            *id = made.value_or(0);
            return made.has_value();
        },
        [this, id] { emit added(*id); });
}

void TeacherAssignments::close(qint64 id) {
    change(
        className_,
        [id](QSqlDatabase& db, QString* error) { return assignment_calls::close(db, id, error); },
        [this, id] { emit closedOne(id); });
}

void TeacherAssignments::remove(qint64 id) {
    change(
        className_,
        [id](QSqlDatabase& db, QString* error) { return assignment_calls::remove(db, id, error); },
        [this, id] { emit removed(id); });
}

// The counterpart for a student machine, with a login of its own. It remembers who was asked about
// last, which start depends on.
StudentAssignments::StudentAssignments(QString connection, QObject* parent)
    : QObject(parent), jobs_(std::move(connection), ServerJobs::Login::StudentMachine) {
    connect(&jobs_, &ServerJobs::busyChanged, this, &StudentAssignments::busyChanged);
}

// Each call takes a new number, and an answer counts only if its number is still the latest. If
// call 4 is followed by call 5 before it is answered, the answer to 4 is dropped, its error
// included, and the list of 5 is the one shown.
void StudentAssignments::ask(const QString& name, const QString& className) {
    name_ = name;
    className_ = className;
    const quint64 ticket = ++asked_;
    auto answer = std::make_shared<QList<StudentAssignment>>();
    jobs_.run(
        [answer, name, className](QSqlDatabase& db, QString* error) {
            auto got = assignment_calls::openFor(db, name, className, error);
            if (got) {
                *answer = std::move(*got);
            }
            return got.has_value();
        },
        [this, answer, ticket](const QString& error) {
            // A student signed in again meanwhile: that answer is the one to show.
            if (ticket != asked_) {
                return;
            }
            if (!error.isEmpty()) {
                emit failed(error);
                return;
            }
            // start looks its assignment up in this list, so nothing can be started before an
            // answer has arrived.
            assignments_ = *answer;
            emit answered(assignments_);
        });
}

// Asks the server once more before practice begins, since the teacher may have closed the
// assignment, or the attempts may have run out, after the list was fetched. An id not in that list
// is refused without asking.
void StudentAssignments::start(qint64 id) {
    std::optional<Assignment> known;
    for (const StudentAssignment& item : assignments_) {
        if (item.assignment.id == id) {
            // A copy is taken, as the list may be replaced while the server is being asked.
            known = item.assignment;
        }
    }
    if (!known) {
        emit startRefused(QStringLiteral("没有这项练习"));
        return;
    }
    struct Outcome {
        bool allowed = false;
        QString refusal;
    };
    auto outcome = std::make_shared<Outcome>();
    // Name and class are copied now and sent with startAllowed, so the practice is begun for the
    // student the server was asked about.
    const QString name = name_;
    const QString className = className_;
    // The number is read and not raised: a later ask makes this start void, while a start leaves a
    // running ask valid. A void start emits neither signal.
    const quint64 ticket = asked_;
    jobs_.run(
        [outcome, id, name, className](QSqlDatabase& db, QString* error) {
            const std::optional<bool> allowed =
                assignment_calls::attemptAllowed(db, id, name, className, &outcome->refusal, error);
            outcome->allowed = allowed.value_or(false);
            return allowed.has_value();
        },
        [this, outcome, assignment = *known, name, className, ticket](const QString& error) {
            if (ticket != asked_) {
                return;
            }
            // A server that cannot be reached also means the practice does not begin; the message
            // says that the check failed, not that the attempt was denied.
            if (!error.isEmpty()) {
                emit startRefused(QStringLiteral("无法向服务器确认这项练习还能做：%1").arg(error));
            } else if (!outcome->allowed) {
                emit startRefused(outcome->refusal);
            } else {
                emit startAllowed(assignment, name, className);
            }
        });
}

}  // namespace dazi::school
