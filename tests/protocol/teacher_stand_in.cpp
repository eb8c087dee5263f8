// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher_stand_in.h"

#include <sys/socket.h>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "protocol/exchanges.h"
#include "protocol/lines.h"

namespace dazi::test {

// Plays the teacher's side of the exchanges on loopback TCP, with every listener polled in turn by
// a single worker thread. The owning thread declares servers first, then startServing() launches
// the thread and blocks until run() has opened the listeners and filled ports_. For each
// connection run() notes the port and hands the socket to serve(), which picks the handler by kind
// and records the line it returns, if there is one. The reply word and both record lists are
// shared between the threads under mutex_, while servers_ is read without it during serving and so
// must not change after the start.
TeacherStandIn::TeacherStandIn() = default;

TeacherStandIn::~TeacherStandIn() {
    // The flag ends the loop in run(). The join must follow here, because the thread still uses
    // the members that are destroyed next.
    stop_ = true;
    wait();
}

int TeacherStandIn::add(Server server) {
    servers_.append(std::move(server));
    // The slot is the index in servers_, 0 for the first. run() fills ports_ in the same order,
    // which is what makes port(slot) match.
    return static_cast<int>(servers_.size() - 1);
}

int TeacherStandIn::addSample(const QString& samplePath) {
    return add({Kind::Sample, samplePath, {}});
}

int TeacherStandIn::addReport() {
    return add({Kind::Report, {}, {}});
}

int TeacherStandIn::addScripted(Script script) {
    return add({Kind::Scripted, {}, std::move(script)});
}

TeacherStandIn::Script TeacherStandIn::replyWith(const QByteArray& raw) {
    return [raw](QTcpSocket& socket) -> std::optional<QByteArray> {
        // Reading comes first so that the request is there to return and be recorded, whatever raw
        // holds.
        auto line = protocol::readLineBlocking(socket, protocol::kMaxLineLength);
        socket.write(raw);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) {
            socket.waitForDisconnected(2000);
        }
        return line;
    };
}

TeacherStandIn::Script TeacherStandIn::resetAfter(const QByteArray& raw) {
    return [raw](QTcpSocket& socket) -> std::optional<QByteArray> {
        auto line = protocol::readLineBlocking(socket, protocol::kMaxLineLength);
        socket.write(raw);
        // abort() discards what is still buffered, so the bytes have to be handed to the system
        // before it.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
        }
        // Closing with a zero linger time sends a reset instead of the end of the stream.
        const linger abortive{1, 0};
        ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                     sizeof abortive);
        socket.abort();
        return line;
    };
}

int TeacherStandIn::addClosing() {
    return add({Kind::Closing, {}, {}});
}

void TeacherStandIn::startServing() {
    start();
    std::unique_lock lock(mutex_);
    // The predicate also covers a thread that became ready before this wait began, whose
    // notification nobody heard.
    listening_.wait(lock, [this] { return ready_; });
}

void TeacherStandIn::setStateWord(const QByteArray& word) {
    const std::lock_guard lock(mutex_);
    stateWord_ = word;
}

QList<TeacherStandIn::Received> TeacherStandIn::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

QList<quint16> TeacherStandIn::accepted() const {
    const std::lock_guard lock(mutex_);
    return accepted_;
}

quint16 TeacherStandIn::closedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free one.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TeacherStandIn::serve(const Server& server, QTcpSocket& socket, quint16 port) {
    std::optional<QByteArray> line;
    switch (server.kind) {
        case Kind::Sample:
            protocol::serveSample(socket, server.samplePath);
            break;
        case Kind::Report:
            line = protocol::serveReport(socket, [this] {
                // The delay runs before the lock is taken, so received() and setStateWord() are
                // not held up by it.
                if (const int delay = replyDelayMs_; delay > 0) {
                    QThread::msleep(static_cast<unsigned long>(delay));
                }
                const std::lock_guard lock(mutex_);
                return stateWord_;
            });
            break;
        case Kind::Scripted:
            line = server.script(socket);
            break;
        case Kind::Closing:
            socket.abort();
            break;
    }
    // Sample and Closing leave line empty and so never add a record.
    if (line) {
        const std::lock_guard lock(mutex_);
        received_.append({port, *line});
    }
}

void TeacherStandIn::run() {
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    {
        const std::lock_guard lock(mutex_);
        for (qsizetype i = 0; i < servers_.size(); ++i) {
            auto listener = std::make_unique<QTcpServer>();
            listener->listen(QHostAddress::LocalHost, 0);
            ports_.append(listener->serverPort());
            listeners.push_back(std::move(listener));
        }
        ready_ = true;
        listening_.notify_all();
    }
    while (!stop_) {
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            QTcpServer& listener = *listeners[i];
            // Each idle listener costs up to 5 ms, so with three of them stop_ is looked at about
            // every 15 ms.
            if (!listener.hasPendingConnections() && !listener.waitForNewConnection(5)) {
                continue;
            }
            // Owning the socket here closes it at the end of this pass instead of keeping it until
            // its listener goes.
            std::unique_ptr<QTcpSocket> socket(listener.nextPendingConnection());
            if (!socket) {
                continue;
            }
            const quint16 port = listener.serverPort();
            {
                // Noted before serving, so connections that fail or are dropped count too.
                const std::lock_guard lock(mutex_);
                accepted_.append(port);
            }
            serve(servers_.at(static_cast<qsizetype>(i)), *socket, port);
        }
    }
}

}  // namespace dazi::test
