// SPDX-License-Identifier: GPL-3.0-or-later
// The school's results server under a full exam: 5000 students, two report rounds, sent by 200
// clients at once to the teacher's real servers, every stored report going through the history's
// outbox to a PostgreSQL 15 of the benchmark's own (started as the tests start theirs). Measured:
// the seconds from the last answer until every report is in PostgreSQL (goal: 1), the outbox's
// upload rate in rows per second, and the exchange rate of the teacher against a minimal server,
// batch for batch, while the forwarder uploads (goal: at least 0.8 of the minimal server).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gbk.h"
#include "postgres_server.h"
#include "protocol/score_report_line.h"
#include "qt_benchmarks.h"
#include "report_exchange_load.h"
#include "school/forwarder.h"
#include "teacher/history/result_history.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"

namespace {

namespace bench = dazi::bench;
using bench::kClients;
using bench::runBatch;
constexpr int kStudents = 5000;
constexpr int kRounds = 2;
constexpr int kExchangesPerBatch = 4000;

dazi::test::PostgresServer* postgres = nullptr;
int databases = 0;
std::map<std::string, double> figures;

QString freshDatabase() {
    const QString name = QStringLiteral("bench%1").arg(++databases);
    postgres->createDatabase(name);
    return postgres->connectionString(name);
}

// Student i of the exam in round r (0, 1): 30 and 60 seconds typed.
QByteArray studentLine(int i) {
    static const QByteArray name = dazi::toGbk(QStringLiteral("学生"));
    const int student = i % kStudents;
    const int round = i / kStudents;
    const QByteArray person = name + QByteArray::number(student).rightJustified(5, '0') + "   " +
                              dazi::toGbk(QStringLiteral("%1班").arg(student / 50));
    return dazi::protocol::scoreReport(person, 60 * (round + 1) + student % 40, 30 * (round + 1),
                                       120, 60);
}

QByteArray unstoredLine(int i) {
    return "/bench/ " + studentLine(i).mid(8);
}

// The teacher as in the program: the servers on a thread of their own, every stored report
// handed to the window's thread, which keeps it in the history (and so in the outbox).
class TeacherUnderTest {
  public:
    explicit TeacherUnderTest(const QString& connection) : saved_(QDir::currentPath()) {
        QDir(dir_.path()).mkpath(QStringLiteral("qv30cj/cj"));
        QDir::setCurrent(dir_.path());
        history_ = std::make_unique<dazi::teacher::ResultHistory>(
            dir_.filePath(QStringLiteral("qv30cj/results.sqlite")));
        history_->setForwardingMachine(QStringLiteral("bench-machine"));
        history_->beginTest("sample\r\n", QStringLiteral("ROOM1"), QDateTime::currentDateTimeUtc());
        connection_ = connection;
        testState_.set(dazi::teacher::TestState::Value::Running);
        thread_.run([this] {
            servers_ = std::make_unique<dazi::teacher::TeacherServers>(testState_, scoreFiles_,
                                                                       [](const QByteArray&) {});
            QObject::connect(servers_.get(), &dazi::teacher::TeacherServers::reportStored,
                             &receiver_, [this](const QByteArray& line) {
                                 history_->storeReport(line, QDateTime::currentDateTimeUtc());
                                 ++stored_;
                             });
            dazi::teacher::TeacherServers::Ports ports{};
            servers_->setEndpoints(QHostAddress::LocalHost, ports);
            servers_->listen(3, nullptr);
            port_ = servers_->server(3)->serverPort();
        });
    }
    ~TeacherUnderTest() {
        forwarder_.reset();
        thread_.run([this] { servers_.reset(); });
        QDir::setCurrent(saved_);
    }

    void startForwarder() {
        forwarder_ =
            std::make_unique<dazi::school::ResultsForwarder>(history_->path(), connection_);
    }
    dazi::teacher::ResultHistory& history() { return *history_; }
    dazi::school::ResultsForwarder* forwarder() { return forwarder_.get(); }
    quint16 port() const { return port_; }
    int stored() const { return stored_; }

  private:
    QString saved_;
    QTemporaryDir dir_;
    QString connection_;
    std::unique_ptr<dazi::teacher::ResultHistory> history_;
    dazi::teacher::TestState testState_;
    dazi::teacher::ScoreFiles scoreFiles_;
    QObject receiver_;
    int stored_ = 0;
    bench::ServerThread thread_;
    std::unique_ptr<dazi::teacher::TeacherServers> servers_;
    std::unique_ptr<dazi::school::ResultsForwarder> forwarder_;
    quint16 port_ = 0;
};

// Reports in PostgreSQL, through a connection of the benchmark's own.
qint64 serverCount(const QString& connection) {
    static int made = 0;
    const QString name = QStringLiteral("count%1").arg(made++);
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(connection);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM reports")) && query.next()) {
                count = query.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Waits, turning the event loop, until pred or the time-out; returns the seconds waited.
double waitFor(const std::function<bool()>& pred, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The exam: 10000 reports answered, stored, and uploaded as they come.
void BM_ExamToServer(benchmark::State& state) {
    for (auto _ : state) {
        const QString connection = freshDatabase();
        TeacherUnderTest teacher(connection);
        teacher.startForwarder();
        int failed = 0;
        const double answering =
            runBatch(teacher.port(), studentLine, kStudents * kRounds, &failed);
        const int expected = kStudents * kRounds - failed;
        waitFor([&] { return teacher.stored() >= expected; });
        // Of the time after the last answer, what the history's writer takes to have every
        // report (and so every outbox row) in results.sqlite: the upload cannot end before it.
        QElapsedTimer writing;
        writing.start();
        teacher.history().waitForWrites();
        const double written = static_cast<double>(writing.nsecsElapsed()) / 1e9;
        const double after = written + waitFor([&] {
                                 return teacher.forwarder()->state().kind ==
                                            dazi::school::ResultsSyncState::Synced &&
                                        serverCount(connection) >= expected;
                             });
        state.SetIterationTime(answering + after);
        state.counters["failed"] = failed;
        state.counters["in_server"] = static_cast<double>(serverCount(connection));
        figures["exam: answers, reports/s"] = expected / answering;
        figures["exam: seconds after last answer until all in PostgreSQL (goal 1)"] = after;
        figures["exam: of which until the history has written every report"] = written;
    }
}

// The outbox of a whole exam sent at once (the server was away): rows per second.
void BM_UploadRate(benchmark::State& state) {
    for (auto _ : state) {
        const QString connection = freshDatabase();
        TeacherUnderTest teacher(connection);
        for (int i = 0; i < kStudents * kRounds; ++i) {
            teacher.history().storeReport(studentLine(i), QDateTime::currentDateTimeUtc());
        }
        // The whole outbox is on the disk before the server is reached.
        teacher.history().waitForWrites();
        QElapsedTimer clock;
        clock.start();
        teacher.startForwarder();
        waitFor([&] {
            return teacher.forwarder()->state().kind == dazi::school::ResultsSyncState::Synced;
        });
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["in_server"] = static_cast<double>(serverCount(connection));
        figures["upload: rows/s"] = kStudents * kRounds / seconds;
    }
}

// The exchange of the teacher against the minimal server, batch for batch in turns, while the
// forwarder uploads a large outbox.
void BM_ExchangesWhileUploading(benchmark::State& state) {
    const QString connection = freshDatabase();
    TeacherUnderTest teacher(connection);
    for (int i = 0; i < 60000; ++i) {
        teacher.history().storeReport(
            studentLine(i % (kStudents * kRounds)) + QByteArray::number(i),
            QDateTime::currentDateTimeUtc());
    }
    bench::ServerThread minimalThread;
    std::unique_ptr<bench::MinimalServer> minimal;
    quint16 minimalPort = 0;
    minimalThread.run([&] {
        minimal = std::make_unique<bench::MinimalServer>();
        minimal->listen(QHostAddress::LocalHost, 0);
        minimalPort = minimal->serverPort();
    });
    teacher.startForwarder();
    bench::InTurns turns;
    for (auto _ : state) {
        turns.round(
            [&](int* failed) {
                return runBatch(minimalPort, unstoredLine, kExchangesPerBatch, failed);
            },
            [&](int* failed) {
                return runBatch(teacher.port(), unstoredLine, kExchangesPerBatch, failed);
            });
        state.SetIterationTime(turns.minimalSeconds() + turns.teacherSeconds());
    }
    const qint64 pending = teacher.forwarder()->state().pending;
    state.counters["failed"] = turns.failed();
    state.counters["outbox_left"] = static_cast<double>(pending);
    figures["while uploading: teacher / minimal exchange rate (goal 0.8)"] =
        turns.minimalSeconds() / turns.teacherSeconds();
    minimalThread.run([&] { minimal.reset(); });
}

BENCHMARK(BM_ExamToServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadRate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExchangesWhileUploading)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    dazi::test::PostgresServer server;
    server.setDurable(true);
    if (!server.start()) {
        std::fprintf(stderr, "bench_results_server: no PostgreSQL server: %s\n",
                     qPrintable(server.why()));
        return 0;
    }
    postgres = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nThe school's results server, %d students x %d rounds:\n", kStudents, kRounds);
    for (const auto& [name, value] : figures) {
        std::printf("  %-66s %9.2f\n", name.c_str(), value);
    }
    return 0;
}
