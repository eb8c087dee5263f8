// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dazi::school {

// Every teacher machine of a school carries the same computer name (the one the students look
// for), so the school's server tells them apart by an identity each machine makes once and keeps
// beside its result history ("qv30cj/machine-id"). The upload tool finds it there too, so a file
// uploaded from elsewhere lands under the machine that wrote it.

// The identity kept beside the history file at historyPath; made (a random UUID) when there is
// none and create is set. Empty when there is none, or it could not be made (*error says why).
QString machineIdBeside(const QString& historyPath, bool create, QString* error = nullptr);

// The teacher machine as the school's server keys and shows it: the computer name and the start
// of its identity, "teacher（3f2a9c1b）". Without an identity, the computer name alone (as the
// server has kept the machines of earlier versions).
QString serverMachineName(const QString& computerName, const QString& machineId);

// The room as the school's server keys and shows it: the RoomName where one is set; otherwise the
// teacher's name with this machine's address, or with the start of its identity when it has no
// address. Never the shared teacher name alone.
QString serverRoomName(const QString& roomName, const QString& teacherHost, const QString& address,
                       const QString& machineId);

// The first IPv4 address of an interface that is up and not the loopback; empty when none.
QString firstLocalAddress();

}  // namespace dazi::school
