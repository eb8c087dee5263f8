// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_exchange_load.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>

#include "exchange.h"

namespace dazi::bench {

// Times batches of report exchanges against two servers. ServerThread gives a server an event loop
// of its own, while runBatch drives the clients from a local event loop on the caller's thread,
// where the end of one exchange starts the next. InTurns runs two such batches a round and adds up
// their seconds and failures, from which the rates come. Whatever settled() waits for has to
// progress on another thread, because that wait processes no events.
ServerThread::ServerThread() {
    thread_.start();
    context_.moveToThread(&thread_);
}

ServerThread::~ServerThread() {
    thread_.quit();
    thread_.wait();
}

void ServerThread::run(const std::function<void()>& f) {
    // Blocks until f has returned, so f may capture the caller's locals by reference. Called from
    // the server thread itself, it would wait for itself forever.
    QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
}

MinimalServer::MinimalServer() {
    setListenBacklogSize(1024);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // A line that arrives in pieces stays buffered until a later readyRead brings its
                // end.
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

double runBatch(quint16 port, const std::function<QByteArray(int)>& line, int count, int* failed,
                const std::function<bool()>& settled, double* answeredSeconds) {
    QObject owner;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    int started = 0;
    int ended = 0;
    std::function<void()> next = [&] {
        classroom::ExchangeRequest request;
        request.address = QHostAddress(QHostAddress::LocalHost);
        request.port = port;
        request.line = line(started++);
        request.totalTimeoutMs = 20000;
        classroom::startExchange(
            &owner, request, [&clock] { return clock.nsecsElapsed(); },
            [&](const classroom::ExchangeResult& result) {
                *failed += result.line ? 0 : 1;
                // Counts ends, not starts, as other exchanges can still be in flight when the last
                // one starts. Nothing else quits the loop, so count must be at least 1.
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
    const double answered = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (answeredSeconds != nullptr) {
        *answeredSeconds = answered;
    }
    if (!settled) {
        return answered;
    }
    QElapsedTimer waited;
    waited.start();
    // After 60 s the wait gives up, and the time so far is returned all the same.
    while (!settled() && waited.elapsed() < 60000) {
        QThread::msleep(1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

double InTurns::round(const Batch& minimal, const Batch& teacher) {
    double seconds = 0;
    const auto runMinimal = [&] {
        const double taken = minimal(&minimalFailed_);
        minimalSeconds_ += taken;
        seconds += taken;
    };
    const auto runTeacher = [&] {
        const double taken = teacher(&teacherFailed_);
        teacherSeconds_ += taken;
        seconds += taken;
    };
    if (rounds_ % 2 == 0) {
        runMinimal();
        runTeacher();
    } else {
        runTeacher();
        runMinimal();
    }
    ++rounds_;
    return seconds;
}

double InTurns::minimalRate(int perBatch) const {
    // Needs at least one round. Three rounds of 1000 with 10 failures in 2 s give 2990 / 2 = 1495
    // a second.
    return static_cast<double>(rounds_ * perBatch - minimalFailed_) / minimalSeconds_;
}

double InTurns::teacherRate(int perBatch) const {
    return static_cast<double>(rounds_ * perBatch - teacherFailed_) / teacherSeconds_;
}

void InTurns::count(benchmark::State& state, int perBatch) const {
    state.SetItemsProcessed(2 * rounds_ * perBatch);
    state.counters["failed"] = failed();
}

}  // namespace dazi::bench
