// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's view of a class's practice for a week at a district's scale: one server, 100
// schools of 60 classes of 50 students (300,000 students), a term of 100 runs each (30 million,
// a fifth of them sent in two revisions), assignments for every class and its class list. The
// server is a PostgreSQL 15 of the benchmark's own, filled with generate_series under the
// program's own tables and indexes (made by a teacher machine's link). Timed: opening the view
// of a week for classes drawn across the schools, each with a reader of its own (connecting
// included), and the list of classes. Rounds of openings; per round the median and the largest,
// then the median of the rounds' medians and their spread. Goal: 200 ms.
//
//   district_practice_view [--runs N] [--rounds R] [--openings K]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "postgres_server.h"
#include "school/practice_view_reader.h"
#include "school/server_link.h"

namespace {

constexpr int kStudents = 300000;
constexpr int kSchools = 100;
constexpr int kClassSize = 50;
// 300000 / 100 / 50 = 60. The divisions have to come out even, or the class names made here and
// those made in the SQL drift apart.
constexpr int kClassesPerSchool = kStudents / kSchools / kClassSize;

// The index counts from 0 across all schools: 125 gives school 125 / 60 = 2 and class 125 % 60 + 1
// = 6, so S002-6班. The SQL in main() spells the same names with lpad(), and a change to one needs
// the other, or the openings ask for classes without rows.
QString className(int classIndex) {
    return QStringLiteral("S%1-%2班")
        .arg(classIndex / kClassesPerSchool, 3, 10, QLatin1Char('0'))
        .arg(classIndex % kClassesPerSchool + 1);
}

// Works on a copy, so the caller's order stays. No values give 0, and an even count gives the mean
// of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A null answer from psql() counts as failure, while an empty one is success, as statements that
// return no rows need. The time is printed either way.
bool run(dazi::test::PostgresServer& server, const QString& sql) {
    QElapsedTimer timer;
    timer.start();
    const bool ok = !server.psql(sql).isNull();
    std::printf("  %6.1f s  %s\n", double(timer.elapsed()) / 1000.0,
                qPrintable(sql.left(90).simplified()));
    // Shows each line at once even when the output goes to a pipe or file, as the filling takes
    // long.
    std::fflush(stdout);
    return ok;
}

// One opening: a reader of its own (its own connection), asked for the class's week.
double openWeek(const QString& connection, const QString& name, const QDate& monday,
                QString* error) {
    // Started before the reader exists, so that its connecting is part of the time.
    QElapsedTimer timer;
    timer.start();
    dazi::school::SchoolPractice reader(connection);
    // Both spies listen before the question is asked, so neither an answer nor a failure can slip
    // past them.
    QSignalSpy answered(&reader, &dazi::school::SchoolPractice::classAnswered);
    QSignalSpy failed(&reader, &dazi::school::SchoolPractice::failed);
    // The last day is part of the week: Monday 2 November asks up to Sunday 8 November.
    reader.askClass(name, monday, monday.addDays(6));
    // wait() runs the event loop that delivers the signals and returns as soon as an answer comes.
    // A failure is noticed when the current 100 ms slice ends, which can lengthen a failed opening
    // but not an answered one.
    while (answered.isEmpty() && failed.isEmpty()) {
        answered.wait(100);
    }
    // Read before the answer is unpacked, so checking it costs nothing in the result. The error is
    // left untouched on success, and main() tells an empty class from a real failure by the word
    // nobody at its start.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!failed.isEmpty()) {
        *error = failed.first().first().toString();
    } else if (answered.first().first().value<dazi::school::ClassPractice>().practised() == 0) {
        *error = QStringLiteral("nobody practised in %1").arg(name);
    }
    return ms;
}

// Times the list of classes as openWeek() times a week, connecting included. A failure is reported
// as a count of -1, without its text.
double openClasses(const QString& connection, int* count) {
    QElapsedTimer timer;
    timer.start();
    dazi::school::SchoolPractice reader(connection);
    QSignalSpy answered(&reader, &dazi::school::SchoolPractice::classesAnswered);
    QSignalSpy failed(&reader, &dazi::school::SchoolPractice::failed);
    reader.askClasses();
    while (answered.isEmpty() && failed.isEmpty()) {
        answered.wait(100);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *count = answered.isEmpty() ? -1 : int(answered.first().first().toStringList().size());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qint64 runs = 30000000;
    int rounds = 3;
    int openings = 30;
    const QStringList arguments = application.arguments();
    // Options come in pairs of name and value. An unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[i + 1].toLongLong();
        } else if (arguments[i] == QLatin1String("--rounds")) {
            rounds = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--openings")) {
            openings = arguments[i + 1].toInt();
        }
    }
    dazi::test::PostgresServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(server.why()));
        return 1;
    }
    const QString connection = server.connectionString();
    {
        // Has to come before the filling, which drops a constraint and indexes by name and inserts
        // into tables it does not create.
        dazi::school::ResultsServerLink link(QStringLiteral("teacher"));
        if (!link.connect(connection)) {
            std::fprintf(stderr, "%s\n", qPrintable(link.message()));
            return 1;
        }
    }
    // A term from 1 September: the i-th run of a student about every 34 hours, so 100 runs
    // take 140 days. Course attempts are every fifth run, every tenth names one of its class's
    // assignments. The indexes are made again after the rows, as a restore would make them.
    const qint64 perStudent = std::max<qint64>(1, runs / kStudents);
    // Run g belongs to student g % %2, and g / %2 is that student's how-manieth run. Run 906250 is
    // student 6250's run 3 (from 0), in class S002-6班, 3 * 1.4 days into the term plus 236
    // minutes. It names assignment 125 * 5 + 3 + 1 = 629, one of the five of that class. The space
    // after each modulo sign keeps arg() from taking it for a place marker.
    const QString row = QStringLiteral(
        "SELECT 'pc-' || (g % 3000), CASE WHEN g % 5 = 0 THEN 'course' ELSE 'practice' END,"
        " g, %1, '学生' || (g % %2),"
        " 'S' || lpad(((g % %2) / %3)::text, 3, '0') || '-' || ((g % %2) % %3 / %4 + 1) || '班',"
        " timestamptz '2026-09-01 08:00' + (g / %2) * (interval '140 days' / %5)"
        "  + (g % 613) * interval '1 minute',"
        " 60 + g % 600, 200 + g % 900, 40 + g % 160, 20 + g % 80 + %1 * 3,"
        " 0.7 + (g % 30) / 100.0, 'text' || (g % 40), CASE WHEN g % 5 = 0 THEN 'lesson' ||"
        " (g % 23) END, g % 3 <> 0, g % 5 = 0 AND g % 2 = 0,"
        " CASE WHEN g % 10 = 0 THEN ((g % %2) / %4) * 5 + (g / %2) % 5 + 1 END,"
        " '的是了', jsonb_build_object(chr(19968 + g % 500), 1 + g % 4, chr(19968 + g % 37), 1)");
    // arg() fills the lowest-numbered marker left, so the calls follow the numbering. The revision
    // also adds to the hanzi speed, so a second revision is 3 higher than the first; the other
    // columns are the same.
    const auto rowsFor = [&](int revision) {
        return row.arg(revision)
            .arg(kStudents)
            .arg(kStudents / kSchools)
            .arg(kClassSize)
            .arg(perStudent);
    };
    // In the order of the SELECT above, which is appended directly, hence the space at the end.
    const QString columns = QStringLiteral(
        "INSERT INTO practice_runs (machine, kind, local_id, revision, name, class_name, started,"
        " seconds, correct_bytes, chars_per_minute, hanzi_per_minute, accuracy, text_name, lesson,"
        " completed, passed, assignment_id, wrong_characters, character_mistakes) ");
    std::printf("filling the server: %lld runs of %d students\n", static_cast<long long>(runs),
                kStudents);
    // The chain stops at the first failure. Constraint and indexes go first, so that millions of
    // inserts need not maintain them. Assignment ids are given explicitly, 1 to 30000 with five to
    // a class in a row, because the runs compute the id they name. The class list follows the same
    // student numbering as the runs.
    bool ok =
        run(server, QStringLiteral("ALTER TABLE practice_runs DROP CONSTRAINT"
                                   " practice_runs_machine_kind_local_id_revision_key")) &&
        run(server,
            QStringLiteral("DROP INDEX practice_runs_of_student, practice_runs_of_assignment,"
                           " practice_runs_of_class")) &&
        run(server,
            QStringLiteral("INSERT INTO assignments (id, class_name, title, kind,"
                           " target_hanzi_per_minute, target_accuracy, target_minutes, due,"
                           " created) SELECT a + 1, 'S' || lpad((a / 5 / %1)::text, 3, '0') || '-'"
                           " || ((a / 5) % %1 + 1) || '班', '作业' || (a % 5 + 1),"
                           " (ARRAY['text', 'lesson', 'minutes'])[a % 3 + 1], 30, 0.9, 20,"
                           " timestamptz '2026-09-01' + (a % 5 + 1) * interval '4 weeks',"
                           " timestamptz '2026-09-01' + (a % 5) * interval '4 weeks'"
                           " FROM generate_series(0, %2 - 1) a")
                .arg(kClassesPerSchool)
                .arg(kStudents / kClassSize * 5)) &&
        run(server,
            QStringLiteral("INSERT INTO class_list_students (class_name, name)"
                           " SELECT 'S' || lpad((s / %1)::text, 3, '0') || '-' || (s % %1 / %2 + 1)"
                           " || '班', '学生' || s FROM generate_series(0, %3) s")
                .arg(kStudents / kSchools)
                .arg(kClassSize)
                .arg(kStudents - 1));
    const qint64 chunk = 3000000;
    // Each statement inserts at most 3 million rows and prints its own progress line.
    // generate_series() includes its end, hence the - 1: for 4 million runs the ranges are 0 to
    // 2999999 and 3000000 to 3999999.
    for (qint64 first = 0; ok && first < runs; first += chunk) {
        ok = run(server, columns + rowsFor(1) +
                             QStringLiteral(" FROM generate_series(%1, %2) g")
                                 .arg(first)
                                 .arg(std::min(runs, first + chunk) - 1));
    }
    // Steps of 5 over a range five times as long keep the statements at 3 million rows. Starting
    // at first + 1 picks runs with g % 5 = 1, so second revisions fall on practice runs, not
    // course attempts. The default 30 million runs become 36 million rows.
    for (qint64 first = 0; ok && first < runs; first += chunk * 5) {
        ok = run(server, columns + rowsFor(2) +
                             QStringLiteral(" FROM generate_series(%1, %2, 5) g")
                                 .arg(first + 1)
                                 .arg(std::min(runs, first + chunk * 5) - 1));
    }
    // The names are those dropped above. SET lasts for a session, so each statement brings its own
    // settings and does not lean on an earlier call. VACUUM ANALYZE follows the indexes and stands
    // alone, as VACUUM cannot run inside a transaction block; it leaves fresh statistics and a
    // visibility map for the planner and index-only scans.
    ok = ok &&
         run(server,
             QStringLiteral(
                 "SET maintenance_work_mem = '1GB'; SET max_parallel_maintenance_workers = 4;"
                 " ALTER TABLE practice_runs ADD CONSTRAINT"
                 " practice_runs_machine_kind_local_id_revision_key"
                 " UNIQUE (machine, kind, local_id, revision)")) &&
         run(server, QStringLiteral("SET maintenance_work_mem = '1GB';"
                                    " SET max_parallel_maintenance_workers = 4;"
                                    " CREATE INDEX practice_runs_of_student"
                                    " ON practice_runs (class_name, name, started)")) &&
         run(server, QStringLiteral("SET maintenance_work_mem = '1GB';"
                                    " SET max_parallel_maintenance_workers = 4;"
                                    " CREATE INDEX practice_runs_of_assignment"
                                    " ON practice_runs (assignment_id, class_name, name)")) &&
         run(server, QStringLiteral("SET maintenance_work_mem = '1GB';"
                                    " SET max_parallel_maintenance_workers = 4;"
                                    " CREATE INDEX practice_runs_of_class"
                                    " ON practice_runs (class_name, started)")) &&
         run(server, QStringLiteral("VACUUM ANALYZE")) &&
         run(server, QStringLiteral("SELECT pg_size_pretty(pg_database_size('dazi'))"));
    if (!ok) {
        std::fprintf(stderr, "filling the server failed\n");
        return 1;
    }
    std::printf(
        "rows: %s, database: %s\n",
        qPrintable(server.psql(QStringLiteral("SELECT count(*) FROM practice_runs"))),
        qPrintable(server.psql(QStringLiteral("SELECT pg_size_pretty(pg_database_size('dazi'))"))));

    // A week in the middle of the term, a Monday.
    const QDate monday(2026, 11, 2);
    // A fixed seed draws the same classes in every execution, so results can be compared. The
    // generator carries on across rounds, so a later round does not repeat the draws of the first.
    QRandomGenerator draw(34);
    std::vector<double> weekMedians;
    std::vector<double> classesTimes;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<double> times;
        for (int i = 0; i < openings; ++i) {
            const QString name = className(int(draw.bounded(kStudents / kClassSize)));
            QString error;
            // The time is kept even if nobody practised, so such openings count in the median too.
            times.push_back(openWeek(connection, name, monday, &error));
            // With 3 million runs a student has 10, one every 14 days: days 56 and 70 lie either
            // side of this week (days 62 to 68), and no class has practice in it. That is worth a
            // note, while another error ends the program.
            if (error.startsWith(QLatin1String("nobody"))) {
                // Only where fewer runs than a term's were asked for.
                std::fprintf(stderr, "note: %s\n", qPrintable(error));
            } else if (!error.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
                return 1;
            }
        }
        int count = 0;
        // Once per round, so its median is taken over the rounds.
        classesTimes.push_back(openClasses(connection, &count));
        const double m = median(times);
        weekMedians.push_back(m);
        std::printf(
            "round %d: a class's week opens in %.1f ms (median of %d), at most %.1f ms;"
            " the %d classes are listed in %.1f ms\n",
            round, m, openings, *std::max_element(times.begin(), times.end()), count,
            classesTimes.back());
    }
    const auto [low, high] = std::minmax_element(weekMedians.begin(), weekMedians.end());
    // The median of medians keeps one slow opening or one disturbed round from deciding the
    // result.
    const double result = median(weekMedians);
    std::printf(
        "a class's week opens in %.1f ms (median of %d rounds' medians, spread %.1f to"
        " %.1f ms; goal 200 ms: %s); the class list in %.1f ms (median)\n",
        result, rounds, *low, *high, result <= 200 ? "met" : "NOT met", median(classesTimes));
    // Only the opening of a week is held to the goal. Exit code 2 tells a missed goal from a
    // failure, which gives 1.
    return result <= 200 ? 0 : 2;
}
