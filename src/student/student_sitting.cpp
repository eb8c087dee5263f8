// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/student_sitting.h"

#include <QFile>
#include <QTimer>
#include <algorithm>

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/random_draw.h"
#include "platform/services.h"
#include "platform/text_lines.h"
#include "protocol/score_report_line.h"
#include "student/sign_in_record.h"
#include "typing/speed.h"

namespace dazi {

namespace {

QString signInFile() {
    return programFile(program_files::kSignInRecord);
}

QString sampleFile() {
    return programFile(program_files::kReceivedSample);
}

QString lastTeacherFile() {
    return programFile(program_files::kLastTeacher);
}

}  // namespace

StudentSitting::StudentSitting(const protocol::StudentEndpoints& endpoints, QObject* parent)
    : QObject(parent), endpoints_(endpoints), clock_(new QTimer(this)) {
    setObjectName(QStringLiteral("StudentSitting"));
    clock_->setObjectName(QStringLiteral("Timer1"));
    clock_->setInterval(1000);
    // Queued: a tick then runs from a posted event, so a later tick can run nested inside the
    // local event loop of a report that is still waiting for its answer.
    connect(clock_, &QTimer::timeout, this, &StudentSitting::tick, Qt::QueuedConnection);
}

void StudentSitting::setStage(Stage stage) {
    if (stage_ != stage) {
        stage_ = stage;
        emit stageChanged(stage);
    }
}

void StudentSitting::start() {
    reportTick_ = 0;
    elapsedSeconds_ = 0;
    setStage(Stage::Fetching);

    QString error;
    if (QFile::exists(signInFile())) {
        const auto lines = readLines(signInFile(), 1, &error);
        if (!lines) {
            setStage(Stage::Halted);
            emit fileFailed(error);
            return;
        }
        loginLine_ = lines->value(0);
    }
    // Name, four blanks and class, as much as the window has room for.
    emit studentShown(fromGbk(loginLine_.mid(2, 33)));
    fetchAndRun();
}

QString StudentSitting::teacherNotReadyText() {
    return QStringLiteral("教师主机还未启动或未连接成功，请先退出系统，然后等待通知！");
}

void StudentSitting::fetchAndRun() {
    // A sample left by an earlier run is yesterday's text: it goes before the fetch, and only
    // what this fetch brought counts, so a failed fetch is never taken for a sample.
    removeFile(sampleFile());
    locateTeacher();
    const protocol::SampleFetch fetch =
        protocol::fetchSample(endpoints_, services().random->drawIndex(), loginLine_, sampleFile());
    if (!fetch.completed) {
        // The messages come before the flag: a close while one is open is still asked about.
        if (!fetch.writeError.isEmpty()) {
            // The teacher answered; this machine could not keep the sample, and waiting for the
            // teacher's notice would not help.
            fetchAgainWanted_ = false;
            emit fileFailed(QStringLiteral("收到的样文无法写入：") + fetch.writeError);
        } else {
            awaitingTeacher_ = true;
            // The teacher's notice already came during the fetch: the message would be out of
            // date before it was read.
            if (!fetchAgainWanted_) {
                emit alert(teacherNotReadyText());
            }
        }
        sampleUnusable_ = true;
        setStage(Stage::Failed);
        if (fetchAgainWanted_) {
            // Once the nested waits of the fetch and the message are over.
            QTimer::singleShot(0, this, &StudentSitting::fetchAgain);
        }
        return;
    }
    if (!foundAddress_.isEmpty()) {
        // The machine this sample came from is the one to expect next time. Not kept is no
        // failure of the test: the next search asks the student again.
        writeFile(lastTeacherFile(),
                  protocol::comparedName(searchedName_) + '\t' + foundAddress_.toUtf8() + '\n');
    }
    awaitingTeacher_ = false;
    fetchAgainWanted_ = false;
    QString error;
    const auto lines = readLines(sampleFile(), kMaxLines, &error);
    if (!lines) {
        setStage(Stage::Halted);
        emit fileFailed(error);
        return;
    }
    if (lines->size() < kRows) {
        sampleUnusable_ = true;
    }
    setStage(sampleUnusable_ ? Stage::Degraded : Stage::Running);
    // A short text is told to the student by the page, which then runs with hidden rows.
    emit sampleLoaded(*lines);
    clock_->start();
}

void StudentSitting::fetchAgain() {
    // The window may have been closed meanwhile, or a fetch already runs.
    if (stage_ != Stage::Failed || !fetchAgainWanted_) {
        return;
    }
    fetchAgainWanted_ = false;
    awaitingTeacher_ = false;
    sampleUnusable_ = false;
    setStage(Stage::Fetching);
    fetchAndRun();
}

StudentSitting::NoticeUse StudentSitting::teacherReady(const QHostAddress& sender) {
    switch (stage_) {
        case Stage::NotStarted:
            return NoticeUse::Show;
        case Stage::Fetching:
            if (!isOwnTeacher(sender)) {
                return NoticeUse::Ignored;
            }
            // The fetch under way may fail for having come too early: then once more. Its
            // failure message, if it is open, is out of date.
            fetchAgainWanted_ = true;
            emit teacherNowReady();
            return NoticeUse::Refetched;
        case Stage::Failed:
            if (!awaitingTeacher_ || !isOwnTeacher(sender)) {
                return NoticeUse::Ignored;
            }
            if (!fetchAgainWanted_) {
                fetchAgainWanted_ = true;
                // Not inside the datagram's handler: the fetch waits on the network itself.
                QTimer::singleShot(0, this, &StudentSitting::fetchAgain);
            }
            emit teacherNowReady();
            return NoticeUse::Refetched;
        case Stage::Halted:
        case Stage::Degraded:
        case Stage::Running:
        case Stage::Ended:
            break;
    }
    return NoticeUse::Ignored;
}

bool StudentSitting::isOwnTeacher(const QHostAddress& sender) const {
    if (teacherAddresses_.isEmpty()) {
        return true;
    }
    for (const QHostAddress& address : teacherAddresses_) {
        if (address.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4)) {
            return true;
        }
    }
    return false;
}

void StudentSitting::locateTeacher() {
    if (located_ || endpoints_.host.isEmpty()) {
        return;
    }
    teacherAddresses_ =
        protocol::nameServiceAddresses(endpoints_.host, endpoints_.connectTimeoutMs);
    if (!teacherAddresses_.isEmpty()) {
        located_ = true;
        return;
    }
    searchedName_ = endpoints_.host;
    const QList<protocol::FoundTeacher> found =
        protocol::searchLocalNetwork(endpoints_.host, search_);
    lastUsed_ = lastUsedTeacher(endpoints_.host);
    const TeacherPick pick = pickTeacher(found, lastUsed_);
    qsizetype taken = pick.index;
    if (pick.ask && chooser_) {
        choiceWarns_ = pick.unknownOnly;
        taken = chooser_(found);
        choiceWarns_ = false;
    }
    QString address;
    // Only an address that answered for this name; without one the name stays, and the fetch
    // fails as it always did.
    if (taken >= 0 && taken < found.size()) {
        address = found.at(taken).address.toString();
        endpoints_.host = address;
        teacherAddresses_ = {found.at(taken).address};
        located_ = true;
    }
    foundAddress_ = address;
    emit teacherSearched(found, address);
}

StudentSitting::TeacherPick StudentSitting::pickTeacher(const QList<protocol::FoundTeacher>& found,
                                                        const QHostAddress& lastUsed) {
    TeacherPick pick;
    if (found.isEmpty()) {
        return pick;
    }
    const bool lastAnswered =
        std::any_of(found.cbegin(), found.cend(), [&](const protocol::FoundTeacher& teacher) {
            return teacher.address.isEqual(lastUsed, QHostAddress::ConvertV4MappedToIPv4);
        });
    pick.unknownOnly = !lastUsed.isNull() && !lastAnswered;
    pick.ask = found.size() > 1 || pick.unknownOnly;
    pick.index = pick.ask ? -1 : 0;
    return pick;
}

QHostAddress StudentSitting::lastUsedTeacher(const QString& teacherName) {
    QFile file(lastTeacherFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> fields = file.readLine(256).trimmed().split('\t');
    if (fields.size() != 2 || fields.at(0) != protocol::comparedName(teacherName)) {
        return {};
    }
    return QHostAddress(QString::fromLatin1(fields.at(1)));
}

QString StudentSitting::teacherChoiceText(qsizetype count) const {
    return teacherChoiceText(count, choiceWarns_ ? lastUsed_ : QHostAddress());
}

QString StudentSitting::teacherChoiceText(qsizetype count,
                                          const QHostAddress& silentLastUsed) const {
    QString text;
    if (!silentLastUsed.isNull()) {
        text = QStringLiteral(
                   "注意：这台学生机上次用的教师机（%1）这次没有应答，应答的教师机这台学生机"
                   "以前都没有用过，可能是别人冒充的。请先问老师哪一台是本机房的教师机。\r\r")
                   .arg(silentLastUsed.toString());
    }
    return text +
           QStringLiteral("网络上有 %1 台计算机名为 %2 的教师机。\r请选择你所在机房的教师机：")
               .arg(count)
               .arg(endpoints_.host);
}

QStringList StudentSitting::teacherChoiceItems(const QList<protocol::FoundTeacher>& found) {
    QStringList items;
    for (const protocol::FoundTeacher& teacher : found) {
        const QString address = teacher.address.toString();
        items.append(teacher.room.isEmpty()
                         ? address
                         : teacher.room + QStringLiteral("（") + address + QStringLiteral("）"));
    }
    return items;
}

void StudentSitting::tick() {
    ++elapsedSeconds_;
    emit elapsedChanged(elapsedSeconds_);
    ++reportTick_;
    lastCorrectTotal_ = correctTotal_ ? correctTotal_() : 0;
    const Speeds speeds = computeSpeeds(lastCorrectTotal_, elapsedSeconds_);
    const int portIndex = services().random->drawIndex();
    if (reportTick_ != kReportEveryTicks) {
        return;
    }
    // While the report waits for its answer, later ticks run nested in here; they only count,
    // since reportTick_ is past 30 until the report is over.
    const QByteArrayView person =
        QByteArrayView(loginLine_).sliced(qMin<qsizetype>(2, loginLine_.size()));
    const qint32 reportedSeconds = elapsedSeconds_;
    const QByteArray report = protocol::scoreReport(person, lastCorrectTotal_, elapsedSeconds_,
                                                    speeds.charsPerMinute, speeds.hanziPerMinute);
    const QByteArray reply =
        protocol::sendReport(endpoints_, report, portIndex).value_or(QByteArray());
    reportTick_ = 0;
    emit reported(report, reply);
    // The evidence of how the test was typed, after the report and whatever its answer: ticks
    // that come meanwhile only count, as during the report.
    if (std::optional<protocol::EvidenceLine> evidence = evidence_ ? evidence_() : std::nullopt) {
        evidence->person = person.toByteArray();
        evidence->elapsedSeconds = reportedSeconds;
        protocol::TypingLogSource log;
        if (typingLog_) {
            log = [this, header = protocol::TypingLogHeader{evidence->person, reportedSeconds, 0}]()
                -> std::optional<std::pair<protocol::TypingLogHeader, QByteArray>> {
                QByteArray bytes = typingLog_();
                if (bytes.isEmpty()) {
                    return std::nullopt;
                }
                return std::pair{header, std::move(bytes)};
            };
        }
        // After the last report the teacher gets the whole test's log without asking.
        protocol::sendEvidence(endpoints_, evidence->compose(), log,
                               reply == protocol::kStateEnded);
    }
    if (reply == protocol::kStateEnded) {
        endByTeacher();
    }
}

void StudentSitting::endByTeacher() {
    clock_->stop();
    setStage(Stage::Ended);
    emit alert(QStringLiteral("信息：教师机发来“结束测试”的指令，\r   本计算机已结束“打字测试”。"));
    // Only the received sample goes; the sign-in record is left on disk on this way out.
    removeFile(sampleFile());
    services().programEnd->end(0);
}

QString StudentSitting::closeQuestion() const {
    return fromGbk(loginLine_.mid(2, 8)) + QStringLiteral(":\r\r  你是否真的结束测试？");
}

void StudentSitting::endByStudent() {
    setStage(Stage::Ended);
    if (sampleUnusable_) {
        removeFile(sampleFile());
        removeFile(signInFile());
    } else {
        removeFile(signInFile());
        removeFile(sampleFile());
    }
    services().programEnd->end(0);
}

}  // namespace dazi
