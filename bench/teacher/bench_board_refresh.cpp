// SPDX-License-Identifier: GPL-3.0-or-later
// The class board window as the teacher sees it, headless: the real board model and window, fed
// with report lines made by the student's own line writer, measured on the window's thread.
//
// For a class of 500, one of 5000 and one of 10,000 students, in the same run:
//   - the first reports of the whole class in one burst (every row new), and later a burst of
//     one report from every student: the window thread's CPU time until the board is quiet;
//   - every student reporting every 30 s, spread evenly over the 30 s: the window thread's CPU
//     time per second, the longest single handler (the CPU time of one event delivered on the
//     window thread), the repaints of the window per second and the board's refreshes per
//     second.
// CPU time of the thread rather than the clock, so that other programs on the machine do not
// count; the reports still arrive by the clock.
//
//   bench_board_refresh [--seconds S] [Google Benchmark options]
//
// S is how long the even reporting is measured (20 s unless told).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "board/class_board.h"
#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "teacher/board/class_board_window.h"

namespace {

double measuredSeconds = 20;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times every event the window thread handles, outermost delivery only (an event sent from
// inside a handler is part of that handler).
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (timing_ && event->type() == QEvent::Paint) {
            const QObject* widget = receiver;
            // A viewport is named by the view it belongs to.
            if ((widget->objectName().isEmpty() ||
                 widget->objectName().startsWith(QStringLiteral("qt_scrollarea"))) &&
                widget->parent()) {
                widget = widget->parent();
            }
            ++paints_[std::string(widget->metaObject()->className()) + " " +
                      widget->objectName().toStdString()];
        }
        if (depth_ > 0 || !timing_) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        if (event->type() == QEvent::UpdateRequest && receiver == watched_) {
            ++repaints_;
        }
        const int type = event->type();
        const char* className = receiver->metaObject()->className();
        ++depth_;
        const double started = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const double took = threadCpuMs() - started;
        --depth_;
        if (took > longestMs_) {
            longestMs_ = took;
            longestWhat_ = std::string(className) + " event " + std::to_string(type);
        }
        return handled;
    }

    // Starts timing handlers afresh; repaints are counted for this window.
    void startTiming(QWidget* window) {
        timing_ = true;
        watched_ = window;
        longestMs_ = 0;
        longestWhat_.clear();
        repaints_ = 0;
        paints_.clear();
    }
    void stopTiming() { timing_ = false; }
    double longestMs() const { return longestMs_; }
    const std::string& longestWhat() const { return longestWhat_; }
    int repaints() const { return repaints_; }
    // Paint events delivered to each widget (viewports counted for their view).
    const std::map<std::string, int>& paints() const { return paints_; }

  private:
    int depth_ = 0;
    bool timing_ = false;
    QWidget* watched_ = nullptr;
    double longestMs_ = 0;
    std::string longestWhat_;
    int repaints_ = 0;
    std::map<std::string, int> paints_;
};

TimedApplication* application() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// Runs the window thread's event loop for a while, sleeping between events as the program does:
// a loop that polls for events would be counted as the window's work.
void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray person(int student) {
    return dazi::toGbk(QStringLiteral("学生%1    %2年级%3班")
                           .arg(student, 4, 10, QChar(u'0'))
                           .arg(student % 6 + 1)
                           .arg(student / 6 % 10 + 1));
}

// One student's report after some seconds of typing: each student has a speed of their own
// (30 to 250 characters a minute) and wavers around it from report to report, so that the
// order of the board changes as it would in a room.
QByteArray reportOf(int student, int seconds, QRandomGenerator& random) {
    const int usual = 30 + static_cast<int>((static_cast<quint32>(student) * 2654435761u) % 221u);
    const double wavering = 0.85 + random.generateDouble() * 0.3;
    const auto correct = static_cast<qint32>(usual * wavering * seconds / 60 * 2);
    const qint32 chars = qRound(double(correct) * 60 / seconds);
    return dazi::protocol::scoreReport(person(student), correct, seconds, chars,
                                       qRound(chars / 2.0));
}

struct Figures {
    double firstBurstMs = 0;
    double updateBurstMs = 0;
    double burstLongestMs = 0;
    double evenCpuMsPerSecond = 0;
    double evenWorstSecondMs = 0;
    double evenLongestMs = 0;
    std::string evenLongestWhat;
    double repaintsPerSecond = 0;
    double refreshesPerSecond = 0;
    std::map<std::string, int> paints;
};
std::map<int, Figures> results;  // students -> figures of the last run

// A burst: every line handed to the board as its own event, as the record hands them over, and
// the window thread's CPU time until the board has drawn it all and gone quiet.
double burst(dazi::board::ClassBoardModel& board, const std::vector<QByteArray>& lines,
             QWidget& window, double* longest) {
    application()->startTiming(&window);
    const double started = threadCpuMs();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray& line : lines) {
        QMetaObject::invokeMethod(
            &board, [&board, line, now] { board.addReport(line, now); }, Qt::QueuedConnection);
    }
    runEventsFor(1200);
    const double took = threadCpuMs() - started;
    application()->stopTiming();
    *longest = std::max(*longest, application()->longestMs());
    return took;
}

Figures runClass(int students) {
    Figures figures;
    QRandomGenerator random(static_cast<quint32>(students));
    dazi::board::ClassBoardModel board;
    dazi::teacher::ClassBoardWindow window(&board);
    board.startTest();
    window.showForTest(QDateTime::currentDateTime());
    runEventsFor(500);

    std::vector<QByteArray> lines;
    lines.reserve(static_cast<std::size_t>(students));
    for (int student = 0; student < students; ++student) {
        lines.push_back(reportOf(student, 30, random));
    }
    figures.firstBurstMs = burst(board, lines, window, &figures.burstLongestMs);

    // Every student every 30 s, in an order of their own (the order of the first reports was
    // the network's), from 60 s of typing on. A short run-up before measuring.
    std::vector<int> order(static_cast<std::size_t>(students));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(12));
    const double runUpSeconds = 2;
    const double spacingMs = 30'000.0 / students;
    const auto total =
        static_cast<std::size_t>((runUpSeconds + measuredSeconds) * 1000 / spacingMs);
    std::vector<QByteArray> even;
    even.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        const auto round = static_cast<int>(i / static_cast<std::size_t>(students));
        even.push_back(reportOf(order[i % order.size()], 60 + 30 * round, random));
    }
    int refreshes = 0;
    QObject::connect(&board, &dazi::board::ClassBoardModel::refreshed, &board,
                     [&refreshes] { ++refreshes; });
    std::size_t next = 0;
    QElapsedTimer clock;
    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(std::max(1, static_cast<int>(spacingMs)));
    QObject::connect(&driver, &QTimer::timeout, &board, [&] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto due = static_cast<std::size_t>(static_cast<double>(clock.elapsed()) / spacingMs);
        while (next < std::min(due, even.size())) {
            board.addReport(even[next++], now);
        }
    });
    clock.start();
    driver.start();
    runEventsFor(static_cast<int>(runUpSeconds * 1000));

    application()->startTiming(&window);
    refreshes = 0;
    QElapsedTimer measured;
    measured.start();
    const double cpuStarted = threadCpuMs();
    double secondStarted = cpuStarted;
    for (int second = 0; second < static_cast<int>(measuredSeconds); ++second) {
        runEventsFor(1000);
        const double cpu = threadCpuMs();
        figures.evenWorstSecondMs = std::max(figures.evenWorstSecondMs, cpu - secondStarted);
        secondStarted = cpu;
    }
    const double wallSeconds = static_cast<double>(measured.elapsed()) / 1000;
    figures.evenCpuMsPerSecond = (threadCpuMs() - cpuStarted) / wallSeconds;
    application()->stopTiming();
    figures.evenLongestMs = application()->longestMs();
    figures.evenLongestWhat = application()->longestWhat();
    figures.repaintsPerSecond = application()->repaints() / wallSeconds;
    figures.refreshesPerSecond = refreshes / wallSeconds;
    figures.paints = application()->paints();
    driver.stop();
    runEventsFor(300);

    // Everyone at once again: one more report of every student.
    lines.clear();
    for (int student = 0; student < students; ++student) {
        lines.push_back(
            reportOf(student, 60 + 30 * static_cast<int>(total / order.size() + 1), random));
    }
    figures.updateBurstMs = burst(board, lines, window, &figures.burstLongestMs);
    if (board.rowCount() != students) {
        std::fprintf(stderr, "the board shows %d rows for %d students\n", board.rowCount(),
                     students);
    }
    return figures;
}

void BM_BoardRefresh(benchmark::State& state) {
    const auto students = static_cast<int>(state.range(0));
    Figures figures;
    for (auto _ : state) {
        figures = runClass(students);
        state.SetIterationTime(figures.evenCpuMsPerSecond / 1000);
    }
    results[students] = figures;
    state.counters["first_burst_ms"] = figures.firstBurstMs;
    state.counters["update_burst_ms"] = figures.updateBurstMs;
    state.counters["even_ms_per_s"] = figures.evenCpuMsPerSecond;
    state.counters["longest_handler_ms"] = figures.evenLongestMs;
    state.counters["repaints_per_s"] = figures.repaintsPerSecond;
}
BENCHMARK(BM_BoardRefresh)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printSummary() {
    if (results.count(500) == 0 || results.count(5000) == 0) {
        return;
    }
    const Figures& small = results[500];
    const Figures& large = results[5000];
    std::printf("\nClass board window, window thread CPU time (%.0f s of even reporting):\n",
                measuredSeconds);
    std::printf("  %-34s %14s %14s %10s\n", "", "500 students", "5000 students", "goal");
    auto row = [](const char* what, double a, double b, const char* unit, const char* goal) {
        std::printf("  %-34s %11.1f %-2s %11.1f %-2s %10s\n", what, a, unit, b, unit, goal);
    };
    row("even reporting, per second", small.evenCpuMsPerSecond, large.evenCpuMsPerSecond, "ms",
        "<= 60 ms");
    row("even reporting, worst second", small.evenWorstSecondMs, large.evenWorstSecondMs, "ms", "");
    row("even reporting, longest handler", small.evenLongestMs, large.evenLongestMs, "ms",
        "<= 8 ms");
    row("repaints of the window per second", small.repaintsPerSecond, large.repaintsPerSecond, "",
        "");
    row("board refreshes per second", small.refreshesPerSecond, large.refreshesPerSecond, "", "");
    row("repaints per refresh", small.repaintsPerSecond / std::max(0.001, small.refreshesPerSecond),
        large.repaintsPerSecond / std::max(0.001, large.refreshesPerSecond), "", "<= 1");
    row("burst of first reports", small.firstBurstMs, large.firstBurstMs, "ms", "<= 250 ms");
    row("burst of one report each", small.updateBurstMs, large.updateBurstMs, "ms", "<= 250 ms");
    row("bursts, longest handler", small.burstLongestMs, large.burstLongestMs, "ms", "");
    std::printf("  longest handler (even, 5000): %s\n", large.evenLongestWhat.c_str());
    std::printf("  paint events while reporting evenly (500 / 5000):\n");
    std::map<std::string, std::pair<int, int>> paints;
    for (const auto& [widget, count] : small.paints) {
        paints[widget].first = count;
    }
    for (const auto& [widget, count] : large.paints) {
        paints[widget].second = count;
    }
    for (const auto& [widget, counts] : paints) {
        std::printf("    %-50s %6d %6d\n", widget.c_str(), counts.first, counts.second);
    }
    std::printf("  5000 against 500, per second: %.2f\n",
                large.evenCpuMsPerSecond / std::max(0.001, small.evenCpuMsPerSecond));
}

}  // namespace

int main(int argc, char** argv) {
    // Headless unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            measuredSeconds = std::max(1.0, std::atof(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    TimedApplication application(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
