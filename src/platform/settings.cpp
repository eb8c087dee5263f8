#include "platform/settings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace dazi {

namespace {
QMutex settingsMutex;
QString teacherHost = QString::fromLatin1(Settings::kDefaultTeacherHost);
QString resultsServerSetting;
QString room;
int paceLimitSetting = Settings::kDefaultPaceLimit;
}  // namespace

void Settings::load(const QStringList& arguments, const QString& iniPath) {
    QString name = QString::fromLatin1(kDefaultTeacherHost);
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QString fromIni = ini.value(QStringLiteral("TeacherHostName")).toString().trimmed();
    if (!fromIni.isEmpty()) {
        name = fromIni;
    }
    QString server = ini.value(QStringLiteral("ResultsServer")).toString().trimmed();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--teacher-host") && i + 1 < arguments.size()) {
            name = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--teacher-host="))) {
            name = argument.mid(15);
        } else if (argument == QLatin1String("--results-server") && i + 1 < arguments.size()) {
            server = arguments.at(++i).trimmed();
        } else if (argument.startsWith(QLatin1String("--results-server="))) {
            server = argument.mid(17).trimmed();
        }
    }
    setTeacherHostName(name);
    setResultsServer(server);
    setRoomName(ini.value(QStringLiteral("RoomName")).toString().trimmed());
    // A value that is no positive number keeps the default: a mistyped setting must not turn the
    // check off or flag every student.
    bool ok = false;
    const int pace = ini.value(QStringLiteral("PaceLimit")).toString().trimmed().toInt(&ok);
    setPaceLimit(ok && pace > 0 ? pace : kDefaultPaceLimit);
}

int Settings::paceLimit() {
    QMutexLocker lock(&settingsMutex);
    return paceLimitSetting;
}

void Settings::setPaceLimit(int hanziPerMinute) {
    QMutexLocker lock(&settingsMutex);
    paceLimitSetting = hanziPerMinute;
}

QString Settings::teacherHostName() {
    QMutexLocker lock(&settingsMutex);
    return teacherHost;
}

void Settings::setTeacherHostName(const QString& name) {
    QMutexLocker lock(&settingsMutex);
    teacherHost = name;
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

}  // namespace dazi
