// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "protocol/evidence_line.h"

class QTcpSocket;

namespace dazi::teacher {

// The teacher's end of the evidence exchange: student machines connect after each report and
// send one evidence line, which is answered with kEvidenceTaken, or kTypingLogWanted for a
// student whose typing log the teacher asked for (askForTypingLog); the student may then send
// its log on the same connection. It runs on the owner's thread, apart from the six servers, so
// that whatever comes here never holds up a report's answer.
//
// Bounded like the other servers: a line of at most protocol::kMaxEvidenceLineLength bytes, at
// most connectionLimit() connections at once (more wait in the queue), a connection closed
// after timeLimitMs() whether its line came or not, and at most a burst of kBurstPerAddress
// lines from one address, refilled at kLinesPerSecondPerAddress: a room behind one address
// reports some 2 lines a second, a simulated room of thousands on one machine more, a flood
// from one machine is cut to that rate. A typing log is at most protocol::kMaxTypingLogBytes,
// must come after an evidence line of the same person on the same connection, counts as a line
// of the address's rate, and is read within kLogTimeLimitMs of its header; at most
// kMaxBufferedLogBytes of logs are read at once, and a log beyond that is refused. The server
// checks only the form: whose log it may be is for the owner to say (typingLogArrived carries
// the peer).
class EvidenceServer final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDefaultConnectionLimit = 256;
    static constexpr int kDefaultTimeLimitMs = 5000;
    static constexpr int kBurstPerAddress = 6000;
    static constexpr int kLinesPerSecondPerAddress = 200;
    // Addresses remembered for their rate; beyond, the oldest are forgotten.
    static constexpr int kMaxAddresses = 4096;
    static constexpr int kLogTimeLimitMs = 15'000;
    static constexpr qsizetype kMaxBufferedLogBytes = qsizetype(64) << 20;
    // Requests for typing logs kept at once; beyond, the oldest are forgotten.
    static constexpr int kMaxLogRequests = 65536;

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
    // The most bytes of logs read at once (kMaxBufferedLogBytes unless set).
    void setLogBufferLimit(qsizetype bytes) { logBufferLimit_ = std::max<qsizetype>(1, bytes); }
    // Lines and logs dropped: unreadable, too long, cut short, or over an address's rate.
    qint64 dropped() const { return dropped_; }

    // The next evidence line under this score key is answered with a request for the typing
    // log, until forgetTypingLogRequest.
    void askForTypingLog(const QByteArray& key);
    void forgetTypingLogRequest(const QByteArray& key);
    bool typingLogAsked(const QByteArray& key) const { return logRequests_.contains(key); }
    void forgetTypingLogRequests() { logRequests_.clear(); }

  signals:
    void evidenceArrived(const dazi::protocol::EvidenceLine& line, const QHostAddress& peer);
    // A whole typing log came after that person's evidence line; its bytes are not yet checked.
    void typingLogArrived(const dazi::protocol::TypingLogHeader& header, const QByteArray& log,
                          const QHostAddress& peer);

  private:
    // Where a connection is: waiting for its evidence line, for a log's header after it, or
    // for the log's bytes.
    struct Connection {
        enum class Stage { Line, Header, Log, Done };
        Stage stage = Stage::Line;
        QByteArray person;
        protocol::TypingLogHeader header;
        QByteArray log;
        QTimer* deadline = nullptr;
    };
    void accept();
    void readable(QTcpSocket* socket);
    void readLog(QTcpSocket* socket, Connection& connection);
    // Ends the connection: dropped counts it, and a log it held gives back its room.
    void finish(QTcpSocket* socket, Connection& connection, bool drop);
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
    QHash<QTcpSocket*, Connection> connections_;
    qsizetype bufferedLogBytes_ = 0;  // room taken by the logs being read
    qsizetype logBufferLimit_ = kMaxBufferedLogBytes;
    QSet<QByteArray> logRequests_;
};

}  // namespace dazi::teacher
