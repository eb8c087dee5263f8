// SPDX-License-Identifier: GPL-3.0-or-later
// FilterHints on the full generated wbhelp.txt and a practice text of 200 lines of 40 Chinese
// characters: the literal algorithm against the key index, in one run, with the ratio of the two
// and a check that both give the same list. Also the whole opening of the practice window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "literal_hints.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "practice/hint_table.h"
#include "practice/practice_window.h"

namespace {

QList<QByteArray>& table() {
    static QList<QByteArray> lines;
    return lines;
}

QList<QByteArray>& text() {
    static QList<QByteArray> lines;
    return lines;
}

// 200 lines of 40 characters drawn from the 3000 most common of the table, as practice texts
// are written in common characters.
QList<QByteArray> practiceText(const QList<QByteArray>& codeTable) {
    QRandomGenerator random(20261215);
    const int common = int(qMin<qsizetype>(3000, codeTable.size()));
    QList<QByteArray> lines;
    for (int i = 0; i < 200; ++i) {
        QByteArray line;
        for (int c = 0; c < 40; ++c) {
            line += codeTable.at(random.bounded(common)).left(2);
        }
        lines.append(line);
    }
    return lines;
}

void BM_LiteralFilterHints(benchmark::State& state) {
    for (auto _ : state) {
        QList<QByteArray> hints = dazi::test::literalFilterHints(text(), table());
        benchmark::DoNotOptimize(hints);
    }
}

// Ours as the practice window runs it: the index is built at the load, so it is timed here too.
void BM_IndexedFilterHints(benchmark::State& state) {
    for (auto _ : state) {
        const dazi::HintIndex index(table());
        QList<QByteArray> hints = dazi::filterHints(text(), table(), index);
        benchmark::DoNotOptimize(hints);
    }
}

// The whole opening: table, text, page and pre-filter, in a program folder of its own.
void BM_PracticeOpening(benchmark::State& state) {
    QTemporaryDir folder;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(folder.path());
    QByteArray textBytes;
    for (const QByteArray& line : text()) {
        textBytes += line + "\r\n";
    }
    dazi::copyFileReplacing(QStringLiteral(DAZI_WBHELP_FILE), QStringLiteral("wbhelp.txt"));
    dazi::writeFile(QStringLiteral("yangwen.txt"), textBytes);
    for (auto _ : state) {
        dazi::PracticeSession session;
        dazi::TForm8 window(session);
        window.FormActivate();
        benchmark::DoNotOptimize(window.HintCount());
    }
    QDir::setCurrent(saved);
}

BENCHMARK(BM_LiteralFilterHints)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IndexedFilterHints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PracticeOpening)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's real time per iteration, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                nanoseconds[run.benchmark_name()] =
                    run.real_accumulated_time / double(run.iterations) * 1e9;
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
    QString error;
    const std::optional<QList<QByteArray>> lines =
        dazi::readLines(QStringLiteral(DAZI_WBHELP_FILE), dazi::kMaxHintEntries, &error);
    if (!lines || lines->isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? "wbhelp.txt is empty" : error));
        return 1;
    }
    table() = *lines;
    text() = practiceText(table());

    const QList<QByteArray> literal = dazi::test::literalFilterHints(text(), table());
    const QList<QByteArray> ours = dazi::filterHints(text(), table(), dazi::HintIndex(table()));
    std::printf("table %lld lines, text %lld lines, hint list %lld entries, lists %s\n",
                static_cast<long long>(table().size()), static_cast<long long>(text().size()),
                static_cast<long long>(ours.size()), literal == ours ? "identical" : "DIFFER");
    if (literal != ours) {
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto literalTime = reporter.nanoseconds.find("BM_LiteralFilterHints/min_time:2.000");
    const auto oursTime = reporter.nanoseconds.find("BM_IndexedFilterHints");
    if (literalTime != reporter.nanoseconds.end() && oursTime != reporter.nanoseconds.end()) {
        const double ratio = literalTime->second / oursTime->second;
        std::printf("literal %.1f ms, ours %.1f us: %.0f times faster (goal: 100)\n",
                    literalTime->second / 1e6, oursTime->second / 1e3, ratio);
        return ratio >= 100 ? 0 : 1;
    }
    return 0;
}
