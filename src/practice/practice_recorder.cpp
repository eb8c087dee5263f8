#include "practice/practice_recorder.h"

#include <QFileInfo>
#include <QtDebug>

#include "practice/practice_run.h"
#include "typing/comparison.h"
#include "typing/speed.h"

namespace dazi {

PracticeRecorder::PracticeRecorder(PracticeRun* run, TypingModel* page, QString databasePath,
                                   QObject* parent)
    : QObject(parent), run_(run), page_(page), databasePath_(std::move(databasePath)) {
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
    if (!history_) {
        history_ = std::make_unique<PracticeHistory>(QFileInfo(databasePath_).absoluteFilePath());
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
        if (runId_ == 0) {
            const bool wasOpen = history_->isOpen();
            const bool opened = history_->open();
            if (!wasOpen && !history_->movedAside().isEmpty()) {
                noticeShown_ = true;
                emit historyNotice(
                    QStringLiteral("练习记录已损坏，已另存并新建。"),
                    QStringLiteral("练习记录文件已损坏，已改名为“%1”保存，另建了新的练习记录。")
                        .arg(history_->movedAside()));
            }
            if (opened) {
                runId_ = history_->startRun(started_, textName_);
            }
            if (runId_ == 0) {
                // Practice goes on without a record.
                active_ = false;
                notKept();
                return;
            }
        }
        const Speeds speeds = computeSpeeds(page_->CorrectTotal(), run_->ElapsedSeconds());
        const PracticeFigures figures{run_->ElapsedSeconds(), page_->CorrectTotal(),
                                      speeds.charsPerMinute, speeds.hanziPerMinute};
        if (!history_->recordLine(runId_, line, lineMistakes(sample, typed), figures)) {
            // Tried again at the next change.
            notKept();
            continue;
        }
        written_[line] = typed.isNull() ? QByteArray("") : typed;
        emit lineRecorded(line);
    }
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
