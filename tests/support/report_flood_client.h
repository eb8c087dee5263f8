// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A client of the report flood, for its test and its benchmark alike: one report exchange with the
// system's calls (no event loop, so that it runs on a thread of its own beside a busy owner's
// thread), and the longest line a report server takes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <optional>

#include "protocol/exchanges.h"
#include "protocol/score_report_line.h"

namespace dazi::test {

// One report exchange on loopback: the line, then the answer up to the close. Every wait is
// bounded, and generously: a flood may hold a line back for a while. Returns the answer line, or
// nothing.
inline std::optional<QByteArray> blockingReport(quint16 port, const QByteArray& line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::optional<QByteArray> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray bytes = line + "\r\n";
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent,
                                     static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += n;
        }
        QByteArray read;
        char buffer[256];
        ssize_t n = 0;
        while (sent == bytes.size() && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            read.append(buffer, n);
        }
        if (n == 0 && read.endsWith("\r\n")) {
            read.chop(2);
            answer = read;
        }
    }
    ::close(fd);
    return answer;
}

// A line of the longest length a server takes that reads as a report: a person of kilobytes, the
// client and the line's number at its start, at least 100 correct bytes.
inline QByteArray floodLine(int client, int number) {
    QByteArray person = "flood" + QByteArray::number(client) + "  " + QByteArray::number(number);
    const QByteArray tail = protocol::scoreReport({}, 100, 30, 200, 100);
    person += QByteArray(protocol::kMaxLineLength - person.size() - tail.size(), 'x');
    return protocol::scoreReport(person, 100 + number % 900, 30, 200, 100);
}

}  // namespace dazi::test
