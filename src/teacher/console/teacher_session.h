#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "protocol/room_discovery.h"

#include "teacher/console/teacher_sitting.h"
#include "teacher/results/class_board.h"
#include "teacher/results/class_record.h"
#include "teacher/results/result_history.h"

namespace dazi::teacher {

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
    ClassBoardModel& board() { return board_; }
    ResultHistory& history() { return history_; }
    // Tells when a test began and the board should be shown.
    ClassRecord& record() { return record_; }
    // Answers the student machines that look for this computer's name on the local network,
    // from the start of the test on, and sends them the notice of the start.
    protocol::RoomResponder& room() { return room_; }

    // The console's line about another teacher console answering for the same name.
    static QString otherConsoleNotice(const QString& name, const QHostAddress& address,
                                      const QString& room);

  signals:
    // A line for the teacher's console (not part of the score log).
    void consoleNotice(const QString& text);

  private:
    void startAnswering();

    ClassBoardModel board_;
    ResultHistory history_;
    ClassRecord record_{&board_, &history_};
    protocol::RoomResponder room_;
    // Last, so that it goes first: its servers end before anything they feed.
    TeacherSitting sitting_;
};

}  // namespace dazi::teacher
