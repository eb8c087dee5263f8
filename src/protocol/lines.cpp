// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/lines.h"

#include <QTcpSocket>
#include <algorithm>

namespace dazi::protocol {

QByteArray lineBytes(QByteArrayView text) {
    QByteArray bytes;
    bytes.reserve(text.size() + 2);
    bytes.append(text);
    bytes.append("\r\n", 2);
    return bytes;
}

namespace {

QByteArray stripLineEnd(QByteArray line) {
    // The LF is there; one CR before it belongs to the line end as well.
    line.chop(1);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

}  // namespace

std::optional<QByteArray> takeLine(QByteArray& buffer) {
    const qsizetype lf = buffer.indexOf('\n');
    if (lf < 0) {
        return std::nullopt;
    }
    QByteArray line = buffer.left(lf + 1);
    buffer.remove(0, lf + 1);
    return stripLineEnd(std::move(line));
}

LineState takeLineNow(QTcpSocket& socket, qsizetype maxLength, QByteArray* line) {
    // A line of maxLength bytes may still carry its CR and LF.
    const qsizetype maxRaw = maxLength + 2;
    if (socket.canReadLine()) {
        // Room for no more than what has arrived: a line is short, and room for the longest one
        // would be taken from and given back to the system for every line.
        const QByteArray raw = socket.readLine(std::min(socket.bytesAvailable(), maxRaw) + 1);
        if (!raw.endsWith('\n')) {
            return LineState::TooLong;
        }
        QByteArray taken = stripLineEnd(raw);
        if (taken.size() > maxLength) {
            return LineState::TooLong;
        }
        *line = std::move(taken);
        return LineState::Complete;
    }
    return socket.bytesAvailable() >= maxRaw ? LineState::TooLong : LineState::Incomplete;
}

std::optional<QByteArray> readLineBlocking(QTcpSocket& socket, qsizetype maxLength) {
    for (;;) {
        QByteArray line;
        switch (takeLineNow(socket, maxLength, &line)) {
            case LineState::Complete:
                return line;
            case LineState::TooLong:
                return std::nullopt;
            case LineState::Incomplete:
                break;
        }
        if (!socket.waitForReadyRead(-1)) {
            // Closed or broken before the LF: whatever arrived may still hold a line.
            if (socket.canReadLine()) {
                continue;
            }
            return std::nullopt;
        }
    }
}

}  // namespace dazi::protocol
