// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/trust/evidence_server.h"

#include <QTcpSocket>
#include <algorithm>

#include "protocol/lines.h"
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

void EvidenceServer::accept() {
    // At the limit the rest wait in the queue, the system's and the server's, until a connection
    // ends: a room's burst of evidence is taken a few hundred at a time, none turned away.
    while (open_ < connectionLimit_ && server_.hasPendingConnections()) {
        QTcpSocket* socket = server_.nextPendingConnection();
        ++open_;
        socket->setParent(this);
        socket->setReadBufferSize(protocol::kMaxEvidenceLineLength + 2);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        deadline->start(timeLimitMs_);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            readable(socket);  // a line that came whole with the close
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

void EvidenceServer::readable(QTcpSocket* socket) {
    if (socket->property("done").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray line;
    switch (protocol::takeLineNow(*socket, protocol::kMaxEvidenceLineLength, &line)) {
        case protocol::LineState::Incomplete:
            return;
        case protocol::LineState::TooLong:
            ++dropped_;
            socket->setProperty("done", true);
            socket->abort();
            return;
        case protocol::LineState::Complete:
            break;
    }
    socket->setProperty("done", true);
    const QHostAddress peer = socket->peerAddress();
    const std::optional<protocol::EvidenceLine> evidence = protocol::EvidenceLine::parse(line);
    if (!evidence || !withinRate(TrustLedger::addressText(peer))) {
        ++dropped_;
    } else {
        emit evidenceArrived(*evidence, peer);
    }
    socket->disconnectFromHost();
}

}  // namespace dazi::teacher
