// SPDX-License-Identifier: GPL-3.0-or-later
//
// The term report: read from a real PostgreSQL 15 of the test's own holding a small class's
// term (tests, practice, a course, assignments), and written as a PDF that poppler reads back.

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <optional>

#include "fakes.h"
#include "postgres_server.h"
#include "school/server_link.h"
#include "school/term_report.h"
#include "school/term_report_pdf.h"
#include "school/term_report_reader.h"
#include "school/view_reader.h"
#include "school/view_window.h"

using namespace dazi;
using dazi::school::TermReport;
using dazi::school::TermReportAsk;
using dazi::school::TermStudent;
using dazi::test::PostgresServer;

namespace {

// Weeks are local weeks: the test fixes the zone, one without summer time.
const bool kZoneFixed = [] {
    // This runs during static initialization, before QTEST_MAIN builds the application, so the
    // zone is set before any test converts a local time. tzset() makes the C library take up the
    // new TZ value.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

const QString kClass = QStringLiteral("三年二班");
const QDate kFrom(2026, 9, 1);  // a Tuesday: the term's first week began on Monday 08-31
const QDate kTo(2026, 9, 30);
constexpr int kWait = 60000;

// The QDateTime carries no zone of its own, so it is read in the process's zone, eight hours ahead
// of UTC. local(9, 7, 0) is Monday here but still Sunday 2026-09-06 16:00 in UTC, which is what
// the week tests rely on.
QDateTime local(int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// An empty student asks for the whole class. Both dates belong to the term: a run late on 09-30
// counts, one just after that midnight does not.
TermReportAsk classAsk(const QString& student = {}) {
    return TermReportAsk{kClass, student, kFrom, kTo};
}

// The pointer leads into the report's own list, so it holds only while that report lives and its
// list is unchanged. A name that is not there gives nullptr, which callers check before they read
// through it.
const TermStudent* studentNamed(const TermReport& report, const QString& name) {
    for (const TermStudent& student : report.students) {
        if (student.name == name) {
            return &student;
        }
    }
    return nullptr;
}

}  // namespace

// initTestCase fills one database for the whole run, and the later slots add no rows to it, so
// their expected figures all come from that one set. A new row there can shift medians, counts and
// week totals in several tests at once.
class TermReportTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void readsAClassTerm();
    void weeksBreakAtMondayMidnight_data();
    void weeksBreakAtMondayMidnight();
    void oneStudentAndAnOlderServer();
    void writesAPagePerStudentOnA4InChinese();
    void schoolViewSavesTheReport();
    void schoolViewSaysWhyWithoutAServer();

  private:
    bool exec(const QString& sql);
    void addTest(int id, const QDateTime& started, const QString& room);
    void addReport(int test, const QString& name, const QString& className, int seconds, int cpm,
                   bool parsed = true);
    void addRun(const QString& name, const QDateTime& started, int seconds, int cpm,
                const QString& kind = QStringLiteral("practice"), const QString& lesson = {},
                bool passed = false, qint64 assignment = 0, int revision = 0, qint64 local = 0);
    bool read(const TermReportAsk& ask, TermReport* report, const QString& database = {});
    QString pdfText(const QString& path, const QString& tool, const QStringList& arguments);

    PostgresServer server_;
    // Stays false when PostgreSQL cannot be started. NEED_SERVER then skips the tests that need
    // it, while schoolViewSaysWhyWithoutAServer still runs.
    bool serverUp_ = false;
    // Leads to the "term" database, and stays empty if the server did not start.
    QString connection_;
    QTemporaryDir dir_;
    // Counts on over all tests, so no two reports get the same sequence number.
    int sequence_ = 0;
    // Source of the run numbers addRun hands out: 1, 2, 3 and so on. A run to be sent again needs
    // a number given by hand, well above these, such as 1000.
    qint64 nextRun_ = 0;
};

// A macro and not a function, because QSKIP returns from the function it stands in, and that has
// to be the test itself.
#define NEED_SERVER()                                                                \
    if (!serverUp_) {                                                                \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + server_.why())); \
    }

// Works on the "fixture" connection that initTestCase opens. A failure prints the statement with
// the server's message and gives false, so callers wrap it in QVERIFY.
bool TermReportTest::exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("fixture")));
    if (!query.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

// The id doubles as the machine's local_id, and machine 1 is the row initTestCase inserts
// beforehand.
void TermReportTest::addTest(int id, const QDateTime& started, const QString& room) {
    // The room has to exist before the next statement, which looks up its id by name. Were it
    // missing, the SELECT would yield no rows and nothing would be inserted, without an error. ON
    // CONFLICT lets two tests share a room.
    QVERIFY(exec(
        QStringLiteral("INSERT INTO rooms (name) VALUES ('%1') ON CONFLICT DO NOTHING").arg(room)));
    // The start is written in UTC with its Z, so the server's own zone cannot shift it: 10:00 on
    // 09-02 goes in as 2026-09-02T02:00:00Z.
    QVERIFY(exec(QStringLiteral("INSERT INTO tests (id, machine_id, room_id, local_id, started,"
                                " sample_first_line, sample_first_line_text, sample_sha256)"
                                " SELECT %1, 1, r.id, %1, '%2', '\\x00', '样文', '' FROM rooms r"
                                " WHERE r.name = '%3'")
                     .arg(id)
                     .arg(started.toUTC().toString(Qt::ISODate), room)));
}

// A student's key is the name, four spaces and the class. The insert and the lookup below must
// spell it alike, or the report would silently not be stored. Repeated reports of one student
// share a row through ON CONFLICT.
void TermReportTest::addReport(int test, const QString& name, const QString& className, int seconds,
                               int cpm, bool parsed) {
    QVERIFY(exec(QStringLiteral("INSERT INTO students (key_gbk, key_text)"
                                " VALUES (convert_to('%1    %2', 'UTF8'), '%1    %2')"
                                " ON CONFLICT DO NOTHING")
                     .arg(name, className)));
    // The hanzi speed is half the character speed in whole numbers, so 100 is stored with 50, the
    // pair readsAClassTerm expects.
    QVERIFY(exec(
        QStringLiteral("INSERT INTO reports (test_id, student_id, sequence, received, after_end,"
                       " parsed, name_text, class_text, correct_bytes, elapsed_seconds,"
                       " chars_per_minute, hanzi_per_minute, line, line_text)"
                       " SELECT %1, s.id, %2, now(), false, %3, '%4', '%5', 0, %6, %7, %8,"
                       " '\\x00', '' FROM students s WHERE s.key_text = '%4    %5'")
            .arg(test)
            .arg(++sequence_)
            .arg(parsed ? QStringLiteral("true") : QStringLiteral("false"), name, className)
            .arg(seconds)
            .arg(cpm)
            .arg(cpm / 2)));
}

// Runs go in through the server's dazi_put_practice and not by a plain INSERT, so a run sent again
// with a higher revision is handled by the server's own rules. All runs are for kClass.
void TermReportTest::addRun(const QString& name, const QDateTime& started, int seconds, int cpm,
                            const QString& kind, const QString& lesson, bool passed,
                            qint64 assignment, int revision, qint64 local) {
    // Zero for local takes the next number, while zero for assignment and an empty lesson become a
    // bare NULL; that is why the lesson brings its own quotes. The count after the seconds agrees
    // with the halved speed: 90 over 600 seconds gives 90 * 600 / 120 = 450, or 45 a minute for
    // ten minutes.
    QVERIFY(exec(
        QStringLiteral("SELECT dazi_put_practice('pc-1', '%1', %2, %3, '%4', '%5', %6,"
                       " %7, %8, %9, %10, 0.98, NULL, %11, true, %12, %13, '')")
            .arg(kind)
            .arg(local ? local : ++nextRun_)
            .arg(revision)
            .arg(name, kClass)
            .arg(started.toMSecsSinceEpoch())
            .arg(seconds)
            .arg(cpm * seconds / 120)
            .arg(cpm)
            .arg(cpm / 2)
            .arg(lesson.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(lesson),
                 passed ? QStringLiteral("true") : QStringLiteral("false"),
                 assignment ? QString::number(assignment) : QStringLiteral("NULL"))));
}

// Opens a connection of its own for each reading, to "term" unless another database is named. The
// warning prints both errors, since a failed open leaves the reader's text empty and only the
// connection knows the reason.
bool TermReportTest::read(const TermReportAsk& ask, TermReport* report, const QString& database) {
    QString error;
    bool read = false;
    {
        // The handle lives in an inner block because removeDatabase below needs every QSqlDatabase
        // of that name to be gone first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("r"));
        db.setConnectOptions(database.isEmpty() ? connection_ : server_.connectionString(database));
        read = db.open() && school::readTermReport(db, ask, report, &error);
        if (!read) {
            qWarning("not read: %s %s", qPrintable(error), qPrintable(db.lastError().text()));
        }
    }
    // Frees the name "r" for the next reading.
    QSqlDatabase::removeDatabase(QStringLiteral("r"));
    return read;
}

// The class's term: students 甲 (tests and practice), 乙 (tests, no practice), 丙 (one test),
// 丁 (only on the class list), and 戊 of another class in the same tests.
void TermReportTest::initTestCase() {
    // Away from UTC, so that a week taken by the server's or UTC's dates would be seen.
    QVERIFY(kZoneFixed);
    // Shows that the zone really took effect. Without it the midnight cases below would test other
    // instants than they claim to.
    QCOMPARE(local(9, 1, 0).offsetFromUtc(), 8 * 3600);
    QVERIFY(dir_.isValid());
    // A server that does not start is no failure here: returning early leaves serverUp_ false, and
    // each test that needs it skips with the reason.
    serverUp_ = server_.start();
    if (!serverUp_) {
        return;
    }
    QVERIFY(server_.createDatabase(QStringLiteral("term")));
    connection_ = server_.connectionString(QStringLiteral("term"));
    {
        // Connecting the link makes the tables in the new database, so it comes before the first
        // INSERT. The block ends the link before the fixture connection is opened.
        school::ResultsServerLink link(QStringLiteral("making"));
        QVERIFY2(link.connect(connection_), qPrintable(link.message()));
    }
    // Stays open for the whole run, for exec() and for the check of finished assignments in
    // readsAClassTerm.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fixture"));
    db.setConnectOptions(connection_);
    QVERIFY(db.open());
    QVERIFY(exec(QStringLiteral("INSERT INTO teacher_machines (id, name) VALUES (1, 'm')")));

    // Must stay out of the report: 甲 sat three tests but only the two of September are expected.
    addTest(1, local(8, 20, 10), QStringLiteral("三楼机房"));  // before the term
    addTest(2, local(9, 2, 10), QStringLiteral("三楼机房"));
    addTest(3, local(9, 16, 10), QStringLiteral("四楼机房"));
    addReport(1, QStringLiteral("甲"), kClass, 60, 50);
    // The board's figures are the report with the most seconds, not the fastest.
    addReport(2, QStringLiteral("甲"), kClass, 30, 300);
    // This is the one that should count for 甲. Taking the 300 instead would leave the median of
    // 300, 60 and 80 at 80, so only the check of 甲's own speed would notice.
    addReport(2, QStringLiteral("甲"), kClass, 60, 100);
    // The longest of the three, but not parsed, so it must be passed over. If it counted, 甲's
    // speed would be 0 and the class median would drop from 80 to 60.
    addReport(2, QStringLiteral("甲"), kClass, 90, 0, false);
    addReport(2, QStringLiteral("乙"), kClass, 60, 60);
    addReport(2, QStringLiteral("丙"), kClass, 60, 80);
    // Counted in by mistake, this would raise the median from 80 to 90 and the class from three
    // students to four.
    addReport(2, QStringLiteral("戊"), QStringLiteral("三年一班"), 60, 200);
    addReport(3, QStringLiteral("甲"), kClass, 60, 120);
    addReport(3, QStringLiteral("乙"), kClass, 60, 70);

    // 甲 is on the list as well as in the tests and must appear once. 己 is listed for another class
    // and must not appear at all.
    QVERIFY(exec(QStringLiteral("INSERT INTO class_list_students VALUES ('%1', '丁'),"
                                " ('%1', '甲'), ('三年一班', '己')")
                     .arg(kClass)));
    // Assignment 1 was set before the term but falls due in it, so it belongs; number 2 was due
    // before it. Number 5 has a target of zero minutes, so it counts as done even for a student
    // who never practised.
    QVERIFY(exec(QStringLiteral("INSERT INTO assignments (id, class_name, title, kind,"
                                " target_minutes, due, created) VALUES"
                                " (1, '%1', '练习十分钟', 'minutes', 10, '2026-09-20T12:00:00Z',"
                                "  '2026-08-25T12:00:00Z'),"
                                " (2, '%1', '暑假作业', 'minutes', 5, '2026-08-01T12:00:00Z',"
                                "  '2026-07-01T12:00:00Z'),"
                                " (3, '三年一班', '别班的作业', 'minutes', 5, NULL,"
                                "  '2026-09-01T12:00:00Z'),"
                                " (5, '%1', '随意练习', 'minutes', 0, NULL,"
                                "  '2026-09-01T12:00:00Z')")
                     .arg(kClass)));
    // Without a due date, this one takes its place by the day it was set, 08-28. The speed of 40
    // is what separates 甲, whose run has 50 hanzi a minute, from 丙 with 30.
    QVERIFY(exec(QStringLiteral("INSERT INTO assignments (id, class_name, title, kind,"
                                " target_hanzi_per_minute, target_accuracy, created) VALUES"
                                " (4, '%1', '打一篇短文', 'text', 40, 0.9, '2026-08-28T12:00:00Z')")
                     .arg(kClass)));

    // 甲's practice. The last minute of a Sunday belongs to its week, the first of Monday to
    // the next.
    addRun(QStringLiteral("甲"), local(9, 6, 23, 59), 600, 90, QStringLiteral("practice"), {},
           false, 1);
    // In UTC this is still Sunday 16:00, so weeks cut by UTC dates would put it one week too
    // early.
    addRun(QStringLiteral("甲"), local(9, 7, 0, 0), 300, 110);
    // A run sent twice as it grew counts once, as far as it went.
    addRun(QStringLiteral("甲"), local(9, 8, 9), 60, 40, QStringLiteral("practice"), {}, false, 0,
           0, 1000);
    // Same run number 1000 with a higher revision, so it takes the place of the 60 seconds above.
    // The week gains 120 seconds and one run, not 180 and two.
    addRun(QStringLiteral("甲"), local(9, 8, 9), 120, 100, QStringLiteral("practice"), {}, false, 0,
           1, 1000);
    // Too short for its speed to count, long enough for its seconds to.
    addRun(QStringLiteral("甲"), local(9, 9, 9), 10, 500);
    // Not passed, so 第2课 must not be among the lessons, yet its time and speed still count for the
    // week.
    addRun(QStringLiteral("甲"), local(9, 10, 9), 120, 80, QStringLiteral("course"),
           QStringLiteral("第2课"), false);
    addRun(QStringLiteral("甲"), local(9, 11, 9), 120, 80, QStringLiteral("course"),
           QStringLiteral("第1课"), true);
    // A second pass of the same lesson: the report keeps 09-11 as the date of the first.
    addRun(QStringLiteral("甲"), local(9, 29, 9), 100, 70, QStringLiteral("course"),
           QStringLiteral("第1课"), true);
    addRun(QStringLiteral("甲"), local(9, 30, 23, 30), 60, 130);
    // In UTC this is 09-30 16:10, so a term cut at UTC midnight would wrongly take it in.
    addRun(QStringLiteral("甲"), local(10, 1, 0, 10), 600, 200);  // after the term
    addRun(QStringLiteral("甲"), local(8, 31, 12), 600, 200);     // its week, before the term
    // The text at its targets, by 甲; too slowly, by 丙.
    addRun(QStringLiteral("甲"), local(9, 22, 9), 60, 100, QStringLiteral("practice"), {}, false,
           4);
    // At 30 hanzi a minute it misses the target of 40, so the assignment stays open for 丙.
    addRun(QStringLiteral("丙"), local(9, 15, 9), 90, 60, QStringLiteral("practice"), {}, false, 4);
}

void TermReportTest::readsAClassTerm() {
    NEED_SERVER();
    TermReport report;
    QVERIFY(read(classAsk(), &report));
    // Both notes are empty when the server has the tables for practice and assignments;
    // oneStudentAndAnOlderServer covers the other case.
    QVERIFY(report.practiceNote.isEmpty());
    QVERIFY(report.assignmentsNote.isEmpty());
    QStringList names;
    for (const TermStudent& student : report.students) {
        names.append(student.name);
    }
    // Sorted by code unit, so the check does not depend on the order the reader gives the
    // students. The expected list is written in that same order.
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("丁"), QStringLiteral("丙"), QStringLiteral("乙"),
                                 QStringLiteral("甲")}));

    const TermStudent* jia = studentNamed(report, QStringLiteral("甲"));
    QVERIFY(jia);
    QCOMPARE(jia->tests.size(), 2);
    QCOMPARE(jia->tests[0].testId, 2);
    QCOMPARE(jia->tests[0].room, QStringLiteral("三楼机房"));
    QCOMPARE(jia->tests[0].charsPerMinute, std::optional<qint32>(100));
    QCOMPARE(jia->tests[0].hanziPerMinute, std::optional<qint32>(50));
    // Of 100, 60 and 80; the other class's 200 is not the class's.
    QCOMPARE(jia->tests[0].classMedianCharsPerMinute, 80.0);
    QCOMPARE(jia->tests[0].classStudents, 3);
    // Of two: halfway.
    QCOMPARE(jia->tests[1].classMedianCharsPerMinute, 95.0);
    QCOMPARE(jia->tests[1].charsPerMinute, std::optional<qint32>(120));

    const TermStudent* bing = studentNamed(report, QStringLiteral("丙"));
    QVERIFY(bing);
    // A missed test keeps its place in the list with no speed, so every student has the same two
    // tests and testsSat() counts only those with a result.
    QCOMPARE(bing->tests.size(), 2);
    QVERIFY(!bing->tests[1].charsPerMinute.has_value());
    QCOMPARE(bing->testsSat(), 1);

    // A student with no practice has every week, each at nothing.
    const TermStudent* yi = studentNamed(report, QStringLiteral("乙"));
    QVERIFY(yi);
    // The Mondays 08-31, 09-07, 09-14, 09-21 and 09-28: the first week begins before the term and
    // the last runs past its end.
    QCOMPARE(yi->weeks.size(), 5);
    QCOMPARE(yi->practiceRuns(), 0);
    QCOMPARE(yi->practiceSeconds(), 0);
    QVERIFY(yi->lessons.isEmpty());
    for (const school::TermWeek& week : yi->weeks) {
        QVERIFY(!week.medianCharsPerMinute.has_value());
    }

    // Only on the class list.
    const TermStudent* ding = studentNamed(report, QStringLiteral("丁"));
    QVERIFY(ding);
    QCOMPARE(ding->testsSat(), 0);
    QCOMPARE(ding->tests.size(), 2);

    // 甲's lessons: 第1课 once, at its first pass; 第2课 was not passed.
    QCOMPARE(jia->lessons.size(), 1);
    QCOMPARE(jia->lessons[0].lesson, QStringLiteral("第1课"));
    // 09:00 local time, which is 01:00 in UTC.
    QCOMPARE(jia->lessons[0].firstPassed, local(9, 11, 9).toUTC());

    // The assignments of the term, not the summer's nor the other class's, by due date or else
    // by when they were set.
    QStringList titles;
    for (const school::TermAssignment& assignment : jia->assignments) {
        titles.append(assignment.title);
    }
    QCOMPARE(titles, QStringList({QStringLiteral("打一篇短文"), QStringLiteral("随意练习"),
                                  QStringLiteral("练习十分钟")}));
    // All three: 600 seconds for the ten minutes, 50 hanzi a minute against 40, and the one with a
    // target of zero.
    QCOMPARE(jia->assignmentsDone(), 3);
    // Only the one with a target of zero, as for 乙 below, who has no practice at all.
    QCOMPARE(bing->assignmentsDone(), 1);
    QCOMPARE(yi->assignmentsDone(), 1);
    // Done as the server tells a student machine, for every student and assignment.
    for (const TermStudent& student : std::as_const(report.students)) {
        QCOMPARE(student.assignments.size(), 3);
        for (const school::TermAssignment& assignment : student.assignments) {
            // Four students with three assignments each make twelve questions to the server, 丁
            // among them, who has neither tests nor practice.
            QSqlQuery query(QSqlDatabase::database(QStringLiteral("fixture")));
            QVERIFY(query.exec(QStringLiteral("SELECT dazi_assignment_done(%1, '%2', '%3')")
                                   .arg(assignment.id)
                                   .arg(student.name, kClass)));
            QVERIFY(query.next());
            QVERIFY2(assignment.done == query.value(0).toBool(),
                     qPrintable(student.name + u' ' + assignment.title));
        }
    }
}

// The week is an index from 0. In the second row the 10-second run at 500 adds time but no speed,
// so the median lies halfway between 80 and 100; with it the middle would be 100. The last row is
// 100 seconds at 70 and 60 seconds at 130, halfway at 100.
void TermReportTest::weeksBreakAtMondayMidnight_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<QDate>("monday");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("runs");
    QTest::addColumn<double>("median");  // negative: none

    // The Sunday run only: the run earlier that week came before the term.
    QTest::newRow("first week, up to Sunday 23:59")
        << 0 << QDate(2026, 8, 31) << qint64(600) << 1 << 90.0;
    // 300 + 120 (the run's last revision) + 10 + 120 + 120; speeds 110, 100, 80, 80.
    QTest::newRow("from Monday 00:00") << 1 << QDate(2026, 9, 7) << qint64(670) << 5 << 90.0;
    // An empty week keeps its place in the list, which is why the week of 09-28 below has index 4.
    QTest::newRow("a week without practice") << 2 << QDate(2026, 9, 14) << qint64(0) << 0 << -1.0;
    // The run that began on the last evening of the term, not the one just after midnight.
    QTest::newRow("last week, up to the term's end")
        << 4 << QDate(2026, 9, 28) << qint64(160) << 2 << 100.0;
}

void TermReportTest::weeksBreakAtMondayMidnight() {
    NEED_SERVER();
    QFETCH(int, week);
    QFETCH(QDate, monday);
    QFETCH(qint64, seconds);
    QFETCH(int, runs);
    QFETCH(double, median);
    TermReport report;
    QVERIFY(read(classAsk(QStringLiteral("甲")), &report));
    QCOMPARE(report.students.size(), 1);
    const QList<school::TermWeek>& weeks = report.students[0].weeks;
    // Checked before indexing, as the rows reach up to index 4.
    QCOMPARE(weeks.size(), 5);
    QCOMPARE(weeks[week].monday, monday);
    QCOMPARE(weeks[week].seconds, seconds);
    QCOMPARE(weeks[week].runs, runs);
    // A week without a speed that counts has no median at all, which is not the same as a median
    // of 0.
    if (median < 0) {
        QVERIFY(!weeks[week].medianCharsPerMinute.has_value());
    } else {
        QVERIFY(weeks[week].medianCharsPerMinute.has_value());
        QCOMPARE(*weeks[week].medianCharsPerMinute, median);
    }
}

void TermReportTest::oneStudentAndAnOlderServer() {
    NEED_SERVER();
    // A student not in the term still gets a report, saying so.
    TermReport report;
    QVERIFY(read(classAsk(QStringLiteral("庚")), &report));
    // Nothing in the database mentions 庚, so the one entry comes from the question itself, with
    // the class's two tests and no result in either.
    QCOMPARE(report.students.size(), 1);
    QCOMPARE(report.students[0].testsSat(), 0);
    QCOMPARE(report.students[0].tests.size(), 2);

    // A server whose tables have no practice yet: the tests, and a word about the rest.
    QVERIFY(server_.createDatabase(QStringLiteral("older")));
    {
        school::ResultsServerLink link(QStringLiteral("older"));
        // The second argument keeps this database at an earlier stage of the tables than "term",
        // which was made without it.
        QVERIFY2(link.connect(server_.connectionString(QStringLiteral("older")), 2),
                 qPrintable(link.message()));
    }
    // The report still holds 庚 from the reading above, so the empty list expected next also shows
    // that a reading replaces what was there.
    QVERIFY(read(classAsk(), &report, QStringLiteral("older")));
    QVERIFY(report.students.isEmpty());
    QVERIFY(report.practiceNote.contains(QStringLiteral("练习")));
    QVERIFY(report.assignmentsNote.contains(QStringLiteral("作业")));

    // The thread's reader answers the same, and says why it cannot.
    school::TermReports terms(connection_);
    // The spies are in place before anything is asked, so no answer can slip by. The answers
    // arrive through the event loop, which the QTRY macros keep running.
    QSignalSpy students(&terms, &school::TermReports::studentsAnswered);
    QSignalSpy failed(&terms, &school::TermReports::failed);
    terms.askStudents(classAsk());
    QTRY_COMPARE_WITH_TIMEOUT(students.size(), 1, kWait);
    QCOMPARE(students[0][1].toStringList().size(), 4);
    // The dates are swapped, so the term ends before it begins, and that must come back as a
    // failure and not as an empty report.
    terms.askReport(TermReportAsk{kClass, {}, kTo, kFrom});
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWait);
    // The failure names the question it belongs to, so a listener can tell a failed report from a
    // failed list of students.
    QCOMPARE(failed[0][0].value<school::TermReports::Kind>(), school::TermReports::Report);
    QVERIFY(!terms.isBusy());
}

// Gives empty text when the tool does not start, does not finish in time or ends with an error.
// Callers split it into pages, so their page count fails in that case.
QString TermReportTest::pdfText(const QString& path, const QString& tool,
                                const QStringList& arguments) {
    QProcess process;
    // The closing "-" makes the tool write to standard output instead of a file beside the PDF.
    process.start(tool, arguments + QStringList{path, QStringLiteral("-")});
    if (!process.waitForFinished(kWait) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TermReportTest::writesAPagePerStudentOnA4InChinese() {
    NEED_SERVER();
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
        QSKIP("poppler-utils (pdfinfo, pdftotext) is not installed");
    }
    TermReport report;
    QVERIFY(read(classAsk(), &report));
    const QString path = dir_.filePath(QStringLiteral("class.pdf"));
    QString error;
    QVERIFY2(school::writeTermReportPdf(path, report, &error), qPrintable(error));

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    QVERIFY(info.waitForFinished(kWait));
    const QString about = QString::fromUtf8(info.readAllStandardOutput());
    // The line end in the pattern keeps a count such as 40 from passing for 4.
    QVERIFY2(about.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))),
             qPrintable(about));
    QVERIFY2(about.contains(QStringLiteral("(A4)")), qPrintable(about));

    // Each page is one student's, with the class, the term and the figures in Chinese.
    const QStringList pages =
        pdfText(path, QStringLiteral("pdftotext"), {QStringLiteral("-layout")})
            .split(u'\f', Qt::SkipEmptyParts);
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // one, which SkipEmptyParts drops.
    QCOMPARE(pages.size(), 4);
    for (int page = 0; page < 4; ++page) {
        const QString& text = pages[page];
        QVERIFY2(text.contains(QStringLiteral("学期报告")), qPrintable(text));
        // Pages follow the order of report.students, so one index serves both lists, here and for
        // 甲's page below.
        QVERIFY2(text.contains(report.students[page].name), qPrintable(text));
        QVERIFY(text.contains(kClass));
        QVERIFY(text.contains(QStringLiteral("2026-09-01 至 2026-09-30")));
        QVERIFY(text.contains(QStringLiteral("每周练习")));
    }
    // An index and not a pointer, since it has to pick out both the student and the page.
    const int jia = static_cast<int>(std::find_if(report.students.begin(), report.students.end(),
                                                  [](const TermStudent& student) {
                                                      return student.name == QStringLiteral("甲");
                                                  }) -
                                     report.students.begin());
    const QString& page = pages[jia];
    QVERIFY2(page.contains(QStringLiteral("练习十分钟")), qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("已完成")));
    QVERIFY(page.contains(QStringLiteral("第1课")));
    QVERIFY(page.contains(QStringLiteral("班级中位数")));
    // Only the first eight characters are looked for, so the check does not depend on how the rest
    // of the line is laid out.
    QVERIFY(page.contains(school::termFiguresText(report.students[jia]).left(8)));

    // Many tests run on over the student's own pages, the captions again on each.
    TermReport many = report;
    many.students = {report.students[jia]};
    for (int test = 0; test < 80; ++test) {
        // Copied from report and not from many, whose list is growing here. With the two already
        // there it comes to 82 tests.
        many.students[0].tests.append(report.students[jia].tests[0]);
    }
    const QString longer = dir_.filePath(QStringLiteral("many.pdf"));
    QVERIFY2(school::writeTermReportPdf(longer, many, &error), qPrintable(error));
    const QStringList longPages =
        pdfText(longer, QStringLiteral("pdftotext"), {}).split(u'\f', Qt::SkipEmptyParts);
    // Asks for at least two pages, since the exact number hangs on row heights. It also guards the
    // longPages[1] below.
    QVERIFY2(longPages.size() >= 2, qPrintable(QString::number(longPages.size())));
    QVERIFY(longPages[1].contains(QStringLiteral("学期报告（续）")));
    QVERIFY(longPages[1].contains(QStringLiteral("字符/分钟")));

    // A folder that is not there: a message, and nothing left behind.
    const QString nowhere = dir_.filePath(QStringLiteral("no/such/folder/r.pdf"));
    QVERIFY(!school::writeTermReportPdf(nowhere, report, &error));
    QVERIFY(!error.isEmpty());
}

void TermReportTest::schoolViewSavesTheReport() {
    NEED_SERVER();
    // Stands in for the dialogs: it records each message and each question for a file name, and
    // answers from saveAnswers, so no real dialog holds up the test.
    test::FakeServices fakes;
    school::SchoolResults school(connection_);
    school::SchoolResultsWindow window(&school);
    window.show();
    window.views()->setCurrentIndex(1);
    // Without a class there is nothing to report on.
    window.termReportButton()->click();
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QVERIFY(fakes.dialogs.saveCalls.isEmpty());

    // The classes are read in the background, so the list has to fill before one can be picked.
    QTRY_VERIFY_WITH_TIMEOUT(!window.classList()->findItems(kClass, Qt::MatchExactly).isEmpty(),
                             kWait);
    window.termFrom()->setDate(kFrom);
    window.termTo()->setDate(kTo);
    window.classList()->setCurrentItem(window.classList()->findItems(kClass, Qt::MatchExactly)[0]);
    // The class's students to pick from, behind the whole class.
    QTRY_COMPARE_WITH_TIMEOUT(window.termStudent()->count(), 5, kWait);
    QCOMPARE(window.termStudent()->itemText(0), QStringLiteral("全班"));

    QSignalSpy saved(&window, &school::SchoolResultsWindow::termReportSaved);
    // An empty name is what a cancelled save dialog gives. That nothing was saved shows later,
    // when the count of saved signals reaches exactly one after two clicks.
    fakes.dialogs.saveAnswers = {QString()};
    window.termReportButton()->click();
    QCOMPARE(fakes.dialogs.saveCalls.size(), 1);
    QVERIFY(fakes.dialogs.saveCalls[0].fileName.endsWith(QStringLiteral(".pdf")));
    QVERIFY(fakes.dialogs.saveCalls[0].fileName.contains(kClass));

    const QString path = dir_.filePath(QStringLiteral("view.pdf"));
    fakes.dialogs.saveAnswers = {path};
    // With a student picked, the report covers 乙 alone: the signal says one student, and the name
    // offered for the file contains 乙.
    window.termStudent()->setCurrentIndex(window.termStudent()->findText(QStringLiteral("乙")));
    window.termReportButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
    QCOMPARE(saved[0][0].toString(), path);
    QCOMPARE(saved[0][1].toInt(), 1);
    QVERIFY(QFile::exists(path));
    QVERIFY(window.termReportButton()->isEnabled());
    QCOMPARE(fakes.dialogs.saveCalls.size(), 2);
    QVERIFY(fakes.dialogs.saveCalls[1].fileName.contains(QStringLiteral("乙")));
}

void TermReportTest::schoolViewSaysWhyWithoutAServer() {
    // A port nobody listens on: every connection is refused at once.
    quint16 port = 0;
    {
        // Listening without a port number lets the system choose a free one. It is read while the
        // probe still listens, and the end of the block closes the probe, so connections to it are
        // refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    test::FakeServices fakes;
    school::SchoolResults school(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=dazi user=dazi sslmode=disable"
                       " connect_timeout=5")
            .arg(port));
    school::SchoolResultsWindow window(&school);
    window.show();
    // The class is set directly, as its list can never arrive from this server.
    window.showClass(kClass);
    const QString path = dir_.filePath(QStringLiteral("away.pdf"));
    fakes.dialogs.saveAnswers = {path};
    window.termReportButton()->click();
    // Checked before the event loop runs again: the click itself disables the button, so a second
    // report cannot be asked for while the first is under way.
    QVERIFY(!window.termReportButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.termReportButton()->isEnabled(), kWait);
    // One message for the one click, though the window's other questions meet the same refused
    // connection.
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    // Only the opening is compared, since the reason after it depends on the failure.
    QVERIFY2(fakes.dialogs.shown[0].text.startsWith(QStringLiteral("无法生成学期报告")),
             qPrintable(fakes.dialogs.shown[0].text));
    // A name had been chosen by then, yet a failed reading must not leave a file under it.
    QVERIFY(!QFile::exists(path));
}

// The tests show a real window, so they need the widget application that QTEST_MAIN creates here.
QTEST_MAIN(TermReportTest)
#include "term_report_test.moc"
