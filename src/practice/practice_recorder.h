// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>

#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "typing/typing_model.h"

namespace dazi {

class PracticeRun;

// The figures of a page as of now, after the given seconds of its run.
PracticeFigures pageFigures(const TypingModel& page, qint32 seconds);

// Writes a practice run into the history while it goes: the run is entered with its first
// completed line, and every line that is completed (again, with other text) is handed to the
// history's writer once, with its wrong characters and the run's figures of that moment. The
// writer writes on a thread of its own, so that typing never waits for the disk or a lock; a
// process that is killed loses at most what was typed in the last moment before; an orderly end
// keeps the row in progress too (keepRowInProgress).
//
// The run's figures are those of its last completed line: the clock goes on after the text is
// done while the user reads the figures, which would only drag the speed down. Only a row still
// in progress at the end brings the figures up to that moment.
class PracticeRecorder : public QObject {
    Q_OBJECT

  public:
    // The writer is the caller's, and outlives the recorder.
    PracticeRecorder(PracticeRun* run, TypingModel* page, PracticeHistoryWriter* writer,
                     QObject* parent = nullptr);
    ~PracticeRecorder() override;

    // The run ends in order: every line typed in part and not handed over yet (the row in
    // progress, or the only one of a short run) is handed over with its wrong characters so far
    // and the run's figures as of now, in one write, the run entered with them where it was not
    // yet.
    void keepRowInProgress();

    // Waits, at most timeoutMs, until everything handed over is written or given up, and takes
    // in what the writer said of it (runId(), lineRecorded, historyNotice). True when nothing is
    // held any more.
    bool waitForWritten(int timeoutMs);

    // The run's id in the history; 0 until its first line is written.
    qint64 runId() const { return runId_; }
    // Why the history could not be written, if it could not.
    QString lastError() const { return lastError_; }

  signals:
    // A completed line was written.
    void lineRecorded(int line);
    // What the user is to know about the history of this run, in Chinese: that it cannot be kept
    // (at most once per run, however often a write fails), or that a damaged history was moved
    // aside. message is one short sentence, detail names the file and the reason. Empty ones at
    // the start of the next run take the last notice back.
    void historyNotice(const QString& message, const QString& detail);

  private:
    void startText();
    void recordCompletedLines();
    // Hands these lines over with the figures of this moment.
    void write(const QList<PracticeLine>& lines);
    void written(quint64 run, qint64 id, const QList<int>& lines);
    void notWritten(quint64 run, const QString& error);
    void movedAside(const QString& name);

    PracticeRun* run_;
    TypingModel* page_;
    PracticeHistoryWriter* writer_;
    bool active_ = false;
    // This run's key for the writer; a new one for every run.
    quint64 runKey_ = 0;
    qint64 runId_ = 0;
    QDateTime started_;
    QString textName_;
    // What each line held when it was handed over; null for a line not handed over yet.
    std::array<QByteArray, TypingModel::kMaxLines + 1> written_;
    QString lastError_;
    quint64 notKeptSaid_ = 0;   // the last run whose failure was said
    bool noticeShown_ = false;  // a notice stands that the next run takes back
};

}  // namespace dazi
