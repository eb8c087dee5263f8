// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Line framing shared by both sides of the wire: a line is its bytes followed by CR LF; a reader
// takes the bytes up to the next LF and drops that LF and one CR just before it.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class QTcpSocket;

namespace dazi::protocol {

// The bytes of one line as sent: the text followed by CR LF.
QByteArray lineBytes(QByteArrayView text);

// Takes the first complete line out of buffer (removing it and its LF) when there is one.
// Returns nothing when buffer holds no LF yet.
std::optional<QByteArray> takeLine(QByteArray& buffer);

// What a socket's buffer holds towards one line, looked at without waiting.
enum class LineState {
    Incomplete,  // no LF yet, and not yet too long
    Complete,    // a line was taken out
    TooLong,     // longer than the limit: the line can never be taken
};

// Takes one line out of what the socket has already received, without waiting, when it is there
// and at most maxLength bytes long (its CR and LF not counted). Only the bytes of that line are
// consumed. The same framing as readLineBlocking, for servers that wait in an event loop.
LineState takeLineNow(QTcpSocket& socket, qsizetype maxLength, QByteArray* line);

// Reads one line from a socket that lives on the calling thread, blocking without a time limit
// (waitForReadyRead). Only the bytes of that line are consumed. Fails when the peer closes before
// the LF arrives, or when the line would be longer than maxLength bytes.
std::optional<QByteArray> readLineBlocking(QTcpSocket& socket, qsizetype maxLength);

}  // namespace dazi::protocol
