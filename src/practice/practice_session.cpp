// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_session.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "practice/practice_drill.h"
#include "school/forwarder.h"
#include "school/teacher_machine.h"

namespace dazi {

namespace {

// The last sign-in, kept beside the history as the next one's suggestion.
constexpr char kSignInSuggestion[] = "practice-sign-in.txt";

QString besideHistory(const QString& historyPath, const char* name) {
    return QFileInfo(historyPath).absoluteDir().filePath(QLatin1String(name));
}

}  // namespace

PracticeSession::PracticeSession(const QString& historyPath, QObject* parent)
    : PracticeSession(historyPath, Settings::resultsServer(),
                      school::ClassListReader::fetchFromServer, parent) {}

PracticeSession::PracticeSession(const QString& historyPath, const QString& serverSetting,
                                 school::ClassListReader::Fetch fetch, QObject* parent)
    : QObject(parent),
      historyPath_(QFileInfo(historyPath).absoluteFilePath()),
      history_(historyPath_),
      writer_(historyPath_),
      page_(kRows),
      run_(&page_),
      recorder_(&run_, &page_, &writer_),
      signIn_(serverSetting, besideHistory(historyPath_, kSignInSuggestion), std::move(fetch)) {
    setObjectName(QStringLiteral("PracticeSession"));
    connect(&writer_, &PracticeHistoryWriter::cleared, this, &PracticeSession::historyCleared);
    connect(&signIn_, &PracticeSignIn::signedIn, this, &PracticeSession::takeStudent);
    // What an earlier run left in the outbox goes as soon as practice starts, whoever practises
    // now. A history that was never written has no outbox: no forwarder is started for it.
    if (signIn_.asks() && QFileInfo::exists(historyPath_)) {
        startForwarder();
    }
}

PracticeSession::~PracticeSession() = default;

void PracticeSession::takeStudent(const PracticeSignInResult& student) {
    student_ = student;
    if (!student.signedIn()) {
        writer_.setStudent(std::nullopt);
        emit studentChanged(student_);
        return;
    }
    if (machine_.isEmpty()) {
        // Each program folder numbers its runs itself: the server tells them apart by the
        // identity this folder keeps beside its history. The whole identity, not its start:
        // two PCs of a district that shared a short one would lose each other's runs.
        QString problem;
        const QString id = school::machineIdBeside(historyPath_, true, &problem);
        if (id.isEmpty()) {
            emit schoolProblem(
                QStringLiteral("本机在学校成绩服务器上的标识无法建立：%1；练习只记在本机")
                    .arg(problem));
        } else {
            machine_ = QStringLiteral("%1（%2）").arg(QSysInfo::machineHostName(), id);
        }
    }
    // Without an identity the runs are kept under the name here but not sent: the server could
    // not keep two machines' runs apart.
    writer_.setStudent(PracticeStudent{machine_, student.name, student.className, {}});
    if (!machine_.isEmpty()) {
        startForwarder();
    }
    emit studentChanged(student_);
}

void PracticeSession::setAssignment(std::optional<qint64> assignmentId) {
    std::optional<PracticeStudent> student = writer_.student();
    if (student) {
        student->assignmentId = assignmentId;
        writer_.setStudent(std::move(student));
    }
}

void PracticeSession::startForwarder() {
    if (forwarder_) {
        forwarder_->nudge();
        return;
    }
    if (signIn_.connection().isEmpty()) {
        return;
    }
    forwarder_ = std::make_unique<school::ResultsForwarder>(
        historyPath_, signIn_.connection(), nullptr, school::ResultsForwarder::Outbox::Practice);
}

bool PracticeSession::writeDrill(quint32 seed, QString* error) {
    return writeWeakCharacterDrill(history_, seed, error);
}

bool PracticeSession::writePracticeText(const QString& name, const QString& text, QString* error) {
    QByteArray bytes;
    // A last line break ends the last line; it does not begin another.
    const QString whole = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    for (const QString& line : whole.split(QLatin1Char('\n'))) {
        QString kept = line;
        kept.remove(QLatin1Char('\r'));
        bytes += toGbk(kept);
        bytes += "\r\n";
    }
    if (!writeFile(programFile(program_files::kPracticeText), bytes, error)) {
        return false;
    }
    setTextName(name);
    return true;
}

void PracticeSession::end() {
    recorder_.keepRowInProgress();
    if (!recorder_.waitForWritten(kEndWaitMs)) {
        emit historyNotKept(
            QStringLiteral("本次练习未能全部记入练习记录：练习历史库（%1）一直无法写入，"
                           "可能另一个程序正在使用它。")
                .arg(writer_.path()));
    }
    services().programEnd->end(0);
}

}  // namespace dazi
