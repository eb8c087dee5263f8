#include "teacher/console/teacher_session.h"

#include <QSysInfo>

#include "platform/gbk.h"
#include "platform/settings.h"
#include "protocol/score_report_line.h"
#include "teacher/results/results_server.h"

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
    connect(&sitting_, &TeacherSitting::stepChanged, &record_, [this](Step step) {
        if (step == Step::Started) {
            record_.testStartedNow(sitting_.startedSample(), Settings::teacherHostName());
        }
    });
    // Every answered report of a student, whether its score file could be written or not; a line
    // whose key names no file is nobody's (the room check's probe) and stays off the board.
    TeacherServers* servers = sitting_.servers();
    connect(servers, &TeacherServers::reportStored, this, &TeacherSession::recordReport);
    connect(servers, &TeacherServers::storeFailed, this,
            [this](const QByteArray& line) { recordReport(line); });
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

void TeacherSession::recordReport(const QByteArray& line) {
    // The board and the history hold every report of the test, and write each to the history on
    // this thread: a flood of the longest lines would otherwise cost them 64 KiB a line.
    const QByteArray recorded = recordedLine(line);
    if (recorded.size() != line.size() && !cutOnce_) {
        cutOnce_ = true;
        emit longLineCut(line.size());
    }
    record_.reportReceivedNow(recorded);
}

}  // namespace dazi::teacher
