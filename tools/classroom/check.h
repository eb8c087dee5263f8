// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTextStream>
#include <functional>
#include <optional>

#include "classroom.h"
#include "protocol/exchanges.h"
#include "protocol/room_discovery.h"

namespace dazi::classroom {

// The line sent to each report port by a check. The teacher knows it by its whole line and answers
// it like any report, but neither stores nor logs it: a check leaves no trace in the scores.
inline constexpr const auto& kCheckReportLine = protocol::kRoomCheckLine;
// The sign-in line sent with a sample request; the teacher does not read it.
inline constexpr char kCheckLoginLine[] = "xm";

// Connects once to each of the six ports, all at the same time, and describes what answered, one
// line per port. *answered counts the ports that went through their exchange.
QString checkPorts(const Endpoints& endpoints, int connectTimeoutMs, int exchangeTimeoutMs,
                   int* answered);

// The address the system's name service gives for the host (an IPv4 one where there is one),
// or none.
std::optional<QHostAddress> nameServiceAddress(const QString& host);

// How the teacher is looked for, as a student machine looks for it: the system's name service
// first; only when that knows nothing, the room's question on the local network (and multicast
// DNS).
struct TeacherSearch {
    std::function<std::optional<QHostAddress>(const QString&)> nameService = nameServiceAddress;
    protocol::LocalSearch room;
};

struct FoundTeachers {
    // The name service knew the name: its address is the one teacher.
    bool byNameService = false;
    QList<protocol::FoundTeacher> teachers;
};
FoundTeachers findTeachers(const QString& host, const TeacherSearch& search);

// How each teacher found is named in the output: its address and, where it named one, its room.
QString describeTeacher(const protocol::FoundTeacher& teacher);

// The check before class: finds the teacher of that name, checks the six ports (those of ports,
// at each address found) of every teacher machine that answered for it, and says so on out; why
// none was found goes to err. Returns the exit status: 0 when every port answered, 1 when some
// did not, 2 when the name is not known on the network.
int runCheck(const QString& host, const Endpoints& ports, const TeacherSearch& search,
             int connectTimeoutMs, int exchangeTimeoutMs, QTextStream& out, QTextStream& err);

}  // namespace dazi::classroom
