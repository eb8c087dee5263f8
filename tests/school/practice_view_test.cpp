// SPDX-License-Identifier: GPL-3.0-or-later
//
// The teacher's view of a class's practice, read from a real PostgreSQL 15 of the test's own: the
// figures per student over a range (now and at its start, minutes, runs, lessons, "未练习"), the
// class's weakest characters, the assignments done, late and missing, the edges of the range,
// the exports, the upload of the characters' counts and the migration of an earlier server.

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "board/table_sheet.h"
#include "practice/practice_history.h"
#include "school/practice_outbox.h"
#include "school/practice_view_reader.h"
#include "school/practice_view_window.h"
#include "school/server_link.h"
#include "school_server_fixture.h"

using namespace dazi;
using dazi::test::SchoolServerFixture;
using school::ClassPractice;
using school::StudentPractice;

namespace {

// Checks the figures a teacher sees against runs with known numbers, all placed around one fixed
// week. Data goes in by the student machines' way, through send(), or as plain SQL, and comes back
// through read(), which asks with the teacher's connection and waits for the answer. The tests
// share one server fixture that is prepared anew before each test, so a test has to make the
// tables before it sends or inserts anything. putWeek() holds the runs behind the figures, the
// exports and the window, so a change to one of its runs shifts numbers in three tests.
const QString kClass = QStringLiteral("三年级1班");
// The week of the fixture, Monday to Sunday, in this machine's time zone.
const QDate kMonday(2026, 12, 7);
const QDate kSunday(2026, 12, 13);

// Takes a local wall-clock time and gives the same moment in UTC. The ranges asked for are local
// dates, so an edge such as midnight has to be built in local time first and converted afterwards.
QDateTime at(const QDate& day, int hour, int minute = 0, int second = 0) {
    return QDateTime(day, QTime(hour, minute, second)).toUTC();
}

// One run as a test writes it, before send() fills in the rest. The tests name only the fields
// that matter to them, and designated initialisers must follow the order of declaration, so moving
// a field here breaks the calls below. The defaults give a one-minute practice run of kClass at
// 30, without accuracy, lesson or assignment.
struct Run {
    QString name = {};
    QString className = kClass;
    QDateTime started = {};
    qint32 seconds = 60;
    qint32 hanzi = 30;
    std::optional<double> accuracy = std::nullopt;
    QMap<QString, qint32> mistakes = {};
    int revision = 1;
    bool course = false;
    QString lesson = {};
    bool completed = false;
    bool passed = false;
    std::optional<qint64> assignment = std::nullopt;
};

// Gives the first student of that name, or nullptr, which the tests also use to show that somebody
// is not in the view. The pointer leads into the view's own list, so the view has to outlive it.
const StudentPractice* studentNamed(const ClassPractice& view, const QString& name) {
    for (const StudentPractice& student : view.students) {
        if (student.name == name) {
            return &student;
        }
    }
    return nullptr;
}

// Returns what the program wrote to standard output, read as UTF-8. A program that fails to start
// or writes nothing gives an empty text, so the failure shows up in the caller's check for an
// expected string.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class PracticeViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void eachStudentsFiguresNowAndAtTheStartOfTheRange();
    void theRangeHoldsItsFirstAndLastMomentOnly_data();
    void theRangeHoldsItsFirstAndLastMomentOnly();
    void assignmentsAreDoneLateMissingOrNotYetDue();
    void theExportsHoldTheView();
    void theWindowShowsTheClassAndWhoDidNotPractise();
    void aSignedInRunSendsItsCharactersCountedAndItsAccuracy();
    void anEarlierServerIsReadAsItsLayoutHoldsItAndMigrated();

  private:
    // Sends the runs as a student machine does.
    void send(const QList<Run>& runs);
    // Runs one statement through the fixture and takes a null result as a failure. The check
    // leaves only this helper: the test is marked as failed, but its next lines still run.
    void sql(const QString& statement);
    // Both days belong to the range. The result is empty when the reader failed or gave no answer
    // in time, so callers verify it before they look inside.
    std::optional<ClassPractice> read(const QString& className, const QDate& from, const QDate& to);
    // Three listed students, one of them practising this week, one only before, one never; a
    // student not on the list; and a run of another class.
    void putWeek();

    SchoolServerFixture school_;
    // Number of the next new run. Qt Test runs all the tests on one object, so the count goes on
    // from test to test and does not start again at 1.
    qint64 nextLocal_ = 1;
};

void PracticeViewTest::initTestCase() {
    school_.start();
}

// Qt Test calls this before every test function and again before every data row, so each row of
// the range test also starts from a prepared server.
void PracticeViewTest::init() {
    school_.prepareTest();
}

void PracticeViewTest::sql(const QString& statement) {
    QVERIFY2(!school_.sql(statement).isNull(), qPrintable(statement));
}

// Turns the short Run records into full revisions and sends them in one call over the student
// machines' connection. Speed, bytes and the list of wrong characters are derived here, so that a
// test cannot give figures that contradict each other. As in sql(), a failed check returns from
// this helper only.
void PracticeViewTest::send(const QList<Run>& runs) {
    school::ResultsServerLink link(QStringLiteral("student-link"));
    QVERIFY2(link.connectStudentMachine(school_.studentConnection()), qPrintable(link.message()));
    QList<school::PracticeRevision> rows;
    for (const Run& run : runs) {
        school::PracticeRevision row;
        row.machine = QStringLiteral("pc-01");
        row.kind =
            run.course ? school::PracticeRevision::Course : school::PracticeRevision::Practice;
        // A later revision of a run names the run before it.
        row.localId = run.revision > 1 ? nextLocal_ - 1 : nextLocal_++;
        row.revision = run.revision;
        row.name = run.name;
        row.className = run.className;
        row.started = run.started;
        row.seconds = run.seconds;
        row.hanziPerMinute = run.hanzi;
        row.charsPerMinute = run.hanzi * 2;
        // Two bytes for each character, over the length of the run: 40 a minute for 300 seconds
        // gives 40 * 2 * 300 / 60 = 400. The division comes last because these are integers; 40 a
        // minute for 100 seconds gives 133, the fraction dropped.
        row.correctBytes = run.hanzi * 2 * run.seconds / 60;
        row.accuracy = run.accuracy;
        row.lesson = run.lesson;
        row.completed = run.completed;
        row.passed = run.passed;
        row.assignmentId = run.assignment;
        row.characterMistakes = run.mistakes;
        // Each wrong character is put in once, however often it was missed, in the order of the
        // map's keys. The counts themselves travel only in characterMistakes.
        for (auto it = run.mistakes.cbegin(); it != run.mistakes.cend(); ++it) {
            row.wrongCharacters += it.key();
        }
        rows.append(row);
    }
    QVERIFY2(link.sendPractice(rows), qPrintable(link.message()));
}

// Makes the asynchronous reader look like a plain function call. It creates a reader for this one
// question, listens for both outcomes and runs the event loop until one of them arrives. The
// answer is copied out of the signal's arguments, so it stays valid after the reader and the spies
// are gone.
std::optional<ClassPractice> PracticeViewTest::read(const QString& className, const QDate& from,
                                                    const QDate& to) {
    school::SchoolPractice reader(school_.teacherConnection());
    // Both spies are attached before the question is asked, so that neither outcome can be missed.
    QSignalSpy answered(&reader, &school::SchoolPractice::classAnswered);
    QSignalSpy failed(&reader, &school::SchoolPractice::failed);
    reader.askClass(className, from, to);
    // Waiting for either signal ends the wait at once on a failure, instead of after the full 60
    // seconds.
    if (!QTest::qWaitFor([&] { return !answered.isEmpty() || !failed.isEmpty(); }, 60000)) {
        qWarning("no answer from the reader");
        return std::nullopt;
    }
    if (!failed.isEmpty()) {
        qWarning("%s", qPrintable(failed.first().first().toString()));
        return std::nullopt;
    }
    return answered.first().first().value<ClassPractice>();
}

// Fills the server with the week that several tests read. The tables have to exist first, then the
// class list, then the runs. The runs are chosen so that a wrong choice of runs, revision or class
// changes a figure that is checked.
void PracticeViewTest::putWeek() {
    school_.makeTables();
    sql(QStringLiteral("INSERT INTO class_list_students (class_name, name) VALUES"
                       " ('%1', '张三'), ('%1', '李四'), ('%1', '王五')")
            .arg(kClass));
    QList<Run> runs;
    // Before the week: 张三 twice, the earlier one slower; 李四 once, and never again.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(-9), 10),
                 .seconds = 300,
                 .hanzi = 10,
                 .accuracy = 0.5});
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(-3), 10),
                 .seconds = 300,
                 .hanzi = 20,
                 .accuracy = 0.8});
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(-2), 10),
                 .seconds = 300,
                 .hanzi = 24,
                 .accuracy = 0.8});
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(-1), 10),
                 .seconds = 300,
                 .hanzi = 22,
                 .accuracy = 0.8});
    // Gives 李四 something to start from but nothing in the week, which sets him apart from 王五, who
    // has no runs at all. It has no accuracy.
    runs.append({.name = QStringLiteral("李四"),
                 .started = at(kMonday.addDays(-1), 9),
                 .seconds = 600,
                 .hanzi = 15});
    // The week: a run of 张三 in two revisions, of which the later one counts; another run; a
    // lesson passed twice and one not passed.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday, 8),
                 .seconds = 60,
                 .hanzi = 5,
                 .accuracy = 0.1,
                 .mistakes = {{QStringLiteral("的"), 9}}});
    // Has to follow its first revision directly, because send() takes the number of the run just
    // before it. If the first revision were counted too, the week would have 6 runs and 960
    // seconds in place of 5 and 900, and 的 would gain 9 mistakes.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday, 8),
                 .seconds = 300,
                 .hanzi = 40,
                 .accuracy = 0.9,
                 .mistakes = {{QStringLiteral("的"), 2}, {QStringLiteral("是"), 1}},
                 .revision = 2});
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(2), 8),
                 .seconds = 240,
                 .hanzi = 50,
                 .accuracy = 0.95,
                 .mistakes = {{QStringLiteral("的"), 1}}});
    // A course run counts towards the runs, the minutes and the weakest characters just as a
    // practice run does: its three misses of f put that key second in the class's list.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(3), 8),
                 .seconds = 120,
                 .hanzi = 30,
                 .accuracy = 1.0,
                 .mistakes = {{QStringLiteral("f"), 3}},
                 .course = true,
                 .lesson = QStringLiteral("home-row"),
                 .completed = true,
                 .passed = true});
    // The same lesson passed a second time, so that the count of passed lessons shows whether it
    // counts lessons or runs.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(4), 8),
                 .seconds = 120,
                 .hanzi = 33,
                 .accuracy = 1.0,
                 .course = true,
                 .lesson = QStringLiteral("home-row"),
                 .completed = true,
                 .passed = true});
    // Not passed, so it adds no lesson, but it is the latest run of the week and pulls the present
    // speed and accuracy down.
    runs.append({.name = QStringLiteral("张三"),
                 .started = at(kMonday.addDays(4), 9),
                 .seconds = 120,
                 .hanzi = 20,
                 .accuracy = 0.7,
                 .course = true,
                 .lesson = QStringLiteral("top-row"),
                 .completed = true,
                 .passed = false});
    // Not on the class list: practised this week only.
    runs.append({.name = QStringLiteral("赵六"),
                 .started = at(kSunday, 20),
                 .seconds = 180,
                 .hanzi = 12,
                 .accuracy = 0.6,
                 .mistakes = {{QStringLiteral("的"), 1}}});
    // Another class, whose mistakes are not this class's.
    runs.append({.name = QStringLiteral("张三"),
                 .className = QStringLiteral("三年级2班"),
                 .started = at(kMonday, 9),
                 .seconds = 600,
                 .hanzi = 80,
                 .mistakes = {{QStringLiteral("了"), 50}}});
    send(runs);
}

void PracticeViewTest::eachStudentsFiguresNowAndAtTheStartOfTheRange() {
    NEED_SCHOOL_SERVER(school_);
    putWeek();
    const std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    QCOMPARE(view->className, kClass);
    QVERIFY(view->hasClassList);
    QVERIFY(view->mistakesCounted);
    // The class list in its order, then the student not on it.
    QStringList names;
    for (const StudentPractice& student : view->students) {
        names.append(student.name);
    }
    // Three from the class list and one who only has runs. The run of 张三 in the other class adds
    // no row of its own here.
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.last(), QStringLiteral("赵六"));
    QCOMPARE(view->practised(), 2);

    const StudentPractice* zhang = studentNamed(*view, QStringLiteral("张三"));
    QVERIFY(zhang);
    QVERIFY(zhang->listed);
    // Six rows were sent for this student, class and week, but two of them are revisions of one
    // run.
    QCOMPARE(zhang->runs, 5);
    QCOMPARE(zhang->seconds, qint64(300 + 240 + 3 * 120));
    // home-row was passed twice and counts once; top-row was not passed.
    QCOMPARE(zhang->lessonsPassed, 1);
    // Now: the latest three runs of the week; at the start: the latest three before it.
    QCOMPARE(zhang->now.runs, 3);
    // The plain mean of the three course runs, 83 / 3 or about 27.7. The faster runs at 40 and 50
    // from earlier in the week are no longer among the latest three.
    QCOMPARE(zhang->now.hanziPerMinute, (30 + 33 + 20) / 3.0);
    QVERIFY(zhang->now.accuracy);
    // The mean of 1.0, 1.0 and 0.7. The means of the accuracies are compared with a small
    // tolerance because these fractions have no exact binary form.
    QVERIFY(qAbs(*zhang->now.accuracy - 0.9) < 1e-6);
    QCOMPARE(zhang->start.runs, 3);
    QCOMPARE(zhang->start.hanziPerMinute, (20 + 24 + 22) / 3.0);
    QVERIFY(qAbs(*zhang->start.accuracy - 0.8) < 1e-6);

    // On the list, practised only before the week; on the list, never practised.
    for (const QString& name : {QStringLiteral("李四"), QStringLiteral("王五")}) {
        const StudentPractice* idle = studentNamed(*view, name);
        QVERIFY(idle);
        QVERIFY(idle->listed);
        QVERIFY(!idle->practised());
        QCOMPARE(idle->seconds, qint64(0));
        QCOMPARE(idle->now.runs, 0);
    }
    // An idle student keeps the figures from before the range: 李四 has his one earlier run, 王五 has
    // none.
    QCOMPARE(studentNamed(*view, QStringLiteral("李四"))->start.runs, 1);
    QCOMPARE(studentNamed(*view, QStringLiteral("王五"))->start.runs, 0);

    // Who never practised before: the start is the first runs of the week.
    const StudentPractice* zhao = studentNamed(*view, QStringLiteral("赵六"));
    QVERIFY(zhao);
    QVERIFY(!zhao->listed);
    QCOMPARE(zhao->start.runs, 1);
    QCOMPARE(zhao->start.hanziPerMinute, 12.0);

    // The latest revision's counts, over the class's runs of the week only.
    QCOMPARE(view->weakest.size(), 3);
    QCOMPARE(view->weakest[0].character, QStringLiteral("的"));
    // Two from the second revision and one from Wednesday's run for 张三, and one for 赵六. With the
    // replaced revision it would be 13, and with the other class 了 would lead the list with 50.
    QCOMPARE(view->weakest[0].mistakes, qint64(4));
    QCOMPARE(view->weakest[0].students, 2);
    QCOMPARE(view->weakest[1].character, QStringLiteral("f"));
    QCOMPARE(view->weakest[1].mistakes, qint64(3));
    QCOMPARE(view->weakest[2].character, QStringLiteral("是"));
}

void PracticeViewTest::theRangeHoldsItsFirstAndLastMomentOnly_data() {
    QTest::addColumn<QDateTime>("started");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("the first moment") << at(kMonday, 0) << true;
    // A run belongs to the range by the moment it started. This one lasts 120 seconds and so ends
    // on the following day, yet it counts in full.
    QTest::newRow("the last second") << at(kSunday, 23, 59, 59) << true;
    QTest::newRow("the moment after") << at(kSunday.addDays(1), 0) << false;
    QTest::newRow("the second before") << at(kMonday.addDays(-1), 23, 59, 59) << false;
}

void PracticeViewTest::theRangeHoldsItsFirstAndLastMomentOnly() {
    NEED_SCHOOL_SERVER(school_);
    QFETCH(QDateTime, started);
    QFETCH(bool, inRange);
    school_.makeTables();
    send({{.name = QStringLiteral("张三"), .started = started, .seconds = 120, .hanzi = 25}});
    const std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    // No class list was put in, so a student can appear here only through a run in the range. That
    // is what lets the rows outside the range expect no entry at all.
    QVERIFY(!view->hasClassList);
    const StudentPractice* zhang = studentNamed(*view, QStringLiteral("张三"));
    if (!inRange) {
        // Not on a list, and nothing in the range: not shown at all.
        QVERIFY(!zhang);
        return;
    }
    QVERIFY(zhang);
    QCOMPARE(zhang->runs, 1);
    QCOMPARE(zhang->seconds, qint64(120));
    // A range of one day holds it only on its own day.
    const std::optional<ClassPractice> day =
        read(kClass, started.toLocalTime().date(), started.toLocalTime().date());
    QVERIFY(day);
    QCOMPARE(day->practised(), 1);
    // The start is held in UTC, so it is turned back into local time before its date is taken. At
    // eight hours ahead of UTC, local midnight is 16:00 of the previous day in UTC, and the UTC
    // date would ask for the wrong day.
    const std::optional<ClassPractice> dayAfter = read(
        kClass, started.toLocalTime().date().addDays(1), started.toLocalTime().date().addDays(1));
    QVERIFY(dayAfter);
    QCOMPARE(dayAfter->practised(), 0);
}

void PracticeViewTest::assignmentsAreDoneLateMissingOrNotYetDue() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables();
    sql(QStringLiteral("INSERT INTO class_list_students (class_name, name) VALUES"
                       " ('%1', '张三'), ('%1', '李四'), ('%1', '王五')")
            .arg(kClass));
    // Gives a time as an SQL expression, not as a quoted value, so it goes into the statement
    // without quotation marks. Dividing by 1000.0 rather than 1000 keeps the milliseconds.
    const auto when = [](const QDateTime& time) {
        return QStringLiteral("to_timestamp(%1 / 1000.0)").arg(time.toMSecsSinceEpoch());
    };
    // 1: a text at 30 and 90 %, due on Wednesday noon; 2: 5 minutes, due long after now;
    // 3: a lesson due before the week (not shown); 4: another class's.
    sql(QStringLiteral(
            "INSERT INTO assignments (id, class_name, title, kind,"
            " target_hanzi_per_minute, target_accuracy, target_minutes, due, created)"
            " VALUES (1, '%1', '短文一', 'text', 30, 0.9, NULL, %2, %3),"
            " (2, '%1', '练五分钟', 'minutes', NULL, NULL, 5, now() + interval '30 days',"
            "  %3),"
            " (3, '%1', '旧课', 'lesson', NULL, NULL, NULL, %4, %5),"
            " (4, '三年级2班', '别班的', 'minutes', NULL, NULL, 1, NULL, %3)")
            .arg(kClass, when(at(kMonday.addDays(2), 12)), when(at(kMonday, 7)),
                 when(at(kMonday.addDays(-3), 12)), when(at(kMonday.addDays(-10), 12))));
    // The text counts two attempts at most.
    sql(QStringLiteral("UPDATE assignments SET attempt_limit = 2 WHERE id = 1"));
    // Each student stands for one outcome of the text: 张三 meets both targets in time with his
    // second try, 李四 meets them a day late, and 王五 meets them only with an attempt that no longer
    // counts.
    send({
        // 张三: the text at its targets before the due time, after a try below them; three runs
        // of two minutes for the minutes, the last one after the week.
        {.name = QStringLiteral("张三"),
         .started = at(kMonday, 9),
         .seconds = 200,
         .hanzi = 25,
         .accuracy = 0.95,
         .completed = true,
         .assignment = 1},
        {.name = QStringLiteral("张三"),
         .started = at(kMonday.addDays(1), 9),
         .seconds = 200,
         .hanzi = 35,
         .accuracy = 0.92,
         .completed = true,
         .assignment = 1},
        {.name = QStringLiteral("张三"),
         .started = at(kMonday, 10),
         .seconds = 120,
         .assignment = 2},
        {.name = QStringLiteral("张三"),
         .started = at(kMonday.addDays(1), 10),
         .seconds = 120,
         .assignment = 2},
        {.name = QStringLiteral("张三"),
         .started = at(kSunday.addDays(2), 10),
         .seconds = 120,
         .assignment = 2},
        // 李四: the text at its targets, but on Thursday.
        {.name = QStringLiteral("李四"),
         .started = at(kMonday.addDays(3), 9),
         .seconds = 200,
         .hanzi = 40,
         .accuracy = 0.99,
         .completed = true,
         .assignment = 1},
        // 王五: fast enough but not accurate enough, and not completed once.
        {.name = QStringLiteral("王五"),
         .started = at(kMonday, 9),
         .seconds = 200,
         .hanzi = 40,
         .accuracy = 0.5,
         .completed = true,
         .assignment = 1},
        {.name = QStringLiteral("王五"),
         .started = at(kMonday, 11),
         .seconds = 100,
         .hanzi = 40,
         .accuracy = 0.99,
         .completed = false,
         .assignment = 1},
        // and a third attempt at its targets, past the limit.
        {.name = QStringLiteral("王五"),
         .started = at(kMonday, 12),
         .seconds = 200,
         .hanzi = 40,
         .accuracy = 0.99,
         .completed = true,
         .assignment = 1},
    });
    const std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    // Two of the four assignments remain: the lesson that was due before the week and the other
    // class's assignment are left out.
    QCOMPARE(view->assignments.size(), 2);
    const school::ClassAssignment& text = view->assignments[0];
    QCOMPARE(text.assignment.title, QStringLiteral("短文一"));
    // Done, late and missing add up to the three listed students, so each of them falls under
    // exactly one heading.
    QCOMPARE(text.done, 1);
    QCOMPARE(text.late, 1);
    QCOMPARE(text.missing, 1);
    const school::ClassAssignment& minutes = view->assignments[1];
    QCOMPARE(minutes.assignment.title, QStringLiteral("练五分钟"));
    // 张三 reached the five minutes with the run after the week; the others' is not due yet.
    QCOMPARE(minutes.done, 1);
    // His two runs within the week make 240 of the 300 seconds needed; the third brings him to
    // 360. So the range chooses which assignments are shown, but does not cut off the runs that
    // count towards them.
    QCOMPARE(minutes.open, 2);
    QCOMPARE(minutes.missing, 0);

    const StudentPractice* zhang = studentNamed(*view, QStringLiteral("张三"));
    QCOMPARE(zhang->assignmentsDone, 2);
    QCOMPARE(zhang->assignmentsLate + zhang->assignmentsMissing, 0);
    const StudentPractice* li = studentNamed(*view, QStringLiteral("李四"));
    QCOMPARE(li->assignmentsLate, 1);
    QCOMPARE(li->assignmentsDone + li->assignmentsMissing, 0);
    const StudentPractice* wang = studentNamed(*view, QStringLiteral("王五"));
    QCOMPARE(wang->assignmentsMissing, 1);
    // The assignment of minutes is still open for 王五, so only the text is named as missing.
    QCOMPARE(wang->missingTitles, QStringList{QStringLiteral("短文一")});
    QVERIFY(school::assignmentsText(*view).contains(
        QStringLiteral("短文一：完成 1 人，迟交 1 人，未交 1 人")));
}

void PracticeViewTest::theExportsHoldTheView() {
    NEED_SCHOOL_SERVER(school_);
    putWeek();
    const std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    // All three files are written from this one table, so the CSV, the workbook and the PDF are
    // checked against the same figures.
    const board::ExportTable table = school::practiceExport(*view);
    QTemporaryDir dir;
    QString error;

    const QString csvPath = dir.filePath(QStringLiteral("练习.csv"));
    QVERIFY2(board::writeTableCsv(csvPath, table, board::CsvEncoding::Utf8, &error),
             qPrintable(error));
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    // The byte order mark is taken off so that the first caption can be compared from its first
    // character. The last line ends in a line break too, which leaves one empty piece after the
    // split.
    const QStringList lines =
        QString::fromUtf8(csvFile.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 1 + 4 + 1);  // captions, students, the empty rest after the last
    QVERIFY(lines[0].startsWith(QStringLiteral("姓名,练习分钟,练习次数,通过课数,现在速度")));
    // 900 seconds are 15.0 minutes, and 83 / 3 is rounded to 27.7. Then come the present accuracy
    // in percent, the speed and accuracy at the start, and three assignment counts of zero.
    QVERIFY(lines.contains(QStringLiteral("张三,15.0,5,1,27.7,90.0,22.0,80.0,0,0,0,")));
    // Someone who never practised has zero minutes and runs, but empty cells for speed and
    // accuracy, so that no data is not taken for a speed of zero.
    QVERIFY(lines.contains(QStringLiteral("王五,0.0,0,0,,,,,0,0,0,未练习")));
    QVERIFY(lines.contains(QStringLiteral("赵六,3.0,1,0,12.0,60.0,12.0,60.0,0,0,0,名单外")));

    // Skipping ends the test at this point: the CSV has been checked by then, but without unzip
    // the PDF is not checked either.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        QSKIP("unzip is not installed");
    }
    const QString xlsx = dir.filePath(QStringLiteral("练习.xlsx"));
    QVERIFY2(board::writeTableXlsx(xlsx, table, &error), qPrintable(error));
    // A workbook is a zip archive that keeps its cell texts in a part of their own, apart from the
    // sheet. The option -p writes the named part to standard output, where runTool() picks it up.
    const QString strings =
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, "xl/sharedStrings.xml"});
    QVERIFY(strings.contains(QStringLiteral("未练习")));
    QVERIFY(strings.contains(QStringLiteral("赵六")));
    const QString sheet =
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, "xl/worksheets/sheet1.xml"});
    // The minutes are a number, not a text.
    QVERIFY(sheet.contains(QStringLiteral("<v>15</v>")));

    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QSKIP("pdftotext is not installed");
    }
    const QString pdf = dir.filePath(QStringLiteral("练习.pdf"));
    QVERIFY2(board::writeTablePdf(pdf, school::practiceTitle(*view),
                                  {school::weakestText(*view), school::assignmentsText(*view)},
                                  table, &error),
             qPrintable(error));
    // The dash makes pdftotext write to standard output instead of to a file beside the PDF.
    const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("三年级1班 练习情况 2026-12-07 至 2026-12-13")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("全班最常错的字：的（错 4 次，2 人）")));
    QVERIFY(text.contains(QStringLiteral("未练习")));
    QVERIFY(text.contains(QStringLiteral("王五")));
}

void PracticeViewTest::theWindowShowsTheClassAndWhoDidNotPractise() {
    NEED_SCHOOL_SERVER(school_);
    putWeek();
    // The classes listed: those that practised, and one that only has an assignment.
    sql(
        QStringLiteral("INSERT INTO assignments (class_name, title, kind)"
                       " VALUES ('四年级1班', '练十分钟', 'minutes')"));
    // Declared before the window that is given its address. Locals are destroyed in reverse order,
    // so the window goes first and is never left with a reader that is gone.
    school::SchoolPractice reader(school_.teacherConnection());
    school::PracticeViewWindow window(&reader);
    window.show();
    // The two classes with runs and the one with only an assignment. The list is filled by an
    // answer from the server, so it has to be waited for before a class can be picked.
    QVERIFY(QTest::qWaitFor([&] { return window.classList()->count() == 3; }, 60000));
    // Any day of the week will do: Thursday is given, and the window sets Monday and Sunday
    // itself. The week is set before the class is picked, so that the rows awaited below are those
    // of the fixture's week.
    window.showWeekOf(kMonday.addDays(3));
    QCOMPARE(window.fromEdit()->date(), kMonday);
    QCOMPARE(window.toEdit()->date(), kSunday);
    const QList<QListWidgetItem*> items = window.classList()->findItems(kClass, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    window.classList()->setCurrentItem(items.first());
    QVERIFY(QTest::qWaitFor([&] { return window.table()->rowCount() == 4; }, 60000));
    // The row is looked up by name, so the test does not depend on the order of the rows; -1
    // stands for not found.
    int wang = -1;
    for (int row = 0; row < window.table()->rowCount(); ++row) {
        if (window.table()->item(row, 0)->text() == QStringLiteral("王五")) {
            wang = row;
        }
    }
    QVERIFY(wang >= 0);
    // The twelfth column, which holds the same remark as the last field of the exported line.
    QCOMPARE(window.table()->item(wang, 11)->text(), QStringLiteral("未练习"));
    QVERIFY(window.weakestLabel()->text().startsWith(QStringLiteral("全班最常错的字：的")));
    QVERIFY2(window.stateLabel()->text().contains(QStringLiteral("2 人练习，2 人未练习")),
             qPrintable(window.stateLabel()->text()));
}

void PracticeViewTest::aSignedInRunSendsItsCharactersCountedAndItsAccuracy() {
    NEED_SCHOOL_SERVER(school_);
    QTemporaryDir dir;
    // An outbox made before the counts were sent, holding a row: it gets the column and keeps
    // the row.
    {
        // The connection and its query live in a block of their own because Qt wants no handle
        // left in use when a connection is removed by name, as happens right after it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old-outbox");
        db.setDatabaseName(dir.filePath(QStringLiteral("practice.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE practice_outbox (id INTEGER PRIMARY KEY, machine TEXT NOT NULL,"
            " kind INTEGER NOT NULL, local_id INTEGER NOT NULL, revision INTEGER NOT NULL,"
            " name TEXT NOT NULL, class_name TEXT NOT NULL, started_ms INTEGER NOT NULL,"
            " seconds INTEGER NOT NULL, correct_bytes INTEGER NOT NULL,"
            " chars_per_minute INTEGER NOT NULL, hanzi_per_minute INTEGER NOT NULL,"
            " accuracy REAL, text_name TEXT NOT NULL, lesson TEXT NOT NULL,"
            " completed INTEGER NOT NULL, passed INTEGER NOT NULL, assignment_id INTEGER,"
            " wrong_characters TEXT NOT NULL)")));
        QVERIFY(query.exec(QStringLiteral(
            "INSERT INTO practice_outbox VALUES (1, 'pc', 0, 99, 1, '张三', '一班', 0, 60, 10, 10,"
            " 5, NULL, 't', '', 0, 0, NULL, '的')")));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-outbox"));

    // Opens the same file through the program's own history, which is where the old outbox table
    // gets its new column.
    PracticeHistory history(dir.filePath(QStringLiteral("practice.sqlite")));
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    // Set before the lines are recorded, so that the run carries a student. The class named here
    // is the one that read() asks for at the end.
    history.setStudent(
        PracticeStudent{QStringLiteral("pc-07"), QStringLiteral("张三"), kClass, {}});
    // Two lines: 的 wrong twice, 是 once; 30 bytes right.
    const QByteArray de = QByteArray("\xB5\xC4");
    const QByteArray shi = QByteArray("\xCA\xC7");
    QList<PracticeLine> lines = {
        {1, {{1, de, "xx"}, {5, shi, "yy"}}},
        {2, {{3, de, "zz"}}},
    };
    QVERIFY(history.recordLines(
                0, at(kMonday, 9), QStringLiteral("练习一.txt"), lines,
                {.seconds = 60, .correctBytes = 30, .charsPerMinute = 30, .hanziPerMinute = 15}) !=
            0);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "outbox-reader");
    db.setDatabaseName(dir.filePath(QStringLiteral("practice.sqlite")));
    QVERIFY(db.open());
    {
        const std::optional<QList<school::PracticeRevision>> rows =
            school::practice_outbox::oldest(db, 10);
        QVERIFY(rows);
        // The old row comes first and the newly recorded run second. The old one keeps its list of
        // wrong characters but has no counts, since none were taken when it was written.
        QCOMPARE(rows->size(), 2);
        QVERIFY(rows->at(0).characterMistakes.isEmpty());
        QCOMPARE(rows->at(0).wrongCharacters, QStringLiteral("的"));
        const school::PracticeRevision& row = rows->at(1);
        const QMap<QString, qint32> counted{{QStringLiteral("的"), 2}, {QStringLiteral("是"), 1}};
        QCOMPARE(row.characterMistakes, counted);
        // 30 bytes right of the 36 judged.
        QVERIFY(row.accuracy);
        QVERIFY(qAbs(*row.accuracy - 30.0 / 36.0) < 1e-9);

        school_.makeTables();
        // Only the new row is sent. That leaves a single run on the server, so the query below
        // gives one value.
        QList<school::PracticeRevision> fresh = {row};
        school::ResultsServerLink link(QStringLiteral("student-link"));
        QVERIFY2(link.connectStudentMachine(school_.studentConnection()),
                 qPrintable(link.message()));
        QVERIFY2(link.sendPractice(fresh), qPrintable(link.message()));
    }
    db.close();
    // Lets go of the last handle on the connection before it is removed by name; closing it is not
    // enough for that.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("outbox-reader"));
    // The operator ->> gives the value as text, hence the comparison with a string.
    QCOMPARE(school_.sql(QStringLiteral("SELECT character_mistakes->>'的' FROM practice_runs")),
             QStringLiteral("2"));
    const std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    QCOMPARE(view->weakest.size(), 2);
    QCOMPARE(view->weakest[0].character, QStringLiteral("的"));
    QCOMPARE(view->weakest[0].mistakes, qint64(2));
}

void PracticeViewTest::anEarlierServerIsReadAsItsLayoutHoldsItAndMigrated() {
    NEED_SCHOOL_SERVER(school_);
    school_.makeTables(5);  // the layout before the counts
    // Two runs in the earlier call, which sends each wrong character once.
    for (int local = 1; local <= 2; ++local) {
        // Calls the server's function directly with the arguments of the earlier layout, which end
        // with the wrong characters and have no place for counts. The runs start at 10:00 and
        // 11:00.
        sql(QStringLiteral("SELECT dazi_put_practice('pc', 'practice', %1, 1, '张三', '%2', %3,"
                           " 60, 60, 60, 30, 0.9, 't', NULL, false, false, NULL, '的是')")
                .arg(local)
                .arg(kClass)
                .arg(at(kMonday, 9 + local).toMSecsSinceEpoch()));
    }
    std::optional<ClassPractice> view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    QVERIFY(!view->mistakesCounted);
    QCOMPARE(view->weakest.size(), 2);
    // Without counts, each run that names a character adds one to it. Both runs name 的 and 是, so
    // each of the two comes to 2, and the flag above tells the view that these are not real
    // counts.
    QCOMPARE(view->weakest[0].mistakes, qint64(2));
    QVERIFY(school::weakestText(*view).contains(QStringLiteral("服务器的表格较旧")));

    // Brought up to date: the runs stay, without counts; the student machines' login may send
    // the counts at once.
    school_.makeTables();
    QCOMPARE(school_.sql(QStringLiteral("SELECT max(version) FROM dazi_schema")),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    // Null, not an empty object: what was never counted stays distinct from a run without
    // mistakes.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs"
                                        " WHERE character_mistakes IS NULL")),
             QStringLiteral("2"));
    // The classes known before are listed from the table kept for them.
    QCOMPARE(school_.sql(QStringLiteral("SELECT string_agg(class_name, ',') FROM known_classes")),
             kClass);
    // The first run with counts after the migration, sent over the student machines' login to show
    // that its rights cover the new form of the call.
    send({{.name = QStringLiteral("张三"),
           .started = at(kMonday, 14),
           .mistakes = {{QStringLiteral("是"), 5}}}});
    // Counts that are not an object are dropped, and the run kept.
    sql(QStringLiteral("SET ROLE dazi_student; SELECT dazi_put_practice('pc', 'practice', 77, 1,"
                       " '张三', '%1', %2, 60, 60, 60, 30, 0.9, 't', NULL, false, false, NULL,"
                       " '的', '[1, 2');")
            .arg(kClass)
            .arg(at(kMonday, 15).toMSecsSinceEpoch()));
    // The two earlier runs, the one just sent, and the one whose counts were cut off in the
    // middle, which loses its counts but not its place.
    QCOMPARE(school_.sql(QStringLiteral("SELECT count(*) FROM practice_runs")),
             QStringLiteral("4"));
    view = read(kClass, kMonday, kSunday);
    QVERIFY(view);
    QVERIFY(view->mistakesCounted);
    // Once the layout holds counts, runs without them add nothing to this list. 的 is named only by
    // such runs and disappears, and 是 has just the five that were counted.
    QCOMPARE(view->weakest.size(), 1);
    QCOMPARE(view->weakest[0].character, QStringLiteral("是"));
    QCOMPARE(view->weakest[0].mistakes, qint64(5));
    // All four runs belong to the one student and still count as practice, whether or not their
    // mistakes were counted.
    QCOMPARE(view->students.first().runs, 4);
}

// Supplies main() with an application object, which the window test needs before it can create
// widgets. The moc file is included below because the test class, with its Q_OBJECT, is defined in
// this source file and not in a header.
QTEST_MAIN(PracticeViewTest)
#include "practice_view_test.moc"
