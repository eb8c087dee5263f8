#include "teacher/console/teacher_session.h"

#include <QSysInfo>

#include "platform/settings.h"
#include "teacher/results/results_server.h"

namespace dazi::teacher {

TeacherSession::TeacherSession(QObject* parent) : QObject(parent) {
    sitting_.setObjectName(QStringLiteral("sitting"));
    using Step = TeacherSitting::Step;
    // The record of a test begins with the sample the start counted and the servers hand out.
    connect(&sitting_, &TeacherSitting::stepChanged, &record_, [this](Step step) {
        if (step == Step::Started) {
            record_.testStartedNow(sitting_.startedSample(), Settings::teacherHostName());
        }
    });
    // Every answered report of a student, whether its score file could be written or not; a line
    // whose key names no file is nobody's (the room check's probe) and stays off the board.
    TeacherServers* servers = sitting_.servers();
    connect(servers, &TeacherServers::reportStored, &record_, &ClassRecord::reportReceivedNow);
    connect(servers, &TeacherServers::storeFailed, &record_,
            [this](const QByteArray& line) { record_.reportReceivedNow(line); });
    connect(&sitting_, &TeacherSitting::stateWordChanged, &record_,
            &ClassRecord::stateWordChangedNow);

    const QString server = Settings::resultsServer();
    if (!server.trimmed().isEmpty()) {
        history_.setForwardingMachine(QSysInfo::machineHostName());
        const ResultsServerSetting checked = checkResultsServerSetting(server);
        if (!checked.refusal.isEmpty()) {
            syncState_ = {ResultsSyncState::Unreachable, 0, checked.refusal};
        } else {
            syncState_ = {ResultsSyncState::Pending, 0, {}};
            forwarder_ = std::make_unique<ResultsForwarder>(history_.path(), checked.connection);
            school_ = std::make_unique<SchoolResults>(checked.connection);
            connect(forwarder_.get(), &ResultsForwarder::stateChanged, this,
                    [this](const ResultsSyncState& state) {
                        syncState_ = state;
                        emit syncStateChanged(state);
                    });
        }
    }
}

TeacherSession::~TeacherSession() = default;

}  // namespace dazi::teacher
