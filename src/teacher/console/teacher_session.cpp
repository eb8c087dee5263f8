#include "teacher/console/teacher_session.h"

#include <QTimer>

#include "platform/computer_name.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace dazi::teacher {

TeacherSession::TeacherSession(QObject* parent) : QObject(parent) {
    sitting_.setObjectName(QStringLiteral("sitting"));
    using Step = TeacherSitting::Step;
    // The record of a test begins with the sample the start counted and the servers hand out.
    connect(&sitting_, &TeacherSitting::stepChanged, &record_, [this](Step step) {
        if (step == Step::Started) {
            record_.testStartedNow(sitting_.startedSample(), Settings::teacherHostName());
            // Once the start is over and the console shows the log, which then takes its lines.
            QMetaObject::invokeMethod(this, &TeacherSession::startAnswering, Qt::QueuedConnection);
        }
    });
    connect(&room_, &protocol::RoomResponder::otherConsole, this,
            [this](const QHostAddress& address, const QString& room) {
                emit consoleNotice(otherConsoleNotice(Settings::teacherHostName(), address, room));
            });
    // Every answered report of a student, whether its score file could be written or not; a line
    // whose key names no file is nobody's (the room check's probe) and stays off the board.
    TeacherServers* servers = sitting_.servers();
    connect(servers, &TeacherServers::reportStored, &record_, &ClassRecord::reportReceivedNow);
    connect(servers, &TeacherServers::storeFailed, &record_,
            [this](const QByteArray& line) { record_.reportReceivedNow(line); });
    connect(&sitting_, &TeacherSitting::stateWordChanged, &record_,
            &ClassRecord::stateWordChangedNow);
}

TeacherSession::~TeacherSession() = default;

QString TeacherSession::otherConsoleNotice(const QString& name, const QHostAddress& address,
                                           const QString& room) {
    QString text = QStringLiteral("网络上还有一台计算机名为 %1 的教师机：%2")
                       .arg(name.toLower(), address.toString());
    if (!room.isEmpty()) {
        text += QStringLiteral("（%1）").arg(room);
    }
    return text;
}

void TeacherSession::startAnswering() {
    // The servers are up: from now on this console answers for its computer name, and the room
    // learns that the test has started. Student machines whose name service knows the name
    // never ask.
    QString error;
    const QByteArray name = services().computerName->name();
    if (!room_.start(name, Settings::roomName(), &error)) {
        emit consoleNotice(
            QStringLiteral("！！ 本机无法回答学生机在网络上对教师机的查找（UDP 端口 %1）：%2")
                .arg(room_.queryPort())
                .arg(error));
        return;
    }
    room_.sendNotice(QString::fromUtf16(protocol::kReadyNotice));
    // Another console of this name, in the next room on the same network: asked now and once
    // more a little later, in case the first question was lost.
    room_.probe();
    QTimer::singleShot(1000, &room_, [this] { room_.probe(); });
}

}  // namespace dazi::teacher
