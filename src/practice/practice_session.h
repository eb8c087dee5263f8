#pragma once

#include <QObject>
#include <QString>

#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_recorder.h"
#include "practice/practice_run.h"
#include "typing/typing_model.h"

namespace dazi {

// The practice of one user, as long as the program runs: the page being typed (its model), the
// run on it with its clock figures and code hints, the recorder that writes the run into the
// user's practice history as it goes, and that history. The roles make it once; the text choice,
// the practice window and the practice record show it and pass the user's choices on to it.
class PracticeSession : public QObject {
    Q_OBJECT

  public:
    // The practice window's typing rows.
    static constexpr int kRows = 3;

    // The history is the program folder's: the path is resolved now, against the current
    // directory, which is the program folder while the roles are made.
    explicit PracticeSession(
        const QString& historyPath = programFile(program_files::kPracticeHistory),
        QObject* parent = nullptr);
    ~PracticeSession() override;

    TypingModel& page() { return page_; }
    PracticeRun& run() { return run_; }
    PracticeRecorder& recorder() { return recorder_; }
    // Opened with its first use: not while the practice window is first shown.
    PracticeHistory& history() { return history_; }

    // The practice text in place is kept in the history under this name.
    void setTextName(const QString& name) { run_.setTextName(name); }
    // Makes the weak-character drill from the history and writes it as the practice text. False
    // with a message for the user in *error when it could not.
    bool writeDrill(quint32 seed, QString* error);
    // The user leaves practice: the row in progress is written, and the program ends.
    void end();

  private:
    PracticeHistory history_;
    TypingModel page_;
    PracticeRun run_;
    PracticeRecorder recorder_;
};

}  // namespace dazi
