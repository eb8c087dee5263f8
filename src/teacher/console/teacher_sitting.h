// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "teacher/console/score_log.h"
#include "teacher/servers/report_journal.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"

class QTimer;

namespace dazi::teacher {

// The teacher's side of one test, from clearing the last test's files to saving the summary:
// the step the teacher has reached, the state word the reports are answered with, the servers,
// the score files, the score log and its snapshot clock. It shows nothing: every step returns
// what became of it, and everything that happens on its own (reports, snapshots) is a signal.
// All of it runs on the thread that owns it. What became of each report's score file is told by
// the servers (servers()), on this thread, in the order the reports arrived.
class TeacherSitting final : public QObject {
    Q_OBJECT

  public:
    // Forward only; after the last step the console may go back to the first for the next class.
    enum class Step {
        Start,    // as created: the last test's files may be cleared
        Cleared,  // the last test's files are gone: a sample may be chosen or typed
        Chosen,   // a sample is being edited: it may be saved
        Saved,    // the sample is saved as fayang.txt: the test may start
        Started,  // the servers listen and answer "ceshi"
        Ended,    // the servers answer "jieshuok"
        Summed,   // the score files are joined into name.txt
        Shown,    // the summary is being edited
        Stored,   // the summary is saved; leaving, or the next test, remains
    };
    Q_ENUM(Step)

    enum class StartOutcome { Started, TooFewLines, TooManyLines, ListenFailed, NotDue };
    enum class SummaryOutcome { Found, Missing, ReadFailed };

    // Lines that may join the edited summary between two snapshots; later lines wait for the
    // next snapshot in the log, so the editor stays as small as the console.
    static constexpr qsizetype kSummaryLateBytes = 1024 * 1024;

    // Makes good what a teacher program that was killed left of its test: the reports its
    // journal holds that did not reach their score files are written there, and new score files
    // that never took their place are removed (see lastTest()).
    explicit TeacherSitting(QObject* parent = nullptr);
    // Stops the servers and waits for their connections before anything they use goes.
    ~TeacherSitting() override;

    Step step() const { return step_; }
    // Whether a change of the sample text counts as an edit of the sample.
    bool isPreparingSample() const { return step_ == Step::Cleared || step_ == Step::Chosen; }
    // Whether the log's late lines go into the edited summary.
    bool isEditingSummary() const { return step_ == Step::Shown || step_ == Step::Stored; }
    // "" before the start, "ceshi" while the test runs, "jieshuok" once it is ended.
    QByteArray stateWord() const { return state_.word(); }
    // Ticks of the snapshot clock since the start of the test.
    int snapshotTick() const { return snapshotTick_; }
    // The sample as the start read and counted it, the very bytes the servers hand out; empty
    // before the start.
    const QByteArray& startedSample() const { return startedSample_; }
    const ScoreLog& log() const { return log_; }
    ScoreLog& log() { return log_; }
    ReportJournal& journal() { return journal_; }
    // When the test that started (or was taken up again) began, in ms since the epoch.
    qint64 startedAtMs() const { return startedAtMs_; }

    // The test an earlier run of the program left running, as its journal holds it; nothing
    // when the last test was left on purpose or there is no journal.
    const std::optional<ReportJournal::Contents>& lastTest() const { return lastTest_; }
    // Whether that test can be taken up again: at the first step, with its very sample still
    // in fayang.txt.
    bool canContinueLastTest() const;
    // Whether the running test is one taken up again (continueLastTest).
    bool isContinued() const { return continued_; }
    TeacherServers* servers() const { return servers_; }
    // Timer1: two minutes a tick from the start of the test until the program ends.
    QTimer* snapshotClock() const { return clock_; }

    // Where the servers listen; the installation's ports on all local addresses unless a test
    // moves them.
    void setServerEndpoints(const QHostAddress& address, const TeacherServers::Ports& ports);
    // Where a snapshot after the display step takes the edited summary from.
    void setSummaryEditor(std::function<QByteArray()> text) { summaryText_ = std::move(text); }

    // ---- The sample text ----

    // Deletes what the last test left behind. False when clear.bat cannot be written: the
    // deletions before it are made, the step is not taken.
    bool clearLastTest(QString* error);
    // Whether this computer bears the teacher's name, as the student machines look for it.
    bool runsOnTeacherHost() const;
    // The message on a computer of another name: which name was expected, which this computer
    // has, and where the expected one is set.
    static QString wrongComputerNameMessage();
    // Takes a text chosen in the open dialog as the sample. Its folder becomes the current
    // directory, and it must lie directly below the program folder; then it is copied there as
    // fayang.txt and the program folder is current again. False otherwise: nothing is copied.
    bool takeChosenSample(const QString& chosenPath);
    // The bytes of fayang.txt, or nothing with the reason in *error.
    std::optional<QByteArray> sampleText(QString* error) const;
    // Any change of the sample while it is being prepared; nothing otherwise.
    void sampleEdited();
    // Writes the edited sample to fayang.txt. False when it cannot be written: nothing changes.
    bool saveSample(const QByteArray& text, QString* error);

    // ---- The test ----

    // Counts the sample's lines, then sets the state word and makes the servers listen, in
    // order. A sample of the wrong length changes nothing (the caller ends the program, see
    // discardSample); a port that cannot listen stops there with the reason in *error, leaving
    // the servers before it listening, and the start may be tried again.
    StartOutcome startTest(QString* error);
    // Takes up the test an earlier run left running: the servers listen again with the same
    // sample and the word the test had (at the step Started, or Ended when the teacher had ended
    // it), and every score stays. NotDue when canContinueLastTest() is false.
    StartOutcome continueLastTest(QString* error);
    // A sample refused at the start is deleted, so the next run starts from a new one.
    void discardSample();
    // The teacher declined to end the test.
    void keepRunning();
    void endTest();

    // ---- The scores ----

    // One report was answered, then stored or not; the servers hand over each one here, in the
    // order of arrival. It joins the log, also when its score file could not be written; the
    // room check's probe is no student's and is not logged.
    void takeReport(const QByteArray& line, StoreOutcome outcome = StoreOutcome::Stored);
    // One tick of the snapshot clock: on the ticks of the schedule the log goes to its
    // snapshot file and is emptied; when the file cannot be written the log stays whole.
    void snapshotClockTick();
    // Writes cj.bat and joins the score files into name.txt, then empties the log. False when a
    // file cannot be written: the log is kept and the step is not taken.
    bool sumUp(QString* error);
    // The summary for the editor, when there is one.
    SummaryOutcome readSummary(QByteArray* text, QString* error) const;
    // The summary is shown for editing (or its absence reported): its copy is taken, the log
    // so far is dropped, and late lines go into the edited summary from now on.
    void summaryShown();
    // Writes the edited summary. False when it cannot be written: the step is not taken.
    bool storeSummary(const QString& path, const QByteArray& text, QString* error);
    // After the summary is saved: the servers stop listening and the sitting is back at its
    // first step, for the next class. False, with *error, at any other step.
    bool nextTest(QString* error);

    // Deletes the files of this run that the next run must not find; the caller ends the
    // program.
    void leave();

  signals:
    void stepChanged(dazi::teacher::TeacherSitting::Step step);
    // continueLastTest took a test up again (after its step was announced).
    void testContinued();
    void stateWordChanged(const QByteArray& word);
    // A line joined the log, on its way to the next snapshot.
    void logLine(const QByteArray& line);
    // From the display step on: a line that joins the end of the edited summary (it is not
    // kept by the log, the summary holds it).
    void summaryLine(const QByteArray& line);
    // A line that could be kept neither on disk nor in memory.
    void logLineLost(const QByteArray& line, const QString& reason);
    // The log was emptied: by a snapshot, the summary or the display step.
    void logCleared();
    // A snapshot was written; the file's path.
    void snapshotWritten(const QString& path);
    // A snapshot could not be written; the message for the error box. The log is kept.
    void snapshotFailed(const QString& error);
    // Something the teacher must know about the log or the journal (a bound reached, a journal
    // that cannot be written); once per test for each.
    void keepingNotice(const QString& text);

  private:
    // True when the test is at that step; otherwise a message in *error.
    bool at(Step step, QString* error) const;
    void setStep(Step step);
    void setState(TestState::Value value);
    // The servers listen: the step (running, or ended for a test taken up again that was
    // ended) begins at that tick of the snapshot clock.
    void startRunning(int tick, Step step);

    Step step_ = Step::Start;
    TestState state_;
    ScoreFiles scoreFiles_;
    ScoreLog log_;
    TeacherServers* servers_;
    QTimer* clock_;
    int snapshotTick_ = 0;
    QByteArray startedSample_;
    qint64 startedAtMs_ = 0;
    ReportJournal journal_;
    std::optional<ReportJournal::Contents> lastTest_;
    bool continued_ = false;
    bool toldLogBound_ = false;
    bool toldJournalBound_ = false;
    std::function<QByteArray()> summaryText_;
    qsizetype summaryLateBytes_ = 0;
};

// The console line that tells the teacher a student's score could not be written.
QString storeFailureNotice(const QByteArray& line, const QString& reason);

}  // namespace dazi::teacher
