// SPDX-License-Identifier: GPL-3.0-or-later
// What handing the reports to the result history costs the window thread in wall time, not only
// in processor time: 5000 students reporting every 30 s, spread evenly, handed over from this
// thread while it also does a window thread's usual work (a few hundred microseconds of
// processor time every few milliseconds). Rounds with the history and rounds without it
// alternate in one run, so that the rest of the machine weighs on both alike.
//
// For each: the time this thread spent runnable but waiting for a processor (from
// /proc/thread-self/schedstat), its involuntary switches (from /proc/thread-self/status), its
// processor time, and the wall time inside the hand-over calls, all per second. What the
// history costs is the hand-over calls' time plus the waiting beyond the rounds without it.
//
//   bench_history_handover [--seconds S] [--rounds R] [--students N]
//
// S seconds per round (5 unless told), R rounds of each (3), N students (5000).

#include <time.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "teacher/history/result_history.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds = 5;
int rounds = 3;
int students = 5000;

// A window thread's own work between reports: this much processor time every few milliseconds.
constexpr auto kWorkEvery = std::chrono::milliseconds(5);
constexpr auto kWorkFor = std::chrono::microseconds(200);

struct ThreadTimes {
    double cpuMs = 0;
    double waitingMs = 0;
    long involuntary = 0;
};

ThreadTimes threadTimes() {
    ThreadTimes times;
    if (QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
        schedstat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
        if (fields.size() >= 2) {
            times.cpuMs = fields[0].toDouble() / 1e6;
            times.waitingMs = fields[1].toDouble() / 1e6;
        }
    }
    if (QFile status(QStringLiteral("/proc/thread-self/status"));
        status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("nonvoluntary_ctxt_switches:")) {
                times.involuntary = line.mid(line.indexOf(':') + 1).trimmed().toLong();
            }
        }
    }
    return times;
}

QByteArray reportOf(int student, int round) {
    const QByteArray person =
        dazi::toGbk(QStringLiteral("学生%1").arg(student)).leftJustified(8, ' ') +
        dazi::toGbk(QStringLiteral("%1班").arg(student % 40 + 1));
    const qint32 elapsed = 30 * (round + 2);
    const qint32 correct = elapsed * (2 + student % 5) + round;
    const qint32 chars = correct * 60 / elapsed;
    return dazi::protocol::scoreReport(person, correct, elapsed, chars, chars / 2);
}

struct Round {
    double waitingMsPerS = 0;
    double involuntaryPerS = 0;
    double cpuMsPerS = 0;
    double handOverMsPerS = 0;
    double longestHandOverMs = 0;
};

void spin(Clock::duration length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
    }
}

Round runRound(dazi::teacher::ResultHistory* history, int round) {
    const auto spacing = std::chrono::duration<double, std::milli>(30'000.0 / students);
    const auto total = static_cast<long>(seconds * 1000 / spacing.count());
    const QDateTime received = QDateTime::currentDateTimeUtc();
    std::vector<QByteArray> lines;
    lines.reserve(static_cast<std::size_t>(total));
    for (long i = 0; i < total; ++i) {
        lines.push_back(
            reportOf(static_cast<int>(i % students), round * 100 + static_cast<int>(i / students)));
    }
    Round figures;
    double handOverMs = 0;
    const ThreadTimes before = threadTimes();
    const auto started = Clock::now();
    auto nextWork = started;
    for (long next = 0; next < total;) {
        const auto due = started + std::chrono::duration_cast<Clock::duration>(spacing * next);
        if (nextWork <= due) {
            std::this_thread::sleep_until(nextWork);
            spin(kWorkFor);
            nextWork += kWorkEvery;
            continue;
        }
        std::this_thread::sleep_until(due);
        const auto handing = Clock::now();
        if (history) {
            history->storeReport(lines[static_cast<std::size_t>(next)], received);
        }
        const double took =
            std::chrono::duration<double, std::milli>(Clock::now() - handing).count();
        handOverMs += took;
        figures.longestHandOverMs = std::max(figures.longestHandOverMs, took);
        ++next;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const ThreadTimes after = threadTimes();
    figures.waitingMsPerS = (after.waitingMs - before.waitingMs) / wall;
    figures.involuntaryPerS = static_cast<double>(after.involuntary - before.involuntary) / wall;
    figures.cpuMsPerS = (after.cpuMs - before.cpuMs) / wall;
    figures.handOverMsPerS = handOverMs / wall;
    if (history) {
        history->waitForWrites(120'000);
    }
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printRow(const char* what, const std::vector<Round>& runs, double Round::*field) {
    std::vector<double> values;
    for (const Round& run : runs) {
        values.push_back(run.*field);
    }
    std::printf("  %-34s %9.2f   (%.2f .. %.2f)\n", what, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--students") == 0) {
            students = std::max(1, std::atoi(argv[++i]));
        }
    }
    QTemporaryDir folder;
    dazi::teacher::ResultHistory history(folder.filePath(QStringLiteral("results.sqlite")));
    if (!history.open()) {
        std::fprintf(stderr, "the history could not be opened\n");
        return 1;
    }
    history.beginTest("sample", QStringLiteral("TEACHER"), QDateTime::currentDateTimeUtc());
    history.waitForWrites();
    std::vector<Round> without;
    std::vector<Round> with;
    for (int round = 0; round < rounds; ++round) {
        without.push_back(runRound(nullptr, round));
        with.push_back(runRound(&history, round));
    }
    std::printf(
        "\nHanding %d students' even reports to the history, window thread, per second\n"
        "(median of %d rounds of %.0f s, lowest .. highest):\n",
        students, rounds, seconds);
    std::printf(" without the history:\n");
    printRow("waiting for a processor, ms", without, &Round::waitingMsPerS);
    printRow("involuntary switches", without, &Round::involuntaryPerS);
    printRow("processor time, ms", without, &Round::cpuMsPerS);
    std::printf(" with the history:\n");
    printRow("waiting for a processor, ms", with, &Round::waitingMsPerS);
    printRow("involuntary switches", with, &Round::involuntaryPerS);
    printRow("processor time, ms", with, &Round::cpuMsPerS);
    printRow("inside the hand-over calls, ms", with, &Round::handOverMsPerS);
    printRow("longest hand-over call, ms", with, &Round::longestHandOverMs);
    std::vector<Round> lost(with.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        lost[i].waitingMsPerS =
            with[i].handOverMsPerS + with[i].waitingMsPerS - without[i].waitingMsPerS;
    }
    printRow("wall time lost to hand-overs, ms", lost, &Round::waitingMsPerS);
    std::printf("  %-34s %9s\n", "goal", "<= 5 ms");
    return 0;
}
