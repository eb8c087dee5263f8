// SPDX-License-Identifier: GPL-3.0-or-later
//
// Assignments on the school's results server, against a real PostgreSQL 15 of the test's own: a
// teacher sets, lists, closes and removes them; the server decides done, late and not done from
// the attempts within the limit; a signed-in student sees the class's open ones and may start
// one only while attempts are left; a course attempt for one reaches the server and counts.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include "fakes.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "practice/assignment_list_window.h"
#include "practice/practice_history.h"
#include "practice/practice_recorder.h"
#include "practice/practice_session.h"
#include "practice/practice_window.h"
#include "school/assignment_window.h"
#include "school/assignments.h"
#include "school/practice_outbox.h"
#include "school/server_link.h"
#include "school/view_window.h"
#include "school_server_fixture.h"
#include "teacher/history/result_history_window.h"
#include "temporary_program_folder.h"
#include "test_program.h"

using namespace dazi;
using dazi::school::Assignment;
using dazi::school::AssignmentStanding;
using dazi::test::SchoolServerFixture;

namespace {

// Generous: the machine may be busy with other builds and tests.
constexpr int kWaitMs = 30000;
// The runs of the table of states begin at this time, the due time counted from it.
const QDateTime kBase(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// A control of a window by its name; the test fails where it is missing.
template <typename T>
T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        // qFatal ends the whole test program, so callers use the pointer unchecked. QVERIFY would
        // not do here: on failure it returns without a value, which a function returning T*
        // cannot.
        qFatal("no control %s", name);
    }
    return found;
}

// An assignment that passes assignmentRefusal as it stands: the lesson is taken from the course
// itself, so its id exists, and no target, limit or due time is set. Callers change one field to
// get the case they need.
Assignment lessonAssignment() {
    Assignment a;
    a.className = QStringLiteral("一班");
    a.title = QStringLiteral("第一课");
    a.kind = Assignment::Lesson;
    a.lesson = courseLessons().first().id;
    return a;
}

}  // namespace

// Tests that need the database begin with NEED_SCHOOL_SERVER and then make the tables, except
// where a teacher's first request is to make them. Rows are set up and read back with plain SQL
// through school_.sql(), so a check doesn't depend on the classes it checks; a null result is
// taken as a failed statement. Requests of the models are answered later by signals, so the tests
// create a QSignalSpy before asking and then wait up to kWaitMs.
class AssignmentTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void anAssignmentThatCannotBeDoneIsRefused_data();
    void anAssignmentThatCannotBeDoneIsRefused();
    void aTeacherSetsListsClosesAndRemovesAssignments();
    void theServerDecidesDoneLateAndTheLimit_data();
    void theServerDecidesDoneLateAndTheLimit();
    void aStudentSeesTheOpenAssignmentsAndStartsOneWhileAttemptsAreLeft();
    void aCompletedCourseAttemptReachesTheServerWithItsAssignment();
    void aTextTypedToItsEndAtTheTargetsDoesItsAssignment();
    void aServerOfTheEarlierLayoutIsMigrated();
    void theTeachersWindowSetsAndClosesAnAssignment();
    void theStudentsWindowStartsAnAssignmentWithOneClick();
    void theProgramStartsTheChosenTextAsThePractice();
    void theTeacherReachesTheAssignmentsFromTheSchoolView();

  private:
    // A run of a student for an assignment, as a student machine sends it.
    QString putRun(const QString& assignment, const QString& name, qint64 local, int startMinute,
                   int seconds, int hanzi, double accuracy, bool completed,
                   const QString& kind = QStringLiteral("practice")) const {
        // QString::arg fills the lowest number left, in all its places, and reads two digits, so
        // %10 is not %1 and a zero. The number local goes in twice, as machine name and as id;
        // callers give each run of a test its own. The bytes follow from the speed at two to a
        // hanzi: 30 hanzi a minute for 120 seconds make 30 × 2 × 120 / 60 = 120 bytes at 60 a
        // minute. Multiplying before dividing keeps the whole-number division from cutting too
        // early.
        return school_.sql(
            QStringLiteral("SELECT dazi_put_practice('pc-%1', '%2', %1, 1, '%3', '一班', %4, %5,"
                           " %6, %7, %8, %9, NULL, NULL, %10, %10, %11, NULL)")
                .arg(local)
                .arg(kind, name)
                .arg(kBase.addSecs(startMinute * 60LL).toMSecsSinceEpoch())
                .arg(seconds)
                .arg(hanzi * 2 * seconds / 60)
                .arg(hanzi * 2)
                .arg(hanzi)
                .arg(accuracy)
                .arg(completed ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(assignment));
    }

    SchoolServerFixture school_;
};

void AssignmentTest::initTestCase() {
    // Qt Test calls this once before all tests, so one server serves the whole class.
    school_.start();
}

void AssignmentTest::init() {
    // Called before each test function and again before each row of its table, so what a row needs
    // in the database it has to put there itself.
    school_.prepareTest();
}

void AssignmentTest::anAssignmentThatCannotBeDoneIsRefused_data() {
    QTest::addColumn<Assignment>("assignment");
    QTest::addColumn<QString>("refusal");  // a part of it; empty: set as it is
    // The rows are built before they run, and the test reads the clock again. The due times are
    // therefore well clear of the present, 60 seconds behind it or two days ahead.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Assignment text;
    text.className = QStringLiteral("一班");
    text.title = QStringLiteral("练习一");
    text.text = QStringLiteral("第一行\n第二行\n第三行\n");
    QTest::newRow("a text of three lines") << text << QString();
    // The table copies what is streamed into it, so a can be changed and used again without
    // touching the rows already added.
    Assignment a = text;
    a.className = QStringLiteral("  ");
    QTest::newRow("no class") << a << QStringLiteral("班级");
    a = text;
    a.title.clear();
    QTest::newRow("no title") << a << QStringLiteral("名称");
    a = text;
    // The closing line break adds no empty third line; counted as one, it would make this text
    // long enough to pass.
    a.text = QStringLiteral("一行\n两行\n");
    QTest::newRow("two lines") << a << QStringLiteral("3 行");
    a = text;
    // One line above the largest number allowed, which the refusal names.
    a.text = QStringLiteral("行\n").repeated(201);
    QTest::newRow("201 lines") << a << QStringLiteral("200 行");
    a = text;
    // Three lines, so the length is right and only the character can be the cause.
    a.text = QStringLiteral("第一行\n第二行\n😀\n");
    QTest::newRow("a character GBK lacks") << a << QStringLiteral("GBK");
    a = lessonAssignment();
    QTest::newRow("a lesson of the course") << a << QString();
    // Still the lesson assignment of the row before, with nothing but its id changed.
    a.lesson = QStringLiteral("no-such-lesson");
    QTest::newRow("no such lesson") << a << QStringLiteral("课程");
    a = text;
    a.kind = Assignment::Minutes;
    QTest::newRow("minutes without minutes") << a << QStringLiteral("分钟数");
    // One above the limit of 600; with 10 the same assignment passes, which shows that the kind
    // and the leftover text were not the cause.
    a.targetMinutes = 601;
    QTest::newRow("too many minutes") << a << QStringLiteral("600");
    a.targetMinutes = 10;
    QTest::newRow("ten minutes") << a << QString();
    a = text;
    // Accuracy is a share, with 1 for everything right, so 1.5 would ask for 150 percent.
    a.targetAccuracy = 1.5;
    QTest::newRow("accuracy above all") << a << QStringLiteral("正确率");
    a = text;
    // Zero is refused, while a limit left unset passes in the first row: unset, not 0, means that
    // the attempts are not limited.
    a.attemptLimit = 0;
    QTest::newRow("no attempt allowed") << a << QStringLiteral("次数");
    a = text;
    a.due = now.addSecs(-60);
    QTest::newRow("due already") << a << QStringLiteral("截止");
    a.due = now.addDays(2);
    QTest::newRow("due in two days") << a << QString();
}

void AssignmentTest::anAssignmentThatCannotBeDoneIsRefused() {
    QFETCH(Assignment, assignment);
    QFETCH(QString, refusal);
    const QString said = school::assignmentRefusal(assignment, QDateTime::currentDateTimeUtc());
    // An empty column has to be compared for equality, since every string contains the empty one
    // and contains() would let any refusal through.
    if (refusal.isEmpty()) {
        QCOMPARE(said, QString());
    } else {
        QVERIFY2(said.contains(refusal), qPrintable(said));
    }
}

void AssignmentTest::aTeacherSetsListsClosesAndRemovesAssignments() {
    NEED_SCHOOL_SERVER(school_);
    // The desk works through its requests in the background and reports by signal. The spies have
    // to exist before the first add(), or an early answer would be missed.
    school::TeacherAssignments desk(school_.teacherConnection());
    QSignalSpy listed(&desk, &school::TeacherAssignments::assignmentsAnswered);
    QSignalSpy added(&desk, &school::TeacherAssignments::added);
    QSignalSpy failed(&desk, &school::TeacherAssignments::failed);

    // The first teacher machine meets an empty database: its asks make the tables.
    Assignment text;
    text.className = QStringLiteral("一班");
    text.title = QStringLiteral("春天的文章");
    text.text = QStringLiteral("春眠不觉晓，\n处处闻啼鸟。\nABC 123\n夜来风雨声。");
    text.targetHanziPerMinute = 30;
    text.targetAccuracy = 0.95;
    text.attemptLimit = 3;
    text.due = QDateTime::currentDateTimeUtc().addDays(7).addMSecs(-123);
    // The three are added without waiting in between. The list checked below, latest first, relies
    // on their being stored in the order they were asked for.
    desk.add(text);
    Assignment minutes;
    minutes.className = QStringLiteral("一班");
    minutes.title = QStringLiteral("每天十分钟");
    minutes.kind = Assignment::Minutes;
    minutes.targetMinutes = 10;
    desk.add(minutes);
    Assignment other = lessonAssignment();
    other.className = QStringLiteral("二班");
    desk.add(other);
    // Refused here, never sent.
    Assignment refused = text;
    refused.title.clear();
    desk.add(refused);
    QTRY_COMPARE_WITH_TIMEOUT(added.size(), 3, kWaitMs);
    // The one without a title failed on its own and did not hold up the three good ones.
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("名称")));

    desk.askAssignments(QStringLiteral("一班"));
    QTRY_VERIFY_WITH_TIMEOUT(!desk.isBusy(), kWaitMs);
    // Reads the newest answer at the moment of the call. After close() and remove() the test asks
    // for no list, yet expects the new state from here, so the desk has to read the list again by
    // itself.
    auto latest = [&listed] { return listed.last().at(1).value<QList<Assignment>>(); };
    QCOMPARE(listed.last().at(0).toString(), QStringLiteral("一班"));
    QList<Assignment> list = latest();
    // Two of the three, as the lesson was set for 二班.
    QCOMPARE(list.size(), 2);
    // The latest set first, and every field as it was set (the due time to the millisecond).
    QCOMPARE(list.at(0).title, QStringLiteral("每天十分钟"));
    Assignment kept = list.at(1);
    QVERIFY(kept.id > 0 && kept.created.isValid() && kept.isOpen());
    // The server gives id and time of creation. Taken over into the assignment that was sent, they
    // let one comparison cover all the other fields.
    text.id = kept.id;
    text.created = kept.created;
    QCOMPARE(kept, text);

    // Closed: kept in the list, shown as closed; removed: gone, and the runs made for it stay.
    QVERIFY(
        !putRun(QString::number(kept.id), QStringLiteral("张三"), 1, 0, 60, 30, 1, true).isNull());
    QSignalSpy closed(&desk, &school::TeacherAssignments::closedOne);
    desk.close(kept.id);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kWaitMs);
    // The signal for the closing may come before the list has been read again; only when the desk
    // is idle is latest() sure to be the list after the change. The same wait follows each
    // removal.
    QTRY_VERIFY_WITH_TIMEOUT(!desk.isBusy(), kWaitMs);
    list = latest();
    QCOMPARE(list.size(), 2);
    // Closing changes no place in the list: the text is still second, behind the later one.
    QVERIFY(!list.at(1).isOpen());
    QSignalSpy removed(&desk, &school::TeacherAssignments::removed);
    desk.remove(list.at(0).id);
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!desk.isBusy(), kWaitMs);
    QCOMPARE(latest().size(), 1);
    desk.remove(kept.id);
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!desk.isBusy(), kWaitMs);
    QVERIFY(latest().isEmpty());
    // count(*) counts the rows, count(assignment_id) only those where it isn't null. 1:0 therefore
    // means that the run is still there and no longer points to an assignment.
    QCOMPARE(school_.sql(QStringLiteral(
                 "SELECT count(*) || ':' || count(assignment_id) FROM practice_runs")),
             QStringLiteral("1:0"));
    // Removing what is gone says so.
    desk.remove(kept.id);
    // The second failure of this test; the first was the assignment without a title.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, kWaitMs);
    QVERIFY(failed.last().first().toString().contains(QStringLiteral("没有这项练习")));

    // The classes the server knows, from its assignments and class lists.
    QVERIFY(!school_.sql(QStringLiteral("INSERT INTO class_list_students VALUES ('三班', '王五')"))
                 .isNull());
    QSignalSpy classes(&desk, &school::TeacherAssignments::classesAnswered);
    desk.askClasses();
    QTRY_COMPARE_WITH_TIMEOUT(classes.size(), 1, kWaitMs);
    // 二班 comes from the lesson set above, 三班 from the class list. 一班 is missing although a run of
    // it remains, so runs alone don't make a class known. The order is that of the code points, 三
    // (U+4E09) before 二 (U+4E8C).
    QCOMPARE(classes.first().first().toStringList(),
             (QStringList{QStringLiteral("三班"), QStringLiteral("二班")}));
}

void AssignmentTest::theServerDecidesDoneLateAndTheLimit_data() {
    // What the assignment asks is set in the test itself: 30 hanzi a minute at an accuracy of 0.9
    // for a text, ten minutes in all for minutes. The rows vary the rest.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("limit");      // 0: none
    QTest::addColumn<int>("dueMinute");  // after the base time; 0: no due time
    // Each run: minute begun/seconds/hanzi per minute/accuracy/completed; ...
    QTest::addColumn<QString>("runs");
    QTest::addColumn<QString>("state");
    // Counts all runs made for the assignment, also those beyond the limit and those not finished.
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("mayAttempt");
    QTest::newRow("no attempt yet") << "text" << 3 << 60 << ""
                                    << "not_done" << 0 << true;
    // Done, yet another attempt is allowed while the limit of 3 isn't reached.
    QTest::newRow("met in time") << "text" << 3 << 60 << "0/120/30/0.95/1"
                                 << "done" << 1 << true;
    QTest::newRow("met after the due time") << "text" << 3 << 60 << "90/120/30/0.95/1"
                                            << "late" << 1 << true;
    // Begun at minute 59 and 120 seconds long, it ends at minute 61, one after the due time: the
    // end of a run decides, not its start.
    QTest::newRow("begun in time, ended after it") << "text" << 0 << 60 << "59/120/30/0.95/1"
                                                   << "late" << 1 << true;
    QTest::newRow("missed in time, met late")
        << "text" << 3 << 60 << "0/120/20/0.95/1;90/120/30/0.95/1"
        << "late" << 2 << true;
    // The last attempt allowed still counts, and after it no other may begin. An assignment that
    // is done uses up its limit like any other.
    QTest::newRow("met at the last attempt allowed")
        << "text" << 2 << 0 << "0/120/20/0.95/1;10/120/30/0.95/1"
        << "done" << 2 << false;
    // The third run reaches the targets but lies beyond the limit of 2. It is counted as an
    // attempt and can't change the state, which rests on the first two.
    QTest::newRow("met only beyond the limit")
        << "text" << 2 << 0 << "0/120/20/0.95/1;10/120/20/0.95/1;20/120/30/0.95/1"
        << "not_done" << 3 << false;
    QTest::newRow("the limit reached, not met") << "text" << 1 << 0 << "0/120/20/0.95/1"
                                                << "not_done" << 1 << false;
    // 40 hanzi a minute at 0.99 are above both targets, but a text counts only when typed to its
    // end. The run still uses an attempt.
    QTest::newRow("an unfinished run at the speed") << "text" << 0 << 0 << "0/120/40/0.99/0"
                                                    << "not_done" << 1 << true;
    // Two runs of 300 seconds make the ten minutes. Neither is finished, and both are below the
    // speed and accuracy stored with the assignment, which a minutes assignment therefore doesn't
    // ask for.
    QTest::newRow("minutes together in time")
        << "minutes" << 0 << 60 << "0/300/5/0.5/0;10/300/5/0.5/0"
        << "done" << 2 << true;
    // The first run gives five minutes in time; the other five are complete only at minute 75,
    // after the due time at 60.
    QTest::newRow("minutes reached after the due time")
        << "minutes" << 0 << 60 << "0/300/5/0.5/0;70/300/5/0.5/0"
        << "late" << 2 << true;
    // Asking for no minutes asks nothing: done before anything is typed.
    QTest::newRow("minutes that ask none") << "no minutes" << 0 << 0 << ""
                                           << "done" << 0 << true;
    // With one attempt allowed only the first 300 seconds count, five minutes of the ten.
    QTest::newRow("minutes beyond the limit do not count")
        << "minutes" << 1 << 0 << "0/300/5/0.5/0;10/300/5/0.5/0"
        << "not_done" << 2 << false;
}

void AssignmentTest::theServerDecidesDoneLateAndTheLimit() {
    NEED_SCHOOL_SERVER(school_);
    QFETCH(QString, kind);
    QFETCH(int, limit);
    QFETCH(int, dueMinute);
    QFETCH(QString, runs);
    QFETCH(QString, state);
    QFETCH(int, attempts);
    QFETCH(bool, mayAttempt);
    // The tables have to exist first, as the assignment goes in by plain SQL and not through a
    // model that would make them.
    school_.makeTables();
    // arg() with four values fills the markers by their number, not by their place, so %4 may
    // stand before %2. The due time is divided by 1000.0 because to_timestamp takes seconds. A
    // text gets target_minutes 10 as well, yet two minutes of typing are enough for done: the kind
    // decides which targets count.
    const QString id = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, text_body,"
                       " target_hanzi_per_minute, target_accuracy, target_minutes, due,"
                       " attempt_limit) VALUES ('一班', '作业', '%1', 'a', 30, 0.9, %4, %2, %3)"
                       " RETURNING id")
            .arg(kind == QLatin1String("no minutes") ? QStringLiteral("minutes") : kind,
                 dueMinute ? QStringLiteral("to_timestamp(%1 / 1000.0)")
                                 .arg(kBase.addSecs(dueMinute * 60LL).toMSecsSinceEpoch())
                           : QStringLiteral("NULL"),
                 limit ? QString::number(limit) : QStringLiteral("NULL"),
                 kind == QLatin1String("no minutes") ? QStringLiteral("0") : QStringLiteral("10")));
    QVERIFY(!id.isEmpty());
    qint64 local = 0;
    // Without SkipEmptyParts an empty column would give one empty run, and reading its second
    // field would go past the end of the list.
    for (const QString& run : runs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = run.split(QLatin1Char('/'));
        // Counted from 1, which keeps these runs clear of number 99, used for the other student
        // below.
        QVERIFY(!putRun(id, QStringLiteral("张三"), ++local, f[0].toInt(), f[1].toInt(),
                        f[2].toInt(), f[3].toDouble(), f[4] == QLatin1String("1"))
                     .isNull());
    }
    // Another student's runs count for that student only.
    QVERIFY(!putRun(id, QStringLiteral("李四"), 99, 0, 900, 90, 1, true).isNull());
    // In the two rows without runs the view has no line for 张三, so their state is checked only
    // through openFor() below.
    QCOMPARE(
        school_.sql(QStringLiteral("SELECT state || '/' || attempts FROM school_assignment_status"
                                   " WHERE assignment_id = %1 AND name = '张三'")
                        .arg(id)),
        // A student of no class list and no attempt is not among them.
        attempts == 0 ? QString() : QStringLiteral("%1/%2").arg(state).arg(attempts));
    // What the student machines may ask: done or not, and whether to begin another.
    school::ResultsServerLink student(QStringLiteral("student"));
    QVERIFY2(student.connectStudentMachine(school_.studentConnection()),
             qPrintable(student.message()));
    // The link keeps its connection under the name given to its constructor. With false Qt hands
    // it over without trying to open it, so the questions below go through the login that the link
    // has made.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("student"), false);
    QString error;
    const auto open = school::assignment_calls::openFor(db, QStringLiteral("张三"),
                                                        QStringLiteral("一班"), &error);
    QVERIFY2(open.has_value(), qPrintable(error));
    QCOMPARE(open->size(), 1);
    // A student's list knows only done and not done: a row whose state is late has to come back as
    // not done. The assignment is listed in either case, even when no attempt is left.
    QCOMPARE(open->first().done, state == QLatin1String("done"));
    QCOMPARE(open->first().mayAttempt, mayAttempt);
    QString refusal;
    // Compared as an optional, so that no answer at all is not taken for the answer false.
    QCOMPARE(school::assignment_calls::attemptAllowed(db, id.toLongLong(), QStringLiteral("张三"),
                                                      QStringLiteral("一班"), &refusal, &error),
             std::optional<bool>(mayAttempt));
    // The reason is filled in exactly when the attempt is refused.
    QCOMPARE(refusal.isEmpty(), mayAttempt);
}

void AssignmentTest::aStudentSeesTheOpenAssignmentsAndStartsOneWhileAttemptsAreLeft() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    const QString open = school_.sql(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, target_minutes, due)"
        " VALUES ('一班', '限时', 'minutes', 5, now() + interval '1 day') RETURNING id"));
    const QString once = school_.sql(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, lesson, target_accuracy,"
        " attempt_limit) VALUES ('一班', '一次', 'lesson', 'home-row', 0.9, 1) RETURNING id"));
    // One is closed and one belongs to another class. Neither may appear among the two that the
    // student sees.
    QVERIFY(!school_
                 .sql(QStringLiteral(
                     "INSERT INTO assignments (class_name, title, kind, target_minutes, closed)"
                     " VALUES ('一班', '已关闭', 'minutes', 5, now());"
                     " INSERT INTO assignments (class_name, title, kind, target_minutes)"
                     " VALUES ('二班', '别的班', 'minutes', 5)"))
                 .isNull());
    // The one attempt, below the accuracy, was made on another PC of the school.
    QVERIFY(!putRun(once, QStringLiteral("张三"), 1, 0, 60, 10, 0.5, true, QStringLiteral("course"))
                 .isNull());

    school::StudentAssignments board(school_.studentConnection());
    QSignalSpy answered(&board, &school::StudentAssignments::answered);
    QSignalSpy allowed(&board, &school::StudentAssignments::startAllowed);
    QSignalSpy refused(&board, &school::StudentAssignments::startRefused);
    // Name and class are given here once. start() below takes the id alone, and its signal still
    // carries both.
    board.ask(QStringLiteral("张三"), QStringLiteral("一班"));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, kWaitMs);
    const QList<school::StudentAssignment> items = board.assignments();
    QCOMPARE(items.size(), 2);
    // The one with a due time stands before the one without.
    QCOMPARE(items.at(0).assignment.title, QStringLiteral("限时"));
    QCOMPARE(items.at(1).assignment.title, QStringLiteral("一次"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(school::studentStatusText(items.at(0), now), QStringLiteral("未完成"));
    QCOMPARE(school::studentStatusText(items.at(1), now), QStringLiteral("次数已用完"));

    board.start(open.toLongLong());
    QTRY_COMPARE_WITH_TIMEOUT(allowed.size(), 1, kWaitMs);
    // The signal hands over the whole assignment, so its receiver can begin without reading it
    // from the server again.
    QCOMPARE(allowed.first().at(0).value<Assignment>().targetMinutes, std::optional<int>(5));
    QCOMPARE(allowed.first().at(1).toString(), QStringLiteral("张三"));
    QCOMPARE(allowed.first().at(2).toString(), QStringLiteral("一班"));
    board.start(once.toLongLong());
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWaitMs);
    // The refusal names the limit itself, here one attempt.
    QVERIFY2(refused.last().first().toString().contains(QStringLiteral("1 次")),
             qPrintable(refused.last().first().toString()));
    // Closed by the teacher while the list was open.
    QVERIFY(
        !school_
             .sql(QStringLiteral("UPDATE assignments SET closed = now() WHERE id = %1").arg(open))
             .isNull());
    // The board still holds the list from before the closing. That this is refused shows that
    // start() asks the server each time and doesn't go by its list.
    board.start(open.toLongLong());
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 2, kWaitMs);
    QVERIFY(refused.last().first().toString().contains(QStringLiteral("关闭")));
    QCOMPARE(allowed.size(), 1);

    // A server that is away: said, and nothing shown.
    school::StudentAssignments away(QStringLiteral("host=%1 port=1 dbname=school user=dazi_student"
                                                   " connect_timeout=5")
                                        .arg(school_.server().socketFolder()));
    QSignalSpy awayFailed(&away, &school::StudentAssignments::failed);
    away.ask(QStringLiteral("张三"), QStringLiteral("一班"));
    QTRY_COMPARE_WITH_TIMEOUT(awayFailed.size(), 1, kWaitMs);
    QVERIFY(!awayFailed.first().first().toString().isEmpty());
    QVERIFY(away.assignments().isEmpty());
}

void AssignmentTest::aCompletedCourseAttemptReachesTheServerWithItsAssignment() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    // The lesson is the one recorded below. The accuracy here is a share, 0.9, while the figures
    // of the course are in percent.
    const QString id = school_.sql(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, lesson, target_accuracy,"
        " attempt_limit) VALUES ('一班', '第一课', 'lesson', 'home-row', 0.9, 2) RETURNING id"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    {
        // The block ends the history before its file is opened by a second connection.
        PracticeHistory history(path);
        QVERIFY2(history.open(), qPrintable(history.lastError()));
        // The last field ties the attempts to the assignment, so the student has to be set before
        // anything is recorded.
        history.setStudent(PracticeStudent{QStringLiteral("pc-5"), QStringLiteral("张三"),
                                           QStringLiteral("一班"), id.toLongLong()});
        CourseAttemptRecord attempt;
        attempt.lesson = QStringLiteral("home-row");
        attempt.started = QDateTime::currentDateTimeUtc().addSecs(-60);
        attempt.figures.seconds = 50;
        attempt.figures.accuracy = 85;
        // Passed in the course, but 85 percent is below the 0.9 asked, so passing alone doesn't do
        // the assignment. The second attempt reaches 97.
        attempt.passed = true;
        QVERIFY2(history.recordCourseAttempt(attempt, {}), qPrintable(history.lastError()));
        // The first lasted 50 seconds, so a start 55 seconds later keeps the two from overlapping.
        attempt.started = attempt.started.addSecs(55);
        attempt.figures.accuracy = 97;
        QVERIFY2(history.recordCourseAttempt(attempt, {}), qPrintable(history.lastError()));
    }
    QList<school::PracticeRevision> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "practice-read");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // If reading fails, rows stays empty and the check of its size below fails.
        rows = school::practice_outbox::oldest(db, 100).value_or(rows);
        db.close();
    }
    // Called after the block, because Qt wants no QSqlDatabase object of a connection left when it
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("practice-read"));
    QCOMPARE(rows.size(), 2);
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    // The first attempt alone: below the accuracy, one attempt left.
    QVERIFY2(link.sendPractice({rows.first()}), qPrintable(link.message()));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("student-link"), false);
    QString error;
    auto open = school::assignment_calls::openFor(db, QStringLiteral("张三"),
                                                  QStringLiteral("一班"), &error);
    QVERIFY2(open && open->size() == 1, qPrintable(error));
    QVERIFY(!open->first().done);
    QVERIFY(open->first().mayAttempt);
    // Sends both rows, the first for the second time. The teacher sees two attempts further down
    // and not three, so a row sent again isn't counted again.
    QVERIFY2(link.sendPractice(rows), qPrintable(link.message()));
    db = QSqlDatabase::database(QStringLiteral("student-link"), false);
    open = school::assignment_calls::openFor(db, QStringLiteral("张三"), QStringLiteral("一班"),
                                             &error);
    QVERIFY2(open && open->size() == 1, qPrintable(error));
    QVERIFY(open->first().done);
    // Done with the second of two attempts, which also uses up the limit.
    QVERIFY(!open->first().mayAttempt);
    // The teacher reads the same, with the attempts.
    school::TeacherAssignments desk(school_.teacherConnection());
    QSignalSpy standings(&desk, &school::TeacherAssignments::standingsAnswered);
    desk.askStandings(id.toLongLong());
    // The answer comes with the list of students as its second argument.
    QTRY_COMPARE_WITH_TIMEOUT(standings.size(), 1, kWaitMs);
    const auto got = standings.first().at(1).value<QList<AssignmentStanding>>();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().name, QStringLiteral("张三"));
    QCOMPARE(got.first().attempts, 2);
    QCOMPARE(got.first().state, AssignmentStanding::Done);
}

void AssignmentTest::aTextTypedToItsEndAtTheTargetsDoesItsAssignment() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    // No speed is asked for, only the accuracy. The doubled backslashes leave \n in the SQL, which
    // the E'' string turns into line breaks, so the text has three lines.
    const QString id = school_.sql(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, text_body, target_accuracy)"
        " VALUES ('一班', '课文', 'text', E'春天\\n小草\\n花开', 0.9) RETURNING id"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    {
        PracticeHistory history(path);
        QVERIFY2(history.open(), qPrintable(history.lastError()));
        history.setStudent(PracticeStudent{QStringLiteral("pc-6"), QStringLiteral("张三"),
                                           QStringLiteral("一班"), id.toLongLong()});
        // Typed as the practice page counts it: to the end with a character wrong (10 of 12
        // bytes right), right but short of its last line, and right to the end.
        const auto typedRun = [&history](const QStringList& typed, int minute) {
            // The model is used in a fixed order: the sample lines first, in GBK, then
            // StartPage(), then the typed lines one after another.
            TypingModel page(3);
            page.setSampleLines({toGbk(QStringLiteral("春天")), toGbk(QStringLiteral("小草")),
                                 toGbk(QStringLiteral("花开"))});
            page.StartPage();
            QList<PracticeLine> lines;
            // The model counts its lines from 1, the list of typed lines from 0.
            for (int line = 1; line <= typed.size(); ++line) {
                page.RowChanged(line, typed.at(line - 1));
                lines.append({line, lineMistakes(page.SampleLine(line), page.TypedLine(line))});
            }
            // All runs get 60 seconds. The callers take a result of 0 as a run that was not
            // recorded.
            return history.recordLines(0, kBase.addSecs(minute * 60LL), QStringLiteral("课文"),
                                       lines, pageFigures(page, 60));
        };
        // One of six characters is wrong, two bytes of twelve. 10 / 12 is 0.83, under the 0.9
        // asked, though the text was typed to its end.
        QVERIFY(typedRun({QStringLiteral("春天"), QStringLiteral("小早"), QStringLiteral("花开")},
                         0) != 0);
        // Nothing typed is wrong, but the last character is missing, so this run doesn't count as
        // completed.
        QVERIFY(typedRun({QStringLiteral("春天"), QStringLiteral("小草"), QStringLiteral("花")},
                         5) != 0);
        QVERIFY(typedRun({QStringLiteral("春天"), QStringLiteral("小草"), QStringLiteral("花开")},
                         10) != 0);
    }
    QList<school::PracticeRevision> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "practice-read");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        rows = school::practice_outbox::oldest(db, 100).value_or(rows);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("practice-read"));
    QCOMPARE(rows.size(), 3);
    // An optional is compared exactly, without the tolerance QCOMPARE has for plain doubles, so
    // the expected value is written as the same division.
    QCOMPARE(rows.at(0).accuracy, std::optional<double>(10.0 / 12.0));
    QCOMPARE((QList<bool>{rows.at(0).completed, rows.at(1).completed, rows.at(2).completed}),
             (QList<bool>{true, false, true}));
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    // The first two fail in different ways, one by its accuracy and one by not being completed, so
    // together they leave the assignment not done after two attempts. The third alone makes it
    // done.
    QVERIFY2(link.sendPractice(rows.mid(0, 2)), qPrintable(link.message()));
    QCOMPARE(school_.sql(
                 QStringLiteral("SELECT state || '/' || attempts FROM school_assignment_status")),
             QStringLiteral("not_done/2"));
    QVERIFY2(link.sendPractice(rows.mid(2)), qPrintable(link.message()));
    QCOMPARE(school_.sql(
                 QStringLiteral("SELECT state || '/' || attempts FROM school_assignment_status")),
             QStringLiteral("done/3"));
}

void AssignmentTest::aServerOfTheEarlierLayoutIsMigrated() {
    NEED_SCHOOL_SERVER(school_);
    // Makes the tables as layout 7 had them, so that the later call without a number has something
    // to migrate.
    school_.makeTables(7);
    // What the earlier layout held: an assignment, a run done for it, and a login granted since.
    const QString id = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, target_minutes)"
                       " VALUES ('一班', '十分钟', 'minutes', 10) RETURNING id"));
    // 600 seconds are the ten minutes asked, unfinished but enough for this kind. The state after
    // the migration has to be worked out from this old run.
    QVERIFY(!putRun(id, QStringLiteral("张三"), 1, 0, 600, 10, 1, false).isNull());
    // Roles belong to the whole PostgreSQL server and not to one database, so one left from before
    // would make CREATE ROLE fail.
    QVERIFY(!school_
                 .sql(QStringLiteral("DROP ROLE IF EXISTS earlier_student;"
                                     " CREATE ROLE earlier_student LOGIN;"
                                     " GRANT USAGE ON SCHEMA public TO earlier_student"))
                 .isNull());
    QVERIFY(!school_
                 .sql(QStringLiteral(
                     "SET ROLE dazi; SELECT dazi_grant_student_role('earlier_student')"))
                 .isNull());
    // to_regclass gives null for a name that doesn't exist, where a SELECT from the view would be
    // an error. The check makes sure that the view really comes from the migration.
    QVERIFY(
        school_.sql(QStringLiteral("SELECT to_regclass('school_assignment_status')")).isEmpty());
    school_.makeTables();
    QCOMPARE(school_.sql(QStringLiteral("SELECT version FROM dazi_schema")),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    // The old assignment is still there, and its closed column is null: it stays open.
    QCOMPARE(
        school_.sql(QStringLiteral("SELECT count(*) || ':' || count(closed) FROM assignments")),
        QStringLiteral("1:0"));
    QCOMPARE(school_.sql(QStringLiteral("SELECT state FROM school_assignment_status")),
             QStringLiteral("done"));
    // Both logins may ask the new question, which runs for them as it runs for dazi_student.
    for (const QString& login :
         {QStringLiteral("dazi_student"), QStringLiteral("earlier_student")}) {
        // SET ROLE makes the call run with the rights of that login. earlier_student got its
        // rights under the old layout, so the migration has to extend them to the function.
        // PostgreSQL writes true as t.
        QCOMPARE(
            school_.sql(QStringLiteral("SET ROLE %1; SELECT dazi_assignment_may_attempt(%2, '张三',"
                                       " '一班')")
                            .arg(login, id)),
            QStringLiteral("t"));
    }
    // Connecting again migrates nothing twice.
    school_.makeTables();
    // The version is kept in a single row; a second one would leave it open which layout the
    // server has.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM dazi_schema")), QStringLiteral("1"));
}

void AssignmentTest::theTeachersWindowSetsAndClosesAnAssignment() {
    NEED_SCHOOL_SERVER(school_);
    // Stands in for the dialogs: it gives the answers set below and keeps what was shown. It is
    // created before the window, and so outlives it.
    test::FakeServices fakes;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("练习二.txt"));
    // A file as Windows writes it, in GBK with \r\n and a break at the end. The text box below
    // holds \n alone and no break at the end.
    test::writeBytes(file,
                     toGbk(QStringLiteral("白日依山尽，\r\n黄河入海流。\r\n欲穷千里目，\r\n")));
    school::TeacherAssignments desk(school_.teacherConnection());
    school::AssignmentWindow window(&desk);
    window.show();
    auto* classBox = child<QComboBox>(window, "classBox");
    auto* title = child<QLineEdit>(window, "titleEdit");
    auto* text = child<QPlainTextEdit>(window, "textEdit");
    auto* state = child<QLabel>(window, "assignmentState");
    auto* table = child<QTableWidget>(window, "assignmentTable");
    // Shown, the window asks for the classes; the test waits for that answer before it fills in a
    // class of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!desk.isBusy(), kWaitMs);
    classBox->setCurrentText(QStringLiteral("一班"));

    // The text chosen from the texts' folder, its name the title; refused without its class.
    fakes.dialogs.openAnswers = {file};
    child<QPushButton>(window, "chooseTextButton")->click();
    QCOMPARE(text->toPlainText(), QStringLiteral("白日依山尽，\n黄河入海流。\n欲穷千里目，"));
    QCOMPARE(title->text(), QStringLiteral("练习二"));
    // Everything else is filled in by now, so the class is the only thing that can be refused.
    classBox->setCurrentText(QString());
    child<QPushButton>(window, "setButton")->click();
    QVERIFY2(state->text().contains(QStringLiteral("班级")), qPrintable(state->text()));
    classBox->setCurrentText(QStringLiteral("一班"));
    child<QSpinBox>(window, "speedSpin")->setValue(30);
    child<QSpinBox>(window, "limitSpin")->setValue(2);
    child<QPushButton>(window, "setButton")->click();
    // The row appears without a further click: after setting an assignment the window reads its
    // list again.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, kWaitMs);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("练习二"));
    // Only the speed is named, as the accuracy was left as the window had it.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("每分钟 30 字"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("2"));
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("进行中"));
    // The line breaks are turned into bars, so the three stored lines can be compared as one
    // string.
    QCOMPARE(school_.sql(QStringLiteral("SELECT replace(text_body, E'\\n', '|') FROM assignments")),
             QStringLiteral("白日依山尽，|黄河入海流。|欲穷千里目，"));

    // Closing asks first; a cancelled question closes nothing.
    table->setCurrentCell(0, 0);
    fakes.dialogs.answers = {Dialogs::Answer::Cancel};
    child<QPushButton>(window, "closeButton")->click();
    // The question was asked, and one answer is used per click; the second click gets the Ok.
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    fakes.dialogs.answers = {Dialogs::Answer::Ok};
    child<QPushButton>(window, "closeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 6)->text(), QStringLiteral("已关闭"), kWaitMs);
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(closed) FROM assignments")),
             QStringLiteral("1"));
    // What is closed can't be closed a second time.
    QVERIFY(!child<QPushButton>(window, "closeButton")->isEnabled());
}

void AssignmentTest::theStudentsWindowStartsAnAssignmentWithOneClick() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    const QString open = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, target_minutes)"
                       " VALUES ('一班', '十分钟', 'minutes', 10) RETURNING id"));
    // Due in a day, so it stands above the one without a due time although it was set later.
    const QString once = school_.sql(QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind, text_body, target_hanzi_per_minute,"
        " attempt_limit, due) VALUES ('一班', '一次', 'text', 'a', 50, 1, now() + interval '1 day')"
        " RETURNING id"));
    // 10 hanzi a minute against the 50 asked: the only attempt is spent and the assignment not
    // done.
    QVERIFY(!putRun(once, QStringLiteral("张三"), 1, 0, 60, 10, 1, true).isNull());
    test::FakeServices fakes;
    school::StudentAssignments model(school_.studentConnection());
    AssignmentListWindow window(&model);
    QSignalSpy started(&window, &AssignmentListWindow::assignmentStarted);
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("assignmentList"));
    QVERIFY(list);
    window.showFor(QStringLiteral("张三"), QStringLiteral("一班"));
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    // The one due soonest first.
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("一次"));
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("每分钟 50 字；最多 1 次"));
    QCOMPARE(list->item(0, 4)->text(), QStringLiteral("次数已用完"));
    // The last column holds the start button of each row, which is off once no attempt is left.
    QVERIFY(!list->cellWidget(0, 5)->isEnabled());
    QCOMPARE(list->item(1, 4)->text(), QStringLiteral("未完成"));
    auto* start = qobject_cast<QPushButton*>(list->cellWidget(1, 5));
    QVERIFY(start && start->isEnabled());
    start->click();
    // The signal comes only after the server has agreed, so it has to be waited for; by then the
    // window has closed itself.
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, kWaitMs);
    QCOMPARE(started.first().at(0).value<Assignment>().id, open.toLongLong());
    QVERIFY(!window.isVisible());
    // The targets were said before it started.
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QVERIFY2(fakes.dialogs.shown.first().text.contains(QStringLiteral("共 10 分钟")),
             qPrintable(fakes.dialogs.shown.first().text));

    // Closed by the teacher while the list was shown: refused with a box, and the list read again.
    window.showFor(QStringLiteral("张三"), QStringLiteral("一班"));
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, kWaitMs);
    // The list has to be read completely before the UPDATE. Read after it, the list would no
    // longer have the row that is clicked next.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    QVERIFY(
        !school_
             .sql(QStringLiteral("UPDATE assignments SET closed = now() WHERE id = %1").arg(open))
             .isNull());
    // This button was made from the list read before the closing and is still on, so the refusal
    // has to come from the server.
    qobject_cast<QPushButton*>(list->cellWidget(1, 5))->click();
    QTRY_COMPARE_WITH_TIMEOUT(fakes.dialogs.shown.size(), 2, kWaitMs);
    QVERIFY(fakes.dialogs.shown.last().text.contains(QStringLiteral("关闭")));
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, kWaitMs);
    // Still the one start from before: the refused click sent no signal, and the window stays open
    // with the list as it now is.
    QCOMPARE(started.size(), 1);
    QVERIFY(window.isVisible());
}

void AssignmentTest::theProgramStartsTheChosenTextAsThePractice() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QVERIFY(
        !school_
             .sql(QStringLiteral("INSERT INTO assignments (class_name, title, kind, text_body)"
                                 " VALUES ('一班', '课文', 'text', E'第一行\\n第二行\\n第三行')"))
             .isNull());
    // The files below have relative names and lie in this folder, so it has to exist before they
    // are written and before the program starts.
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    test::writeBytes(QStringLiteral("default.txt"), toGbk(QStringLiteral("默认\r\n")));
    {
        TestProgram program;
        // Without a server the sign-in goes on to practice as before: nothing is shown.
        Settings::setResultsServer(QString());
        // The result tells the caller whether the list was shown. Without a server it is false,
        // and the window isn't even created.
        QVERIFY(!program.showAssignmentsFor(QStringLiteral("张三"), QStringLiteral("一班")));
        QVERIFY(!program.assignmentListWindow());
        Settings::setResultsServer(school_.studentConnection());
        QVERIFY(program.showAssignmentsFor(QStringLiteral("张三"), QStringLiteral("一班")));
        AssignmentListWindow* window = program.assignmentListWindow();
        QVERIFY(window && window->isVisible());
        auto* list = window->findChild<QTableWidget*>(QStringLiteral("assignmentList"));
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, kWaitMs);
        qobject_cast<QPushButton*>(list->cellWidget(0, 5))->click();
        QTRY_VERIFY_WITH_TIMEOUT(program.practiceWindow()->isVisible(), kWaitMs);
        QVERIFY(!window->isVisible());
        // The server holds the text with \n and no break at the end. The practice file gets it in
        // GBK, with \r\n after each line, the last included.
        QCOMPARE(
            readFile(QStringLiteral("yangwen.txt")),
            std::optional<QByteArray>(toGbk(QStringLiteral("第一行\r\n第二行\r\n第三行\r\n"))));
        // The run carries the title of the assignment, not the name of the file that the text was
        // put into.
        QCOMPARE(program.practiceSession().run().textName(), QStringLiteral("课文"));
        Settings::setResultsServer(QString());
    }
}

void AssignmentTest::theTeacherReachesTheAssignmentsFromTheSchoolView() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QVERIFY(!school_.sql(QStringLiteral("INSERT INTO class_list_students VALUES ('三班', '王五')"))
                 .isNull());
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    // Set before the program is created, with the teacher's login, since the windows below are the
    // teacher's.
    Settings::setResultsServer(school_.teacherConnection());
    {
        TestProgram program;
        program.teacherConsole();
        // The argument only tells the lambda which type to look for; it is null and never
        // dereferenced. topLevelWidgets() includes hidden windows, so a null result means that no
        // such window has been created yet.
        const auto topLevel = []<typename T>(T*) -> T* {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<T*>(widget)) {
                    return window;
                }
            }
            return nullptr;
        };
        auto* history = topLevel(static_cast<teacher::ResultHistoryWindow*>(nullptr));
        QVERIFY(history);
        child<QPushButton>(*history, "schoolButton")->click();
        auto* view = topLevel(static_cast<school::SchoolResultsWindow*>(nullptr));
        QVERIFY(view && view->isVisible());
        // The assignment window is created only at the first click.
        QVERIFY(!topLevel(static_cast<school::AssignmentWindow*>(nullptr)));
        child<QPushButton>(*view, "assignmentsButton")->click();
        auto* assignments = topLevel(static_cast<school::AssignmentWindow*>(nullptr));
        QVERIFY(assignments && assignments->isVisible());
        // Shown, it reads the classes the server knows.
        auto* classBox = child<QComboBox>(*assignments, "classBox");
        // 三班 is known from the class list alone, as no assignment has been set in this test.
        QTRY_COMPARE_WITH_TIMEOUT(classBox->count(), 1, kWaitMs);
        QCOMPARE(classBox->itemText(0), QStringLiteral("三班"));
        // Asked again, the same window.
        child<QPushButton>(*view, "assignmentsButton")->click();
        QCOMPARE(topLevel(static_cast<school::AssignmentWindow*>(nullptr)), assignments);
    }
    Settings::setResultsServer(QString());
}

// The windows need a QApplication, which this macro creates; the tests without widgets do with
// QTEST_GUILESS_MAIN.
QTEST_MAIN(AssignmentTest)
#include "assignment_test.moc"
