// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

#include "school/server_jobs.h"

namespace dazi::school {

// What a teacher sets a class to practise, as the school's results server keeps it: a text, a
// lesson of the course or minutes of practice, with its targets, a due time and a limit of
// attempts. A target or limit that is not set asks nothing.
struct Assignment {
    enum Kind { Text, Lesson, Minutes };
    qint64 id = 0;  // the server's
    QString className;
    QString title;
    Kind kind = Text;
    QString text;    // Text: the practice text, one sample line per line
    QString lesson;  // Lesson: the course lesson's id
    std::optional<int> targetHanziPerMinute;
    std::optional<double> targetAccuracy;  // 0 to 1
    std::optional<int> targetMinutes;      // Minutes: the practice time to reach
    QDateTime due;                         // invalid: none
    std::optional<int> attemptLimit;
    QDateTime created;
    QDateTime closed;  // invalid: open

    bool isOpen() const { return !closed.isValid(); }
    bool isOverdue(const QDateTime& now) const { return due.isValid() && now > due; }
    bool operator==(const Assignment&) const = default;
};

// The longest title and text the form takes: a title fits a line of the list, a text the
// practice window's 200 lines.
inline constexpr int kAssignmentTitleLength = 100;
inline constexpr int kAssignmentTextLines = 200;

// Why an assignment cannot be set as it is, in Chinese; empty when it can. A due time already
// past is refused, as nobody could do it in time.
QString assignmentRefusal(const Assignment& assignment, const QDateTime& now);
// "文章", "课程", "限时练习".
QString kindText(Assignment::Kind kind);
// The targets in a few words: "每分钟 30 字，正确率 90%，共 10 分钟"; "不限" when none is set.
QString targetsText(const Assignment& assignment);
// The due time as the lists show it, in local time; "不限" when none.
QString dueText(const Assignment& assignment);

// One student's standing in an assignment, as the teachers read it.
struct AssignmentStanding {
    enum State { NotDone, Done, Late };
    QString name;
    int attempts = 0;
    State state = NotDone;
    QDateTime finished;  // when the attempt that met the targets ended
    bool operator==(const AssignmentStanding&) const = default;
};
// "已完成", "迟交", "未完成".
QString stateText(AssignmentStanding::State state);

// An open assignment as a signed-in student sees it: done or not, and whether another attempt
// may be begun.
struct StudentAssignment {
    Assignment assignment;
    bool done = false;
    bool mayAttempt = false;
};
// The status a student reads beside the assignment.
QString studentStatusText(const StudentAssignment& item, const QDateTime& now);

// The calls themselves, on a connection of the calling thread: the teachers' login for the first
// ones, the student machines' for openFor and attemptAllowed. Each returns nothing (or false),
// with why in Chinese in *error, when the server refused it or did not answer.
namespace assignment_calls {

std::optional<qint64> add(QSqlDatabase& db, const Assignment& assignment, QString* error);
// Every assignment of the class, the latest set first.
std::optional<QList<Assignment>> ofClass(QSqlDatabase& db, const QString& className,
                                         QString* error);
// The classes the server knows: of its class lists, its assignments and its test reports.
std::optional<QStringList> classes(QSqlDatabase& db, QString* error);
// Closed: no new attempt may be begun; what was done stays. False when there is no such one.
bool close(QSqlDatabase& db, qint64 id, QString* error);
// Removed with it: the runs made for it are kept, no longer for any assignment.
bool remove(QSqlDatabase& db, qint64 id, QString* error);
// Every student of the class list and every student who made an attempt, by name.
std::optional<QList<AssignmentStanding>> standings(QSqlDatabase& db, qint64 id, QString* error);

// The class's open assignments for a student, the soonest due first.
std::optional<QList<StudentAssignment>> openFor(QSqlDatabase& db, const QString& name,
                                                const QString& className, QString* error);
// Whether the student may begin an attempt now; when not, why in *refusal (in Chinese, for the
// student).
std::optional<bool> attemptAllowed(QSqlDatabase& db, qint64 id, const QString& name,
                                   const QString& className, QString* refusal, QString* error);

}  // namespace assignment_calls

// The teacher's side: the assignments of a class on the server, set, closed and removed from a
// window, each ask answered later by a signal.
class TeacherAssignments final : public QObject {
    Q_OBJECT

  public:
    // connection: a checked libpq connection string of the teachers' login.
    explicit TeacherAssignments(QString connection, QObject* parent = nullptr);

    void askClasses();
    void askAssignments(const QString& className);
    void askStandings(qint64 id);
    // Checked first: a refused one is answered by failed() without asking the server. The
    // class's list is asked again after each change.
    void add(const Assignment& assignment);
    void close(qint64 id);
    void remove(qint64 id);

    bool isBusy() const { return jobs_.isBusy(); }

  signals:
    void classesAnswered(const QStringList& classes);
    void assignmentsAnswered(const QString& className,
                             const QList<dazi::school::Assignment>& assignments);
    void standingsAnswered(qint64 id, const QList<dazi::school::AssignmentStanding>& standings);
    void added(qint64 id);
    void closedOne(qint64 id);
    void removed(qint64 id);
    void failed(const QString& error);
    void busyChanged(bool busy);

  private:
    void change(const QString& className, std::function<bool(QSqlDatabase&, QString*)> job,
                std::function<void()> done);

    ServerJobs jobs_;
    QString className_;  // the class last asked for
};

// The student's side: after the sign-in, the open assignments of the student's class with their
// status; starting one asks the server again, so that the attempt limit holds across the PCs of
// the school.
class StudentAssignments final : public QObject {
    Q_OBJECT

  public:
    // connection: a checked libpq connection string of the student machines' login.
    explicit StudentAssignments(QString connection, QObject* parent = nullptr);

    // The student signed in: reads the class's open assignments.
    void ask(const QString& name, const QString& className);
    QString name() const { return name_; }
    QString className() const { return className_; }
    const QList<StudentAssignment>& assignments() const { return assignments_; }
    // Asks whether an attempt at the assignment may begin; answered by startAllowed() or
    // startRefused().
    void start(qint64 id);
    bool isBusy() const { return jobs_.isBusy(); }

  signals:
    void answered(const QList<dazi::school::StudentAssignment>& assignments);
    void failed(const QString& error);
    void startAllowed(const dazi::school::Assignment& assignment, const QString& name,
                      const QString& className);
    void startRefused(const QString& message);
    void busyChanged(bool busy);

  private:
    ServerJobs jobs_;
    QString name_;
    QString className_;
    QList<StudentAssignment> assignments_;
    quint64 asked_ = 0;
};

}  // namespace dazi::school

Q_DECLARE_METATYPE(dazi::school::Assignment)
Q_DECLARE_METATYPE(dazi::school::StudentAssignment)
Q_DECLARE_METATYPE(dazi::school::AssignmentStanding)
