// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/console/teacher_sitting.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "platform/computer_name.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/text_lines.h"

namespace dazi::teacher {

namespace {

// The batch files are written as they always were, although nothing here can run them: the
// program does their work itself right after writing them.
const QByteArray kClearBat =
    "del .\\qv30cj\\cj\\*.txt \r\n"
    "del .\\qv30cj\\*.txt \r\n"
    "del .\\name.txt \r\n";
const QByteArray kCjBat = "copy .\\qv30cj\\cj\\*.txt name.txt\r\n";

const QString kSampleFile = programFile(program_files::kTestSample);
const QString kSummaryFile = programFile(program_files::kSummary);
const QString kClearBatFile = programFile(program_files::kClearBat);
const QString kCjBatFile = programFile(program_files::kCjBat);
const QString kScoreFolder = programFile(program_files::kScoreFolder);
const QString kSnapshotFolder = programFile(program_files::kResultFolder);

// The lines of the log not yet in a snapshot. Beside the snapshots, so that a snapshot is a
// rename; hidden and not a ".txt" file, so that neither the teacher's view of the folder nor a
// clear takes it for a snapshot.
QString spillPath() {
    return kSnapshotFolder + QStringLiteral("/.unsaved-log");
}

// Every answered report of the running test, before its score file is written.
QString journalPath() {
    return kSnapshotFolder + QStringLiteral("/.report-journal");
}

QByteArray sampleHashOf(const QByteArray& sample) {
    return QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex();
}

QString homeCopyPath() {
    return QDir::home().filePath(QStringLiteral("ceshicj.txt"));
}

constexpr int kSnapshotIntervalMs = 120000;

}  // namespace

QString storeFailureNotice(const QByteArray& line, const QString& reason) {
    return QStringLiteral("！！ 学生“%1”的成绩未能写入成绩文件：%2")
        .arg(fromGbk(scoreKey(line)).trimmed(), reason);
}

TeacherSitting::TeacherSitting(QObject* parent)
    : QObject(parent), log_(spillPath()), journal_(journalPath()) {
    // The servers tell this thread of every answered report, in the order of arrival, once its
    // score file was written or could not be; the log takes each one as it is told.
    servers_ = new TeacherServers(state_, scoreFiles_, {}, this);
    servers_->setObjectName(QStringLiteral("servers"));
    servers_->setJournal(&journal_);
    connect(servers_, &TeacherServers::reportStored, this,
            [this](const QByteArray& line) { takeReport(line, StoreOutcome::Stored); });
    connect(servers_, &TeacherServers::reportRefused, this,
            [this](const QByteArray& line) { takeReport(line, StoreOutcome::Refused); });
    connect(servers_, &TeacherServers::storeFailed, this,
            [this](const QByteArray& line) { takeReport(line, StoreOutcome::Failed); });

    clock_ = new QTimer(this);
    clock_->setObjectName(QStringLiteral("Timer1"));
    clock_->setInterval(kSnapshotIntervalMs);
    connect(clock_, &QTimer::timeout, this, &TeacherSitting::snapshotClockTick);

    // What a killed teacher left: new score files that never took their place, and reports
    // answered and journaled whose score files were not yet written, put there now in the
    // order they came, so that each file ends with its student's latest report.
    removeUnfinishedScoreFiles(kScoreFolder);
    if (std::optional<ReportJournal::Contents> last = ReportJournal::read(journalPath())) {
        std::vector<QByteArray> unstored;
        for (const ReportJournal::Entry& entry : last->entries) {
            if (entry.number > last->storedThrough) {
                unstored.push_back(entry.line);
            }
        }
        if (!unstored.empty()) {
            scoreFiles_.storeAll(unstored);
        }
        lastTest_ = std::move(last);
    }
}

TeacherSitting::~TeacherSitting() {
    // The connection threads use the state and the score files.
    delete servers_;
    servers_ = nullptr;
}

void TeacherSitting::setServerEndpoints(const QHostAddress& address,
                                        const TeacherServers::Ports& ports) {
    servers_->setEndpoints(address, ports);
}

bool TeacherSitting::at(Step step, QString* error) const {
    // The window offers each step only when it is due; anyone else asking too early or twice is
    // told so, and nothing happens.
    if (step_ == step) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("这一步现在不能进行。");
    }
    return false;
}

void TeacherSitting::setStep(Step step) {
    step_ = step;
    emit stepChanged(step);
}

void TeacherSitting::setState(TestState::Value value) {
    const bool changed = state_.value() != value;
    state_.set(value);
    if (changed) {
        // A test taken up again after a crash is answered with the word it had.
        if (value != TestState::Value::NotStarted) {
            journal_.markEnded(value == TestState::Value::Ended);
        }
        emit stateWordChanged(state_.word());
    }
}

// ---- The sample text ----

bool TeacherSitting::clearLastTest(QString* error) {
    if (!at(Step::Start, error)) {
        return false;
    }
    removeFile(homeCopyPath());
    removeFile(kSummaryFile);
    removeFile(kSampleFile);
    if (!writeFile(kClearBatFile, kClearBat, error)) {
        return false;
    }
    // What clear.bat says: the score files, the snapshots and the summary of the last test.
    removeTextFiles(kScoreFolder);
    removeTextFiles(kSnapshotFolder);
    removeFile(kSummaryFile);
    // A teacher stopped in the middle of a store may have left a new score file that never took
    // its place; it belongs to the last test as well.
    removeUnfinishedScoreFiles(kScoreFolder);
    // The last test is over for good: its reports are in the history, and there is nothing
    // left to take up again.
    journal_.discard();
    lastTest_.reset();
    setStep(Step::Cleared);
    return true;
}

bool TeacherSitting::runsOnTeacherHost() const {
    return services().computerName->name() == Settings::teacherHostName().toUpper().toUtf8();
}

QString TeacherSitting::wrongComputerNameMessage() {
    const QString expected = Settings::teacherHostName().toLower();
    const QString own = QString::fromUtf8(services().computerName->name());
    QString text =
        QStringLiteral("您的计算机名不是%1，教师机服务器程序不能启动。\r\r").arg(expected);
    text += QStringLiteral("学生机要找的教师机计算机名（TeacherHostName）是 %1，").arg(expected);
    text += own.isEmpty() ? QStringLiteral("本机的计算机名无法读取。\r")
                          : QStringLiteral("本机的计算机名是 %1。\r").arg(own);
    const QString origin = Settings::teacherHostNameOrigin();
    if (origin.isEmpty()) {
        text += QStringLiteral(
                    "TeacherHostName 没有设置，这是默认值；可以在 %1 或程序文件夹的 "
                    "dazi.ini 中设置。")
                    .arg(Settings::systemSettingsPath());
    } else if (origin.startsWith(QLatin1String("--"))) {
        text += QStringLiteral("TeacherHostName 由这次的命令行选项 %1 给出。").arg(origin);
    } else {
        text += QStringLiteral("TeacherHostName 设置在 %1 中。").arg(origin);
    }
    return text;
}

bool TeacherSitting::takeChosenSample(const QString& chosenPath) {
    // A program folder that cannot be made current again shows at the next file the test reads.
    return takeChosenText(chosenPath, program_files::kTestSample) != ChosenText::NotInTextFolder;
}

std::optional<QByteArray> TeacherSitting::sampleText(QString* error) const {
    return readFile(kSampleFile, error);
}

void TeacherSitting::sampleEdited() {
    if (isPreparingSample()) {
        setStep(Step::Chosen);
    }
}

bool TeacherSitting::saveSample(const QByteArray& text, QString* error) {
    if (!isPreparingSample() || !writeFile(kSampleFile, text, error)) {
        return false;
    }
    setStep(Step::Saved);
    return true;
}

// ---- The test ----

TeacherSitting::StartOutcome TeacherSitting::startTest(QString* error) {
    if (!at(Step::Saved, error)) {
        return StartOutcome::NotDue;
    }
    snapshotTick_ = 0;
    // Read once: the bytes counted here are the sample of the test that starts.
    startedSample_ = readFile(kSampleFile).value_or(QByteArray());
    const qsizetype lines = countLines(startedSample_);
    if (lines < 8) {
        return StartOutcome::TooFewLines;
    }
    if (lines > 200) {
        return StartOutcome::TooManyLines;
    }
    setState(TestState::Value::Running);
    // The journal is made before the first report can come. A start tried again after a port
    // failed keeps the journal it made.
    if (!journal_.isOpen()) {
        startedAtMs_ = QDateTime::currentMSecsSinceEpoch();
        if (QString journalError;
            !journal_.begin(startedAtMs_, sampleHashOf(startedSample_), &journalError)) {
            emit keepingNotice(
                QStringLiteral("！！ 成绩日志无法写入，教师机程序意外退出时最后的成绩可能丢失：%1")
                    .arg(journalError));
        }
    }
    // In order; a port that cannot listen stops the start there, and what came before stays,
    // so that the start may be tried again.
    for (int i = 0; i < TeacherServers::kCount; ++i) {
        if (!servers_->listen(i, error)) {
            return StartOutcome::ListenFailed;
        }
    }
    continued_ = false;
    startRunning(0, Step::Started);
    return StartOutcome::Started;
}

void TeacherSitting::startRunning(int tick, Step step) {
    log_.startBound();
    toldLogBound_ = false;
    toldJournalBound_ = false;
    summaryLateBytes_ = 0;
    snapshotTick_ = tick;
    setStep(step);
    clock_->start();
}

bool TeacherSitting::canContinueLastTest() const {
    if (step_ != Step::Start || !lastTest_ || lastTest_->closed) {
        return false;
    }
    const std::optional<QByteArray> sample = readFile(kSampleFile);
    return sample && sampleHashOf(*sample) == lastTest_->sampleHash;
}

TeacherSitting::StartOutcome TeacherSitting::continueLastTest(QString* error) {
    if (!canContinueLastTest()) {
        if (error) {
            *error = QStringLiteral("没有可以继续的测试。");
        }
        return StartOutcome::NotDue;
    }
    startedSample_ = readFile(kSampleFile).value_or(QByteArray());
    startedAtMs_ = lastTest_->startedMs;
    if (!journal_.isOpen()) {
        if (QString journalError; !journal_.resume(*lastTest_, &journalError)) {
            emit keepingNotice(
                QStringLiteral("！！ 成绩日志无法写入，教师机程序意外退出时最后的成绩可能丢失：%1")
                    .arg(journalError));
        }
    }
    // A test the teacher had ended goes on ended: its students were told already.
    const bool ended = lastTest_->ended;
    setState(ended ? TestState::Value::Ended : TestState::Value::Running);
    for (int i = 0; i < TeacherServers::kCount; ++i) {
        if (!servers_->listen(i, error)) {
            return StartOutcome::ListenFailed;
        }
    }
    continued_ = true;
    // The snapshot schedule goes on from the test's own start, so that no earlier snapshot is
    // written over.
    const qint64 elapsed = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - startedAtMs_);
    startRunning(static_cast<int>(std::min<qint64>(elapsed / kSnapshotIntervalMs, 1000)),
                 ended ? Step::Ended : Step::Started);
    // The lines the killed run logged since its last snapshot go into the next one.
    log_.adoptLeftover();
    emit testContinued();
    return StartOutcome::Started;
}

void TeacherSitting::discardSample() {
    removeFile(kSampleFile);
}

void TeacherSitting::keepRunning() {
    if (step_ != Step::Started) {
        return;
    }
    setState(TestState::Value::Running);
}

void TeacherSitting::endTest() {
    if (step_ != Step::Started) {
        return;
    }
    // The word changes first: the very next report learns of the end.
    setState(TestState::Value::Ended);
    setStep(Step::Ended);
}

// ---- The scores ----

void TeacherSitting::takeReport(const QByteArray& line, StoreOutcome outcome) {
    // The room check's probe is no student's: it leaves no trace in the log.
    if (outcome == StoreOutcome::Refused) {
        return;
    }
    if (journal_.limitPassed() && !toldJournalBound_) {
        toldJournalBound_ = true;
        emit keepingNotice(
            QStringLiteral("！！ 成绩日志已达上限（%1 MiB）：此后的成绩照常保存在成绩文件"
                           "和成绩记录中，但教师机程序意外退出时可能丢失。")
                .arg(ReportJournal::kDefaultLimitBytes / (1024 * 1024)));
    }
    if (isEditingSummary() && summaryLateBytes_ + line.size() + 2 <= kSummaryLateBytes) {
        summaryLateBytes_ += line.size() + 2;
        emit logLine(line);
        emit summaryLine(line);
        return;
    }
    QString error;
    switch (log_.take(line, &error)) {
        case ScoreLog::Taken::Kept:
            emit logLine(line);
            break;
        case ScoreLog::Taken::OverBound:
            // The score file and the history have the line; the log, and the disk under it, stop
            // at the bound, and the teacher hears of it once.
            if (!toldLogBound_) {
                toldLogBound_ = true;
                emit keepingNotice(
                    QStringLiteral("！！ 本场测试的记录日志已达上限（%1 MiB）：此后的成绩行只计数，"
                                   "不再写入记录日志和快照；成绩文件和成绩记录照常保存。")
                        .arg(log_.spillLimit() / (1024 * 1024)));
            }
            break;
        case ScoreLog::Taken::Lost:
            emit logLineLost(line, error);
            break;
    }
}

void TeacherSitting::snapshotClockTick() {
    ++snapshotTick_;
    const int minutes = snapshotMinutes(snapshotTick_);
    if (minutes == 0) {
        return;
    }
    // Once the summary is being edited, the snapshot takes the edited text, late lines included.
    const QByteArray prefix = isEditingSummary() && summaryText_ ? summaryText_() : QByteArray();
    const QString path = snapshotPath(minutes);
    QString error;
    // The log is emptied only once it is safely written; otherwise the next snapshot takes it.
    if (!log_.snapshotTo(path, prefix, &error)) {
        emit snapshotFailed(error);
        return;
    }
    summaryLateBytes_ = 0;
    emit snapshotWritten(path);
    emit logCleared();
}

bool TeacherSitting::sumUp(QString* error) {
    if (!at(Step::Ended, error)) {
        return false;
    }
    if (!writeFile(kCjBatFile, kCjBat, error)) {
        return false;
    }
    // What cj.bat says: all score files one after another into name.txt. Without any score file
    // the copy makes nothing, and the display step reports it.
    if (const std::optional<QByteArray> joined = joinTextFiles(kScoreFolder)) {
        if (!writeFile(kSummaryFile, *joined, error)) {
            return false;
        }
    }
    if (log_.linesOverBound() > 0) {
        emit keepingNotice(QStringLiteral("记录日志上限之后只计数、未写入记录日志的成绩行：%1 行。")
                               .arg(log_.linesOverBound()));
    }
    // The lines since the last snapshot go; each student's latest report is in its score file.
    log_.clear();
    emit logCleared();
    setStep(Step::Summed);
    return true;
}

TeacherSitting::SummaryOutcome TeacherSitting::readSummary(QByteArray* text, QString* error) const {
    if (!QFile::exists(kSummaryFile)) {
        return SummaryOutcome::Missing;
    }
    std::optional<QByteArray> bytes = readFile(kSummaryFile, error);
    if (!bytes) {
        return SummaryOutcome::ReadFailed;
    }
    *text = std::move(*bytes);
    return SummaryOutcome::Found;
}

void TeacherSitting::summaryShown() {
    if (step_ != Step::Summed) {
        return;
    }
    // The copy's outcome is not looked at; without a summary there is nothing to copy.
    if (QFile::exists(kSummaryFile)) {
        copyFileReplacing(kSummaryFile, homeCopyPath());
    }
    // The summary replaces the log in the editor.
    log_.clear();
    summaryLateBytes_ = 0;
    setStep(Step::Shown);
}

bool TeacherSitting::storeSummary(const QString& path, const QByteArray& text, QString* error) {
    if (!at(Step::Shown, error)) {
        return false;
    }
    if (!writeFile(path, text, error)) {
        return false;
    }
    if (!QFile::exists(path)) {
        if (error) {
            *error = fileErrorMessage(path, QStringLiteral("写入之后找不到该文件"));
        }
        return false;
    }
    setStep(Step::Stored);
    return true;
}

bool TeacherSitting::nextTest(QString* error) {
    if (!at(Step::Stored, error)) {
        return false;
    }
    // Until the next start nobody is answered, as before the first test of the program.
    servers_->stopListening();
    servers_->finishAll();
    clock_->stop();
    snapshotTick_ = 0;
    setState(TestState::Value::NotStarted);
    log_.clear();
    summaryLateBytes_ = 0;
    startedSample_.clear();
    // The test is over on purpose: nothing to take up again.
    journal_.close();
    lastTest_.reset();
    continued_ = false;
    setStep(Step::Start);
    return true;
}

void TeacherSitting::leave() {
    removeFile(kSummaryFile);
    removeFile(kSampleFile);
    removeFile(kClearBatFile);
    removeFile(kCjBatFile);
    log_.clear();
    // Left on purpose: the next start offers nothing to go on with (what the journal holds is
    // still made good there, should the program end before every report was written).
    journal_.close();
}

}  // namespace dazi::teacher
