// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "practice/practice_recorder.h"
#include "practice/practice_run.h"
#include "typing/typing_model.h"

namespace dazi {

// The practice of one user, as long as the program runs: the page being typed (its model), the
// run on it with its clock figures and code hints, the recorder that writes the run into the
// user's practice history as it goes, and that history: written on a thread of its own by its
// writer, read on the windows' thread. The roles make it once; the text choice, the practice
// window and the practice record show it and pass the user's choices on to it.
class PracticeSession : public QObject {
    Q_OBJECT

  public:
    // The practice window's typing rows.
    static constexpr int kRows = 3;
    // How long leaving practice waits for the history to be written (a lock another program
    // holds on it) before it gives up and says so.
    static constexpr int kEndWaitMs = 3000;

    // The history is the program folder's: the path is resolved now, against the current
    // directory, which is the program folder while the roles are made.
    explicit PracticeSession(
        const QString& historyPath = programFile(program_files::kPracticeHistory),
        QObject* parent = nullptr);
    ~PracticeSession() override;

    TypingModel& page() { return page_; }
    PracticeRun& run() { return run_; }
    PracticeRecorder& recorder() { return recorder_; }
    // For reading, on this thread; opened with its first use: not while the practice window is
    // first shown.
    PracticeHistory& history() { return history_; }
    // Every write of the history goes through it.
    PracticeHistoryWriter& historyWriter() { return writer_; }

    // The practice text in place is kept in the history under this name.
    void setTextName(const QString& name) { run_.setTextName(name); }
    // Makes the weak-character drill from the history and writes it as the practice text. False
    // with a message for the user in *error when it could not.
    bool writeDrill(quint32 seed, QString* error);
    // Writes a text set to be practised (lines broken at "\n") as the practice text, in GBK,
    // and keeps its runs under the given name. False with a message for the user in *error when
    // it could not.
    bool writePracticeText(const QString& name, const QString& text, QString* error);
    // Forgets the whole history, after everything typed before is written; answered by
    // historyCleared().
    void clearHistory() { writer_.clear(); }
    // The user leaves practice: the row in progress is written, waiting at most kEndWaitMs for
    // the history (historyNotKept() says what could not be written), and the program ends.
    void end();

  signals:
    void historyCleared(bool ok, const QString& error);
    // Said while leaving, before the program ends: what the history could not be given in time.
    void historyNotKept(const QString& error);

  private:
    PracticeHistory history_;
    PracticeHistoryWriter writer_;
    TypingModel page_;
    PracticeRun run_;
    PracticeRecorder recorder_;
};

}  // namespace dazi
