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

// Reads one line from a socket that lives on the calling thread, blocking without a time limit
// (waitForReadyRead). Only the bytes of that line are consumed. Fails when the peer closes before
// the LF arrives, or when the line would be longer than maxLength bytes.
std::optional<QByteArray> readLineBlocking(QTcpSocket& socket, qsizetype maxLength);

}  // namespace dazi::protocol
