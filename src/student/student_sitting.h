// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "protocol/room_discovery.h"
#include "protocol/student_client.h"

class QTimer;

namespace dazi {

// The student's test run, from the opening of the test window to the end of the program: the
// sign-in line, the sample fetched from the teacher, the one-second clock, a score report every
// 30 ticks and the teacher's end word, and what a close of the window leaves behind. It owns the
// clock ("Timer1") and talks to the teacher; the test window shows what it says (signals), and the
// student session feeds it the count of correct bytes from the page's model.
//
// Every exchange with the teacher blocks the calling thread while the event loop keeps running,
// so a tick that comes due during a slow report runs nested inside it: it only counts, since the
// report tick is past 30 until the report is over.
class StudentSitting : public QObject {
    Q_OBJECT

  public:
    static constexpr int kReportEveryTicks = 30;
    // A sample needs as many lines as the test window has rows.
    static constexpr int kRows = 8;
    static constexpr int kMaxLines = 200;

    enum class Stage {
        NotStarted,  // the window has not opened yet
        Fetching,    // reading the sign-in record and fetching the sample; clock off
        Halted,      // a file could not be read; the start stopped there, clock off
        Failed,      // no sample: closing ends the program; the teacher's notice fetches again
        Degraded,    // fewer lines than rows: rows hidden, clock and reports running
        Running,     // clock on, a report every 30 ticks
        Ended,       // by the teacher's end word or a confirmed close
    };
    Q_ENUM(Stage)

    // The count of correct bytes typed so far (the sum over the loaded lines).
    using CorrectTotalSource = std::function<qint32()>;
    // The counts of the typing so far, sent as evidence after each report; the person and the
    // seconds are filled in here. Nothing: no evidence is sent.
    using EvidenceSource = std::function<std::optional<protocol::EvidenceLine>()>;
    // The typing log of the test so far (encoded), which goes to the teacher with the evidence
    // when the teacher asks for it and after the last report; empty: none.
    using TypingLogSource = std::function<QByteArray()>;
    // What becomes of the teacher's notice that the test can start.
    enum class NoticeUse {
        Show,       // no test has begun: the box tells the student to sign in
        Ignored,    // the test has its sample, or the notice is not from this student's teacher
        Refetched,  // the student was waiting for it: the sample is fetched again
    };

    // Picks one of several teacher machines that answered for the teacher's name: the index, or
    // -1 for none.
    using TeacherChooser = std::function<int(const QList<protocol::FoundTeacher>&)>;

    explicit StudentSitting(const protocol::StudentEndpoints& endpoints, QObject* parent = nullptr);

    void setEndpoints(const protocol::StudentEndpoints& endpoints) { endpoints_ = endpoints; }
    protocol::StudentEndpoints& endpoints() { return endpoints_; }
    void setCorrectTotalSource(CorrectTotalSource source) { correctTotal_ = std::move(source); }
    void setEvidenceSource(EvidenceSource source) { evidence_ = std::move(source); }
    void setTypingLogSource(TypingLogSource source) { typingLog_ = std::move(source); }
    void setTeacherChooser(TeacherChooser chooser) { chooser_ = std::move(chooser); }
    // How the local network is asked when the name service does not know the teacher's name.
    void setLocalSearch(const protocol::LocalSearch& search) { search_ = search; }

    // Where the teacher's name leads: the system's name service first, as for any name; when
    // that finds nothing, the local network, and the address found (or chosen, when two rooms
    // answered) takes the name's place in the endpoints for the rest of this run. Nothing is
    // sent when the name service knows the name. Once the teacher is found, later calls keep it;
    // while nothing answered, each call asks again.
    void locateTeacher();
    // What the student is asked about the teacher machines that answered, given the address a
    // sample was last fetched from (null when none is known): one answer is taken as it is; two
    // or more are the student's choice; and when the address used last is not among them, even
    // one answer comes only from a machine never used before, which the student is warned of
    // and chooses, never silently.
    struct TeacherPick {
        qsizetype index = -1;  // taken without a question; -1: none, or asked
        bool ask = false;
        bool unknownOnly = false;  // the address used last did not answer
        bool operator==(const TeacherPick&) const = default;
    };
    static TeacherPick pickTeacher(const QList<protocol::FoundTeacher>& found,
                                   const QHostAddress& lastUsed);
    // The address a sample was last fetched from for the teacher's name, as kept in the program
    // folder; null when none is kept for that name.
    static QHostAddress lastUsedTeacher(const QString& teacherName);

    // The question and the list of a choice between teacher machines: each one's room and
    // address, or its address alone when it names no room. The question warns when none of them
    // is the one used last.
    QString teacherChoiceText(qsizetype count) const;
    // The same, warning that silentLastUsed did not answer (none when null).
    QString teacherChoiceText(qsizetype count, const QHostAddress& silentLastUsed) const;
    static QStringList teacherChoiceItems(const QList<protocol::FoundTeacher>& found);

    // Starts the run: the sign-in line, the sample from the teacher, the lines, the clock.
    void start();
    // One second of the clock; every 30th sends a report, whose answer may end the run.
    void tick();

    // The teacher's ready notice came from sender (the listener has checked the teacher's name).
    // Before the test window opens it is shown. Once a sample is in, it is ignored: another room's
    // teacher of the same name must not interrupt a test. A student told that the teacher is not
    // ready waits for it: the notice of its own teacher fetches the sample again and starts the
    // test.
    NoticeUse teacherReady(const QHostAddress& sender);
    // Whether the notice's sender is the teacher this run asked for: an address it took for the
    // teacher's name, or, while the name led nowhere, any console answering for that name.
    bool isOwnTeacher(const QHostAddress& sender) const;
    // The message that tells the student the teacher is not ready.
    static QString teacherNotReadyText();

    // Whether closing the window needs the student's confirmation: not when there is no usable
    // sample.
    bool closeNeedsQuestion() const { return !sampleUnusable_; }
    // The confirmation asked before a close: the name from the sign-in line and the question.
    QString closeQuestion() const;
    // The student closed the window (confirmed, or without a usable sample): both files go and the
    // program ends.
    void endByStudent();

    Stage stage() const { return stage_; }
    QTimer* clock() const { return clock_; }
    QByteArray loginLine() const { return loginLine_; }
    bool sampleUnusable() const { return sampleUnusable_; }
    qint32 elapsedSeconds() const { return elapsedSeconds_; }
    qint32 reportTick() const { return reportTick_; }
    qint32 correctTotal() const { return lastCorrectTotal_; }

  signals:
    void stageChanged(Stage stage);
    // The student as the window shows them: name, four blanks, class, at most 33 bytes.
    void studentShown(const QString& text);
    // The lines of the sample, at most 200, to be loaded into the page and started; fewer than
    // kRows lines make a degraded run.
    void sampleLoaded(const QList<QByteArray>& lines);
    // Beep and show this message (modal); the run goes on after it is dismissed.
    void alert(const QString& text);
    // A file could not be read (or the sample written): show the platform's file error box with
    // this text.
    void fileFailed(const QString& error);
    void elapsedChanged(qint32 seconds);
    // A report went out; reply is empty when it failed or came back empty.
    void reported(const QByteArray& line, const QByteArray& reply);
    // The teacher's name was not known to the name service and the local network was asked:
    // what answered, and the address taken (empty when none).
    void teacherSearched(const QList<dazi::protocol::FoundTeacher>& found, const QString& taken);
    // The teacher's notice came while the student is being told that the teacher is not ready:
    // that message is out of date and goes; the sample is fetched again once it has gone.
    void teacherNowReady();

  private:
    void setStage(Stage stage);
    void endByTeacher();
    // Fetches the sample and, with it, starts the page and the clock.
    void fetchAndRun();
    void fetchAgain();

    protocol::StudentEndpoints endpoints_;
    CorrectTotalSource correctTotal_;
    EvidenceSource evidence_;
    TypingLogSource typingLog_;
    TeacherChooser chooser_;
    protocol::LocalSearch search_;
    bool located_ = false;
    // The teacher's name as asked on the local network and the address taken there (empty when
    // none); kept once a sample came from it.
    QString searchedName_;
    QString foundAddress_;
    bool choiceWarns_ = false;
    QHostAddress lastUsed_;
    // Where the teacher's name led; empty while it led nowhere.
    QList<QHostAddress> teacherAddresses_;
    // The fetch failed because the teacher could not be reached: its notice is awaited.
    bool awaitingTeacher_ = false;
    // The teacher's notice came during a fetch or its failure message: fetch once more.
    bool fetchAgainWanted_ = false;
    QTimer* clock_;
    Stage stage_ = Stage::NotStarted;
    QByteArray loginLine_;
    bool sampleUnusable_ = false;
    qint32 elapsedSeconds_ = 0;
    qint32 reportTick_ = 0;
    qint32 lastCorrectTotal_ = 0;
};

}  // namespace dazi
