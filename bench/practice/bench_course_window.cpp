// The course window's keystroke to paint: a key typed into the lesson's row, through the page,
// the comparison, the figures and the keyboard's mark, until the window has painted what
// changed. The 99th percentile is reported beside the mean; the goal is one frame, 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "platform/gbk.h"
#include "practice/course_session.h"
#include "practice/course_window.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "qt_benchmarks.h"
#include "typing/typing_page.h"

namespace {

QLineEdit* focusedBox(dazi::CourseWindow& window) {
    for (int k = 1; k <= dazi::CourseSession::kRows; ++k) {
        if (window.page()->input(k)->hasFocus()) {
            return window.page()->input(k);
        }
    }
    return window.page()->input(1);
}

void BM_CourseKeystrokeToPaint(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    dazi::PracticeHistory history(path);
    dazi::PracticeHistoryWriter writer(path);
    dazi::CourseSession session(history, writer);
    session.setTables({});
    dazi::CourseWindow window(session);
    window.setSeed(3);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    std::vector<double> ms;
    auto start = [&] {
        window.startLesson(0);
        QApplication::processEvents();
    };
    start();
    int line = 0;
    int character = 0;
    for (auto _ : state) {
        const QStringList& lines = session.text().lines;
        if (!session.running() || line >= lines.size()) {
            state.PauseTiming();
            start();
            line = 0;
            character = 0;
            state.ResumeTiming();
        }
        const QString& text = session.text().lines.at(line);
        const QChar c = text.at(character);
        if (++character >= text.size()) {
            character = 0;
            ++line;
        }
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focusedBox(window), &press);
        // The repaint the change asked for, keyboard included.
        QApplication::processEvents();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["p99_ms"] = ms.at(std::min(ms.size() - 1, ms.size() * 99 / 100));
        state.counters["max_ms"] = ms.back();
    }
    writer.waitForWritten(10000);
}
BENCHMARK(BM_CourseKeystrokeToPaint)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    runBenchmarksIn<QApplication>(argc, argv);
    return 0;
}
