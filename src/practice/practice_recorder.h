#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>

#include "practice/practice_history.h"
#include "typing/typing_model.h"

namespace dazi {

class PracticeRun;

// Writes a practice run into the history while it goes: the run is entered with its first
// completed line, and every line that is completed (again, with other text) writes its wrong
// characters and the run's figures at once, in one transaction. A process that is killed loses
// at most the line being typed; an orderly end keeps that too (keepRowInProgress).
//
// The run's figures are those of its last completed line: the clock goes on after the text is
// done while the user reads the figures, which would only drag the speed down. Only a row still
// in progress at the end brings the figures up to that moment.
class PracticeRecorder : public QObject {
    Q_OBJECT

  public:
    // The history is the caller's, and outlives the recorder; it is opened with the first line
    // to keep.
    PracticeRecorder(PracticeRun* run, TypingModel* page, PracticeHistory* history,
                     QObject* parent = nullptr);
    ~PracticeRecorder() override;

    // The run ends in order: every line typed in part and not written yet (the row in progress,
    // or the only one of a short run) is written with its wrong characters so far and the run's
    // figures as of now, in one transaction, the run entered with them where it was not yet.
    void keepRowInProgress();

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
    // Writes these lines with the figures of this moment, entering the run where it is new.
    bool write(const QList<PracticeLine>& lines);
    // Says once per run that the run is not kept, and why.
    void notKept();

    PracticeRun* run_;
    TypingModel* page_;
    PracticeHistory* history_;
    bool active_ = false;
    qint64 runId_ = 0;
    QDateTime started_;
    QString textName_;
    // What each line held when it was last written; null for a line not written yet.
    std::array<QByteArray, TypingModel::kMaxLines + 1> written_;
    QString lastError_;
    bool notKeptSaid_ = false;  // this run's failure was said
    bool noticeShown_ = false;  // a notice stands that the next run takes back
};

}  // namespace dazi
