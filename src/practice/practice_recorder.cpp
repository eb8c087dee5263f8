// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_recorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtDebug>
#include <algorithm>

#include "practice/practice_run.h"
#include "typing/comparison.h"
#include "typing/speed.h"

namespace dazi {

PracticeRecorder::PracticeRecorder(PracticeRun* run, TypingModel* page,
                                   PracticeHistoryWriter* writer, QObject* parent)
    : QObject(parent), run_(run), page_(page), writer_(writer) {
    connect(page_, &TypingModel::textStarted, this, &PracticeRecorder::startText);
    connect(page_, &TypingModel::changed, this, &PracticeRecorder::recordCompletedLines);
    connect(writer_, &PracticeHistoryWriter::written, this, &PracticeRecorder::written);
    connect(writer_, &PracticeHistoryWriter::notWritten, this, &PracticeRecorder::notWritten);
    connect(writer_, &PracticeHistoryWriter::movedAside, this, &PracticeRecorder::movedAside);
}

PracticeFigures pageFigures(const TypingModel& page, qint32 seconds) {
    const Speeds speeds = computeSpeeds(page.CorrectTotal(), seconds);
    PracticeFigures figures{seconds, page.CorrectTotal(), speeds.charsPerMinute,
                            speeds.hanziPerMinute};
    // Done when every line that has text is typed to its end; a text of empty lines never is.
    bool everyLine = true;
    bool anyLine = false;
    qint64 typedBytes = 0;
    for (int line = 1; line <= page.LineCount(); ++line) {
        const QByteArray sample = page.SampleLine(line);
        const QByteArray typed = page.TypedLine(line);
        typedBytes += typed.size();
        if (!sample.isEmpty()) {
            anyLine = true;
            everyLine = everyLine && isComplete(typed, sample);
        }
    }
    figures.completed = anyLine && everyLine;
    if (typedBytes > 0) {
        figures.accuracy = std::clamp(double(page.CorrectTotal()) / double(typedBytes), 0.0, 1.0);
    }
    return figures;
}

PracticeRecorder::~PracticeRecorder() = default;

void PracticeRecorder::startText() {
    // A new text is a new run.
    ++runKey_;
    runId_ = 0;
    written_.fill(QByteArray());
    started_ = QDateTime::currentDateTimeUtc();
    textName_ = run_->textName();
    if (noticeShown_) {
        noticeShown_ = false;
        emit historyNotice(QString(), QString());
    }
    active_ = true;
}

void PracticeRecorder::recordCompletedLines() {
    if (!active_) {
        return;
    }
    // Only what changed since it was handed over: a key that completes nothing costs a
    // comparison of each line with what it held.
    QList<PracticeLine> lines;
    for (int line = 1; line <= page_->LineCount(); ++line) {
        const QByteArray sample = page_->SampleLine(line);
        const QByteArray typed = page_->TypedLine(line);
        // An empty sample line has no character to get wrong.
        if (sample.isEmpty() || !isComplete(typed, sample) ||
            (!written_[line].isNull() && written_[line] == typed)) {
            continue;
        }
        lines.append({line, lineMistakes(sample, typed)});
        written_[line] = typed.isNull() ? QByteArray("") : typed;
    }
    if (!lines.isEmpty()) {
        write(lines);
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
        // A line handed over when it was completed keeps that record, even where it was cut
        // short since.
        if (!sample.isEmpty() && !typed.isEmpty() && !isComplete(typed, sample) &&
            written_[line].isNull()) {
            lines.append({line, lineMistakes(sample, typed)});
            written_[line] = typed;
        }
    }
    if (!lines.isEmpty()) {
        write(lines);
    }
}

bool PracticeRecorder::waitForWritten(int timeoutMs) {
    const bool idle = writer_->waitForWritten(timeoutMs);
    // The writer's answers are queued for this thread: take them in now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return idle;
}

void PracticeRecorder::write(const QList<PracticeLine>& lines) {
    writer_->write(runKey_, started_, textName_, lines,
                   pageFigures(*page_, run_->ElapsedSeconds()));
}

void PracticeRecorder::written(quint64 run, qint64 id, const QList<int>& lines) {
    if (run != runKey_) {
        return;
    }
    runId_ = id;
    for (const int line : lines) {
        emit lineRecorded(line);
    }
}

void PracticeRecorder::notWritten(quint64 run, const QString& error) {
    lastError_ = error;
    qWarning("practice history not kept: %s", qPrintable(error));
    // Once per run, however many of its lines fail.
    if (notKeptSaid_ == run) {
        return;
    }
    notKeptSaid_ = run;
    noticeShown_ = true;
    emit historyNotice(QStringLiteral("本次练习未能记入练习记录。"), error);
}

void PracticeRecorder::movedAside(const QString& name) {
    noticeShown_ = true;
    emit historyNotice(
        QStringLiteral("练习记录已损坏，已另存并新建。"),
        QStringLiteral("练习记录文件已损坏，已改名为“%1”保存，另建了新的练习记录。").arg(name));
}

}  // namespace dazi
