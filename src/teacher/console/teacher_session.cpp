// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/console/teacher_session.h"

#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <set>
#include <utility>

#include "platform/computer_name.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "protocol/score_report_line.h"
#include "school/server_link.h"
#include "school/teacher_machine.h"
#include "typing/typing_log.h"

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
    TrustLimits limits;
    limits.paceLimitHanziPerMinute = Settings::paceLimit();
    limits.awayLimitMs = static_cast<qint64>(Settings::awayLimit()) * 1000;
    trust_.setLimits(limits);
    connect(&sitting_, &TeacherSitting::stepChanged, &record_, [this](Step step) {
        // A saved sample is the next test's: its fetches begin once the servers listen, which a
        // start that could not open every port may already have made them do.
        if (step == Step::Saved) {
            flushEvidence();
            trust_.forget();
            typingLogs_.clear();
            typingLogBytes_ = 0;
            evidence_.forgetTypingLogRequests();
        }
        if (step == Step::Started) {
            trust_.setSample(sitting_.startedSample());
            openEvidence();
        }
        if (step == Step::Started && !sitting_.isContinued()) {
            record_.testStarted(sitting_.startedSample(), Settings::teacherHostName(),
                                QDateTime::fromMSecsSinceEpoch(sitting_.startedAtMs(), Qt::UTC));
            // Once the start is over and the console shows the log, which then takes its lines.
            QMetaObject::invokeMethod(this, &TeacherSession::startAnswering, Qt::QueuedConnection);
        }
    });
    connect(&sitting_, &TeacherSitting::testContinued, this, &TeacherSession::continueRecord);
    connect(&room_, &protocol::RoomResponder::otherConsole, this,
            [this](const QHostAddress& address, const QString& room) {
                emit consoleNotice(otherConsoleNotice(Settings::teacherHostName(), address, room));
            });
    // Every answered report of a student, whether its score file could be written or not; the
    // room check's probe is nobody's and stays off the board.
    TeacherServers* servers = sitting_.servers();
    connect(servers, &TeacherServers::sampleFetched, this,
            [this](const QByteArray& signInLine, const ExchangeOrigin& origin) {
                trust_.sampleFetched(signInLine, origin.peer, origin.atMs);
            });
    connect(&evidence_, &EvidenceServer::evidenceArrived, this, &TeacherSession::takeEvidence);
    evidenceFlush_ = new QTimer(this);
    evidenceFlush_->setSingleShot(true);
    evidenceFlush_->setInterval(1000);
    connect(evidenceFlush_, &QTimer::timeout, this, &TeacherSession::flushEvidence);
    connect(&evidence_, &EvidenceServer::typingLogArrived, this, &TeacherSession::takeTypingLog);
    connect(servers, &TeacherServers::reportArrived, this,
            [this](const QByteArray& line, const ExchangeOrigin& origin) {
                arrivingNote_ = trust_.reportArrived(line, origin.peer, origin.atMs);
            });
    connect(servers, &TeacherServers::reportStored, this, &TeacherSession::recordReport);
    connect(servers, &TeacherServers::storeFailed, this,
            [this](const QByteArray& line, const QString&, const QDateTime& at) {
                recordReport(line, at);
            });
    // The next class: the room is no longer answered for until its test starts.
    connect(&sitting_, &TeacherSitting::stepChanged, &room_, [this](Step step) {
        if (step == Step::Start) {
            room_.stop();
        }
    });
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
            // The class lists go to the server too, for the students' sign-in to practice:
            // those kept from before at the start, and each list imported.
            classLists_ = std::make_unique<school::ClassListUpload>(checked.connection);
            connect(classLists_.get(), &school::ClassListUpload::finished, this,
                    [this](bool ok, const QString& error) {
                        if (!ok) {
                            emit consoleNotice(
                                QStringLiteral("班级名单未能交给学校成绩服务器：%1（下次导入名单或"
                                               "启动时再试）")
                                    .arg(error));
                        }
                    });
            const auto uploadLists = [this] {
                QList<school::ClassListName> names;
                for (const results::ClassListEntry& entry : roster_.entries()) {
                    names.append({entry.className, entry.name});
                }
                if (!names.isEmpty()) {
                    classLists_->upload(names);
                }
            };
            connect(&roster_, &ClassRoster::importFinished, this,
                    [uploadLists](bool ok, bool cancelled, const QString&, const QString&) {
                        if (ok && !cancelled) {
                            uploadLists();
                        }
                    });
            uploadLists();
            assignments_ = std::make_unique<school::TeacherAssignments>(checked.connection);
            connect(forwarder_.get(), &school::ResultsForwarder::stateChanged, this,
                    [this](const school::ResultsSyncState& state) {
                        syncState_ = state;
                        emit syncStateChanged(state);
                    });
        }
    }
    // What a teacher program that was killed answered and did not yet put in the history, and
    // into the outbox for the school's server.
    recoverLastTest();

    // The journal may let go of the reports the history holds: every report handed to it
    // before it was last seen with nothing left to write.
    auto* keptClock = new QTimer(this);
    keptClock->setInterval(1000);
    connect(keptClock, &QTimer::timeout, this, [this] {
        const qint64 delivered = sitting_.servers()->deliveredThrough();
        if (history_.isIdle()) {
            sitting_.journal().setHistoryKeptThrough(delivered);
        }
    });
    keptClock->start();
}

TeacherSession::~TeacherSession() {
    // What the last evidence found is kept too: the history writes what it was handed.
    flushEvidence();
}

void TeacherSession::recoverLastTest() {
    const std::optional<ReportJournal::Contents>& last = sitting_.lastTest();
    if (!last) {
        return;
    }
    // The history's row of that test, known by its start; the reports it already holds are
    // known by their time and line, each as often as it came.
    std::optional<results::PastTest> test;
    for (const results::PastTest& past : history_.tests(16)) {
        if (past.started.toMSecsSinceEpoch() == last->startedMs) {
            test = past;
            break;
        }
    }
    std::multiset<std::pair<qint64, QByteArray>> held;
    recovered_.clear();
    if (test) {
        for (const results::PastReport& report : history_.reports(test->id)) {
            held.emplace(report.received.toMSecsSinceEpoch(), report.line);
            recovered_.push_back({report.received, report.line});
        }
        history_.resumeTest(*test);
    } else {
        // The test's row never reached the file: it is begun now, with the sample it had.
        const std::optional<QByteArray> sample = readFile(programFile(program_files::kTestSample));
        history_.beginTest(sample.value_or(QByteArray()), Settings::teacherHostName(),
                           QDateTime::fromMSecsSinceEpoch(last->startedMs, Qt::UTC));
    }
    for (const ReportJournal::Entry& entry : last->entries) {
        const QByteArray recorded = recordedLine(entry.line);
        const auto found = held.find({entry.receivedMs, recorded});
        if (found != held.end()) {
            held.erase(found);
            continue;
        }
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(entry.receivedMs, Qt::UTC);
        history_.storeReport(recorded, at);
        recovered_.push_back({at, recorded});
    }
    std::stable_sort(recovered_.begin(), recovered_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TeacherSession::continueRecord() {
    trust_.continueTest();
    // The board of the test taken up again shows every report it had, then goes on live.
    board_.startTest();
    board_.setStateWord(sitting_.stateWord());
    for (const auto& [at, line] : recovered_) {
        board_.addReport(line, at);
    }
    recovered_.clear();
    emit record_.boardWanted();
    QMetaObject::invokeMethod(this, &TeacherSession::startAnswering, Qt::QueuedConnection);
}

void TeacherSession::recordReport(const QByteArray& line, const QDateTime& at) {
    // The board and the history hold every report of the test, and write each to the history on
    // this thread: a flood of the longest lines would otherwise cost them 64 KiB a line.
    const QByteArray recorded = recordedLine(line);
    if (recorded.size() != line.size() && !cutOnce_) {
        cutOnce_ = true;
        emit longLineCut(line.size());
    }
    record_.reportReceived(recorded, at.isValid() ? at : QDateTime::currentDateTimeUtc(),
                           arrivingNote_);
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
    if (!trust_.evidenceArrived(line, peer, &note, &key)) {
        return;
    }
    board_.addTrust(key, note);
    // The history and the school's server take it too, with the report it followed: the
    // student's next report would carry it, but after the last one there is none.
    EvidenceUpdate& pending = pendingEvidence_[key];
    pending.key = key;
    pending.elapsedSeconds = line.elapsedSeconds;
    pending.found.merge(note);
    pending.found.evidence = note.evidence;
    if (!evidenceFlush_->isActive()) {
        evidenceFlush_->start();
    }
}

void TeacherSession::flushEvidence() {
    if (evidenceFlush_) {
        evidenceFlush_->stop();
    }
    if (pendingEvidence_.isEmpty()) {
        return;
    }
    std::vector<EvidenceUpdate> updates;
    updates.reserve(static_cast<std::size_t>(pendingEvidence_.size()));
    for (auto it = pendingEvidence_.cbegin(); it != pendingEvidence_.cend(); ++it) {
        updates.push_back(it.value());
    }
    pendingEvidence_.clear();
    history_.storeEvidence(updates);
}

void TeacherSession::takeTypingLog(const protocol::TypingLogHeader& header, const QByteArray& log,
                                   const QHostAddress& peer) {
    // Only the machine that fetched the sample under the name speaks for that student: a log
    // from anywhere else would let one machine replace another student's record.
    if (!trust_.fetchedFrom(header.person, peer) || !typing::TypingLog::decode(log)) {
        ++refusedTypingLogs_;
        return;
    }
    const QByteArray key = header.person.left(protocol::ScoreReportLine::kKeyLength);
    history_.storeTypingLog(key, log, header.elapsedSeconds, QDateTime::currentDateTimeUtc());
    if (typingLogBytes_ + log.size() > kKeptTypingLogBytes) {
        // The history has them; memory holds only the latest.
        typingLogs_.clear();
        typingLogBytes_ = 0;
    }
    typingLogBytes_ -= typingLogs_.value(key).size();
    typingLogs_.insert(key, log);
    typingLogBytes_ += log.size();
    evidence_.forgetTypingLogRequest(key);
    emit typingLogArrived(key);
}

std::optional<QByteArray> TeacherSession::typingLogOf(const QByteArray& key) {
    if (const auto it = typingLogs_.constFind(key); it != typingLogs_.cend()) {
        return it.value();
    }
    if (const qint64 test = currentTestId(); test != 0) {
        if (std::optional<ResultHistory::StoredTypingLog> stored = history_.typingLog(test, key)) {
            return stored->log;
        }
    }
    return std::nullopt;
}

void TeacherSession::askForTypingLog(const QByteArray& key) {
    evidence_.askForTypingLog(key);
}

qint64 TeacherSession::currentTestId() {
    const QList<results::PastTest> latest = history_.tests(1);
    return latest.isEmpty() ? 0 : latest.first().id;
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
    for (const QString& warning : Settings::warnings()) {
        emit consoleNotice(warning);
    }
    room_.sendNotice(QString::fromUtf16(protocol::kReadyNotice));
    // Another console of this name, in the next room on the same network: asked now and once
    // more a little later, in case the first question was lost.
    room_.probe();
    QTimer::singleShot(1000, &room_, [this] { room_.probe(); });
}

}  // namespace dazi::teacher
