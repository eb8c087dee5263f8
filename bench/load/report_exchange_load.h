// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks of the report exchange share: a thread with an event loop for a server, the
// minimal accept-read-reply-close server the teacher is read against, 200 clients that keep the
// server busy, and batches of two servers run in turns so that both see the machine alike.

#include <benchmark/benchmark.h>

#include <QObject>
#include <QTcpServer>
#include <QThread>
#include <functional>

namespace dazi::bench {

constexpr int kClients = 200;

// Runs f on a thread with an event loop of its own, and waits for it.
class ServerThread {
  public:
    ServerThread();
    ~ServerThread();

    void run(const std::function<void()>& f);

  private:
    QThread thread_;
    QObject context_;
};

// The minimal server: one thread, one event loop; reads a line, answers, closes.
class MinimalServer final : public QTcpServer {
  public:
    MinimalServer();
};

// kClients clients, each starting its next exchange as soon as its last one ends, until count
// exchanges have ended and settled() (when given) says the server is done with them. Returns the
// seconds taken; *answeredSeconds (when given) the seconds until the last answer; *failed counts
// exchanges without an answer.
double runBatch(quint16 port, const std::function<QByteArray(int)>& line, int count, int* failed,
                const std::function<bool()>& settled = {}, double* answeredSeconds = nullptr);

// Batches against the minimal server and the teacher in turns: the rate of either moves with
// whatever else the machine does, their ratio much less. The order of the two changes every
// round.
class InTurns {
  public:
    // A batch: runs, counts its failures into *failed, returns its seconds.
    using Batch = std::function<double(int* failed)>;

    // Runs one round of both batches; returns the round's seconds.
    double round(const Batch& minimal, const Batch& teacher);

    qint64 rounds() const { return rounds_; }
    double minimalSeconds() const { return minimalSeconds_; }
    double teacherSeconds() const { return teacherSeconds_; }
    int failed() const { return minimalFailed_ + teacherFailed_; }
    // Answered exchanges per second, of perBatch exchanges a batch.
    double minimalRate(int perBatch) const;
    double teacherRate(int perBatch) const;
    // Both servers' exchanges as the items processed, and the failures as a counter.
    void count(benchmark::State& state, int perBatch) const;

  private:
    double minimalSeconds_ = 0;
    double teacherSeconds_ = 0;
    int minimalFailed_ = 0;
    int teacherFailed_ = 0;
    qint64 rounds_ = 0;
};

}  // namespace dazi::bench
