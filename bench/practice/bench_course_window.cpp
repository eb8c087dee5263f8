// SPDX-License-Identifier: GPL-3.0-or-later
// The course window's keystroke to paint: a key typed into the lesson's row, through the page,
// the comparison, the figures and the keyboard's mark, until the window has painted what
// changed. The 99th percentile is reported beside the mean; the goal is one frame, 16.7 ms.
//
// And the opening of the course window beside the practice window's, in a program folder laid
// out with the shipped tables: each made and prepared as the text choice does while it is up,
// then timed from being shown to its first paint. The course's is to take no longer. (The
// start-up benchmark times the same through the real program, from the click on the text
// choice's button to the paint the X server sees.)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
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
#include "practice/practice_session.h"
#include "practice/practice_window.h"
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

// A program folder with the shipped tables and the default text as the practice text, current
// for the life of the object.
struct ProgramFolder {
    ProgramFolder() : saved(QDir::currentPath()) {
        for (const char* name : {"wbhelp.txt", "wbwords.txt", "pinyin.txt", "default.txt"}) {
            QFile::copy(QStringLiteral(DAZI_PROGRAM_DIR "/") + QLatin1String(name),
                        dir.filePath(QLatin1String(name)));
        }
        QFile::copy(dir.filePath(QStringLiteral("default.txt")),
                    dir.filePath(QStringLiteral("yangwen.txt")));
        QDir::setCurrent(dir.path());
    }
    ~ProgramFolder() { QDir::setCurrent(saved); }
    QTemporaryDir dir;
    QString saved;
};

// Counts the paints of the window itself.
struct PaintWatch : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Shows the window and waits for its first paint: painted at once off screen, and on a real
// display once the server has shown it (a paint comes with the window's first exposure).
void showAndPaint(QWidget& window) {
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    if (QGuiApplication::platformName() == u"offscreen") {
        window.repaint();
    } else {
        QElapsedTimer waited;
        waited.start();
        while (watch.paints == 0 && waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    }
    window.removeEventFilter(&watch);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each window as the text choice opens it: made and prepared while the choice is up (not timed),
// then shown at the click and timed to its first paint. The two take turns at going first, so
// that both see the same machine; the counters are the medians and their ratio, the goal 1.0.
void BM_OpenCourseBesidePractice(benchmark::State& state) {
    ProgramFolder folder;
    const QString path = folder.dir.filePath(QStringLiteral("practice.sqlite"));
    std::vector<double> practiceMs;
    std::vector<double> courseMs;
    const auto openPractice = [&] {
        dazi::PracticeSession session(path);
        dazi::TForm8 window(session);
        window.prepareShowing();
        QElapsedTimer timer;
        timer.start();
        showAndPaint(window);
        window.FormActivate();
        QApplication::processEvents();
        practiceMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    const auto openCourse = [&] {
        dazi::PracticeHistory history(path);
        dazi::PracticeHistoryWriter writer(path);
        dazi::CourseSession session(history, writer);
        dazi::CourseWindow window(session);
        window.prepareShowing();
        QElapsedTimer timer;
        timer.start();
        showAndPaint(window);
        QApplication::processEvents();
        courseMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    bool courseFirst = false;
    for (auto _ : state) {
        if (courseFirst) {
            openCourse();
            openPractice();
        } else {
            openPractice();
            openCourse();
        }
        courseFirst = !courseFirst;
    }
    state.counters["practice_ms"] = median(practiceMs);
    state.counters["course_ms"] = median(courseMs);
    state.counters["ratio"] = median(courseMs) / median(practiceMs);
}
BENCHMARK(BM_OpenCourseBesidePractice)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    // Off screen unless told otherwise: QT_QPA_PLATFORM=xcb under an X server times the openings
    // with the real display's backing store.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    runBenchmarksIn<QApplication>(argc, argv);
    return 0;
}
