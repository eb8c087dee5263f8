// SPDX-License-Identifier: GPL-3.0-or-later
// Report exchanges per second with 200 clients at once: against the teacher's real servers and,
// batch for batch in turns, against a minimal accept-read-reply-close server written only for
// this, so that the figure of the teacher can be read against what this machine's loopback
// allows.
//
// The real servers are measured three times: with reports whose key holds a "/", which are
// answered but never stored, for the exchange itself (beside the minimal server); with reports
// that are stored, for the answers while the score files are written (beside the minimal server
// too); and for the stores themselves, until the last report is on disk.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "qt_benchmarks.h"
#include "report_exchange_load.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"

namespace {

namespace bench = dazi::bench;
using bench::kClients;
using bench::runBatch;
constexpr int kExchangesPerBatch = 4000;
constexpr int kStoredPerBatch = 500;

std::map<std::string, double> rates;  // benchmark name -> exchanges per second of its last run

// Report lines of 1000 students, so that the stored variant rewrites a room's worth of files.
QByteArray storedLine(int i) {
    static const QByteArray name = dazi::toGbk(QStringLiteral("学生"));
    const QByteArray person = name + QByteArray::number(i % 1000).rightJustified(4, '0') + "    " +
                              dazi::toGbk(QStringLiteral("三年级2班"));
    return dazi::protocol::scoreReport(person, 120 + i % 50, 60, 120, 60);
}

QByteArray unstoredLine(int i) {
    return "/bench/ " + storedLine(i).mid(8);
}

// The teacher's real servers, on a thread of their own as in the program, taking reports on a
// free port of the loopback address; stores go into a temporary program folder.
class TeacherUnderTest {
  public:
    TeacherUnderTest() : saved_(QDir::currentPath()) {
        QDir(dir_.path()).mkpath(QStringLiteral("qv30cj/cj"));
        QDir::setCurrent(dir_.path());
        testState_.set(dazi::teacher::TestState::Value::Running);
        thread_.run([this] {
            servers_ = std::make_unique<dazi::teacher::TeacherServers>(
                testState_, scoreFiles_, [this](const QByteArray&) { ++logged_; });
            dazi::teacher::TeacherServers::Ports ports{};
            servers_->setEndpoints(QHostAddress::LocalHost, ports);
            servers_->listen(3, nullptr);
            port_ = servers_->server(3)->serverPort();
        });
    }
    ~TeacherUnderTest() {
        // The stores still queued behind the last answers end before the servers go.
        thread_.run([this] { servers_.reset(); });
        QDir::setCurrent(saved_);
    }
    TeacherUnderTest(const TeacherUnderTest&) = delete;
    TeacherUnderTest& operator=(const TeacherUnderTest&) = delete;

    quint16 port() const { return port_; }
    qint64 logged() const { return logged_.load(); }

  private:
    QString saved_;
    QTemporaryDir dir_;
    dazi::teacher::TestState testState_;
    dazi::teacher::ScoreFiles scoreFiles_;
    std::atomic<qint64> logged_{0};
    bench::ServerThread thread_;
    std::unique_ptr<dazi::teacher::TeacherServers> servers_;
    quint16 port_ = 0;
};

// The minimal server on a thread of its own.
class MinimalUnderTest {
  public:
    MinimalUnderTest() {
        thread_.run([this] {
            server_ = std::make_unique<bench::MinimalServer>();
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        });
    }
    ~MinimalUnderTest() {
        thread_.run([this] { server_.reset(); });
    }
    MinimalUnderTest(const MinimalUnderTest&) = delete;
    MinimalUnderTest& operator=(const MinimalUnderTest&) = delete;

    quint16 port() const { return port_; }

  private:
    bench::ServerThread thread_;
    std::unique_ptr<bench::MinimalServer> server_;
    quint16 port_ = 0;
};

// The exchange itself, answered and never stored (the key holds a "/"), against the teacher and
// the minimal server in turns, batch for batch, so that both see the machine alike: the rate of
// either moves with whatever else the machine does, their ratio much less. The order of the two
// changes every round.
void BM_ExchangesSideBySide(benchmark::State& state) {
    MinimalUnderTest minimal;
    TeacherUnderTest teacher;
    bench::InTurns turns;
    for (auto _ : state) {
        state.SetIterationTime(turns.round(
            [&](int* failed) {
                return runBatch(minimal.port(), storedLine, kExchangesPerBatch, failed);
            },
            [&](int* failed) {
                return runBatch(teacher.port(), unstoredLine, kExchangesPerBatch, failed);
            }));
    }
    turns.count(state, kExchangesPerBatch);
    rates["minimal server"] = turns.minimalRate(kExchangesPerBatch);
    rates["teacher, answered only"] = turns.teacherRate(kExchangesPerBatch);
}

// Answers while the score files are written: stored reports against the teacher and the minimal
// server in turns, batch for batch, as above. The teacher's batch counts until its last answer;
// the stores go on behind the answers, and the next batch waits until they are on disk, so that
// neither server's batch runs beside the other's stores.
void BM_AnswersWhileStoringSideBySide(benchmark::State& state) {
    MinimalUnderTest minimal;
    TeacherUnderTest teacher;
    bench::InTurns turns;
    qint64 stored = 0;
    for (auto _ : state) {
        state.SetIterationTime(turns.round(
            [&](int* failed) {
                double answered = 0;
                runBatch(minimal.port(), storedLine, kExchangesPerBatch, failed, {}, &answered);
                return answered;
            },
            [&](int* failed) {
                double answered = 0;
                const qint64 total = stored + kExchangesPerBatch;
                runBatch(
                    teacher.port(), storedLine, kExchangesPerBatch, failed,
                    [&teacher, total] { return teacher.logged() >= total; }, &answered);
                stored = total;
                return answered;
            }));
    }
    turns.count(state, kExchangesPerBatch);
    state.counters["logged"] = static_cast<double>(teacher.logged());
    const double minimalRate = turns.minimalRate(kExchangesPerBatch);
    const double teacherRate = turns.teacherRate(kExchangesPerBatch);
    rates["teacher, storing, in turns"] = teacherRate;
    state.counters["ratio"] = teacherRate / minimalRate;
    std::printf("Answers while storing, in turns: teacher %.0f /s, minimal server %.0f /s: %.2f\n",
                teacherRate, minimalRate, teacherRate / minimalRate);
}

// Reports that are stored, counted until the last one is on disk (the writer puts every batch
// of reports that arrived meanwhile on disk with one flush), and for their answers alone.
void BM_TeacherReportsStored(benchmark::State& state) {
    TeacherUnderTest teacher;
    double seconds = 0;
    double answering = 0;
    int failed = 0;
    qint64 done = 0;
    for (auto _ : state) {
        const qint64 total = done + kStoredPerBatch;
        double answered = 0;
        const double batch = runBatch(
            teacher.port(), storedLine, kStoredPerBatch, &failed,
            [&teacher, total] { return teacher.logged() >= total; }, &answered);
        answering += answered;
        state.SetIterationTime(batch);
        seconds += batch;
        done += kStoredPerBatch;
    }
    state.SetItemsProcessed(done);
    state.counters["failed"] = failed;
    state.counters["logged"] = static_cast<double>(teacher.logged());
    rates["teacher, stored"] = static_cast<double>(done - failed) / seconds;
    // The answers alone: the stores go on behind them on the writer thread.
    rates["teacher, stored, answers"] = static_cast<double>(done - failed) / answering;
}

BENCHMARK(BM_ExchangesSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_AnswersWhileStoringSideBySide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_TeacherReportsStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    runBenchmarksIn<QCoreApplication>(argc, argv);
    const auto minimal = rates.find("minimal server");
    if (minimal != rates.end() && minimal->second > 0) {
        std::printf("\nReport exchanges per second, %d clients at once:\n", kClients);
        for (const auto& [name, rate] : rates) {
            std::printf("  %-31s %9.0f /s   %5.2f of the minimal server\n", name.c_str(), rate,
                        rate / minimal->second);
        }
    }
    return 0;
}
