#include "teacher/console/teacher_session.h"

#include <QSysInfo>
#include <QTimer>

#include "platform/computer_name.h"
#include "platform/gbk.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "protocol/score_report_line.h"
#include "school/server_link.h"
#include "school/teacher_machine.h"

namespace dazi::teacher {

namespace {

// The first bytes of bytes, at most max, cut between characters.
QByteArray leadingCharacters(QByteArrayView bytes, qsizetype max) {
    qsizetype end = 0;
    while (end < bytes.size()) {
        const qsizetype width = gbkCharacterLength(bytes, end);
        if (end + width > max) {
            break;
        }
        end += width;
    }
    return bytes.first(end).toByteArray();
}

}  // namespace

QByteArray recordedLine(const QByteArray& line) {
    if (line.size() <= kRecordedLineBytes) {
        return line;
    }
    if (const auto report = protocol::ScoreReportLine::parse(line)) {
        // The figures as the line gave them, behind what room is left of the person.
        protocol::ScoreReportLine figures = *report;
        figures.person.clear();
        const QByteArray tail = figures.compose();
        if (tail.size() < kRecordedLineBytes) {
            return leadingCharacters(report->person, kRecordedLineBytes - tail.size()) + tail;
        }
    }
    return leadingCharacters(line, kRecordedLineBytes);
}

TeacherSession::TeacherSession(QObject* parent) : QObject(parent) {
    sitting_.setObjectName(QStringLiteral("sitting"));
    // The class list of the last test is on the board from the start.
    roster_.restore();
    using Step = TeacherSitting::Step;
    // The record of a test begins with the sample the start counted and the servers hand out.
    trust_.setLimits({.paceLimitHanziPerMinute = Settings::paceLimit()});
    connect(&sitting_, &TeacherSitting::stepChanged, &record_, [this](Step step) {
        // A saved sample is the next test's: its fetches begin once the servers listen, which a
        // start that could not open every port may already have made them do.
        if (step == Step::Saved) {
            trust_.forget();
        }
        if (step == Step::Started) {
            trust_.setSample(sitting_.startedSample());
            openEvidence();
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
    connect(servers, &TeacherServers::sampleFetched, this,
            [this](const QByteArray& signInLine, const ExchangeOrigin& origin) {
                trust_.sampleFetched(signInLine, origin.peer, origin.atMs);
            });
    connect(&evidence_, &EvidenceServer::evidenceArrived, this, &TeacherSession::takeEvidence);
    connect(servers, &TeacherServers::reportArrived, this,
            [this](const QByteArray& line, const ExchangeOrigin& origin) {
                arrivingNote_ = trust_.reportArrived(line, origin.peer, origin.atMs);
            });
    connect(servers, &TeacherServers::reportStored, this, &TeacherSession::recordReport);
    connect(servers, &TeacherServers::storeFailed, this,
            [this](const QByteArray& line) { recordReport(line); });
    connect(&sitting_, &TeacherSitting::stateWordChanged, &record_,
            &ClassRecord::stateWordChangedNow);

    const QString server = Settings::resultsServer();
    if (!server.trimmed().isEmpty()) {
        // Every teacher machine of a school has the same computer name: the server tells them
        // apart by the identity this one keeps beside its history, and the rooms by RoomName.
        QString idProblem;
        const QString machineId = school::machineIdBeside(history_.path(), true, &idProblem);
        if (!idProblem.isEmpty()) {
            QTimer::singleShot(0, this, [this, idProblem] {
                emit consoleNotice(
                    QStringLiteral("本机在学校成绩服务器上的标识无法建立：%1").arg(idProblem));
            });
        }
        history_.setForwardingMachine(
            school::serverMachineName(QSysInfo::machineHostName(), machineId));
        history_.setForwardingRoom(school::serverRoomName(Settings::roomName(),
                                                          Settings::teacherHostName(),
                                                          school::firstLocalAddress(), machineId));
        const school::ResultsServerSetting checked = school::checkResultsServerSetting(server);
        if (!checked.refusal.isEmpty()) {
            syncState_ = {school::ResultsSyncState::Unreachable, 0, checked.refusal};
        } else {
            syncState_ = {school::ResultsSyncState::Pending, 0, {}};
            forwarder_ =
                std::make_unique<school::ResultsForwarder>(history_.path(), checked.connection);
            school_ = std::make_unique<school::SchoolResults>(checked.connection);
            connect(forwarder_.get(), &school::ResultsForwarder::stateChanged, this,
                    [this](const school::ResultsSyncState& state) {
                        syncState_ = state;
                        emit syncStateChanged(state);
                    });
        }
    }
}

TeacherSession::~TeacherSession() = default;

void TeacherSession::recordReport(const QByteArray& line) {
    // The board and the history hold every report of the test, and write each to the history on
    // this thread: a flood of the longest lines would otherwise cost them 64 KiB a line.
    const QByteArray recorded = recordedLine(line);
    if (recorded.size() != line.size() && !cutOnce_) {
        cutOnce_ = true;
        emit longLineCut(line.size());
    }
    record_.reportReceivedNow(recorded, arrivingNote_);
    arrivingNote_ = {};
}

void TeacherSession::openEvidence() {
    QString error;
    if (!evidence_.listen(sitting_.servers()->address(), evidencePort_, &error)) {
        emit consoleNotice(
            QStringLiteral(
                "！！ 本机无法接收学生机的打字记录（%1）；成绩照常收取，只是没有击键、码长和回改")
                .arg(error));
    }
}

void TeacherSession::takeEvidence(const protocol::EvidenceLine& line, const QHostAddress& peer) {
    results::TrustNote note;
    QByteArray key;
    if (trust_.evidenceArrived(line, peer, &note, &key)) {
        board_.addTrust(key, note);
    }
}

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
