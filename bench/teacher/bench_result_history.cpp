// SPDX-License-Identifier: GPL-3.0-or-later
// The result history at a school year's size, against a small one in the same run: handing a
// report over to the history and having it written, the longest time the window's thread spends
// in one hand-over while the writer writes into the big file, opening the history window, and
// picking a test and a student in it.
//
// Three files, made once with the program's own schema and report lines and kept in the build
// folder (history-data/) for later runs:
//   small  10 tests of 40 students, 10 reports each (4,000 reports);
//   year   2500 tests of 40 students (one of 50 classes each time), 10 reports each (1,000,000);
//   wide   50 tests of 2000 students, 10 reports each (1,000,000).
// The stores are made into a copy, so that the kept files stay as made.

#include <benchmark/benchmark.h>

#include <time.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "qt_benchmarks.h"
#include "results/report_figures.h"
#include "teacher/history/past_tests_model.h"
#include "teacher/history/result_history.h"
#include "teacher/history/result_history_window.h"
#include "teacher/servers/score_files.h"

namespace {

using dazi::teacher::ResultHistory;

struct Shape {
    const char* name;
    int tests;
    int classes;   // a test is taken by one class, in turn
    int students;  // of a class
    int reports;   // of a student in a test
};

constexpr Shape kShapes[] = {
    {"small", 10, 1, 40, 10},
    {"year", 2500, 50, 40, 10},
    {"wide", 50, 1, 2000, 10},
};
// Bump when the made files change, so that kept files of an older making are made again.
constexpr int kMaking = 2;
const QDateTime kYearStart(QDate(2026, 9, 1), QTime(8, 0), Qt::UTC);

// A different name for each of up to 2400 students, two characters padded to the 8 bytes of
// the score key, as a class list has them; the class follows.
QByteArray person(int student) {
    static const QString family = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    static const QString given = QStringLiteral(
        "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红娥玲兰凤洁梅琳素云莲真环雪荣爱妹"
        "香月莺媛瑞凡佳嘉琼勤珍贞莉蕾娣叶璧璐娅琦晶妍茜秋珊莎锦黛青倩婷姣婉娴瑾颖露瑶怡婵雁蓓纨仪"
        "荷丹蓉眉君琴蕊薇菁梦岚苑婕馨瑗琰韵融园艺咏卿聪澜纯毓悦昭冰爽琬茗羽希宁欣飘育滢馥筠柔竹");
    const QString name =
        QString(family[student % family.size()]) + given[(student / family.size()) % given.size()];
    return dazi::toGbk(name + QStringLiteral("    %1班").arg(student / 40 + 1));
}

QByteArray reportOf(int student, int round, int test) {
    const qint32 seconds = 30 * (round + 1);
    const qint32 correct = 40 * seconds / 60 * (2 + (student * 7 + test) % 5) + round;
    const qint32 chars = qRound(double(correct) * 60 / seconds);
    return dazi::protocol::scoreReport(person(student), correct, seconds, chars,
                                       qRound(chars / 2.0));
}

QDateTime startOf(int test) {
    return kYearStart.addSecs(qint64(test) * 3 * 3600);
}

QString dataDir() {
    return QStringLiteral(DAZI_BENCH_DATA_DIR);
}

QString fileOf(const Shape& shape) {
    return dataDir() + QStringLiteral("/%1-v%2-m%3.sqlite")
                           .arg(QLatin1String(shape.name))
                           .arg(ResultHistory::kSchemaVersion)
                           .arg(kMaking);
}

// Makes the file: its tables by the program, its rows in one big transaction through the same
// columns, with the report lines and figures of the program's own code.
bool make(const Shape& shape, const QString& path) {
    const QString partial = path + QStringLiteral(".making");
    for (const QString& name :
         {partial, partial + QStringLiteral("-wal"), partial + QStringLiteral("-shm")}) {
        QFile::remove(name);
    }
    {
        ResultHistory history(partial);
        if (!history.open()) {
            return false;
        }
    }
    std::fprintf(stderr, "making %s (%d reports)...\n", qPrintable(path),
                 shape.tests * shape.students * shape.reports);
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(partial);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok && query.exec(QStringLiteral("PRAGMA cache_size=-200000")) &&
             query.exec(QStringLiteral("BEGIN"));
        QSqlQuery test(db);
        test.prepare(QStringLiteral(
            "INSERT INTO tests (id, started_ms, ended_ms, sample_first_line, sample_sha256,"
            " teacher_host) VALUES (?, ?, ?, ?, ?, 'TEACHER')"));
        QSqlQuery report(db);
        report.prepare(QStringLiteral(
            "INSERT INTO reports (test_id, received_ms, score_key, line, after_end, parsed, name,"
            " class_name, correct_bytes, elapsed_seconds, chars_per_minute, hanzi_per_minute)"
            " VALUES (?, ?, ?, ?, 0, 1, ?, ?, ?, ?, ?, ?)"));
        for (int t = 0; ok && t < shape.tests; ++t) {
            const QDateTime started = startOf(t);
            test.addBindValue(t + 1);
            test.addBindValue(started.toMSecsSinceEpoch());
            test.addBindValue(started.addSecs(30 * shape.reports + 60).toMSecsSinceEpoch());
            test.addBindValue(dazi::toGbk(QStringLiteral("第%1次测试的样文").arg(t + 1)));
            test.addBindValue(QStringLiteral("%1").arg(t, 64, 16, QChar(u'0')));
            ok = test.exec();
            const int firstStudent = (t % shape.classes) * shape.students;
            for (int round = 0; ok && round < shape.reports; ++round) {
                for (int s = 0; ok && s < shape.students; ++s) {
                    const QByteArray line = reportOf(firstStudent + s, round, t);
                    const auto figures = dazi::results::parseReportLine(line);
                    report.addBindValue(t + 1);
                    report.addBindValue(started.addSecs(30 * (round + 1)).toMSecsSinceEpoch());
                    report.addBindValue(dazi::teacher::scoreKey(line));
                    report.addBindValue(line);
                    report.addBindValue(figures->name);
                    report.addBindValue(figures->className);
                    report.addBindValue(figures->correctBytes);
                    report.addBindValue(figures->elapsedSeconds);
                    report.addBindValue(figures->charsPerMinute);
                    report.addBindValue(figures->hanziPerMinute);
                    ok = report.exec();
                }
            }
        }
        if (!ok) {
            std::fprintf(stderr, "%s %s\n", qPrintable(test.lastError().text()),
                         qPrintable(report.lastError().text()));
        }
        // The students' rows of the tests are the program's to make: the file is handed to it
        // as one of the layout before them, and brought up to date as a kept file would be.
        ok = ok && query.exec(QStringLiteral("DELETE FROM test_students")) &&
             query.exec(QStringLiteral("COMMIT")) &&
             query.exec(QStringLiteral("PRAGMA user_version=2")) &&
             query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    if (ok) {
        ResultHistory history(partial);
        ok = history.open();
    }
    return ok && QFile::rename(partial, path);
}

const QString& fileFor(int shapeIndex) {
    static QString files[std::size(kShapes)];
    QString& file = files[shapeIndex];
    if (file.isEmpty()) {
        const Shape& shape = kShapes[shapeIndex];
        QDir().mkpath(dataDir());
        file = fileOf(shape);
        if (!QFile::exists(file) && !make(shape, file)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(file));
            std::exit(1);
        }
    }
    return file;
}

double msSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A copy of a kept file to write into.
struct Copy {
    QTemporaryDir dir{dataDir() + QStringLiteral("/copy-XXXXXX")};
    QString path;
    explicit Copy(const QString& from) : path(dir.filePath(QStringLiteral("results.sqlite"))) {
        QFile::copy(from, path);
    }
};

// One report handed over and written, in a transaction of its own, on the writer's thread.
void BM_StoreWritten(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    Copy copy(fileFor(shape));
    ResultHistory history(copy.path);
    history.open();
    history.beginTest("sample", QStringLiteral("TEACHER"), startOf(9999));
    history.waitForWrites();
    int i = 0;
    for (auto _ : state) {
        history.storeReport(reportOf(i % 40, i / 40, 9999), startOf(9999).addSecs(i));
        history.waitForWrites();
        ++i;
    }
    state.SetLabel(kShapes[shape].name);
}
BENCHMARK(BM_StoreWritten)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Reports arriving as from a full room (one every 0.2 ms, for 6000 of them), into the file:
// the time is the window thread's hand-over of each; longest_ms the longest single one, while
// the writer writes and copies its log into the file.
void BM_StoreHandOver(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    Copy copy(fileFor(shape));
    ResultHistory history(copy.path);
    history.open();
    history.beginTest("sample", QStringLiteral("TEACHER"), startOf(9999));
    history.waitForWrites();
    std::vector<QByteArray> lines;
    for (int i = 0; i < 6000; ++i) {
        lines.push_back(reportOf(i % 2000, i / 2000, 9999));
    }
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = threadCpuMs();
            history.storeReport(lines[i], startOf(9999).addSecs(static_cast<qint64>(i)));
            const double took = msSince(start);
            total += took;
            longest = std::max(longest, took);
            // On a busy machine the thread may lose its core during a call; the processor time
            // of the call is what the call itself cost.
            longestCpu = std::max(longestCpu, threadCpuMs() - startCpu);
            std::this_thread::sleep_until(start + std::chrono::microseconds(200));
        }
        state.SetIterationTime(total / 1000 / static_cast<double>(lines.size()));
        history.waitForWrites(120'000);
    }
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longestCpu;
    state.SetLabel(kShapes[shape].name);
}
BENCHMARK(BM_StoreHandOver)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

// The window made, shown and painted over the kept tests.
void BM_OpenHistoryWindow(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    ResultHistory history(fileFor(shape));
    history.tests(1);  // the reading connection is the program's, open from its first read
    for (auto _ : state) {
        // From making the window to its first paint, the newest test shown; closing it is not
        // part of opening it.
        auto window = std::make_unique<dazi::teacher::ResultHistoryWindow>(&history);
        window->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window->testList()->model()->rowCount());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetLabel(kShapes[shape].name);
}
BENCHMARK(BM_OpenHistoryWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Picking a test in the list: its board filled and shown, taking turns between two tests.
void BM_PickTest(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    ResultHistory history(fileFor(shape));
    dazi::teacher::ResultHistoryWindow window(&history);
    window.show();
    QApplication::processEvents();
    QListView* list = window.testList();
    int turn = 0;
    for (auto _ : state) {
        list->setCurrentIndex(list->model()->index(turn++ % 2 ? 3 : 5, 0));
        QApplication::processEvents();
    }
    state.counters["students"] = window.board()->rowCount();
    state.SetLabel(kShapes[shape].name);
}
BENCHMARK(BM_PickTest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Picking a student on a past test's board: the student's speeds in every test, drawn.
void BM_PickStudent(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    ResultHistory history(fileFor(shape));
    dazi::teacher::ResultHistoryWindow window(&history);
    window.show();
    QListView* list = window.testList();
    list->setCurrentIndex(list->model()->index(3, 0));
    QApplication::processEvents();
    const auto& students = window.board()->students();
    int turn = 0;
    qsizetype points = 0;
    for (auto _ : state) {
        const QByteArray key = students[static_cast<std::size_t>(turn++ % 2 ? 7 : 11)].key;
        window.showStudent(key);
        QApplication::processEvents();
        points = history.speedsOf(key).size();
    }
    state.counters["tests_of_student"] = static_cast<double>(points);
    state.SetLabel(kShapes[shape].name);
}
BENCHMARK(BM_PickStudent)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The windows are drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The off-screen platform's note on every window shown says nothing about the history.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.contains(QLatin1String("propagateSizeHints"))) {
                qt_message_output(type, context, message);
            }
        });
    runBenchmarksIn<QApplication>(argc, argv);
    return 0;
}
