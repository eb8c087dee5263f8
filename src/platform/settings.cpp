// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace dazi {

namespace {
// Holds the program's settings in file-scope variables that settingsMutex guards. load fills them:
// it reads a machine file and an account file, lets the command line override the teacher host and
// the results server, puts defaults in place of unusable numbers and publishes the values through
// the setters. Getters hand out copies made under the lock, so a caller keeps no reference into
// the shared state. Until load runs, the initial values below apply.
QMutex settingsMutex;
QString teacherHost = QString::fromLatin1(Settings::kDefaultTeacherHost);
// Where load found the teacher host: a settings file's absolute path, the text --teacher-host, or
// empty for the default.
QString teacherHostOrigin;
QString resultsServerSetting;
QString room;
int paceLimitSetting = Settings::kDefaultPaceLimit;
int awayLimitSetting = Settings::kDefaultAwayLimit;
bool examModeSetting = false;
QString key;
QStringList fileWarnings;

// One setting as the two files give it: the account's when it writes the key, else the
// machine's. *origin names the file it came from (empty when neither has it).
QString layered(const QSettings& machine, const QSettings& account, const QString& name,
                QString* origin = nullptr) {
    // The account's file is asked first, and having the key is enough: an empty RoomName= there
    // hides the machine's RoomName=A3, and the result is empty.
    for (const QSettings* file : {&account, &machine}) {
        if (file->contains(name)) {
            if (origin) {
                *origin = QFileInfo(file->fileName()).absoluteFilePath();
            }
            // A value with a comma in it comes back as a list: it is still one text.
            const QVariant value = file->value(name);
            // QVariant::toString gives an empty string for a list of several items, so a value
            // written a,b is joined back to a,b first.
            return (value.typeId() == QMetaType::QStringList
                        ? value.toStringList().join(QLatin1Char(','))
                        : value.toString())
                .trimmed();
        }
    }
    if (origin) {
        origin->clear();
    }
    return QString();
}

// Looks at the read permission for others: a 0644 file gives the warning, a 0640 one an empty
// string, which load drops.
QString readableByAllWarning(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther)) {
        return QString();
    }
    return QStringLiteral(
               "！！ RoomKey 所在的文件 %1 本机的每个账户都能读取。请只让教师和机房的账户读取它："
               "chgrp 一个组 %1，chmod 0640 %1。")
        .arg(path);
}
}  // namespace

QString Settings::systemSettingsPath() {
    const QString fromEnvironment = qEnvironmentVariable("DAZI_SYSTEM_SETTINGS");
    return fromEnvironment.isEmpty() ? QString::fromLatin1(kSystemSettings) : fromEnvironment;
}

void Settings::load(const QStringList& arguments, const QString& iniPath,
                    const QString& systemIniPath) {
    const QSettings machine(systemIniPath, QSettings::IniFormat);
    const QSettings account(iniPath, QSettings::IniFormat);
    QString nameOrigin;
    QString name = layered(machine, account, QStringLiteral("TeacherHostName"), &nameOrigin);
    // An empty value counts as none here, and the origin is cleared with it because neither file
    // supplied the default.
    if (name.isEmpty()) {
        name = QString::fromLatin1(kDefaultTeacherHost);
        nameOrigin.clear();
    }
    QString server = layered(machine, account, QStringLiteral("ResultsServer"));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // ++i steps over the value so that it is not read as an option itself. As the last
        // argument, with no value after it, the option is ignored; a later occurrence replaces an
        // earlier one.
        if (argument == QLatin1String("--teacher-host") && i + 1 < arguments.size()) {
            name = arguments.at(++i);
            nameOrigin = QStringLiteral("--teacher-host");
        } else if (argument.startsWith(QLatin1String("--teacher-host="))) {
            name = argument.mid(15);
            nameOrigin = QStringLiteral("--teacher-host");
        } else if (argument == QLatin1String("--results-server") && i + 1 < arguments.size()) {
            server = arguments.at(++i).trimmed();
        } else if (argument.startsWith(QLatin1String("--results-server="))) {
            server = argument.mid(17).trimmed();
        }
    }
    QString keyOrigin;
    const QString roomKey = layered(machine, account, QStringLiteral("RoomKey"), &keyOrigin);
    setTeacherHostName(name);
    setResultsServer(server);
    setRoomName(layered(machine, account, QStringLiteral("RoomName")));
    setRoomKey(roomKey);
    QStringList said;
    // Settings in a file that cannot be read look the same as settings nobody wrote, so this case
    // is tested separately.
    const QFileInfo machineFile(systemIniPath);
    if (machineFile.exists() && !machineFile.isReadable()) {
        said.append(QStringLiteral("！！ 本机的设置文件 %1 这个账户无法读取，其中的设置（例如 "
                                   "RoomKey）都没有用上。请把这个账户加入这个文件所属的组。")
                        .arg(machineFile.absoluteFilePath()));
    }
    if (!roomKey.isEmpty()) {
        said.append(readableByAllWarning(keyOrigin));
    }
    said.removeAll(QString());
    // A value that is no positive number keeps the default: a mistyped setting must not turn the
    // check off or flag every student.
    bool paceOk = false;
    // toInt fails on the empty text of a missing key as it does on abc, so both give the default;
    // 80 is kept, 0 and -5 are not.
    const int pace = layered(machine, account, QStringLiteral("PaceLimit")).toInt(&paceOk);
    setPaceLimit(paceOk && pace > 0 ? pace : kDefaultPaceLimit);
    // 0 is a limit of its own here: any time away is flagged.
    bool awayOk = false;
    const int away = layered(machine, account, QStringLiteral("AwayLimit")).toInt(&awayOk);
    setAwayLimit(awayOk && away >= 0 ? away : kDefaultAwayLimit);
    // TRUE counts too, through toLower; other words, such as yes or on, leave exam mode off.
    const QString exam = layered(machine, account, QStringLiteral("ExamMode")).toLower();
    setExamMode(exam == QLatin1String("1") || exam == QLatin1String("true"));
    // Taken after the setters have run: each locks settingsMutex itself, and a QMutex is not
    // recursive, so holding it earlier would deadlock.
    QMutexLocker lock(&settingsMutex);
    teacherHostOrigin = nameOrigin;
    fileWarnings = said;
}

bool Settings::examMode() {
    QMutexLocker lock(&settingsMutex);
    return examModeSetting;
}

void Settings::setExamMode(bool on) {
    QMutexLocker lock(&settingsMutex);
    examModeSetting = on;
}

int Settings::paceLimit() {
    QMutexLocker lock(&settingsMutex);
    return paceLimitSetting;
}

// Stores the number unchecked; the range check is in load.
void Settings::setPaceLimit(int hanziPerMinute) {
    QMutexLocker lock(&settingsMutex);
    paceLimitSetting = hanziPerMinute;
}

int Settings::awayLimit() {
    QMutexLocker lock(&settingsMutex);
    return awayLimitSetting;
}

void Settings::setAwayLimit(int seconds) {
    QMutexLocker lock(&settingsMutex);
    awayLimitSetting = seconds;
}

QString Settings::teacherHostName() {
    QMutexLocker lock(&settingsMutex);
    return teacherHost;
}

// Leaves teacherHostOrigin alone, so after a direct call that still tells where load found its
// name.
void Settings::setTeacherHostName(const QString& name) {
    QMutexLocker lock(&settingsMutex);
    teacherHost = name;
}

QString Settings::teacherHostNameOrigin() {
    QMutexLocker lock(&settingsMutex);
    return teacherHostOrigin;
}

QString Settings::resultsServer() {
    QMutexLocker lock(&settingsMutex);
    return resultsServerSetting;
}

void Settings::setResultsServer(const QString& server) {
    QMutexLocker lock(&settingsMutex);
    resultsServerSetting = server;
}

QString Settings::roomName() {
    QMutexLocker lock(&settingsMutex);
    return room;
}

void Settings::setRoomName(const QString& name) {
    QMutexLocker lock(&settingsMutex);
    room = name;
}

QString Settings::roomKey() {
    QMutexLocker lock(&settingsMutex);
    return key;
}

void Settings::setRoomKey(const QString& roomKey) {
    QMutexLocker lock(&settingsMutex);
    key = roomKey;
}

// The messages of the latest load, which replaces the whole list; empty when it had nothing to
// report.
QStringList Settings::warnings() {
    QMutexLocker lock(&settingsMutex);
    return fileWarnings;
}

}  // namespace dazi
