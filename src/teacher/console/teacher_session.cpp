#include "teacher/console/teacher_session.h"

#include "platform/settings.h"

namespace dazi::teacher {

TeacherSession::TeacherSession(QObject* parent) : QObject(parent) {
    sitting_.setObjectName(QStringLiteral("sitting"));
    // The class list of the last test is on the board from the start.
    roster_.restore();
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
}

TeacherSession::~TeacherSession() = default;

}  // namespace dazi::teacher
