// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Student machines for the tests of the teacher's side: blocking clients on threads of their own,
// so that the servers, which accept on the test's thread, go on working. Every wait is bounded.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "fakes.h"

namespace dazi::test {

// A sample text of n lines, CR LF after each.
inline QByteArray sampleOf(int lines) {
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        text += gbk("第") + QByteArray::number(i) + gbk("行：春眠不觉晓，处处闻啼鸟。\r\n");
    }
    return text;
}

// A student machine's side of one exchange.
struct Student {
    enum class Kind { Report, Sample };
    Kind kind = Kind::Report;
    quint16 port = 0;
    QByteArray line;  // the report, or the sign-in line sent with the sample request
    std::optional<QByteArray> reply;  // the line read back
    QByteArray sample;                // the bytes after it, up to the close
    // The loopback address the machine sends from (any of 127.0.0.0/8); null: the system's pick.
    QHostAddress from;
    std::atomic<bool> done{false};

    void run() {
        QTcpSocket socket;
        if (!from.isNull() && !socket.bind(from)) {
            done = true;
            return;
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(5000)) {
            socket.write(line + "\r\n");
            socket.waitForBytesWritten(5000);
            while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
            }
            if (socket.canReadLine()) {
                QByteArray read = socket.readLine();
                read.chop(read.endsWith("\r\n") ? 2 : 1);
                reply = read;
                if (kind == Kind::Sample) {
                    while (socket.state() == QAbstractSocket::ConnectedState &&
                           socket.waitForReadyRead(5000)) {
                    }
                    sample = socket.readAll();
                }
            }
        }
        done = true;
    }
};

// Runs every exchange at once; true when all have ended within the time.
inline bool runAll(std::vector<std::unique_ptr<Student>>& students) {
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto& student : students) {
        threads.emplace_back(QThread::create([s = student.get()] { s->run(); }));
        threads.back()->start();
    }
    const bool finished = QTest::qWaitFor(
        [&] {
            return std::all_of(students.begin(), students.end(),
                               [](const auto& s) { return s->done.load(); });
        },
        30000);
    for (auto& thread : threads) {
        thread->wait();
    }
    return finished;
}

inline std::optional<QByteArray> report(quint16 port, const QByteArray& line,
                                        const QHostAddress& from = {}) {
    std::vector<std::unique_ptr<Student>> one;
    one.push_back(std::make_unique<Student>());
    one[0]->port = port;
    one[0]->line = line;
    one[0]->from = from;
    if (!runAll(one)) {
        return std::nullopt;
    }
    return one[0]->reply;
}

// One sample fetch with this sign-in line; the sample's bytes, or nothing when it failed.
inline std::optional<QByteArray> fetchSample(quint16 port, const QByteArray& signInLine,
                                             const QHostAddress& from = {}) {
    std::vector<std::unique_ptr<Student>> one;
    one.push_back(std::make_unique<Student>());
    one[0]->kind = Student::Kind::Sample;
    one[0]->port = port;
    one[0]->line = signInLine;
    one[0]->from = from;
    if (!runAll(one) || !one[0]->reply) {
        return std::nullopt;
    }
    return one[0]->sample;
}

}  // namespace dazi::test
