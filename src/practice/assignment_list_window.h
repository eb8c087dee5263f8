// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "school/assignments.h"

class QLabel;
class QTableWidget;

namespace dazi {

// What a signed-in student sees at the start of practice: the class's open assignments, each
// with its status and a button that starts it, and a way on to free practice. The list is read
// from the school's results server on a thread of its own (the state line says so meanwhile);
// a start is asked of the server again, so that an attempt beyond the limit is refused with a
// message, whichever PC the earlier attempts were made on.
class AssignmentListWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit AssignmentListWindow(school::StudentAssignments* assignments,
                                  QWidget* parent = nullptr);

    // Shows the window for the student and reads the class's open assignments.
    void showFor(const QString& name, const QString& className);

  signals:
    // The server allowed an attempt: the shell starts the text, the lesson or the timed practice.
    void assignmentStarted(const dazi::school::Assignment& assignment, const QString& name,
                           const QString& className);
    // The student goes on without an assignment.
    void freePracticeChosen();

  private:
    void showList(const QList<school::StudentAssignment>& items);

    school::StudentAssignments* assignments_;
    QLabel* who_;
    QLabel* state_;
    QTableWidget* list_;
};

}  // namespace dazi
