// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "practice/practice_recorder.h"
#include "practice/practice_run.h"
#include "practice/practice_sign_in.h"
#include "typing/typing_model.h"

namespace dazi {

namespace school {
class ResultsForwarder;
struct ResultsSyncState;
}  // namespace school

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
    // directory, which is the program folder while the roles are made. With a school results
    // server (the setting ResultsServer) practice asks who practises first (signIn()), and a
    // signed-in student's runs and course attempts go to the server.
    explicit PracticeSession(
        const QString& historyPath = programFile(program_files::kPracticeHistory),
        QObject* parent = nullptr);
    PracticeSession(const QString& historyPath, const QString& serverSetting,
                    school::ClassListReader::Fetch fetch, QObject* parent = nullptr);
    ~PracticeSession() override;

    TypingModel& page() { return page_; }
    PracticeRun& run() { return run_; }
    PracticeRecorder& recorder() { return recorder_; }
    // For reading, on this thread; opened with its first use: not while the practice window is
    // first shown.
    PracticeHistory& history() { return history_; }
    // Every write of the history goes through it.
    PracticeHistoryWriter& historyWriter() { return writer_; }

    // Who practises. Its result is taken by the session as it is made (signedIn()).
    PracticeSignIn& signIn() { return signIn_; }
    // The student the practice and the course that follow are kept under.
    PracticeSignInResult student() const { return student_; }
    // The assignment the signed-in student does from now on (none: free practice): the runs and
    // attempts written afterwards go to the server for it.
    void setAssignment(std::optional<qint64> assignmentId);
    // This PC's identity on the school's server, made with the first signed-in student; empty
    // before, or when it could not be made.
    QString machine() const { return machine_; }
    // The forwarder that sends the signed-in students' practice, once one signed in (or the
    // outbox of an earlier run waits); nullptr before and without a server.
    school::ResultsForwarder* forwarder() { return forwarder_.get(); }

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
    // The practice and course from now on are this student's (or anonymous).
    void studentChanged(const dazi::PracticeSignInResult& student);
    // Why the signed-in student's practice cannot go to the school's server, in Chinese.
    void schoolProblem(const QString& problem);
    void historyCleared(bool ok, const QString& error);
    // Said while leaving, before the program ends: what the history could not be given in time.
    void historyNotKept(const QString& error);

  private:
    void takeStudent(const PracticeSignInResult& student);
    void startForwarder();

    QString historyPath_;
    PracticeHistory history_;
    PracticeHistoryWriter writer_;
    TypingModel page_;
    PracticeRun run_;
    PracticeRecorder recorder_;
    PracticeSignIn signIn_;
    PracticeSignInResult student_;
    QString machine_;
    std::unique_ptr<school::ResultsForwarder> forwarder_;
};

}  // namespace dazi
