#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

#include "practice/practice_history.h"
#include "typing/typing_model.h"

namespace dazi {

class PracticeRun;

// Writes a practice run into the history while it goes: the run is entered with its first
// completed line, and every line that is completed (again, with other text) writes its wrong
// characters and the run's figures at once, in one transaction. Ending the program at any moment
// loses at most the line being typed, and nothing is left to do at the exit.
//
// The run's figures are those of its last completed line: the clock goes on after the text is
// done while the user reads the figures, which would only drag the speed down.
class PracticeRecorder : public QObject {
    Q_OBJECT

  public:
    // databasePath is resolved when a text starts, against the current directory then (the
    // program folder).
    PracticeRecorder(PracticeRun* run, TypingModel* page, QString databasePath,
                     QObject* parent = nullptr);
    ~PracticeRecorder() override;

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
    // Says once per run that the run is not kept, and why.
    void notKept();

    PracticeRun* run_;
    TypingModel* page_;
    QString databasePath_;
    std::unique_ptr<PracticeHistory> history_;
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
