#include "practice/practice_recorder.h"

#include <QtDebug>

#include "practice/practice_run.h"
#include "typing/comparison.h"
#include "typing/speed.h"

namespace dazi {

PracticeRecorder::PracticeRecorder(PracticeRun* run, TypingModel* page, PracticeHistory* history,
                                   QObject* parent)
    : QObject(parent), run_(run), page_(page), history_(history) {
    connect(page_, &TypingModel::textStarted, this, &PracticeRecorder::startText);
    connect(page_, &TypingModel::changed, this, &PracticeRecorder::recordCompletedLines);
}

PracticeRecorder::~PracticeRecorder() = default;

void PracticeRecorder::startText() {
    // A new text is a new run.
    active_ = false;
    runId_ = 0;
    written_.fill(QByteArray());
    started_ = QDateTime::currentDateTimeUtc();
    textName_ = run_->textName();
    notKeptSaid_ = false;
    if (noticeShown_) {
        noticeShown_ = false;
        emit historyNotice(QString(), QString());
    }
    // The database is opened with the first line to keep, not here: opening it (Qt's SQLite
    // driver loaded, the file made the first time) would hold up the page's first showing.
    active_ = true;
}

void PracticeRecorder::recordCompletedLines() {
    if (!active_) {
        return;
    }
    for (int line = 1; line <= page_->LineCount(); ++line) {
        const QByteArray sample = page_->SampleLine(line);
        const QByteArray typed = page_->TypedLine(line);
        // An empty sample line has no character to get wrong.
        if (sample.isEmpty() || !isComplete(typed, sample) ||
            (!written_[line].isNull() && written_[line] == typed)) {
            continue;
        }
        const bool newRun = runId_ == 0;
        if (!write({{line, lineMistakes(sample, typed)}})) {
            // A run that cannot be entered is not tried again; a line is, at the next change.
            if (newRun) {
                active_ = false;
                return;
            }
            continue;
        }
        written_[line] = typed.isNull() ? QByteArray("") : typed;
        emit lineRecorded(line);
    }
}

void PracticeRecorder::keepRowInProgress() {
    if (!active_) {
        return;
    }
    QList<PracticeLine> lines;
    for (int line = 1; line <= page_->LineCount(); ++line) {
        const QByteArray sample = page_->SampleLine(line);
        const QByteArray typed = page_->TypedLine(line);
        // A line written when it was completed keeps that record, even where it was cut
        // short since.
        if (!sample.isEmpty() && !typed.isEmpty() && !isComplete(typed, sample) &&
            written_[line].isNull()) {
            lines.append({line, lineMistakes(sample, typed)});
        }
    }
    if (lines.isEmpty() || !write(lines)) {
        return;
    }
    for (const PracticeLine& line : std::as_const(lines)) {
        written_[line.line] = page_->TypedLine(line.line);
        emit lineRecorded(line.line);
    }
}

bool PracticeRecorder::write(const QList<PracticeLine>& lines) {
    const bool wasOpen = history_->isOpen();
    const bool opened = history_->open();
    if (!wasOpen && !history_->movedAside().isEmpty()) {
        noticeShown_ = true;
        emit historyNotice(
            QStringLiteral("练习记录已损坏，已另存并新建。"),
            QStringLiteral("练习记录文件已损坏，已改名为“%1”保存，另建了新的练习记录。")
                .arg(history_->movedAside()));
    }
    if (!opened) {
        // Practice goes on without a record.
        active_ = false;
        notKept();
        return false;
    }
    const Speeds speeds = computeSpeeds(page_->CorrectTotal(), run_->ElapsedSeconds());
    const PracticeFigures figures{run_->ElapsedSeconds(), page_->CorrectTotal(),
                                  speeds.charsPerMinute, speeds.hanziPerMinute};
    const qint64 run = history_->recordLines(runId_, started_, textName_, lines, figures);
    if (run == 0) {
        notKept();
        return false;
    }
    runId_ = run;
    return true;
}

void PracticeRecorder::notKept() {
    lastError_ = history_->lastError();
    qWarning("practice history not kept: %s", qPrintable(lastError_));
    if (notKeptSaid_) {
        return;
    }
    notKeptSaid_ = true;
    noticeShown_ = true;
    emit historyNotice(QStringLiteral("本次练习未能记入练习记录。"), lastError_);
}

}  // namespace dazi
