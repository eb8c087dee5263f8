// SPDX-License-Identifier: GPL-3.0-or-later
// How long the typing page takes for one keystroke and for its worst repaint, with its widgets
// and, for the worst repaint, its model alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "platform/gbk.h"
#include "qt_benchmarks.h"
#include "typing/typing_model.h"
#include "typing/typing_page.h"

namespace {

struct Page {
    QWidget window;
    dazi::TypingPage* page = nullptr;
};

// 40 Chinese characters, 80 bytes; neighbouring lines differ, as real text does.
QString lineText(int i) {
    const QString words = QStringLiteral("春夏秋冬雪");
    const int shift = i % 5;
    return (words.mid(shift) + words.left(shift)).repeated(8);
}

std::unique_ptr<Page> makePage(int lineCount) {
    auto host = std::make_unique<Page>();
    dazi::TypingPageLayout layout;
    for (int k = 0; k < 8; ++k) {
        const int y = 10 + k * 64;
        layout.rows.append(
            {QRect(10, y, 760, 18), QRect(10, y + 18, 760, 22), QRect(10, y + 40, 760, 24)});
    }
    layout.scrollBar = QRect(780, 10, 19, 500);
    layout.beepBox = QRect(10, 530, 100, 20);
    layout.beepBoxName = QStringLiteral("CheckBox1");
    layout.labelBackground = Qt::white;
    host->page = new dazi::TypingPage(&host->window, layout);
    QList<QByteArray> lines;
    for (int i = 1; i <= lineCount; ++i) {
        lines.append(dazi::toGbk(lineText(i)));
    }
    host->page->setSampleLines(lines);
    host->page->beepBox()->setChecked(false);
    host->page->StartPage();
    return host;
}

// One change of an 80-byte line: comparison, marker line, count and store.
void BM_RowChanged(benchmark::State& state) {
    auto host = makePage(8);
    const QString a = QStringLiteral("春夏秋冬").repeated(9) + QStringLiteral("春夏秋");
    const QString b = QStringLiteral("春夏秋冬").repeated(9) + QStringLiteral("春夏冬");
    QLineEdit* box = host->page->input(1);
    bool flip = false;
    for (auto _ : state) {
        box->setText(flip ? a : b);  // runs RowChanged(1) synchronously
        flip = !flip;
    }
}
BENCHMARK(BM_RowChanged)->Unit(benchmark::kMicrosecond);

// The worst cascade: 200 completed lines, pager moved back to 1; the page runs forward through
// every position to the last one.
void BM_WorstCascade(benchmark::State& state) {
    auto host = makePage(200);
    for (int i = 1; i <= 200; ++i) {
        host->page->input(qMin(i, 8))->setText(lineText(i));
    }
    if (host->page->TopLine() != 193) {
        state.SkipWithError("page did not reach the end");
        return;
    }
    for (auto _ : state) {
        host->page->scrollBar()->setValue(1);
        benchmark::DoNotOptimize(host->page->TopLine());
    }
    if (host->page->TopLine() != 193) {
        state.SkipWithError("cascade did not run to the end");
    }
}
BENCHMARK(BM_WorstCascade)->Unit(benchmark::kMillisecond);

// The same cascade in the model alone: what is left once the widgets are set only at the end.
void BM_WorstCascadeModel(benchmark::State& state) {
    dazi::TypingModel model(8);
    QList<QByteArray> lines;
    for (int i = 1; i <= 200; ++i) {
        lines.append(dazi::toGbk(lineText(i)));
    }
    model.setSampleLines(lines);
    model.setErrorBeepOn(false);
    model.StartPage();
    for (int i = 1; i <= 200; ++i) {
        model.RowChanged(qMin(i, 8), lineText(i));
    }
    if (model.TopLine() != 193) {
        state.SkipWithError("model did not reach the end");
        return;
    }
    for (auto _ : state) {
        model.ShowLines(1);
        benchmark::DoNotOptimize(model.TopLine());
    }
    if (model.TopLine() != 193) {
        state.SkipWithError("cascade did not run to the end");
    }
}
BENCHMARK(BM_WorstCascadeModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    runBenchmarksIn<QApplication>(argc, argv);
    return 0;
}
