// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "protocol/evidence_line.h"

class QTcpSocket;

namespace dazi::teacher {

// The teacher's end of the evidence exchange: student machines connect after each report, send
// one evidence line and close. It answers nothing and runs on the owner's thread, apart from
// the six servers, so that whatever comes here never holds up a report's answer.
//
// Bounded like the other servers: a line of at most protocol::kMaxEvidenceLineLength bytes, at
// most connectionLimit() connections at once (more wait in the queue), a connection closed
// after timeLimitMs() whether its line came or not, and at most a burst of kBurstPerAddress
// lines from one address, refilled at kLinesPerSecondPerAddress: a room behind one address
// reports some 2 lines a second, a simulated room of thousands on one machine more, a flood
// from one machine is cut to that rate.
class EvidenceServer final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDefaultConnectionLimit = 256;
    static constexpr int kDefaultTimeLimitMs = 5000;
    static constexpr int kBurstPerAddress = 6000;
    static constexpr int kLinesPerSecondPerAddress = 200;
    // Addresses remembered for their rate; beyond, the oldest are forgotten.
    static constexpr int kMaxAddresses = 4096;

    explicit EvidenceServer(QObject* parent = nullptr);
    ~EvidenceServer() override;

    // Listens on the address and port (0: a free one). False with the reason in *error.
    bool listen(const QHostAddress& address, quint16 port = protocol::kEvidencePort,
                QString* error = nullptr);
    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    void close();

    int connectionLimit() const { return connectionLimit_; }
    void setConnectionLimit(int limit) { connectionLimit_ = std::max(1, limit); }
    int timeLimitMs() const { return timeLimitMs_; }
    void setTimeLimitMs(int ms) { timeLimitMs_ = std::max(1, ms); }
    int openConnections() const { return open_; }
    // Lines dropped: unreadable, too long, or over an address's rate.
    qint64 dropped() const { return dropped_; }

  signals:
    void evidenceArrived(const dazi::protocol::EvidenceLine& line, const QHostAddress& peer);

  private:
    void accept();
    void readable(QTcpSocket* socket);
    bool withinRate(const QString& address);

    struct Bucket {
        double tokens = kBurstPerAddress;
        qint64 lastMs = 0;
    };
    QTcpServer server_;
    QElapsedTimer clock_;
    QHash<QString, Bucket> buckets_;
    int connectionLimit_ = kDefaultConnectionLimit;
    int timeLimitMs_ = kDefaultTimeLimitMs;
    int open_ = 0;
    bool paused_ = false;  // at the limit: new connections wait in the queue
    qint64 dropped_ = 0;
};

}  // namespace dazi::teacher
