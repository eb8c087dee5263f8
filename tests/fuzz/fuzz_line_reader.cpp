// SPDX-License-Identifier: GPL-3.0-or-later
// Line framing on the wire, against a plain reading of the rule: a line is the bytes up to the
// next LF, which goes with one CR just before it; any other byte stays in the line.
//
// Input: byte 0 picks how the bytes arrive in pieces and byte 1 the length limit of the blocking
// reader; the rest is the stream. Checked: takeLine over the pieces gives the lines and the rest
// that one pass over the whole stream gives; lineBytes and takeLine give back any text without
// LF; and readLineBlocking on a real connection gives the first line, or nothing when it is
// longer than the limit or has no LF before the peer closes.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTcpSocket>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "protocol/lines.h"

using dazi::protocol::lineBytes;
using dazi::protocol::readLineBlocking;
using dazi::protocol::takeLine;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

QByteArray withoutLineEnd(QByteArray line) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// One loopback listener for the whole run; every input gets a fresh connection to it.
int listener = -1;
sockaddr_in listenerAddress{};

// The outer optional is empty when the machine could not give a connection (its ports or
// descriptors used up by a long run): the input is then not checked over TCP, which says
// nothing about the reader.
std::optional<std::optional<QByteArray>> readFirstLineOverTcp(const QByteArray& stream,
                                                              qsizetype maxLength) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0) {
        return std::nullopt;
    }
    if (::connect(client, reinterpret_cast<const sockaddr*>(&listenerAddress),
                  sizeof listenerAddress) != 0) {
        ::close(client);
        return std::nullopt;
    }
    sockaddr_in clientAddress{};
    socklen_t clientSize = sizeof clientAddress;
    check(::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &clientSize) == 0);
    // libFuzzer's timer signal can interrupt a call here. An input given up after its connect
    // leaves its connection in the listener's queue, so the connection taken must be this
    // input's own, found by its port; older ones are closed.
    int server = -1;
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        server = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (server < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(client);
            return std::nullopt;
        }
        if (peer.sin_port == clientAddress.sin_port) {
            break;
        }
        ::close(server);
    }
    // The inputs are a few KiB, far below what the socket buffers hold.
    qsizetype sent = 0;
    while (sent < stream.size()) {
        const ssize_t n = ::send(client, stream.constData() + sent,
                                 static_cast<size_t>(stream.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        check(n > 0);
        sent += n;
    }
    ::shutdown(client, SHUT_WR);
    std::optional<QByteArray> line;
    {
        QTcpSocket socket;
        check(socket.setSocketDescriptor(server));
        line = readLineBlocking(socket, maxLength);
        // The client resets the connection before the server side closes, so that no side
        // waits in TIME_WAIT: tens of thousands of runs would use up the loopback's ports.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
    }
    return std::optional<std::optional<QByteArray>>(std::in_place, line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    listenerAddress.sin_family = AF_INET;
    listenerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof listenerAddress;
    check(::bind(listener, reinterpret_cast<const sockaddr*>(&listenerAddress), size) == 0);
    check(::getsockname(listener, reinterpret_cast<sockaddr*>(&listenerAddress), &size) == 0);
    check(::listen(listener, 16) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int pieceSize = 1 + data[0] % 16;
    const qsizetype maxLength = data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data + 2),
                            static_cast<qsizetype>(size - 2));

    // The lines of the whole stream in one pass.
    QList<QByteArray> expected;
    qsizetype start = 0;
    for (qsizetype lf = stream.indexOf('\n'); lf >= 0; lf = stream.indexOf('\n', start)) {
        expected.append(withoutLineEnd(stream.mid(start, lf - start)));
        start = lf + 1;
    }
    const QByteArray expectedRest = stream.mid(start);

    // The same stream arriving in pieces, taking every complete line as soon as it is there.
    QList<QByteArray> taken;
    QByteArray buffer;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize) {
        buffer.append(stream.mid(at, pieceSize));
        while (std::optional<QByteArray> line = takeLine(buffer)) {
            taken.append(*line);
        }
    }
    check(taken == expected);
    check(buffer == expectedRest);

    // Any text without LF comes back whole, also one that ends in CR.
    if (!stream.contains('\n')) {
        QByteArray sent = lineBytes(stream);
        const std::optional<QByteArray> back = takeLine(sent);
        check(back && *back == stream && sent.isEmpty());
    }

    // The blocking reader takes the first line within its limit, and nothing else.
    const std::optional<std::optional<QByteArray>> read = readFirstLineOverTcp(stream, maxLength);
    if (!read) {
        return 0;
    }
    const std::optional<QByteArray>& first = *read;
    if (expected.isEmpty() || expected.first().size() > maxLength) {
        check(!first);
    } else {
        check(first && *first == expected.first());
    }
    return 0;
}
