// SPDX-License-Identifier: GPL-3.0-or-later
// The practice history of a heavy user (10,000 runs, 200,000 characters typed wrong) beside a new
// one's (100 runs, 2000), in the same run: ranking the characters typed wrong, opening "练习记录"
// (the window made, read and painted), and the longest time the window's thread spends on a key
// that completes a row while the history is written.
//
// The histories are written by the program's own code (lineMistakes, PracticeHistory); the large
// one is kept in the build folder and made again only when it is missing or of another layout.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "practice/practice_history.h"
#include "practice/practice_record_window.h"
#include "practice/practice_session.h"

namespace {

constexpr int kSmallRuns = 100;
constexpr int kLargeRuns = 10000;
// Two lines of 40 characters a run, 10 of each typed wrong: 20 wrong characters a run.
constexpr int kLineCharacters = 40;
constexpr int kWrongPerLine = 10;

// A character of GBK's first level of common hanzi (rows 0xB0-0xD7), the first 3000 of them.
QByteArray commonCharacter(quint32 index) {
    const quint32 row = index / 94;
    const quint32 cell = index % 94;
    QByteArray character;
    character.append(char(0xB0 + row)).append(char(0xA1 + cell));
    return character;
}

// A run's two lines: the sample and what was typed, some characters drawn more often than others
// (a few characters are hard for everyone).
void makeLine(QRandomGenerator& random, QByteArray* sample, QByteArray* typed) {
    sample->clear();
    typed->clear();
    std::vector<int> wrong(kLineCharacters, 0);
    for (int k = 0; k < kWrongPerLine; ++k) {
        int at = 0;
        do {
            at = int(random.bounded(quint32(kLineCharacters)));
        } while (wrong[std::size_t(at)] != 0);
        wrong[std::size_t(at)] = 1;
    }
    for (int c = 0; c < kLineCharacters; ++c) {
        // Squared: the low indexes, the common characters, come up most.
        const double draw = random.generateDouble();
        const QByteArray character = commonCharacter(quint32(draw * draw * 3000));
        *sample += character;
        *typed += wrong[std::size_t(c)] != 0 ? commonCharacter((quint32(draw * 3000) + 7) % 3000)
                                             : character;
    }
}

// Fills a history with runs, each with its two lines, as the recorder writes them.
bool generate(const QString& path, int runs) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    dazi::PracticeHistory history(path);
    if (!history.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(history.lastError()));
        return false;
    }
    QRandomGenerator random(20261216);
    const QDateTime start(QDate(2024, 9, 1), QTime(8, 0), Qt::UTC);
    QByteArray sample;
    QByteArray typed;
    for (int run = 0; run < runs; ++run) {
        QList<dazi::PracticeLine> lines;
        for (int line = 1; line <= 2; ++line) {
            makeLine(random, &sample, &typed);
            lines.append({line, dazi::lineMistakes(sample, typed)});
        }
        const qint32 hanzi = qint32(20 + run * 60 / runs + random.bounded(15U));
        const dazi::PracticeFigures figures{300, hanzi * 10, hanzi * 2, hanzi};
        if (history.recordLines(0, start.addSecs(qint64(run) * 3600), QStringLiteral("default.txt"),
                                lines, figures) == 0) {
            std::fprintf(stderr, "%s\n", qPrintable(history.lastError()));
            return false;
        }
    }
    history.checkpoint();
    return true;
}

// The large history from the cache in the build folder, made where it is missing or not whole.
QString largeHistory() {
    const QString path = QStringLiteral(DAZI_BENCH_CACHE_DIR "/practice-10000-runs.sqlite");
    {
        dazi::PracticeHistory cached(path);
        if (QFile::exists(path) && cached.open() &&
            cached.speeds().hanziPerMinute.size() == kLargeRuns) {
            return path;
        }
    }
    std::printf("making %s (once)...\n", qPrintable(path));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    if (!generate(path, kLargeRuns)) {
        return {};
    }
    std::printf("made in %.1f s\n", double(timer.elapsed()) / 1000);
    return path;
}

struct Histories {
    QTemporaryDir folder;
    QString small;
    QString large;
};

Histories& histories() {
    static Histories h;
    return h;
}

const QString& historyOf(benchmark::State& state) {
    return state.range(0) == kLargeRuns ? histories().large : histories().small;
}

void BM_Ranking(benchmark::State& state) {
    dazi::PracticeHistory history(historyOf(state));
    if (!history.open()) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        QList<dazi::WeakCharacter> weak =
            history.weakCharacters(dazi::PracticeRecord::kListedCharacters);
        benchmark::DoNotOptimize(weak);
    }
}

// "练习记录" opened as the text choice opens it: made, shown (which reads the history and the
// code table), and painted once.
void BM_OpenRecord(benchmark::State& state) {
    const QString saved = QDir::currentPath();
    QDir::setCurrent(histories().folder.path());
    dazi::PracticeSession session(historyOf(state));
    for (auto _ : state) {
        dazi::PracticeRecordWindow window(session);
        window.show();
        QImage image = window.grab().toImage();
        benchmark::DoNotOptimize(image);
        window.hide();
    }
    QDir::setCurrent(saved);
}

BENCHMARK(BM_Ranking)->Arg(kSmallRuns)->Arg(kLargeRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRecord)->Arg(kSmallRuns)->Arg(kLargeRuns)->Unit(benchmark::kMillisecond);

// Rows typed key by key into a copy of the history, each completed row handed to the writer: the
// longest and the median time of a key that completes a row, on the window's thread.
// Wall time, and the window thread's own processor time (which a machine shared with other
// busy programs leaves undisturbed by preemption).
struct Stalls {
    double longestMs = 0;
    double medianMs = 0;
    double longestCpuMs = 0;
    int rows = 0;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Stalls storeStalls(const QString& history) {
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("practice.sqlite"));
    QFile::copy(history, copy);
    dazi::PracticeSession session(copy);
    dazi::TypingModel& page = session.page();
    QRandomGenerator random(7);
    QList<QByteArray> samples;
    QByteArray sample;
    QByteArray typed;
    QList<QByteArray> typedLines;
    for (int line = 0; line < 60; ++line) {
        makeLine(random, &sample, &typed);
        samples.append(sample);
        typedLines.append(typed);
    }
    std::vector<double> stalls;
    double longestCpu = 0;
    int recorded = 0;
    QObject::connect(&session.recorder(), &dazi::PracticeRecorder::lineRecorded,
                     [&recorded] { ++recorded; });
    for (int text = 0; text < 5; ++text) {
        page.setSampleLines(samples);
        page.StartPage();
        for (int line = 1; line <= int(samples.size()); ++line) {
            const QString typedRow = dazi::fromGbk(typedLines.at(line - 1));
            // Past the last row the pager has moved on: the line is typed in the last row.
            const int row = qMin(line, page.RowCount());
            // Key by key (a change of many characters at once would be taken for a paste); the
            // keys before the last do not complete the row.
            for (qsizetype keys = 1; keys < typedRow.size(); ++keys) {
                page.RowChanged(row, typedRow.left(keys));
            }
            const double cpuBefore = threadCpuMs();
            QElapsedTimer timer;
            timer.start();
            page.RowChanged(row, typedRow);
            stalls.push_back(double(timer.nsecsElapsed()) / 1e6);
            longestCpu = std::max(longestCpu, threadCpuMs() - cpuBefore);
            // A row takes a typist half a minute; the writer has long finished by the next.
            session.recorder().waitForWritten(10000);
        }
    }
    if (recorded != int(stalls.size())) {
        std::fprintf(stderr, "only %d of %d rows were recorded\n", recorded, int(stalls.size()));
    }
    std::sort(stalls.begin(), stalls.end());
    return {stalls.back(), stalls[stalls.size() / 2], longestCpu, int(stalls.size())};
}

// Prints as usual and keeps each benchmark's real time per iteration, for the table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> milliseconds;
    std::map<std::string, double> cpuMilliseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                milliseconds[run.benchmark_name()] =
                    run.real_accumulated_time / double(run.iterations) * 1e3;
                cpuMilliseconds[run.benchmark_name()] =
                    run.cpu_accumulated_time / double(run.iterations) * 1e3;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // The record lists the codes of the characters from the program's code table.
    QFile::copy(QStringLiteral(DAZI_WBHELP_FILE), histories().folder.filePath("wbhelp.txt"));
    histories().small = histories().folder.filePath(QStringLiteral("practice-100-runs.sqlite"));
    if (!generate(histories().small, kSmallRuns)) {
        return 1;
    }
    histories().large = largeHistory();
    if (histories().large.isEmpty()) {
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Stalls small = storeStalls(histories().small);
    const Stalls large = storeStalls(histories().large);

    auto time = [&](const char* name, int runs, bool cpu = false) {
        const std::map<std::string, double>& times =
            cpu ? reporter.cpuMilliseconds : reporter.milliseconds;
        const auto found = times.find(std::string(name) + "/" + std::to_string(runs));
        return found == times.end() ? -1.0 : found->second;
    };
    struct Figure {
        const char* what;
        double small;
        double large;
        double goal;
    };
    const Figure figures[] = {
        {"ranking, cpu (ms)", time("BM_Ranking", kSmallRuns, true),
         time("BM_Ranking", kLargeRuns, true), 10},
        {"ranking (ms)", time("BM_Ranking", kSmallRuns), time("BM_Ranking", kLargeRuns), -1},
        {"opening the record, cpu (ms)", time("BM_OpenRecord", kSmallRuns, true),
         time("BM_OpenRecord", kLargeRuns, true), 50},
        {"opening the record (ms)", time("BM_OpenRecord", kSmallRuns),
         time("BM_OpenRecord", kLargeRuns), -1},
        {"longest stall of a store, cpu (ms)", small.longestCpuMs, large.longestCpuMs, 2},
        {"longest stall of a store (ms)", small.longestMs, large.longestMs, -1},
        {"median stall of a store (ms)", small.medianMs, large.medianMs, -1},
    };
    std::printf("\n%-36s %12s %12s %8s %8s\n", "", "100 runs", "10000 runs", "ratio", "goal");
    bool met = true;
    for (const Figure& figure : figures) {
        if (figure.goal < 0) {
            std::printf("%-36s %12.3f %12.3f %7.1fx\n", figure.what, figure.small, figure.large,
                        figure.small > 0 ? figure.large / figure.small : 0.0);
            continue;
        }
        const bool ok = figure.large >= 0 && figure.large <= figure.goal;
        met = met && ok;
        std::printf("%-36s %12.3f %12.3f %7.1fx %7.0f%s\n", figure.what, figure.small, figure.large,
                    figure.small > 0 ? figure.large / figure.small : 0.0, figure.goal,
                    ok ? "" : "  MISSED");
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf(
        "(stalls over %d rows each; goals on the processor time of the program, the\n"
        " wall times beside include preemption: load average %.1f on %d processors)\n",
        large.rows, load[0], QThread::idealThreadCount());
    return met ? 0 : 1;
}
