// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One exchange of a simulated student machine, without blocking: connect, send one line, read the
// answer line and, for the sample, every byte up to the teacher's close. Hundreds of these run at
// once on one thread. Unlike the student machine, every step is bounded in time, so that a
// teacher that never answers costs a failure and not a hung run.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace dazi::classroom {

struct ExchangeResult {
    bool connected = false;
    std::optional<QByteArray> line;  // the first line read, without its line end
    QByteArray rest;                 // the bytes after it (sample mode), up to the close
    bool peerClosed = false;         // the teacher closed the connection after its answer
    QString failure;                 // empty when the exchange went through
    qint64 startNs = 0;
    qint64 endNs = 0;
};

// The reason of a failed exchange as the tool prints it, in Chinese; a reason of the system's
// (already in the language of Qt's translations) stays as it came.
QString failureText(const QString& failure);

struct ExchangeRequest {
    QHostAddress address;
    quint16 port = 0;
    QByteArray line;           // sent with CR LF
    bool readToClose = false;  // sample: read everything up to the teacher's close
    // Sent once the answer line came (a typing log after the evidence); the exchange ends when
    // it has left.
    QByteArray afterAnswer;
    int connectTimeoutMs = 3000;
    int totalTimeoutMs = 10000;
};

// Starts the exchange; done runs exactly once, on the calling thread's event loop. clockNs gives
// the time stamps of the result. Everything made for it is a child of parent.
void startExchange(QObject* parent, const ExchangeRequest& request,
                   const std::function<qint64()>& clockNs,
                   std::function<void(const ExchangeResult&)> done);

}  // namespace dazi::classroom
