// Report exchanges per second with 200 clients at once: against the teacher's real servers and,
// in the same run, against a minimal accept-read-reply-close server written only for this, so
// that the figure of the teacher can be read against what this machine's loopback allows.
//
// The real servers are measured twice: with reports whose key holds a "/", which are answered
// but never stored, for the exchange itself; and with reports that are stored, counted until the
// last one is on disk (the writer puts every batch of reports that arrived meanwhile on disk with
// one flush), and for their answers alone.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "exchange.h"
#include "platform/gbk.h"
#include "qt_benchmarks.h"
#include "student/score_report.h"
#include "teacher/score_files.h"
#include "teacher/teacher_servers.h"

namespace {

constexpr int kClients = 200;
constexpr int kExchangesPerBatch = 4000;
constexpr int kStoredPerBatch = 500;

std::map<std::string, double> rates;  // benchmark name -> exchanges per second of its last run

// Runs f on a thread with an event loop of its own, and waits for it.
class ServerThread {
  public:
    ServerThread() {
        thread_.start();
        context_.moveToThread(&thread_);
    }
    ~ServerThread() {
        thread_.quit();
        thread_.wait();
    }
    void run(const std::function<void()>& f) {
        QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
    }

  private:
    QThread thread_;
    QObject context_;
};

// The minimal server: one thread, one event loop; reads a line, answers, closes.
class MinimalServer final : public QTcpServer {
  public:
    MinimalServer() {
        setListenBacklogSize(1024);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->canReadLine()) {
                        socket->readLine();
                        socket->write("ceshi\r\n");
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// 200 clients, each starting its next exchange as soon as the last one ends, until count
// exchanges have ended and settled() (when given) says the server is done with them. Returns the
// seconds taken; *answeredSeconds the seconds until the last answer; *failed counts exchanges
// without an answer.
double runBatch(quint16 port, const std::function<QByteArray(int)>& line, int count, int* failed,
                const std::function<bool()>& settled, double* answeredSeconds) {
    QObject owner;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    int started = 0;
    int ended = 0;
    std::function<void()> next = [&] {
        dazi::classroom::ExchangeRequest request;
        request.address = QHostAddress(QHostAddress::LocalHost);
        request.port = port;
        request.line = line(started++);
        request.totalTimeoutMs = 20000;
        dazi::classroom::startExchange(
            &owner, request, [&clock] { return clock.nsecsElapsed(); },
            [&](const dazi::classroom::ExchangeResult& result) {
                *failed += result.line ? 0 : 1;
                if (++ended == count) {
                    loop.quit();
                } else if (started < count) {
                    next();
                }
            });
    };
    for (int i = 0; i < kClients && started < count; ++i) {
        next();
    }
    loop.exec();
    *answeredSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (settled) {
        QElapsedTimer waited;
        waited.start();
        while (!settled() && waited.elapsed() < 60000) {
            QThread::msleep(1);
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Report lines of 1000 students, so that the stored variant rewrites a room's worth of files.
QByteArray storedLine(int i) {
    static const QByteArray name = dazi::toGbk(QStringLiteral("学生"));
    const QByteArray person = name + QByteArray::number(i % 1000).rightJustified(4, '0') + "    " +
                              dazi::toGbk(QStringLiteral("三年级2班"));
    return dazi::scoreReport(person, 120 + i % 50, 60, 120, 60);
}

QByteArray unstoredLine(int i) {
    return "/bench/ " + storedLine(i).mid(8);
}

void measure(benchmark::State& state, quint16 port, const std::function<QByteArray(int)>& line,
             const std::string& name, int perBatch = kExchangesPerBatch,
             const std::function<bool(qint64)>& settled = {}) {
    double seconds = 0;
    double answering = 0;
    int failed = 0;
    qint64 done = 0;
    for (auto _ : state) {
        const qint64 total = done + perBatch;
        std::function<bool()> batchSettled;
        if (settled) {
            batchSettled = [&settled, total] { return settled(total); };
        }
        double answered = 0;
        const double batch = runBatch(port, line, perBatch, &failed, batchSettled, &answered);
        answering += answered;
        state.SetIterationTime(batch);
        seconds += batch;
        done += perBatch;
    }
    state.SetItemsProcessed(done);
    state.counters["failed"] = failed;
    rates[name] = static_cast<double>(done - failed) / seconds;
    if (settled) {
        // The answers alone: the stores go on behind them on the writer thread.
        rates[name + ", answers"] = static_cast<double>(done - failed) / answering;
    }
}

void teacherReports(benchmark::State& state, bool stored) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("qv30cj/cj"));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        dazi::teacher::TestState testState;
        testState.set(dazi::teacher::TestState::Value::Running);
        dazi::teacher::ScoreFiles scoreFiles;
        std::atomic<qint64> logged{0};
        ServerThread thread;
        std::unique_ptr<dazi::teacher::TeacherServers> servers;
        quint16 port = 0;
        thread.run([&] {
            servers = std::make_unique<dazi::teacher::TeacherServers>(
                testState, scoreFiles, [&logged](const QByteArray&) { ++logged; });
            dazi::teacher::TeacherServers::Ports ports{};
            servers->setEndpoints(QHostAddress::LocalHost, ports);
            servers->listen(3, nullptr);
            port = servers->server(3)->serverPort();
        });
        if (stored) {
            // Every report is stored after its answer by the writer thread; a batch counts until
            // its last report is stored.
            measure(state, port, storedLine, "teacher, stored", kStoredPerBatch,
                    [&logged](qint64 total) { return logged.load() >= total; });
        } else {
            measure(state, port, unstoredLine, "teacher, answered only");
        }
        // The stores still queued behind the last answers end before the servers go.
        thread.run([&] { servers.reset(); });
        state.counters["logged"] = static_cast<double>(logged.load());
    }
    QDir::setCurrent(saved);
}

void BM_TeacherReportsStored(benchmark::State& state) {
    teacherReports(state, true);
}
void BM_TeacherReportsNotStored(benchmark::State& state) {
    teacherReports(state, false);
}

void BM_MinimalServerReports(benchmark::State& state) {
    ServerThread thread;
    std::unique_ptr<MinimalServer> server;
    quint16 port = 0;
    thread.run([&] {
        server = std::make_unique<MinimalServer>();
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
    });
    measure(state, port, storedLine, "minimal server");
    thread.run([&] { server.reset(); });
}

BENCHMARK(BM_MinimalServerReports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TeacherReportsNotStored)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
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
