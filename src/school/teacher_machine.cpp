// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/teacher_machine.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUuid>

#include "platform/files.h"

namespace dazi::school {

namespace {

// Keeps one lasting id for a machine in a small text file beside the history, and builds from it
// the names that tell machines and rooms apart. machineIdBeside() reads or makes the id; the
// naming functions take it as a parameter and fall back to plainer names when it is empty. The
// file is the only state kept between calls.
constexpr char kIdFile[] = "machine-id";

QString shortId(const QString& machineId) {
    return machineId.left(8);
}

// Each hyphen is optional, so 32 bare hex digits pass too. Upper case does not, so the caller
// lowers the text first.
bool looksLikeAnId(const QString& text) {
    static const QRegularExpression id(
        QStringLiteral("^[0-9a-f]{8}(-?[0-9a-f]{4}){3}-?[0-9a-f]{12}$"));
    return id.match(text).hasMatch();
}

}  // namespace

QString machineIdBeside(const QString& historyPath, bool create, QString* error) {
    const QString path = QFileInfo(historyPath).dir().filePath(QLatin1String(kIdFile));
    if (QFileInfo::exists(path)) {
        if (const auto bytes = readFile(path, error)) {
            const QString id = QString::fromLatin1(bytes->trimmed()).toLower();
            if (looksLikeAnId(id)) {
                return id;
            }
            if (error) {
                *error = QStringLiteral("%1 中不是本机的标识").arg(path);
            }
        }
        // A damaged identity is not replaced: the machine would turn into another on the server.
        return {};
    }
    // Empty with error untouched means no id exists yet, not a failure.
    if (!create) {
        return {};
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The id is returned only once it is on disk; otherwise the next call would make a different
    // one.
    if (!writeFile(path, id.toLatin1() + '\n', error)) {
        return {};
    }
    return id;
}

QString serverMachineName(const QString& computerName, const QString& machineId) {
    if (machineId.isEmpty()) {
        return computerName;
    }
    // Both values go into one arg() call, so a %2 inside the computer name stays as text. PC1 with
    // an id starting 0f3a9c12- gives PC1（0f3a9c12）.
    return QStringLiteral("%1（%2）").arg(computerName, shortId(machineId));
}

QString serverRoomName(const QString& roomName, const QString& teacherHost, const QString& address,
                       const QString& machineId) {
    if (!roomName.trimmed().isEmpty()) {
        return roomName.trimmed();
    }
    if (!address.isEmpty()) {
        return QStringLiteral("%1（%2）").arg(teacherHost, address);
    }
    if (!machineId.isEmpty()) {
        return QStringLiteral("%1（%2）").arg(teacherHost, shortId(machineId));
    }
    return teacherHost;
}

QString firstLocalAddress() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                !entry.ip().isLoopback()) {
                return entry.ip().toString();
            }
        }
    }
    // Empty when no running interface has IPv4; serverRoomName() then turns to the id.
    return {};
}

}  // namespace dazi::school
