// SPDX-License-Identifier: GPL-3.0-or-later
// A class's term report: 50 students, a term of 20 weeks with 12 tests and three practice runs a
// week each (sent in two revisions), a course lesson a week and six assignments, on a server that
// holds nine more classes like it. Measured, each round on a fresh connection as the window's
// reader opens it: reading the report, and writing its PDF of a page per student. Goal: both
// together in at most 5 s. DAZI_BENCH_KEEP_PDF=FILE keeps the last PDF to look at;
// DAZI_BENCH_CLASSES=N puts N classes on the server in place of ten.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "postgres_server.h"
#include "school/server_link.h"
#include "school/term_report.h"
#include "school/term_report_pdf.h"

namespace {

// DAZI_BENCH_CLASSES=N fills the server with N classes in all (at least 3; 10 unless told).
int classes() {
    // Class 3 is the one the benchmark reads, so a smaller number is raised to 3. An unset
    // variable or one that is not a whole number leaves given false and yields ten.
    bool given = false;
    const int wanted = qEnvironmentVariableIntValue("DAZI_BENCH_CLASSES", &given);
    return given ? std::max(3, wanted) : 10;
}
constexpr int kStudents = 50;
constexpr int kTests = 12;
constexpr int kWeeks = 20;
constexpr int kRunsPerWeek = 3;
constexpr double kGoalSeconds = 5.0;

dazi::test::PostgresServer* postgres = nullptr;
// main() sets this before fill() and the benchmark, which each open their own connection with it.
QString connection;
// One entry per successful round in each list, at the same index, so that main() can add the two
// parts of a round.
std::vector<double> readSeconds;
std::vector<double> writeSeconds;
int pages = 0;

const QDate kFrom(2026, 9, 1);
// Both ends are days of the term: 20 * 7 - 1 = 139 days after 1 September 2026 is 18 January 2027.
// The latest generated row is a course lesson on day 19 * 7 + 5 = 138, so every row falls inside.
const QDate kTo = kFrom.addDays(kWeeks * 7 - 1);

// Inserts into tables it does not create, so main() has to connect a ResultsServerLink first. The
// named connection stays registered on return; main() removes it once the handles here are gone.
bool fill() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fill"));
    db.setConnectOptions(connection);
    if (!db.open()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(db.lastError().text()));
        return false;
    }
    // Written in UTC with its zone mark, so the server reads the same instant whatever time zone
    // its session has.
    const QString start = QDateTime(kFrom, QTime(8, 0)).toUTC().toString(Qt::ISODate);
    // The order matters: later statements select from the temporary tables, which live as long as
    // this connection, and reports join the students and tests already inserted. Ids carry their
    // class: test 12 of class 3 is 312, and 312 / 100 gives 3 back. Assignment 1 of class 3 is 31,
    // which the first run of week 2 names (3 * 10 + 2 / 3 + 1), on day 14, when that assignment is
    // created. ANALYZE comes last so that the planner has statistics of the full tables.
    const QStringList statements = {
        QStringLiteral("INSERT INTO teacher_machines (id, name) VALUES (1, 'm')"),
        QStringLiteral("INSERT INTO rooms (id, name) VALUES (1, '三楼机房')"),
        QStringLiteral("CREATE TEMP TABLE classes AS SELECT c, '初一（' || c || '）班' AS name"
                       " FROM generate_series(1, %1) c")
            .arg(classes()),
        QStringLiteral("CREATE TEMP TABLE pupils AS SELECT c.c, c.name AS class_name, s,"
                       " '学生' || lpad(s::text, 2, '0') AS name FROM classes c,"
                       " generate_series(1, %1) s")
            .arg(kStudents),
        QStringLiteral("INSERT INTO class_list_students SELECT class_name, name FROM pupils"),
        QStringLiteral("INSERT INTO students (key_gbk, key_text) SELECT"
                       " convert_to(name || '    ' || class_name, 'UTF8'),"
                       " name || '    ' || class_name FROM pupils"),
        QStringLiteral("INSERT INTO tests (id, machine_id, room_id, local_id, started,"
                       " sample_first_line, sample_first_line_text, sample_sha256)"
                       " SELECT c * 100 + t, 1, 1, c * 100 + t, timestamptz '%1'"
                       " + (t * 11 || ' days')::interval + (c || ' hours')::interval, '\\x00',"
                       " '样文', '' FROM classes, generate_series(1, %2) t")
            .arg(start)
            .arg(kTests),
        // Two reports of each student in each test of the class: at 30 and at 60 seconds.
        QStringLiteral("INSERT INTO reports (test_id, student_id, sequence, received, after_end,"
                       " parsed, name_text, class_text, correct_bytes, elapsed_seconds,"
                       " chars_per_minute, hanzi_per_minute, line, line_text)"
                       " SELECT t.id, st.id, r, now(), false, true, p.name, p.class_name, 0,"
                       " 30 * r, 40 + (p.s * 7 + t.id * 3 + r) % 90,"
                       " (40 + (p.s * 7 + t.id * 3 + r) % 90) / 2, '\\x00', ''"
                       " FROM pupils p JOIN tests t ON t.id / 100 = p.c"
                       " JOIN students st ON st.key_text = p.name || '    ' || p.class_name,"
                       " generate_series(1, 2) r"),
        QStringLiteral("INSERT INTO assignments (id, class_name, title, kind, target_minutes,"
                       " due, created) SELECT c * 10 + a, name, '第' || a || '周练习',"
                       " 'minutes', 10, timestamptz '%1' + (a * 21 || ' days')::interval,"
                       " timestamptz '%1' + (a * 21 - 7 || ' days')::interval"
                       " FROM classes, generate_series(1, 6) a")
            .arg(start),
        // Each run in two revisions, the second one further on.
        QStringLiteral("INSERT INTO practice_runs (machine, kind, local_id, revision, name,"
                       " class_name, started, seconds, correct_bytes, chars_per_minute,"
                       " hanzi_per_minute, accuracy, text_name, lesson, completed, passed,"
                       " assignment_id)"
                       " SELECT 'pc-' || p.c || '-' || p.s, 'practice', w * 10 + k, v, p.name,"
                       " p.class_name, timestamptz '%1' + ((w * 7 + k * 2) || ' days')::interval"
                       " + (p.s || ' minutes')::interval, 300 * v, 100 * v, 50 + w * 2 + k,"
                       " (50 + w * 2 + k) / 2, 0.95, 'text.txt', NULL, v = 2, false,"
                       " CASE WHEN k = 0 AND w % 3 = 2 THEN p.c * 10 + (w / 3) + 1 END"
                       " FROM pupils p, generate_series(0, %2) w, generate_series(0, %3) k,"
                       " generate_series(1, 2) v")
            .arg(start)
            .arg(kWeeks - 1)
            .arg(kRunsPerWeek - 1),
        QStringLiteral("INSERT INTO practice_runs (machine, kind, local_id, revision, name,"
                       " class_name, started, seconds, correct_bytes, chars_per_minute,"
                       " hanzi_per_minute, accuracy, text_name, lesson, completed, passed)"
                       " SELECT 'pc-' || p.c || '-' || p.s, 'course', w, 0, p.name,"
                       " p.class_name, timestamptz '%1' + ((w * 7 + 5) || ' days')::interval,"
                       " 240, 100, 60 + w, 30 + w / 2, 0.97, NULL, '第' || (w + 1) || '课',"
                       " true, (p.s + w) % 4 <> 0"
                       " FROM pupils p, generate_series(0, %2) w")
            .arg(start)
            .arg(kWeeks - 1),
        QStringLiteral("ANALYZE"),
    };
    QSqlQuery query(db);
    // Stops at the first failure, since the statements after it build on its rows.
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(statement),
                         qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

void BM_ClassTermReport(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("term.pdf"));
    // The name has to match the one fill() builds for c = 3, full-width brackets included.
    const dazi::school::TermReportAsk ask{QStringLiteral("初一（3）班"), {}, kFrom, kTo};
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        dazi::school::TermReport report;
        QString error;
        bool read = false;
        {
            // The handle lives in a block of its own because removeDatabase() wants no
            // QSqlDatabase of that connection left; the name is then free for the next round.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("report"));
            db.setConnectOptions(connection);
            read = db.open() && dazi::school::readTermReport(db, ask, &report, &error);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("report"));
        // Taken after the connection is removed, so connecting and closing both count as reading.
        const double readTime = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        // A report short of students would be read and written faster and give a false time, so it
        // fails the round. The PDF is not tried after a failed read.
        if (!read || report.students.size() != kStudents ||
            !dazi::school::writeTermReportPdf(path, report, &error)) {
            state.SkipWithError(qPrintable(QStringLiteral("not made: %1").arg(error)));
            // Leaves before any time is stored, which keeps the two lists equally long.
            return;
        }
        const double writeTime = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // UseManualTime() below makes this the time the library reports, in seconds.
        state.SetIterationTime(readTime + writeTime);
        readSeconds.push_back(readTime);
        writeSeconds.push_back(writeTime);
        // Taken from the number of students, not counted in the PDF.
        pages = static_cast<int>(report.students.size());
        state.counters["read_ms"] = readTime * 1000;
        state.counters["pdf_ms"] = writeTime * 1000;
    }
    if (const QByteArray keep = qgetenv("DAZI_BENCH_KEEP_PDF"); !keep.isEmpty()) {
        // QFile::copy() does not overwrite, so the file of an earlier round goes first. The copy
        // has to be made here, because the temporary directory is deleted when the function
        // returns.
        QFile::remove(QString::fromLocal8Bit(keep));
        QFile::copy(path, QString::fromLocal8Bit(keep));
    }
}
// One iteration in each of three repetitions: the function runs afresh three times, and the
// summary has three rounds to take a median of.
BENCHMARK(BM_ClassTermReport)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty; both
// callers check that first. An even count gives the mean of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void summary(const char* what, const std::vector<double>& values) {
    // Nothing was measured if the benchmark was filtered out or failed, and there would be no
    // least or most to print.
    if (values.empty()) {
        return;
    }
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-34s median %7.3f s  (%.3f to %.3f, %zu rounds)\n", what, median(values),
                *least, *most, values.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The PDF lays out its text with the fonts of the platform, as the window does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before the application is constructed, which is when Qt picks its
        // platform. A platform the caller chose is kept; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    dazi::test::PostgresServer server;
    if (!server.start() || !server.createDatabase(QStringLiteral("term"))) {
        std::fprintf(stderr, "bench_term_report: no PostgreSQL server: %s\n",
                     qPrintable(server.why()));
        // A machine without PostgreSQL skips the benchmark and does not count as a failure, unlike
        // a failed link or filling, which return 1.
        return 0;
    }
    postgres = &server;
    connection = server.connectionString(QStringLiteral("term"));
    {
        // The link is gone again at the end of this block, before the filling and the measured
        // readers connect.
        dazi::school::ResultsServerLink link(QStringLiteral("making"));
        if (!link.connect(connection)) {
            std::fprintf(stderr, "bench_term_report: %s\n", qPrintable(link.message()));
            return 1;
        }
    }
    if (!fill()) {
        return 1;
    }
    // Waits until fill() has returned and its handle and query are destroyed. Closing the
    // connection also drops the temporary tables.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<double> total;
    // Summed round by round, since the median of the sums can differ from the sum of the medians:
    // reads of 1, 2, 3 and writes of 3, 1, 1 give 4, not 3.
    for (std::size_t i = 0; i < readSeconds.size(); ++i) {
        total.push_back(readSeconds[i] + writeSeconds[i]);
    }
    std::printf(
        "\nA class's term report, %d students (%d pages), %d weeks, %d tests; %d classes"
        " on the server:\n",
        kStudents, pages, kWeeks, kTests, classes());
    summary("read from the server", readSeconds);
    summary("PDF written", writeSeconds);
    summary("together (goal: at most 5 s)", total);
    // The verdict is only printed; a missed goal still exits with 0.
    if (!total.empty()) {
        std::printf("  goal %s\n", median(total) <= kGoalSeconds ? "met" : "NOT met");
    }
    return 0;
}
