// SPDX-License-Identifier: GPL-3.0-or-later
//
// The student machines' login on the school's results server, against a real PostgreSQL 15 of
// the test's own: what it is refused, what it may do, what "done" means for an assignment, and
// the migration of an earlier server's tables that brings all of it.

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include "platform/gbk.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "practice/practice_session.h"
#include "practice/practice_sign_in.h"
#include "school/class_list_reader.h"
#include "school/class_list_upload.h"
#include "school/forwarder.h"
#include "school/practice_outbox.h"
#include "school/server_link.h"
#include "school_server_fixture.h"

using namespace dazi;
using dazi::test::SchoolServerFixture;

namespace {

// One connection of Qt SQL as a login of the test's server (which lets every login but one in
// through its socket without a password).
class Login {
  public:
    // Opens the connection at once and does not throw when that fails, so a test checks isOpen()
    // and prints why() before it trusts an answer. The counter makes the name unique, for example
    // login-dazi_student-1 and then login-dazi_student-2. Under a shared name Qt would replace the
    // first connection while its owner still uses it.
    Login(const SchoolServerFixture& school, const QString& user)
        : name_(QStringLiteral("login-%1-%2").arg(user).arg(++count_)) {
        // This handle is local on purpose. The class keeps the connection's name and looks it up
        // when needed, so no QSqlDatabase copy is alive when the destructor removes the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setConnectOptions(school.connection(user));
        open_ = db.open();
        why_ = db.lastError().text();
    }
    // The order matters: close first, then remove. The handle in the first statement is a
    // temporary that is gone at its semicolon. A named one would still be in scope at
    // removeDatabase(), which warns that the connection is in use and leaves the handle's queries
    // unusable.
    ~Login() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // A copy would carry the same connection name, and whichever of the two died first would
    // remove the connection under the other.
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    bool isOpen() const { return open_; }
    QString why() const { return why_; }
    // Runs one statement; the first value of its first row, or a null variant. error gets the
    // server's refusal, empty when it ran.
    QVariant run(const QString& sql, QString* error = nullptr) const {
        // The false keeps Qt from reopening a closed connection, so a lost or refused login shows
        // up as an error of the statement instead of being repaired silently.
        QSqlQuery query(QSqlDatabase::database(name_, false));
        const bool ok = query.exec(sql);
        // Written on success as well as on failure, so a test can pass the same variable to many
        // calls without clearing it in between.
        if (error) {
            *error = ok ? QString() : query.lastError().text();
        }
        // A refused statement, one without rows and a NULL value all look null here. Tests that
        // must tell them apart look at error too.
        return ok && query.next() ? query.value(0) : QVariant();
    }

  private:
    // Shared by all instances and not reset, so a connection name does not come back during the
    // run of the program.
    static inline int count_ = 0;
    QString name_;
    bool open_ = false;
    QString why_;
};

// A call of the student machines' one writing function: a revision of a run.
QString putPractice(const QString& machine, qint64 local, int revision, const QString& name,
                    const QString& className, int seconds, int hanziPerMinute, double accuracy,
                    bool completed, bool passed, const QString& assignment,
                    const QString& kind = QStringLiteral("practice")) {
    // The markers are filled from the lowest number up, not from left to right: %15, the lesson,
    // stands before %12 in the statement but is supplied by the last arg(). A new parameter has to
    // keep that order. Values go in as plain text without escaping, so callers pass names without
    // a single quote or a percent marker. The assignment is put in unquoted, which is why it can
    // be an id or the word NULL.
    return QStringLiteral(
               "SELECT dazi_put_practice('%1', '%2', %3, %4, '%5', '%6', 1766000000000, %7,"
               " %8, %9, %10, %11, '练习一.txt', %15, %12, %13, %14, '错字')")
        .arg(machine, kind)
        .arg(local)
        .arg(revision)
        .arg(name, className)
        .arg(seconds)
        .arg(hanziPerMinute * 2 * seconds / 60)
        .arg(hanziPerMinute * 2)
        .arg(hanziPerMinute)
        .arg(accuracy)
        .arg(completed ? QStringLiteral("true") : QStringLiteral("false"),
             passed ? QStringLiteral("true") : QStringLiteral("false"), assignment)
        // A course attempt is at the lesson the assignments of these tests name.
        .arg(kind == QLatin1String("course") ? QStringLiteral("'home-row'")
                                             : QStringLiteral("NULL"));
}

}  // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. A new test therefore needs its declaration
// here, and a table of rows needs the matching name.
class StudentRoleTest : public QObject {
    Q_OBJECT

  private slots:
    // Called once before the first test, while init() is called before each test and again before
    // each row of a data-driven one. State that a test leaves in the tables has to be dealt with
    // there, not here.
    void initTestCase();
    void init();
    void theStudentLoginIsRefusedEverythingBeyondItsGrants_data();
    void theStudentLoginIsRefusedEverythingBeyondItsGrants();
    void theStudentLoginAddsRunsReadsAssignmentsAndClassLists();
    void anAssignmentIsDoneOnlyAtItsTargets_data();
    void anAssignmentIsDoneOnlyAtItsTargets();
    void anotherLessonPassedDoesNotDoALessonAssignment();
    void anEarlierServerIsMigratedAndALaterLoginGranted();
    void aStudentMachineSendsItsOutboxOnce();
    void aSignedInStudentsPracticeIsPutInTheOutboxWithItsRow();
    void theForwarderSendsThePracticeOutboxAndKeepsItWhileTheServerIsAway();
    void aBatchKeepsEveryCharacterAndEachRevisionOnce();
    void aServerBeforeTheBatchCallKeepsItsRuns();
    void theSignInReadsTheClassListsAsTheStudentLogin();
    void theTeachersClassListsReachTheSignIn();
    void aSignedInStudentsRunAndCourseAttemptReachTheServer();
    void aSignedInStudentsPracticeWaitsForAnAwayServerAcrossARestart();
    void aStudentMachineNeverMakesOrMigratesTheTables_data();
    void aStudentMachineNeverMakesOrMigratesTheTables();

  private:
    // One server for the whole class. Two of the tests stop it and start it again before they end,
    // since the tests after them use the same one.
    SchoolServerFixture school_;
};

void StudentRoleTest::initTestCase() {
    school_.start();
}

void StudentRoleTest::init() {
    school_.prepareTest();
}

// Each row is one statement that must fail for lack of rights. PostgreSQL resolves names and types
// before it checks rights, so a misspelt table or a value of the wrong type gives another error
// and the row fails. When the layout changes, these statements have to be kept valid for a login
// that does have the rights.
void StudentRoleTest::theStudentLoginIsRefusedEverythingBeyondItsGrants_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("read reports") << QStringLiteral("SELECT count(*) FROM reports");
    QTest::newRow("read the results") << QStringLiteral("SELECT count(*) FROM school_results");
    QTest::newRow("read the tests") << QStringLiteral("SELECT count(*) FROM school_tests");
    QTest::newRow("read practice rows") << QStringLiteral("SELECT count(*) FROM practice_runs");
    // A view has privileges of its own in PostgreSQL, so the refusal on the table does not cover
    // it.
    QTest::newRow("read practice view")
        << QStringLiteral("SELECT count(*) FROM school_practice_runs");
    QTest::newRow("update a run") << QStringLiteral("UPDATE practice_runs SET seconds = 0");
    QTest::newRow("delete runs") << QStringLiteral("DELETE FROM practice_runs");
    // TRUNCATE is a privilege separate from DELETE, hence a row for each.
    QTest::newRow("empty runs") << QStringLiteral("TRUNCATE practice_runs");
    // The same kind of row is accepted through dazi_put_practice(), which this login may call. The
    // insert works there because the function acts with rights the caller lacks, and this row
    // shows that the way round the function is closed.
    QTest::newRow("insert a run directly") << QStringLiteral(
        "INSERT INTO practice_runs (machine, kind, local_id, revision, name, class_name,"
        " started, seconds, correct_bytes, chars_per_minute, hanzi_per_minute, completed,"
        " passed) VALUES ('pc', 'practice', 9, 1, 'x', 'y', now(), 1, 1, 1, 1, true,"
        " true)");
    QTest::newRow("update an assignment") << QStringLiteral("UPDATE assignments SET title = 'x'");
    QTest::newRow("close an assignment") << QStringLiteral("UPDATE assignments SET closed = now()");
    QTest::newRow("read the students' standings")
        << QStringLiteral("SELECT count(*) FROM school_assignment_status");
    // The counterpart that is allowed is dazi_assignment_done(), which answers with a plain yes or
    // no. This function would tell more about a student than that.
    QTest::newRow("ask more than done or not done")
        << QStringLiteral("SELECT * FROM dazi_assignment_state(1, '张三', '一班')");
    QTest::newRow("delete assignments") << QStringLiteral("DELETE FROM assignments");
    QTest::newRow("set an assignment") << QStringLiteral(
        "INSERT INTO assignments (class_name, title, kind)"
        " VALUES ('一班', 'x', 'minutes')");
    QTest::newRow("update a report") << QStringLiteral("UPDATE reports SET parsed = false");
    QTest::newRow("delete reports") << QStringLiteral("DELETE FROM reports");
    QTest::newRow("change a class list")
        << QStringLiteral("INSERT INTO class_list_students VALUES ('一班', '假名')");
    QTest::newRow("delete a class list") << QStringLiteral("DELETE FROM class_list_students");
    // Reading the version is allowed, because a student machine has to compare it on connecting.
    // Changing it is not.
    QTest::newRow("change the layout") << QStringLiteral("UPDATE dazi_schema SET version = 1");
    // PostgreSQL lets everyone execute a newly made function unless that right is taken away, so
    // this row and the last one fail as soon as a function is added without its revoke.
    QTest::newRow("grant itself more")
        << QStringLiteral("SELECT dazi_grant_student_role('dazi_student')");
    // What is missing here is the right to create in the schema, not a right on some table.
    // PostgreSQL 15 no longer gives it to everyone on the public schema of a new database.
    QTest::newRow("make a table") << QStringLiteral("CREATE TABLE mine (id integer)");
    QTest::newRow("send a report through the teachers' function")
        << QStringLiteral("SELECT dazi_put_test('m', 'r', 1, 0, NULL, ''::bytea, '', 'h')");
}

// Runs one statement of the table as dazi_student on fresh, empty tables, then looks at them as
// dazi to see that it left no trace. A refusal alone would not prove that.
void StudentRoleTest::theStudentLoginIsRefusedEverythingBeyondItsGrants() {
    NEED_SCHOOL_SERVER(school_);
    QFETCH(QString, sql);
    school_.makeTables();
    Login student(school_, QStringLiteral("dazi_student"));
    QVERIFY2(student.isOpen(), qPrintable(student.why()));
    QString error;
    student.run(sql, &error);
    // The match is on the server's wording, so it has to answer in English. It also keeps a syntax
    // error or an unknown table from passing as a refusal.
    QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(error));
    // Nothing was changed meanwhile, and the teachers' login reads it all.
    Login teacher(school_, QStringLiteral("dazi"));
    QVERIFY2(teacher.isOpen(), qPrintable(teacher.why()));
    // The tables were empty before the statement, so a count of zero means nothing was inserted.
    // count(*) is a bigint, which arrives as qlonglong. A null variant from a failed query is not
    // equal to it, and the error check then says why.
    for (const QString& table :
         {QStringLiteral("reports"), QStringLiteral("practice_runs"),
          QStringLiteral("school_practice_runs"), QStringLiteral("assignments"),
          QStringLiteral("class_list_students"), QStringLiteral("school_results")}) {
        QCOMPARE(teacher.run(QStringLiteral("SELECT count(*) FROM %1").arg(table), &error),
                 QVariant(qlonglong(0)));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(teacher.run(QStringLiteral("SELECT version FROM dazi_schema")),
             QVariant(school::ResultsServerLink::kSchemaVersion));
    // Looks in every schema, so the table would be found wherever the login had managed to put it.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'mine'")),
             QStringLiteral("0"));
}

// The other half of the refusals above: the same login on the same layout, now with the things it
// needs for its work. A change to the grants has to keep both tests passing.
void StudentRoleTest::theStudentLoginAddsRunsReadsAssignmentsAndClassLists() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QVERIFY(
        !school_
             .sql(QStringLiteral("INSERT INTO assignments (class_name, title, kind, target_minutes)"
                                 " VALUES ('一班', '每天十分钟', 'minutes', 10);"
                                 " INSERT INTO class_list_students VALUES ('一班', '张三'),"
                                 " ('一班', '李四'), ('二班', '王五')"))
             .isNull());
    Login student(school_, QStringLiteral("dazi_student"));
    QVERIFY2(student.isOpen(), qPrintable(student.why()));
    QString error;
    // The id is taken as text because it is pasted into the statements below. There is one
    // assignment, so the first row is the one meant.
    const QString assignment =
        student.run(QStringLiteral("SELECT id FROM assignments"), &error).toString();
    QVERIFY2(error.isEmpty() && !assignment.isEmpty(), qPrintable(error));
    QCOMPARE(student.run(QStringLiteral("SELECT title FROM assignments WHERE class_name = '一班'")),
             QVariant(QStringLiteral("每天十分钟")));
    // The lists are filled through class_list_students but read through the view
    // school_class_lists. The third student belongs to another class and must not show. The
    // expected order is by code point: 张 is U+5F20 and 李 is U+674E.
    QCOMPARE(student.run(
                 QStringLiteral("SELECT string_agg(name, ',' ORDER BY name) FROM school_class_lists"
                                " WHERE class_name = '一班'")),
             QVariant(QStringLiteral("张三,李四")));
    QCOMPARE(student.run(QStringLiteral("SELECT version FROM dazi_schema")),
             QVariant(school::ResultsServerLink::kSchemaVersion));

    // A run sent twice (a lost answer) is one row; its next revision is a row beside it; a run for
    // an assignment that is gone is kept without it.
    const QString first =
        putPractice(QStringLiteral("pc-7"), 42, 1, QStringLiteral("张三"), QStringLiteral("一班"),
                    300, 30, 0.95, false, false, assignment);
    // Four calls with three different keys of machine, local id and revision: pc-7/42/1 twice,
    // pc-7/42/2 and pc-8/1/1. The repeat must succeed without an error, since a machine that got
    // one would go on sending the run.
    for (const QString& sql :
         {first, first,
          putPractice(QStringLiteral("pc-7"), 42, 2, QStringLiteral("张三"), QStringLiteral("一班"),
                      650, 32, 0.96, false, false, assignment),
          putPractice(QStringLiteral("pc-8"), 1, 1, QStringLiteral("李四"), QStringLiteral("一班"),
                      60, 20, 0.9, true, false, QStringLiteral("987654"))}) {
        student.run(sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs")),
             QStringLiteral("3"));
    // The table holds three rows, the view two: it shows a run once, with its latest revision, so
    // 650 seconds stand and the 300 of the first revision do not. The dash is the run whose
    // assignment 987654 does not exist.
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(name || ':' || seconds || ':' ||"
                                        " coalesce(assignment_id::text, '-'), ',' ORDER BY name)"
                                        " FROM school_practice_runs")),
             QStringLiteral("张三:650:%1,李四:60:-").arg(assignment));
    // Done or not done, and nothing more; a student, class or assignment it does not know is
    // simply not done.
    const auto done = [&](const QString& id, const QString& name, const QString& className) {
        QString why;
        const QVariant answer = student.run(
            QStringLiteral("SELECT dazi_assignment_done(%1, '%2', '%3')").arg(id, name, className),
            &why);
        // QVERIFY2 leaves its function with a plain return, which does not compile in a lambda
        // that returns a QVariant. The inner lambda returns nothing, so the macro fits. A failure
        // is recorded there, but the answer is still handed back and the test goes on.
        [&] { QVERIFY2(why.isEmpty(), qPrintable(why)); }();
        return answer;
    };
    // The target is 10 minutes, or 600 seconds, and the latest revision has 650. The run was not
    // completed, which does not matter for this kind. The other student has 60 seconds and no
    // assignment on the run.
    QCOMPARE(done(assignment, QStringLiteral("张三"), QStringLiteral("一班")), QVariant(true));
    QCOMPARE(done(assignment, QStringLiteral("李四"), QStringLiteral("一班")), QVariant(false));
    QCOMPARE(done(assignment, QStringLiteral("张三"), QStringLiteral("二班")), QVariant(false));
    QCOMPARE(done(QStringLiteral("987654"), QStringLiteral("张三"), QStringLiteral("一班")),
             QVariant(false));
    // A row the function refuses (a name longer than a class list allows) is refused whole.
    student.run(
        putPractice(QStringLiteral("pc-9"), 1, 1, QString(65, QLatin1Char('x')),
                    QStringLiteral("一班"), 60, 20, 0.9, true, false, QStringLiteral("NULL")),
        &error);
    // PostgreSQL names a column's check after the table and the column, so this text shows that
    // the 65-character name was the reason and not another value of the row.
    QVERIFY2(error.contains(QLatin1String("practice_runs_name_check")), qPrintable(error));
}

// The targets are fixed in the test itself: 30 hanzi per minute, accuracy 0.9 and 10 minutes. A
// run is written as in 120/30/0.90/1/0, which is 120 seconds, 30 hanzi per minute, accuracy 0.90,
// completed, not passed. Several runs are separated by semicolons.
void StudentRoleTest::anAssignmentIsDoneOnlyAtItsTargets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("runs");  // seconds/hanzi per minute/accuracy/completed/passed; ...
    QTest::addColumn<bool>("done");
    // Both figures are exactly at their targets, so the comparisons have to include equality. The
    // next two rows go one step below on one figure and well above on the other, which shows that
    // a surplus in one does not make up for the other.
    QTest::newRow("text at the targets")
        << QStringLiteral("text") << QStringLiteral("120/30/0.90/1/0") << true;
    QTest::newRow("text too slow")
        << QStringLiteral("text") << QStringLiteral("120/29/0.99/1/0") << false;
    QTest::newRow("text not accurate")
        << QStringLiteral("text") << QStringLiteral("120/40/0.89/1/0") << false;
    QTest::newRow("text not finished")
        << QStringLiteral("text") << QStringLiteral("120/40/0.99/0/0") << false;
    // The slow first attempt neither counts nor spoils the second, which reaches 31 against 30 and
    // 0.95 against 0.9.
    QTest::newRow("one good attempt of several")
        << QStringLiteral("text") << QStringLiteral("120/20/0.99/1/0;120/31/0.95/1/0") << true;
    QTest::newRow("lesson passed")
        << QStringLiteral("lesson") << QStringLiteral("120/30/0.95/1/1") << true;
    // The same figures as the row before, except for the last flag. Passing decides a lesson, not
    // speed or accuracy.
    QTest::newRow("lesson at the speed but not passed")
        << QStringLiteral("lesson") << QStringLiteral("120/30/0.95/1/0") << false;
    // Time is added up over separate runs: 300 + 300 = 600 seconds is just enough, while 599 in
    // the next row is not. Both runs are inaccurate and unfinished, which does not count against
    // them here.
    QTest::newRow("minutes together")
        << QStringLiteral("minutes") << QStringLiteral("300/10/0.5/0/0;300/10/0.5/0/0") << true;
    QTest::newRow("minutes short")
        << QStringLiteral("minutes") << QStringLiteral("300/10/0.5/0/0;299/10/0.5/0/0") << false;
    // The empty text is split into no runs at all, so what remains is the run of the other
    // student.
    QTest::newRow("no run") << QStringLiteral("text") << QString() << false;
}

// Sets one assignment, sends the row's runs as one student plus a strong run of another, and asks
// the server whether the first student is done. The decision is made on the server, and the test
// computes nothing itself.
void StudentRoleTest::anAssignmentIsDoneOnlyAtItsTargets() {
    NEED_SCHOOL_SERVER(school_);
    QFETCH(QString, kind);
    QFETCH(QString, runs);
    QFETCH(bool, done);
    school_.makeTables();
    // The insert fills in a lesson and all three targets whatever the kind is, so it also shows
    // that a kind ignores the targets that are not its own.
    const QString assignment = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, lesson,"
                       " target_hanzi_per_minute, target_accuracy, target_minutes)"
                       " VALUES ('一班', '作业', '%1', 'home-row', 30, 0.9, 10) RETURNING id")
            .arg(kind));
    QVERIFY(!assignment.isEmpty());
    Login student(school_, QStringLiteral("dazi_student"));
    QVERIFY2(student.isOpen(), qPrintable(student.why()));
    // Counted up before use, so the runs get the local ids 1, 2 and so on. With one id for both,
    // the second would be taken for a repeat of the first revision and dropped, and the minutes
    // would not add up.
    qint64 local = 0;
    QString error;
    for (const QString& run : runs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = run.split(QLatin1Char('/'));
        // A lesson can be done through a course attempt, and putPractice() writes the lesson
        // 'home-row' for that kind alone, which is the lesson set above. All five fields must be
        // present in the row, since they are read by index.
        student.run(putPractice(QStringLiteral("pc-1"), ++local, 1, QStringLiteral("张三"),
                                QStringLiteral("一班"), f[0].toInt(), f[1].toInt(), f[2].toDouble(),
                                f[3] == QLatin1String("1"), f[4] == QLatin1String("1"), assignment,
                                kind == QLatin1String("lesson") ? QStringLiteral("course")
                                                                : QStringLiteral("practice")),
                    &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Another student's good run does not count for this one.
    student.run(putPractice(QStringLiteral("pc-2"), 1, 1, QStringLiteral("李四"),
                            QStringLiteral("一班"), 900, 90, 1.0, true, true, assignment),
                &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // For text and minutes the other student's run would be enough by itself: 900 seconds against
    // 600, 90 hanzi per minute against 30 and 1.0 against 0.9. A false here therefore also proves
    // that the name is compared.
    QCOMPARE(student.run(
                 QStringLiteral("SELECT dazi_assignment_done(%1, '张三', '一班')").arg(assignment)),
             QVariant(done));
}

// A student who goes on to the next lesson while an assignment's id is still on the runs has
// not done the assigned lesson by passing that one.
void StudentRoleTest::anotherLessonPassedDoesNotDoALessonAssignment() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    // The assignment asks for 'top-row', while putPractice() sends course attempts as 'home-row'.
    // No speed or accuracy is set, so nothing else can decide the answer.
    const QString assignment =
        school_.sql(QStringLiteral("INSERT INTO assignments (class_name, title, kind, lesson)"
                                   " VALUES ('一班', '作业', 'lesson', 'top-row') RETURNING id"));
    Login student(school_, QStringLiteral("dazi_student"));
    QVERIFY2(student.isOpen(), qPrintable(student.why()));
    QString error;
    student.run(
        putPractice(QStringLiteral("pc-1"), 1, 1, QStringLiteral("张三"), QStringLiteral("一班"),
                    120, 40, 0.99, true, true, assignment, QStringLiteral("course")),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString done =
        QStringLiteral("SELECT dazi_assignment_done(%1, '张三', '一班')").arg(assignment);
    QCOMPARE(student.run(done), QVariant(false));
    // Changes the lesson and nothing else, with rights the student login lacks. The same question
    // turning from false to true proves that the lesson was the one thing in the way.
    school_.sql(QStringLiteral("UPDATE practice_runs SET lesson = 'top-row'"));
    QCOMPARE(student.run(done), QVariant(true));
}

// Goes through the life of a server: made with layout 1, filled, brought up to the present layout,
// connected to again, and finally given a login that did not exist when the rights were handed
// out.
void StudentRoleTest::anEarlierServerIsMigratedAndALaterLoginGranted() {
    NEED_SCHOOL_SERVER(school_);
    // A server an earlier program made, with a report on it.
    school_.makeTables(1);
    QCOMPARE(school_.sql(QStringLiteral("SELECT version FROM dazi_schema")), QStringLiteral("1"));
    // to_regclass() gives NULL for an unknown table where a plain SELECT would fail. Without this
    // check the migration could pass because the table had been there all along.
    QCOMPARE(school_.sql(QStringLiteral("SELECT to_regclass('practice_runs') IS NULL")),
             QStringLiteral("t"));
    QVERIFY(!school_
                 .sql(QStringLiteral("SELECT dazi_put_report('m', 'r', 1, 0, ''::bytea, '',"
                                     " 'h', 1, 'k'::bytea, 'k', 0, false, false, NULL, NULL,"
                                     " NULL, NULL, NULL, NULL, NULL, NULL, 'line'::bytea,"
                                     " 'line')"))
                 .isNull());
    // The next teacher machine brings it up to date and keeps what it held.
    school_.makeTables();
    QCOMPARE(school_.sql(QStringLiteral("SELECT version FROM dazi_schema")),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    // The report was written under layout 1, so a migration that drops and makes the tables anew
    // would be noticed here.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM reports")), QStringLiteral("1"));
    Login student(school_, QStringLiteral("dazi_student"));
    QString error;
    // dazi_student gets its rights from the migration itself: nothing in this test grants them to
    // it, and yet the call goes through.
    student.run(
        putPractice(QStringLiteral("pc-1"), 1, 1, QStringLiteral("张三"), QStringLiteral("一班"),
                    60, 20, 0.9, true, false, QStringLiteral("NULL")),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Connecting again migrates nothing twice.
    school_.makeTables();
    // The version table has to stay at one row, because readers take its version without choosing
    // among several.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM dazi_schema")), QStringLiteral("1"));

    // A login made after the tables has nothing until the tables' owner grants it the students'
    // rights.
    QVERIFY(!school_
                 .sql(QStringLiteral("DROP ROLE IF EXISTS late_student;"
                                     " CREATE ROLE late_student LOGIN;"
                                     " GRANT USAGE ON SCHEMA public TO late_student"))
                 .isNull());
    {
        // The role was given USAGE on the schema above, so it can find the table by its name. The
        // refusal is then about the table's own rights and not about an unknown relation.
        Login late(school_, QStringLiteral("late_student"));
        QVERIFY2(late.isOpen(), qPrintable(late.why()));
        late.run(QStringLiteral("SELECT count(*) FROM assignments"), &error);
        QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(error));
    }
    {
        Login teacher(school_, QStringLiteral("dazi"));
        // Has to run as dazi, since the student login is refused this very function.
        teacher.run(QStringLiteral("SELECT dazi_grant_student_role('late_student')"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    {
        Login late(school_, QStringLiteral("late_student"));
        QCOMPARE(late.run(QStringLiteral("SELECT count(*) FROM assignments"), &error),
                 QVariant(qlonglong(0)));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Still refused after the grant: the function hands out the students' rights and not those
        // of a teacher.
        late.run(QStringLiteral("SELECT count(*) FROM practice_runs"), &error);
        QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(error));
        // The batch call too.
        QCOMPARE(late.run(QStringLiteral("SELECT has_function_privilege('late_student',"
                                         " 'dazi_put_practice_batch(text[], text[], bigint[],"
                                         " integer[], text[], text[], bigint[], integer[],"
                                         " integer[], integer[], integer[], real[], text[],"
                                         " text[], boolean[], boolean[], bigint[], text[],"
                                         " text[])',"
                                         " 'EXECUTE')")),
                 QVariant(true));
    }
}

// Follows revisions from the local SQLite outbox to the server and out of the outbox again,
// calling the outbox and the link directly. The order is the one a sender has to keep: read, send,
// and remove after the server has accepted.
void StudentRoleTest::aStudentMachineSendsItsOutboxOnce() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    const QString assignment = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, target_minutes)"
                       " VALUES ('一班', '十分钟', 'minutes', 10) RETURNING id"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<school::PracticeRevision> put;
    {
        // The inner block ends the life of this handle before the connection is removed by name
        // after it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "practice");
        db.setDatabaseName(dir.filePath(QStringLiteral("practice.sqlite")));
        QVERIFY(db.open());
        QString error;
        QVERIFY2(school::practice_outbox::ensureTable(db, &error), qPrintable(error));
        school::PracticeRevision run;
        run.machine = QStringLiteral("pc-3f2a9c1b");
        run.localId = 7;
        run.revision = 1;
        run.name = QStringLiteral("张三");
        run.className = QStringLiteral("一班");
        run.started = QDateTime(QDate(2026, 12, 18), QTime(8, 30), Qt::UTC);
        run.seconds = 300;
        run.correctBytes = 200;
        run.charsPerMinute = 40;
        run.hanziPerMinute = 20;
        run.accuracy = 0.75;
        run.textName = QStringLiteral("练习一.txt");
        run.assignmentId = assignment.toLongLong();
        run.wrongCharacters = QStringLiteral("的了");
        put.append(run);
        // Machine, kind and local id stay the same, so this is a later state of the same run and
        // not a second one. It is put in the outbox beside revision 1 and does not replace it.
        run.revision = 2;
        // Exactly the ten minutes of the assignment. Revision 1, with 300 seconds, would leave it
        // not done, so the last check below depends on this revision being the one that counts.
        run.seconds = 600;
        run.completed = true;
        put.append(run);
        // A new object rather than a changed copy, so the text name, the assignment and the wrong
        // characters of the practice run do not slip into the course attempt.
        school::PracticeRevision attempt;
        attempt.machine = run.machine;
        attempt.kind = school::PracticeRevision::Course;
        attempt.localId = 3;
        attempt.name = QStringLiteral("李四");
        attempt.className = QStringLiteral("一班");
        attempt.started = run.started;
        attempt.seconds = 90;
        attempt.lesson = QStringLiteral("home-row");
        attempt.completed = true;
        attempt.passed = true;
        put.append(attempt);
        // as_const keeps the range loop from detaching the list, which a non-const QList would do
        // if it were shared.
        for (const school::PracticeRevision& row : std::as_const(put)) {
            QVERIFY2(school::practice_outbox::put(db, row, &error), qPrintable(error));
        }
        const auto rows = school::practice_outbox::oldest(db, 100, &error);
        QVERIFY2(rows.has_value(), qPrintable(error));
        QCOMPARE(rows->size(), 3);
        // The outbox gives each row an id of its own, which the original does not have. It is
        // checked and then set back to 0, so that the comparison covers the remaining fields. It
        // also fixes the order: rows come out as they were put in.
        for (int i = 0; i < 3; ++i) {
            school::PracticeRevision read = rows->at(i);
            QVERIFY(read.id > 0);
            read.id = 0;
            QCOMPARE(read, put[i]);
        }
        school::ResultsServerLink link(QStringLiteral("student-link"));
        QVERIFY2(link.connectStudentMachine(school_.studentConnection()),
                 qPrintable(link.message()));
        // A batch sent again after a lost answer is kept once.
        QVERIFY2(link.sendPractice(*rows), qPrintable(link.message()));
        QVERIFY2(link.sendPractice(*rows), qPrintable(link.message()));
        // It is the student machines' link: it sends no report.
        QVERIFY(!link.send({}));
        // Rows are removed by the ids that were sent, not by emptying the table, so a revision
        // recorded while the batch was on its way would stay. Removing after the send means that a
        // failure in between leads to a repeat, which the server absorbs, and not to a lost run.
        QList<qint64> ids;
        for (const school::PracticeRevision& row : *rows) {
            ids.append(row.id);
        }
        QVERIFY2(school::practice_outbox::remove(db, ids, &error), qPrintable(error));
        QCOMPARE(school::practice_outbox::count(db), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("practice"));
    // Two revisions of the practice run and one course attempt, although the batch was sent twice.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs")),
             QStringLiteral("3"));
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(kind || ':' || name || ':' || seconds"
                                        " || ':' || coalesce(lesson, '-') || ':' || passed,"
                                        " ',' ORDER BY kind) FROM school_practice_runs")),
             QStringLiteral("course:李四:90:home-row:true,practice:张三:600:-:false"));
    // The fixture hands back the server's text, where a lone boolean is 't'. Joined to a string
    // with ||, as in the query above, it becomes 'true'.
    QCOMPARE(school_.sql(
                 QStringLiteral("SELECT dazi_assignment_done(%1, '张三', '一班')").arg(assignment)),
             QStringLiteral("t"));
}

// Checks the step before the sending: what the history writes into the outbox, and for whom. It
// does not begin with the server check of its neighbours, because its first part needs nothing but
// the local file.
void StudentRoleTest::aSignedInStudentsPracticeIsPutInTheOutboxWithItsRow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    const QDateTime started(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    // The expected character is given in GBK, where it takes two bytes. Those two bytes are what
    // lowers the accuracy figures checked below.
    const QList<PracticeMistake> mistakes = {{3, toGbk(QStringLiteral("的")), "xx"}};
    {
        // The history is closed at the end of this block, before the test reads the same file
        // through a connection of its own.
        PracticeHistory history(path);
        QVERIFY2(history.open(), qPrintable(history.lastError()));
        // Anonymous practice, as without a server: nothing for the outbox.
        QVERIFY(history.recordLines(0, started, QStringLiteral("默认"), {{1, mistakes}},
                                    {60, 100, 100, 50}) != 0);
        // From here on, whatever is recorded also goes to the outbox under this name and class.
        // The run before it does not appear there.
        history.setStudent(PracticeStudent{QStringLiteral("pc-1"), QStringLiteral("张三"),
                                           QStringLiteral("一班"), std::nullopt});
        // A run id of 0 starts a new run, and the call returns its id. The figures are 30 seconds
        // and 50 correct bytes. With the two bytes of the mistake the accuracy is 50 / (50 + 2) =
        // 0.961538.
        const qint64 run = history.recordLines(0, started, QStringLiteral("练习一.txt"),
                                               {{1, mistakes}}, {30, 50, 100, 50});
        QVERIFY(run != 0);
        QVERIFY(history.recordLines(run, QDateTime(), QString(), {{2, {}}}, {90, 180, 120, 60}) ==
                run);
        CourseAttemptRecord attempt;
        attempt.lesson = QStringLiteral("home-row");
        attempt.started = started;
        attempt.figures.seconds = 45;
        // A course attempt has its accuracy in percent, while the outbox and the server use a
        // fraction, so 96 is expected as 0.96.
        attempt.figures.accuracy = 96;
        attempt.passed = true;
        QVERIFY2(history.recordCourseAttempt(attempt, {}), qPrintable(history.lastError()));
        // After signing out, the same run can still be continued in the local history, but it adds
        // no further revision to the outbox. A fourth row below would mean that it did.
        history.setStudent(std::nullopt);
        QVERIFY(history.recordLines(run, QDateTime(), QString(), {{3, {}}}, {99, 200, 121, 60}) ==
                run);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "practice-read");
    db.setDatabaseName(path);
    QVERIFY(db.open());
    const auto rows = school::practice_outbox::oldest(db, 100);
    QVERIFY(rows.has_value());
    QStringList seen;
    // A row has either a text name or a lesson, so joining the two shows whichever is set. The
    // first number is the kind: 0 for practice and 1 for a course attempt. A missing accuracy is
    // written as a dash, to tell it from 0.
    for (const school::PracticeRevision& row : *rows) {
        seen.append(QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8")
                        .arg(int(row.kind))
                        .arg(row.revision)
                        .arg(row.name, row.className, row.textName + row.lesson)
                        .arg(row.seconds)
                        .arg(row.wrongCharacters)
                        .arg(row.accuracy ? QString::number(*row.accuracy) : QStringLiteral("-")));
    }
    // A practice run's accuracy: the bytes right of those its completed lines judged.
    QCOMPARE(seen, (QStringList{QStringLiteral("0/1/张三/一班/练习一.txt/30/的/0.961538"),
                                QStringLiteral("0/2/张三/一班/练习一.txt/90/的/0.989011"),
                                QStringLiteral("1/1/张三/一班/home-row/45//0.96")}));
    QCOMPARE(rows->first().started, started);
    db.close();
    // Lets go of the connection before it is removed. The handle lives in the function's own scope
    // here, so there is no block end to do it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("practice-read"));
    // What was checked so far stands without a server, so the test ends as passed and not as
    // skipped.
    if (!school_.isUp()) {
        return;
    }
    school_.makeTables();
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    QVERIFY2(link.sendPractice(*rows), qPrintable(link.message()));
    // Three rows are sent and two show: the view takes revision 2 of the practice run, with 90
    // seconds.
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(kind || ':' || seconds, ','"
                                        " ORDER BY kind) FROM school_practice_runs")),
             QStringLiteral("course:45,practice:90"));
}

// Uses the forwarder in place of direct calls and takes the server away in the middle. The history
// goes on recording throughout, and the outbox file is what connects the two.
void StudentRoleTest::theForwarderSendsThePracticeOutboxAndKeepsItWhileTheServerIsAway() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    PracticeHistory history(path);
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    history.setStudent(PracticeStudent{QStringLiteral("pc-1"), QStringLiteral("张三"),
                                       QStringLiteral("一班"), std::nullopt});
    const QDateTime started(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    const auto serverRuns = [this] {
        return school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs"));
    };
    using State = school::ResultsSyncState;
    constexpr int kWait = 60000;
    {
        // The forwarder gets the path of the file and not the history object, so a revision
        // reaches it through what has been written to disk.
        school::ResultsForwarder forwarder(path, school_.studentConnection(), nullptr,
                                           school::ResultsForwarder::Outbox::Practice);
        const qint64 run =
            history.recordLines(0, started, QStringLiteral("练习一.txt"), {}, {30, 50, 100, 50});
        QVERIFY(run != 0);
        forwarder.nudge();
        // Both conditions are needed: an outbox that is still empty could count as synced before
        // the run was sent. The macro keeps the event loop running while it waits, and asks the
        // server anew at each try.
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.state().kind == State::Synced && serverRuns() == "1",
                                 kWait);
        // The server goes away: the revisions wait in the outbox, and the state says why.
        QVERIFY(school_.server().kill());
        // Recording has to succeed with the server gone, because a student's practice must not
        // depend on it. These two calls make revisions 2 and 3.
        QVERIFY(history.recordLines(run, QDateTime(), QString(), {}, {60, 100, 100, 50}) == run);
        QVERIFY(history.recordLines(run, QDateTime(), QString(), {}, {90, 150, 100, 50}) == run);
        forwarder.nudge();
        // The first revision may already have met the closed server on its own: the count
        // takes in the second at the next try.
        QTRY_VERIFY_WITH_TIMEOUT(
            forwarder.state().kind == State::Unreachable && forwarder.state().pending == 2, kWait);
    }
    // Also after the program was ended and started again.
    QVERIFY(school_.server().restart());
    // A second forwarder on the same file, and this time without a nudge: it has to find and send
    // the waiting revisions by itself. Three rows are the one sent earlier plus the two that
    // waited.
    school::ResultsForwarder forwarder(path, school_.studentConnection(), nullptr,
                                       school::ResultsForwarder::Outbox::Practice);
    QTRY_VERIFY_WITH_TIMEOUT(forwarder.state().kind == State::Synced && serverRuns() == "3", kWait);
    QCOMPARE(school_.sql(QStringLiteral("SELECT seconds FROM school_practice_runs")),
             QStringLiteral("90"));
}

// Stresses the array form of the sending call in three ways: text full of the characters arrays
// are written with, many rows at once, and repeats that overlap in part.
void StudentRoleTest::aBatchKeepsEveryCharacterAndEachRevisionOnce() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    const QString assignment = school_.sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind, target_minutes)"
                       " VALUES ('一班', '十分钟', 'minutes', 10) RETURNING id"));
    // Quotes, backslashes, braces, commas and the word NULL are what an array's text is made of.
    school::PracticeRevision run;
    run.machine = QStringLiteral("pc\\\"{1},NULL（3f2a）");
    run.localId = 1;
    run.revision = 1;
    run.name = QStringLiteral("王\"五\\{x},NULL");
    // The word NULL as a class name has to arrive as four letters. Unquoted in an array's text,
    // PostgreSQL would read it as a missing value.
    run.className = QStringLiteral("NULL");
    // The 123 milliseconds are there to show that the time is not cut to whole seconds on its way.
    run.started = QDateTime(QDate(2026, 12, 18), QTime(8, 30, 0, 123), Qt::UTC);
    run.seconds = 30;
    // 0.875 is 7/8 and has an exact binary form, so it passes through the server's
    // single-precision column type and prints unchanged.
    run.accuracy = 0.875;
    run.textName = QStringLiteral("练习\"一\".txt");
    run.wrongCharacters = QStringLiteral("的,\\");
    QList<school::PracticeRevision> batch;
    // Makes 400 runs of three revisions each. For i = 0, 1, 2 the pair of local id and revision is
    // 1/1, 1/2 and 1/3, i = 3 begins with 2/1, and i = 1199 ends with 400/3.
    for (int i = 0; i < 1200; ++i) {
        run.localId = 1 + i / 3;
        run.revision = 1 + i % 3;
        // The first three rows are the revisions of run 1 and cover the three cases: an assignment
        // that exists, one that does not, and none. One bad id among 1200 rows must not make the
        // server refuse the batch.
        run.assignmentId = i == 0   ? std::optional<qint64>(assignment.toLongLong())
                           : i == 1 ? std::optional<qint64>(987654)  // gone meanwhile
                                    : std::nullopt;
        batch.append(run);
    }
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    // The whole batch again after a lost answer, and half of it once more: each revision once.
    QVERIFY2(link.sendPractice(batch), qPrintable(link.message()));
    QVERIFY2(link.sendPractice(batch), qPrintable(link.message()));
    // The rows from index 600 on are the runs 201 to 400 with all their revisions.
    QVERIFY2(link.sendPractice(batch.mid(600)), qPrintable(link.message()));
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs")),
             QStringLiteral("1200"));
    Login teacher(school_, QStringLiteral("dazi"));
    // The text, accuracy and start are the same in all 1200 rows, so one distinct combination
    // means that no row was damaged or shifted against its neighbours. It does not say that the
    // value is right, which the next query does for a single row.
    QCOMPARE(teacher.run(QStringLiteral("SELECT count(DISTINCT (machine, name, class_name,"
                                        " text_name, wrong_characters, accuracy, started))"
                                        " FROM practice_runs")),
             QVariant(qlonglong(1)));
    // In SQL, joining with NULL gives NULL, so this would come back empty if the class name had
    // turned into a missing value.
    QCOMPARE(teacher
                 .run(QStringLiteral("SELECT machine || '|' || name || '|' || class_name ||"
                                     " '|' || text_name || '|' || wrong_characters || '|' ||"
                                     " accuracy || '|' || (extract(epoch FROM started) * 1000)"
                                     "::bigint FROM practice_runs LIMIT 1"))
                 .toString(),
             QStringLiteral("%1|%2|NULL|%3|%4|0.875|%5")
                 .arg(run.machine, run.name, run.textName, run.wrongCharacters)
                 .arg(run.started.toMSecsSinceEpoch()));
    // The id 987654 ends up as no assignment, the same as the revision that was sent without one.
    QCOMPARE(teacher.run(QStringLiteral("SELECT string_agg(coalesce(assignment_id::text, '-'),"
                                        " ',' ORDER BY revision) FROM practice_runs"
                                        " WHERE local_id = 1")),
             QVariant(QStringLiteral("%1,-,-").arg(assignment)));
    // Arrays of unequal lengths are refused whole rather than padded.
    QString error;
    Login student(school_, QStringLiteral("dazi_student"));
    // Eighteen arrays have one element and the last has none. PostgreSQL's unnest over several
    // arrays fills up the shorter ones with NULL and goes on, so unequal lengths have to be
    // refused explicitly.
    student.run(QStringLiteral("SELECT dazi_put_practice_batch('{m}', '{practice}', '{9}', '{1}',"
                               " '{a}', '{b}', '{0}', '{1}', '{1}', '{1}', '{1}', '{NULL}',"
                               " '{NULL}', '{NULL}', '{f}', '{f}', '{NULL}', '{NULL}', '{}')"),
                &error);
    QVERIFY2(error.contains(QLatin1String("differ in length")), qPrintable(error));
}

// Layout 6 takes single runs but is not enough for this link. The run written there has to survive
// the update and be continued by a batch afterwards.
void StudentRoleTest::aServerBeforeTheBatchCallKeepsItsRuns() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables(6);
    Login before(school_, QStringLiteral("dazi_student"));
    QString error;
    before.run(
        putPractice(QStringLiteral("pc-1"), 1, 1, QStringLiteral("张三"), QStringLiteral("一班"),
                    60, 20, 0.9, true, false, QStringLiteral("NULL")),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A student machine of this version waits for a teacher machine to bring the tables up.
    school::ResultsServerLink link(QStringLiteral("student-link"));
    // The refusal is not final: the same link object connects below, once the tables have been
    // brought up to date.
    QVERIFY(!link.connectStudentMachine(school_.studentConnection()));
    school_.makeTables();
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    school::PracticeRevision run;
    // Machine and local id are those of the run sent before the update, so revision 2 joins it.
    // Reading the table and not the view then shows both revisions side by side.
    run.machine = QStringLiteral("pc-1");
    run.localId = 1;
    run.revision = 2;
    run.name = QStringLiteral("张三");
    run.className = QStringLiteral("一班");
    run.started = QDateTime(QDate(2026, 12, 18), QTime(8, 30), Qt::UTC);
    run.seconds = 120;
    QVERIFY2(link.sendPractice({run}), qPrintable(link.message()));
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(revision || ':' || seconds, ','"
                                        " ORDER BY revision) FROM practice_runs")),
             QStringLiteral("1:60,2:120"));
}

// Covers both outcomes of reading the lists, first against a server without tables and then
// through the sign-in's own background reading.
void StudentRoleTest::theSignInReadsTheClassListsAsTheStudentLogin() {
    NEED_SCHOOL_SERVER(school_);
    QString error;
    // No tables yet: the sign-in says so and the student types.
    QVERIFY(!school::ClassListReader::fetchFromServer(school_.studentConnection(), &error));
    QVERIFY(!error.isEmpty());
    school_.makeTables();
    QVERIFY(!school_
                 .sql(QStringLiteral("INSERT INTO class_list_students VALUES ('一年级10班',"
                                     " '王五'), ('一年级2班', '张三'), ('一年级2班', '李四')"))
                 .isNull());
    PracticeSignIn signIn(school_.studentConnection(), QDir::temp().filePath("unused-suggestion"));
    // Returns while the lists are still being read, so the sign-in can be shown at once. The
    // result is picked up later, with the event loop running.
    signIn.begin();
    QCOMPARE(signIn.listState(), PracticeSignIn::ListState::Reading);
    // Waits for the state to leave Reading, whatever comes next. A failed reading then ends the
    // wait early and shows up as the wrong state on the next line, not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(signIn.listState() != PracticeSignIn::ListState::Reading, 30000);
    QCOMPARE(signIn.listState(), PracticeSignIn::ListState::Read);
    // Class 10 was inserted first and would also come first if compared character by character,
    // since '1' is before '2'. The number in the name has to be compared as a number.
    QCOMPARE(signIn.classes(),
             (QStringList{QStringLiteral("一年级2班"), QStringLiteral("一年级10班")}));
    QCOMPARE(signIn.names(QStringLiteral("一年级2班")),
             (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));
}

// The whole way of a class list: uploaded by a teacher machine, stored on the server and read back
// as the student login. makeTables() is left out on purpose.
void StudentRoleTest::theTeachersClassListsReachTheSignIn() {
    NEED_SCHOOL_SERVER(school_);
    // The first teacher machine may meet a server without tables: the upload makes them.
    const QString teacher = school_.teacherConnection();
    using Names = QList<school::ClassListName>;
    // Holds the characters and the word that mean something in the text form of a PostgreSQL
    // array, to show that a name comes back unchanged.
    const QString tricky = QStringLiteral("王\"五\\{x},NULL");
    {
        school::ClassListUpload upload(teacher);
        // The spy has to be attached before the upload starts, otherwise a signal sent early would
        // be missed.
        QSignalSpy finished(&upload, &school::ClassListUpload::finished);
        // One name is in the list twice, as may happen in an imported file. It has to be stored
        // once and must not make the upload fail.
        upload.upload({{QStringLiteral("一班"), QStringLiteral("张三")},
                       {QStringLiteral("一班"), QStringLiteral("李四")},
                       {QStringLiteral("一班"), QStringLiteral("李四")},
                       {QStringLiteral("二班"), tricky}});
        QVERIFY(finished.wait(30000));
        // The signal carries success as its first argument and the message as its second, so a
        // failure prints the reason.
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    }
    QString error;
    std::optional<Names> read =
        school::ClassListReader::fetchFromServer(school_.studentConnection(), &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, (Names{{QStringLiteral("一班"), QStringLiteral("张三")},
                           {QStringLiteral("一班"), QStringLiteral("李四")},
                           {QStringLiteral("二班"), tricky}}));
    // A class imported again replaces its own list only.
    QVERIFY2(school::ClassListUpload::put(
                 teacher, {{QStringLiteral("一班"), QStringLiteral("赵六")}}, &error),
             qPrintable(error));
    read = school::ClassListReader::fetchFromServer(school_.studentConnection(), &error);
    QVERIFY2(read, qPrintable(error));
    // The class sent again has its new list and nothing of the old one, while the class that was
    // not in the second upload keeps its own.
    QCOMPARE(*read, (Names{{QStringLiteral("一班"), QStringLiteral("赵六")},
                           {QStringLiteral("二班"), tricky}}));
    // The student machines' login cannot do it.
    QVERIFY(!school::ClassListUpload::put(
        school_.studentConnection(), {{QStringLiteral("一班"), QStringLiteral("假")}}, &error));
}

// The same way from practice to server as above, but through PracticeSession, which owns the
// sign-in, the writer and the forwarder. It checks that they are joined up correctly.
void StudentRoleTest::aSignedInStudentsRunAndCourseAttemptReachTheServer() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PracticeSession session(dir.filePath(QStringLiteral("practice.sqlite")),
                            school_.studentConnection(), school::ClassListReader::fetchFromServer);
    // With a new file and nobody signed in there is nothing to send and nobody to send it for, so
    // there is no forwarder yet. Signing in creates it before the call returns. The server has no
    // class lists here, so the sign-in must also accept a name it cannot look up.
    QVERIFY(!session.forwarder());
    QVERIFY(session.signIn().signIn(QStringLiteral("张三"), QStringLiteral("一班"), nullptr));
    QVERIFY(session.forwarder());
    const QDateTime started(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    session.historyWriter().write(1, started, QStringLiteral("练习一.txt"), {{1, {}}},
                                  {30, 50, 100, 50});
    CourseAttemptRecord attempt;
    attempt.lesson = QStringLiteral("home-row");
    attempt.started = started;
    attempt.figures.seconds = 45;
    attempt.figures.hanziPerMinute = 20;
    attempt.figures.accuracy = 96;
    attempt.passed = true;
    session.historyWriter().writeCourseAttempt(attempt, {});
    // The writer does not finish its work within the call. Without this wait the nudge could come
    // before the rows are in the outbox.
    QVERIFY(session.historyWriter().waitForWritten(30000));
    session.forwarder()->nudge();
    // A lambda and not a value, because the macro below has to ask the server again at each try.
    // coalesce() picks the lesson for a course attempt and the text name for a practice run.
    const auto onServer = [this] {
        return school_.sql(
            QStringLiteral("SELECT string_agg(kind || ':' || name || ':' || class_name || ':' ||"
                           " coalesce(lesson, text_name) || ':' || passed || ':' || "
                           "coalesce(accuracy::text, ''), ','"
                           " ORDER BY kind) FROM school_practice_runs"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(onServer(),
                              QStringLiteral("course:张三:一班:home-row:true:0.96,"
                                             "practice:张三:一班:练习一.txt:false:1"),
                              60000);
    // Waited for separately, since the rows can be on the server a moment before the forwarder has
    // its answer and changes its state.
    QTRY_COMPARE_WITH_TIMEOUT(session.forwarder()->state().kind, school::ResultsSyncState::Synced,
                              60000);
    // Two different machines would give two lines and fail the comparison, so this covers both
    // rows at once.
    QCOMPARE(school_.sql(QStringLiteral("SELECT DISTINCT machine FROM practice_runs")),
             session.machine());
}

// Ends a session with everything still unsent and starts another on the same file. The scope of
// the first session stands for the run of the program.
void StudentRoleTest::aSignedInStudentsPracticeWaitsForAnAwayServerAcrossARestart() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    const QDateTime started(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    CourseAttemptRecord attempt;
    attempt.lesson = QStringLiteral("home-row");
    attempt.started = started;
    attempt.figures.seconds = 45;
    const auto serverRows = [this] {
        return school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs"));
    };
    // Kept outside the block, because it is compared after the first session is gone.
    QString machine;
    {
        PracticeSession session(path, school_.studentConnection(),
                                school::ClassListReader::fetchFromServer);
        QVERIFY(session.signIn().signIn(QStringLiteral("张三"), QStringLiteral("一班"), nullptr));
        machine = session.machine();
        // The server is away before anything reached it.
        QVERIFY(school_.server().kill());
        // Both writes use the key 1 and so belong to one run. They become two revisions, which
        // together with the course attempt make the three pending rows waited for below.
        session.historyWriter().write(1, started, QStringLiteral("练习一.txt"), {{1, {}}},
                                      {30, 50, 100, 50});
        session.historyWriter().write(1, started, QStringLiteral("练习一.txt"), {{2, {}}},
                                      {60, 100, 100, 50});
        session.historyWriter().writeCourseAttempt(attempt, {});
        // The rows have to be on disk before the session ends, and also before the pending count
        // can reach three.
        QVERIFY(session.historyWriter().waitForWritten(30000));
        session.forwarder()->nudge();
        QTRY_VERIFY_WITH_TIMEOUT(
            session.forwarder()->state().kind == school::ResultsSyncState::Unreachable &&
                session.forwarder()->state().pending == 3,
            60000);
    }
    // The program was ended; the next start sends what waited, before anyone signs in.
    QVERIFY(school_.server().restart());
    PracticeSession session(path, school_.studentConnection(),
                            school::ClassListReader::fetchFromServer);
    // Unlike a session on a new file, this one has a forwarder before the sign-in, because the
    // outbox still holds rows. Their name and class were stored with them, so nobody needs to be
    // signed in.
    QVERIFY(session.forwarder());
    QTRY_VERIFY_WITH_TIMEOUT(
        session.forwarder()->state().kind == school::ResultsSyncState::Synced &&
            serverRows() == QLatin1String("3"),
        60000);
    // The rows carry the machine of the session that recorded them. The view shows the later of
    // the two practice revisions, with 60 seconds.
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(kind || ':' || seconds || ':' ||"
                                        " machine, ',' ORDER BY kind) FROM school_practice_runs")),
             QStringLiteral("course:45:%1,practice:60:%1").arg(machine));
}

void StudentRoleTest::aStudentMachineNeverMakesOrMigratesTheTables_data() {
    QTest::addColumn<int>("layout");  // 0: no tables
    QTest::newRow("no tables") << 0;
    QTest::newRow("an earlier layout") << 1;
    // 99 stands above the version this program knows. No migration leads there, so the test writes
    // the number into finished tables.
    QTest::newRow("a newer layout") << 99;
}

void StudentRoleTest::aStudentMachineNeverMakesOrMigratesTheTables() {
    NEED_SCHOOL_SERVER(school_);
    QFETCH(int, layout);
    // Has to come before the test for a layout above 0, which 99 would also satisfy, and
    // makeTables() would then be asked for a layout that does not exist.
    if (layout == 99) {
        school_.makeTables();
        QVERIFY(!school_.sql(QStringLiteral("UPDATE dazi_schema SET version = 99")).isNull());
    } else if (layout > 0) {
        school_.makeTables(layout);
    }
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY(!link.connectStudentMachine(school_.studentConnection()));
    // The two messages tell the user which side is behind: 较新版本 says that the server is newer, 旧版本
    // that it is older. A server without tables counts as older.
    QVERIFY2(link.message().contains(layout == 99 ? QStringLiteral("较新版本")
                                                  : QStringLiteral("旧版本")),
             qPrintable(link.message()));
    // A refused layout must not leave a link that looks usable, although the login itself
    // succeeded.
    QVERIFY(!link.isConnected());
    // Nothing was made or changed.
    if (layout == 0) {
        QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM pg_tables"
                                            " WHERE schemaname = 'public'")),
                 QStringLiteral("0"));
    } else {
        // The version is the one the test set, so the refused connection has neither raised an
        // older layout nor lowered a newer one.
        QCOMPARE(school_.sql(QStringLiteral("SELECT max(version) FROM dazi_schema")),
                 QString::number(layout));
    }
}

// Creates a core application without a display. The event loop it provides is what the waiting
// macros and the signal spy run on.
QTEST_GUILESS_MAIN(StudentRoleTest)
#include "student_role_test.moc"
