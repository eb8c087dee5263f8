// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "board/class_board.h"
#include "protocol/room_discovery.h"
#include "school/assignments.h"
#include "school/class_list_upload.h"
#include "school/forwarder.h"
#include "school/view_reader.h"
#include "teacher/board/class_record.h"
#include "teacher/console/teacher_sitting.h"
#include "teacher/history/result_history.h"
#include "teacher/roster/class_roster.h"
#include "teacher/trust/evidence_server.h"
#include "teacher/trust/report_checks.h"

namespace dazi::teacher {

// A real report line is a few hundred bytes; a line far longer (a server takes up to 64 KiB) is
// no real report, and the board and the history keep this much of it: its first bytes, cut
// between characters, and its figures, so that it still reads as the report it claims to be.
// The score file and the log keep every line whole.
inline constexpr qsizetype kRecordedLineBytes = 1024;

// The line as the class record takes it: the line itself up to kRecordedLineBytes; a longer one
// that reads as a report becomes its person cut short followed by its figures, which reads as
// the same figures; any other longer line its first kRecordedLineBytes bytes at most.
QByteArray recordedLine(const QByteArray& line);

// The teacher's role for the life of the program: the sitting of the test (its steps, servers,
// score files, log and snapshots) and the class record, which puts every answered report on the
// live board and into the result history. It shows nothing: the console, the class board and the
// history window are views of it, and it does its work whether they are open or not.
//
// The history's file is fixed when the session is made, from the current directory, which is
// then the program folder.
class TeacherSession final : public QObject {
    Q_OBJECT

  public:
    explicit TeacherSession(QObject* parent = nullptr);
    // The servers stop first, so that no report reaches a record that is going.
    ~TeacherSession() override;
    TeacherSession(const TeacherSession&) = delete;
    TeacherSession& operator=(const TeacherSession&) = delete;

    TeacherSitting& sitting() { return sitting_; }
    const TeacherSitting& sitting() const { return sitting_; }
    board::ClassBoardModel& board() { return board_; }
    ResultHistory& history() { return history_; }
    // Tells when a test began and the board should be shown.
    ClassRecord& record() { return record_; }
    // The class list on the board, kept for the next start.
    ClassRoster& roster() { return roster_; }
    // The checks every answered report goes through before the board and the history take it.
    TrustLedger& trust() { return trust_; }
    // The evidence exchange, opened with the servers on their address; the port is 2071 unless
    // set before the start (0: a free one, for tests).
    EvidenceServer& evidence() { return evidence_; }
    void setEvidencePort(quint16 port) { evidencePort_ = port; }

    // The typing log a student sent in the running (or last) test; from memory while it is one
    // of the latest, else from the history. Nothing when none came.
    std::optional<QByteArray> typingLogOf(const QByteArray& key);
    // Asks the student's machine for its typing log: it comes with the evidence after the
    // student's next report (typingLogArrived).
    void askForTypingLog(const QByteArray& key);
    // The history's id of the running (or last) test; 0 before any.
    qint64 currentTestId();
    // Typing logs refused: from an address that did not fetch the sample under that name, or
    // not readable.
    qint64 refusedTypingLogs() const { return refusedTypingLogs_; }

    // How far the school's results server has what was stored here (Off without one). Set with
    // ResultsServer: every report kept goes into the outbox of the history file and is sent from
    // there; a setting that is refused (a password in it) still fills the outbox, so that the
    // reports go out once it is put right.
    school::ResultsSyncState syncState() const { return syncState_; }
    // The school's results server for reading (the school view); null without a usable one.
    school::SchoolResults* school() { return school_.get(); }
    // The classes' assignments on the same server; null without one, like school().
    school::TeacherAssignments* assignments() { return assignments_.get(); }

    // Answers the student machines that look for this computer's name on the local network,
    // from the start of the test on, and sends them the notice of the start.
    protocol::RoomResponder& room() { return room_; }

    // The console's line about another teacher console answering for the same name.
    static QString otherConsoleNotice(const QString& name, const QHostAddress& address,
                                      const QString& room);

  signals:
    // The first report line of the run that was longer than kRecordedLineBytes, of that many
    // bytes: the board and the history keep it cut short. Once per run.
    void longLineCut(qsizetype bytes);
    void syncStateChanged(const dazi::school::ResultsSyncState& state);
    // A line for the teacher's console (not part of the score log).
    void consoleNotice(const QString& text);
    // A student's typing log came and is kept.
    void typingLogArrived(const QByteArray& key);

  private:
    void recordReport(const QByteArray& line, const QDateTime& at);
    void startAnswering();
    void openEvidence();
    void takeEvidence(const protocol::EvidenceLine& line, const QHostAddress& peer);
    // Hands the history what the evidence gathered since the last time found in reports it
    // already holds.
    void flushEvidence();
    void takeTypingLog(const protocol::TypingLogHeader& header, const QByteArray& log,
                       const QHostAddress& peer);
    // Puts in the history what the journal of a killed run holds and the history does not.
    void recoverLastTest();
    // The board and the room of a test taken up again.
    void continueRecord();

    // The reports of the test a killed run left, as the board of its continuation shows them.
    std::vector<std::pair<QDateTime, QByteArray>> recovered_;

    bool cutOnce_ = false;
    // The latest typing logs, as they came, within kKeptTypingLogBytes; the history has them all.
    static constexpr qsizetype kKeptTypingLogBytes = qsizetype(32) << 20;
    QHash<QByteArray, QByteArray> typingLogs_;
    qsizetype typingLogBytes_ = 0;
    qint64 refusedTypingLogs_ = 0;
    TrustLedger trust_;
    EvidenceServer evidence_;
    quint16 evidencePort_ = protocol::kEvidencePort;
    // The checks' note of the report being handed over (reportArrived comes just before it).
    results::TrustNote arrivingNote_;
    // What the evidence found in reports already handed to the history, by score key, gathered
    // for a moment so that a room's burst of evidence is one write.
    QHash<QByteArray, EvidenceUpdate> pendingEvidence_;
    QTimer* evidenceFlush_ = nullptr;
    board::ClassBoardModel board_;
    ResultHistory history_;
    ClassRecord record_{&board_, &history_};
    ClassRoster roster_{&board_};
    school::ResultsSyncState syncState_;
    std::unique_ptr<school::ResultsForwarder> forwarder_;
    std::unique_ptr<school::SchoolResults> school_;
    std::unique_ptr<school::ClassListUpload> classLists_;
    std::unique_ptr<school::TeacherAssignments> assignments_;
    protocol::RoomResponder room_;
    // Last, so that it goes first: its servers end before anything they feed.
    TeacherSitting sitting_;
};

}  // namespace dazi::teacher
