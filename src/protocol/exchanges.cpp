// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/exchanges.h"

#include <QFile>
#include <QTcpSocket>

#include "protocol/lines.h"

namespace dazi::protocol {

namespace {

// Writes everything and waits until it has left the socket. False when the peer is gone.
bool writeAll(QTcpSocket& socket, QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    if (socket.write(bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(-1)) {
            return false;
        }
    }
    return true;
}

// Ends the connection from this side once everything written has gone out.
void closeConnection(QTcpSocket& socket) {
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(-1);
    }
}

}  // namespace

bool serveSample(QTcpSocket& socket, const QString& samplePath) {
    // The request line only opens the exchange; what it says does not matter.
    if (!readLineBlocking(socket, kMaxLineLength)) {
        closeConnection(socket);
        return false;
    }
    bool ok = writeAll(socket, lineBytes(kSampleNameLine));
    // The file is opened only now and kept open until the connection is closed; a sample that
    // cannot be opened is sent as no bytes at all, which the student rejects as too short.
    QFile file(samplePath);
    if (ok && file.open(QIODevice::ReadOnly)) {
        ok = writeAll(socket, file.readAll());
    }
    closeConnection(socket);
    file.close();
    return ok;
}

std::optional<QByteArray> serveReport(QTcpSocket& socket,
                                      const std::function<QByteArray()>& stateWord) {
    std::optional<QByteArray> report = readLineBlocking(socket, kMaxLineLength);
    if (!report) {
        closeConnection(socket);
        return std::nullopt;
    }
    // The report has arrived whole; a student that leaves before reading the answer has still
    // reported, so the answer's fate does not decide what is returned.
    writeAll(socket, lineBytes(stateWord()));
    closeConnection(socket);
    return report;
}

}  // namespace dazi::protocol
