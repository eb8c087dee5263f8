// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's score log: appending the longest lines a server accepts, and the snapshot of a
// log of 200 MB (what one client put into the log in 70 seconds) against one of a class of 60
// reporting for six minutes. The snapshot runs on the UI thread, so its time is the time the
// window stands still.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "protocol/exchanges.h"
#include "qt_benchmarks.h"
#include "teacher/console/score_log.h"

namespace {

void fill(dazi::teacher::ScoreLog& log, qint64 bytes, qsizetype lineLength) {
    const QByteArray line(lineLength, 'x');
    for (qint64 done = 0; done < bytes; done += lineLength + 2) {
        log.append(line);
    }
}

void BM_AppendLongLine(benchmark::State& state) {
    QTemporaryDir dir;
    dazi::teacher::ScoreLog log(dir.filePath(QStringLiteral(".unsaved-log")));
    const QByteArray line(dazi::protocol::kMaxLineLength, 'x');
    for (auto _ : state) {
        log.append(line);
    }
    state.SetBytesProcessed(state.iterations() * line.size());
    state.counters["held_bytes"] = static_cast<double>(log.heldBytes());
}
BENCHMARK(BM_AppendLongLine)->Iterations(3000);

// Only the snapshot is timed; the log is filled again between the runs.
void BM_Snapshot(benchmark::State& state) {
    QTemporaryDir dir;
    dazi::teacher::ScoreLog log(dir.filePath(QStringLiteral(".unsaved-log")));
    const qint64 bytes = state.range(0);
    const qsizetype lineLength = bytes > 1000000 ? dazi::protocol::kMaxLineLength : 80;
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(log, bytes, lineLength);
        // Each tick has a file of its own, as the schedule gives them.
        const QString snapshot = dir.filePath(QStringLiteral("ceshicj%1.txt").arg(++tick));
        state.ResumeTiming();
        QString error;
        if (!log.snapshotTo(snapshot, QByteArray(), &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
    }
    state.counters["log_bytes"] = static_cast<double>(bytes);
}
// A class of 60 for six minutes (720 lines of 80 bytes), and 200 MB of 64 KiB lines.
BENCHMARK(BM_Snapshot)
    ->Arg(720 * 82)
    ->Arg(200 * 1024 * 1024)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    runBenchmarksIn<QCoreApplication>(argc, argv);
    return 0;
}
