// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/trust/evidence_server.h"

#include <QTcpSocket>
#include <algorithm>
#include <utility>

#include "protocol/lines.h"
#include "protocol/score_report_line.h"
#include "teacher/trust/report_checks.h"

namespace dazi::teacher {

EvidenceServer::EvidenceServer(QObject* parent) : QObject(parent) {
    server_.setObjectName(QStringLiteral("evidenceServer"));
    clock_.start();
    connect(&server_, &QTcpServer::newConnection, this, &EvidenceServer::accept);
}

EvidenceServer::~EvidenceServer() {
    close();
}

bool EvidenceServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_.isListening()) {
        return true;
    }
    server_.setListenBacklogSize(1024);
    if (!server_.listen(address, port)) {
        if (error) {
            *error = QStringLiteral("端口 %1：%2").arg(port).arg(server_.errorString());
        }
        return false;
    }
    return true;
}

void EvidenceServer::close() {
    server_.close();
    // Nothing more is read or told: what is still open goes without a word.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    connections_.clear();
    bufferedLogBytes_ = 0;
    open_ = 0;
}

bool EvidenceServer::withinRate(const QString& address) {
    const qint64 now = clock_.elapsed();
    auto it = buckets_.find(address);
    if (it == buckets_.end()) {
        if (buckets_.size() >= kMaxAddresses) {
            buckets_.clear();  // a new start for everyone, rather than memory without end
        }
        it = buckets_.insert(address, Bucket{kBurstPerAddress, now});
    }
    Bucket& bucket = it.value();
    bucket.tokens = std::min<double>(kBurstPerAddress,
                                     bucket.tokens + static_cast<double>(now - bucket.lastMs) *
                                                         kLinesPerSecondPerAddress / 1000);
    bucket.lastMs = now;
    if (bucket.tokens < 1) {
        return false;
    }
    bucket.tokens -= 1;
    return true;
}

void EvidenceServer::askForTypingLog(const QByteArray& key) {
    if (logRequests_.size() >= kMaxLogRequests) {
        logRequests_.clear();
    }
    logRequests_.insert(key);
}

void EvidenceServer::forgetTypingLogRequest(const QByteArray& key) {
    logRequests_.remove(key);
}

void EvidenceServer::accept() {
    // At the limit the rest wait in the queue, the system's and the server's, until a connection
    // ends: a room's burst of evidence is taken a few hundred at a time, none turned away.
    while (open_ < connectionLimit_ && server_.hasPendingConnections()) {
        QTcpSocket* socket = server_.nextPendingConnection();
        ++open_;
        socket->setParent(this);
        // A log is taken into its own buffer as it comes; the socket holds no more than this.
        socket->setReadBufferSize(64 * 1024);
        Connection& connection = connections_[socket];
        connection.deadline = new QTimer(socket);
        connection.deadline->setSingleShot(true);
        connect(connection.deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        connection.deadline->start(timeLimitMs_);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            readable(socket);  // a line that came whole with the close
            if (auto it = connections_.find(socket); it != connections_.end()) {
                // A log cut short by the close is no log.
                finish(socket, it.value(), it->stage == Connection::Stage::Log);
                connections_.erase(it);
            }
            --open_;
            socket->disconnect(this);
            socket->deleteLater();
            if (paused_) {
                paused_ = false;
                server_.resumeAccepting();
                QMetaObject::invokeMethod(this, &EvidenceServer::accept, Qt::QueuedConnection);
            }
        });
        readable(socket);
    }
    if (open_ >= connectionLimit_ && !paused_) {
        paused_ = true;
        server_.pauseAccepting();
    }
}

void EvidenceServer::finish(QTcpSocket* socket, Connection& connection, bool drop) {
    if (connection.stage == Connection::Stage::Done) {
        return;
    }
    if (connection.stage == Connection::Stage::Log) {
        bufferedLogBytes_ -= connection.header.bytes;
        connection.log = QByteArray();
    }
    connection.stage = Connection::Stage::Done;
    if (drop) {
        ++dropped_;
        socket->abort();
    } else {
        socket->disconnectFromHost();
    }
}

void EvidenceServer::readable(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->stage == Connection::Stage::Done) {
        if (socket->isOpen()) {
            socket->readAll();
        }
        return;
    }
    Connection& connection = it.value();
    if (connection.stage == Connection::Stage::Log) {
        readLog(socket, connection);
        return;
    }
    QByteArray line;
    switch (protocol::takeLineNow(*socket, protocol::kMaxEvidenceLineLength, &line)) {
        case protocol::LineState::Incomplete:
            return;
        case protocol::LineState::TooLong:
            finish(socket, connection, true);
            return;
        case protocol::LineState::Complete:
            break;
    }
    const QHostAddress peer = socket->peerAddress();
    if (connection.stage == Connection::Stage::Line) {
        const std::optional<protocol::EvidenceLine> evidence = protocol::EvidenceLine::parse(line);
        if (!evidence || !withinRate(TrustLedger::addressText(peer))) {
            ++dropped_;
            connection.stage = Connection::Stage::Done;
            socket->disconnectFromHost();
            return;
        }
        connection.person = evidence->person;
        connection.stage = Connection::Stage::Header;
        const bool wanted =
            logRequests_.contains(evidence->person.left(protocol::ScoreReportLine::kKeyLength));
        emit evidenceArrived(*evidence, peer);
        // The answer; a student of the earlier exchange has closed already and never reads it.
        // Whatever it sends next must be its log.
        socket->write(
            protocol::lineBytes(wanted ? protocol::kTypingLogWanted : protocol::kEvidenceTaken));
        if (socket->bytesAvailable() > 0) {
            readable(socket);
        }
        return;
    }
    // A log's header, after the line of the same person.
    const std::optional<protocol::TypingLogHeader> header = protocol::TypingLogHeader::parse(line);
    if (!header || header->person != connection.person || header->bytes == 0 ||
        bufferedLogBytes_ + header->bytes > logBufferLimit_ ||
        !withinRate(TrustLedger::addressText(peer))) {
        finish(socket, connection, true);
        return;
    }
    connection.header = *header;
    connection.stage = Connection::Stage::Log;
    bufferedLogBytes_ += header->bytes;
    connection.log.reserve(header->bytes);
    connection.deadline->start(kLogTimeLimitMs);
    readLog(socket, connection);
}

void EvidenceServer::readLog(QTcpSocket* socket, Connection& connection) {
    const qsizetype missing = connection.header.bytes - connection.log.size();
    connection.log.append(socket->read(missing));
    if (socket->bytesAvailable() > 0) {
        // More than the header said: not the log it claims to be.
        finish(socket, connection, true);
        return;
    }
    if (connection.log.size() < connection.header.bytes) {
        return;
    }
    const QByteArray log = std::exchange(connection.log, QByteArray());
    const protocol::TypingLogHeader header = connection.header;
    const QHostAddress peer = socket->peerAddress();
    finish(socket, connection, false);
    emit typingLogArrived(header, log, peer);
}

}  // namespace dazi::teacher
