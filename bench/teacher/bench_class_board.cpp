// SPDX-License-Identifier: GPL-3.0-or-later
// The class board with 500 students: one report, from its arrival to the views being told (the
// frame's update, with a sorting proxy as the board window has), with and without the proxy; and
// one report written to the result history in a transaction of its own.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include "board/class_board.h"
#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "qt_benchmarks.h"
#include "teacher/history/result_history.h"

namespace {

// Every case draws its student numbers from 0 to 499, so after fill() further reports update rows
// instead of adding them.
constexpr int kStudents = 500;
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// The padded number keeps the names distinct: student 7 becomes 学生007 in class 1 (7 % 6).
QByteArray person(int student) {
    return dazi::toGbk(
        QStringLiteral("学生%1    三年级%2班").arg(student, 3, 10, QChar(u'0')).arg(student % 6));
}

// Depends only on its arguments, so runs are repeatable. Student 10 at 60 s has (70 + 180) % 4000
// = 250 correct, hence 250 characters a minute and 125 as the last figure. The seconds are a
// divisor and must not be 0.
QByteArray reportOf(int student, int seconds) {
    const qint32 correct = (student * 7 + seconds * 3) % 4000;
    const qint32 chars = qRound(double(correct) * 60 / seconds);
    return dazi::protocol::scoreReport(person(student), correct, seconds, chars,
                                       qRound(chars / 2.0));
}

// Brings the board to one row per student before timing starts. The clock is pinned to 60 s after
// the start, so the board's time stands still however long a run takes.
void fill(dazi::board::ClassBoardModel& board) {
    board.setClock([] { return kStart.addSecs(60); });
    board.startTest();
    for (int student = 0; student < kStudents; ++student) {
        board.addReport(reportOf(student, 30), kStart.addSecs(30));
    }
    board.flush();
}

void oneReport(benchmark::State& state, bool sorted) {
    dazi::board::ClassBoardModel board;
    fill(board);
    QSortFilterProxyModel proxy;
    if (sorted) {
        proxy.setSortRole(dazi::board::ClassBoardModel::SortRole);
        proxy.setDynamicSortFilter(true);
        proxy.setSourceModel(&board);
        // Without a sort column the proxy would keep the source order; with one, dynamic sorting
        // re-places rows as reports change them.
        proxy.sort(dazi::board::ClassBoardModel::CharsPerMinuteColumn, Qt::DescendingOrder);
    }
    // Lines made beforehand: the student machine's work is not the board's.
    std::vector<QByteArray> lines;
    // 37 shares no factor with 500, so each block of 500 lines reaches every student once, in
    // scattered order: 0, 37, 74. The eight blocks run from 60 s to 270 s of typing.
    for (int i = 0; i < 4000; ++i) {
        lines.push_back(reportOf((i * 37) % kStudents, 60 + i / kStudents * 30));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        board.addReport(lines[next], kStart.addSecs(60));
        board.flush();
        next = (next + 1) % lines.size();
    }
    // The proxy counts only when sorted, since otherwise it has no source model and no rows.
    if (board.rowCount() != kStudents || (sorted && proxy.rowCount() != kStudents)) {
        state.SkipWithError("the board lost a row");
    }
}

void BM_BoardOneReport500(benchmark::State& state) {
    oneReport(state, false);
}
BENCHMARK(BM_BoardOneReport500)->Unit(benchmark::kMicrosecond);

void BM_BoardOneReport500Sorted(benchmark::State& state) {
    oneReport(state, true);
}
BENCHMARK(BM_BoardOneReport500Sorted)->Unit(benchmark::kMicrosecond);

// 500 students reporting within one frame.
void BM_BoardFrameOf500(benchmark::State& state) {
    dazi::board::ClassBoardModel board;
    fill(board);
    std::vector<QByteArray> lines;
    for (int student = 0; student < kStudents; ++student) {
        lines.push_back(reportOf(student, 60));
    }
    // A single flush follows all 500 reports, so the time shown is for the whole frame, not for
    // one report.
    for (auto _ : state) {
        for (const QByteArray& line : lines) {
            board.addReport(line, kStart.addSecs(60));
        }
        board.flush();
    }
}
BENCHMARK(BM_BoardFrameOf500)->Unit(benchmark::kMicrosecond);

void BM_HistoryStoreOneReport(benchmark::State& state) {
    // Declared before the history so that it is destroyed after it, and the folder outlives the
    // database's user.
    QTemporaryDir dir;
    dazi::teacher::ResultHistory history(dir.filePath(QStringLiteral("results.sqlite")));
    history.beginTest("sample", QStringLiteral("TEACHER"), kStart);
    int i = 0;
    for (auto _ : state) {
        // Typing time grows by 30 s after each full class: i = 1234 is student 234 at 90 s.
        history.storeReport(reportOf(i % kStudents, 30 + i / kStudents * 30), kStart);
        ++i;
    }
}
BENCHMARK(BM_HistoryStoreOneReport)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Models and the sorting proxy need no display, so a QCoreApplication is enough.
    runBenchmarksIn<QCoreApplication>(argc, argv);
    return 0;
}
