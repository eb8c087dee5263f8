// SPDX-License-Identifier: GPL-3.0-or-later
// A flood of the longest report lines against the teacher's whole session and its console, in
// this process: four clients send 64 KiB lines on loopback as fast as the teacher takes them,
// beside honest students reporting every 10 seconds, for a given time. Prints the teacher's
// memory (resident, sampled, and the peak the system counted), the longest stall of the window's
// thread (the most a 5 ms timer on it was late), and what the clients and students got.
//
//   report_flood [--seconds S] [--clients N] [--students N]
//
// Run it with QT_QPA_PLATFORM=offscreen (report_flood.sh does).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gbk.h"
#include "protocol/exchanges.h"
#include "protocol/score_report_line.h"
#include "report_flood_client.h"
#include "teacher/console/teacher_session.h"
#include "teacher/console/teacher_window.h"

using namespace dazi;
using test::blockingReport;
using test::floodLine;

namespace {

// Main builds the session and window in a temporary folder, then turns the event loop by hand
// while std::threads play the senders and one more samples memory. The threads report back only
// through atomics, and a single stop flag, set by a timer on the main thread, ends their loops.
// Shutdown goes in order: process events until each sender has counted itself finished, join them,
// let the log catch up with the answers, and print while the session still exists.
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // For a line such as "VmRSS:   51200 kB", cutting the field name and trimming leaves
            // "51200 kB", whose first part becomes 51200. The field has to carry its colon, or the
            // number would not come first.
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLong();
        }
    }
    return -1;
}

QByteArray honestLine(int student, int round) {
    const QByteArray person =
        toGbk(QStringLiteral("学生%1    一班").arg(student, 3, 10, QChar('0')));
    // The first two figures grow by 60 and 10 a round, so round 2 sends 180 and 30; a student's
    // reports therefore differ from round to round.
    return protocol::scoreReport(person, 60 * (round + 1), 10 * (round + 1), 120, 60);
}

int argument(const QStringList& args, const char* name, int fallback) {
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    // A name that is absent, or last with no value after it, gives the fallback; a value that is
    // not a number gives 0, as toInt does.
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int seconds = argument(args, "--seconds", 70);
    const int clients = argument(args, "--clients", 4);
    const int students = argument(args, "--students", 30);

    const QString saved = QDir::currentPath();
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("qv30cj/cj"));
    // Relative paths resolve inside the temporary folder from here on.
    QDir::setCurrent(folder.path());
    std::optional<QByteArray> sample;
    {
        QByteArray text;
        for (int i = 1; i <= 20; ++i) {
            text += "line " + QByteArray::number(i) + " of the sample text\r\n";
        }
        sample = text;
    }

    // Read before the session and window exist, so that the later figures show what they add.
    const long startKiB = statusKiB("VmRSS:");
    int exitCode = 0;
    {
        teacher::TeacherSession session;
        TForm7 console(session);
        console.show();
        teacher::TeacherSitting& sitting = session.sitting();
        sitting.setServerEndpoints(QHostAddress::LocalHost, teacher::TeacherServers::Ports{});
        QString error;
        sitting.clearLastTest(&error);
        sitting.sampleEdited();
        sitting.saveSample(*sample, &error);
        if (sitting.startTest(&error) != teacher::TeacherSitting::StartOutcome::Started) {
            std::fprintf(stderr, "the test does not start: %s\n", qPrintable(error));
            return 2;
        }
        const quint16 port = sitting.servers()->server(3)->serverPort();

        // The window's thread: a 5 ms timer, and how late each tick came.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestStallMs = 0;
        int stallsOver100 = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // restart() returns the time since the last tick and begins the next measurement: a
            // gap of 130 ms is 125 late and counts as a stall over 100. Ticks run on this thread,
            // so these counters need no lock.
            const qint64 late = sinceTick.restart() - 5;
            longestStallMs = std::max(longestStallMs, late);
            stallsOver100 += late > 100 ? 1 : 0;
        });
        ticker.start(5);

        std::atomic<bool> stop{false};
        std::atomic<long> peakKiB{startKiB};
        std::thread sampler([&] {
            while (!stop.load()) {
                const long now = statusKiB("VmRSS:");
                long seen = peakKiB.load();
                // A failed exchange loads the current peak into seen, so the loop goes on only
                // while now is still higher. A failed reading of -1 never replaces the peak.
                while (now > seen && !peakKiB.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });

        std::atomic<int> finished{0};
        std::atomic<long> floodSent{0};
        std::atomic<long> floodAnswered{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (int i = 0; !stop.load(); ++i) {
                    ++floodSent;
                    if (blockingReport(port, floodLine(c, i))) {
                        ++floodAnswered;
                    }
                }
                ++finished;
            });
        }
        std::atomic<long> honestSent{0};
        std::atomic<long> honestAnswered{0};
        std::atomic<long> honestLateMs{0};
        std::mutex lateLock;
        for (int s = 0; s < students; ++s) {
            threads.emplace_back([&, s] {
                // Spreads the first reports over ten seconds: of 30 students, number 0 starts at
                // once and number 15 after 5000 ms. This sleep does not watch stop, so a short run
                // may have to wait for it at the end.
                std::this_thread::sleep_for(std::chrono::milliseconds(10000 * s / students));
                for (int round = 0; !stop.load(); ++round) {
                    QElapsedTimer clock;
                    clock.start();
                    ++honestSent;
                    if (blockingReport(port, honestLine(s, round)) == QByteArray("ceshi")) {
                        ++honestAnswered;
                    }
                    const long took = static_cast<long>(clock.elapsed());
                    {
                        // The atomic makes the load and the store whole, but not the pair: without
                        // the lock, a thread with 40 ms could overwrite another's 90.
                        const std::lock_guard locker(lateLock);
                        honestLateMs = std::max(honestLateMs.load(), took);
                    }
                    // Ten seconds in 100 slices of 100 ms, so that a waiting student notices stop
                    // within about one slice.
                    for (int waited = 0; waited < 100 && !stop.load(); ++waited) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                ++finished;
            });
        }

        QTimer::singleShot(seconds * 1000, &app, [&] { stop = true; });
        while (!stop.load()) {
            app.processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        // The clients end their exchange in flight; the window's thread takes what they sent.
        while (finished.load() < static_cast<int>(threads.size())) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
        // Counting itself finished is each thread's last step, so these joins hardly block, and
        // the answer counts are final after them.
        for (std::thread& thread : threads) {
            thread.join();
        }
        const long answered = floodAnswered.load() + honestAnswered.load();
        QElapsedTimer settle;
        settle.start();
        // Waits at most 60 s; a log still short of the answers shows in the printed counts, not in
        // the exit code.
        while (sitting.log().lineCount() < answered && settle.elapsed() < 60000) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
        stop = true;
        sampler.join();
        const auto peak = sitting.servers()->handOverPeak();
        std::printf(
            "flood of %d s: %d clients sent %ld lines of %lld bytes (%.1f MB), %ld answered\n",
            seconds, clients, floodSent.load(), static_cast<long long>(protocol::kMaxLineLength),
            static_cast<double>(floodSent.load()) * static_cast<double>(protocol::kMaxLineLength) /
                1e6,
            floodAnswered.load());
        std::printf(
            "honest students: %d, %ld reports sent, %ld answered, longest exchange %ld ms\n",
            students, honestSent.load(), honestAnswered.load(), honestLateMs.load());
        std::printf("logged lines: %lld of %ld answered\n",
                    static_cast<long long>(sitting.log().lineCount()), answered);
        // The last figure is read while the session and window are still alive, so it is not what
        // remains once they are gone.
        std::printf(
            "memory: %ld MB at the start, %ld MB sampled peak, %ld MB peak (VmHWM), %ld MB "
            "after\n",
            startKiB / 1024, peakKiB.load() / 1024, statusKiB("VmHWM:") / 1024,
            statusKiB("VmRSS:") / 1024);
        std::printf("hand-over peak: %lld bytes, %lld lines\n", static_cast<long long>(peak.bytes),
                    static_cast<long long>(peak.lines));
        std::printf("window thread: longest stall %lld ms, %d stalls over 100 ms\n",
                    static_cast<long long>(longestStallMs), stallsOver100);
        // Unanswered flood lines do not fail the run; a single honest report without its proper
        // answer does.
        if (honestAnswered.load() != honestSent.load()) {
            exitCode = 1;
        }
    }
    // The locals are destroyed after this, so the process has left the temporary folder before it
    // is removed.
    QDir::setCurrent(saved);
    return exitCode;
}
