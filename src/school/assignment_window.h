// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

#include "school/assignments.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace dazi::school {

// "练习任务": the assignments of a class on the school's results server. The teacher picks or
// types the class, sees its assignments (open or closed) and each student's standing in one,
// closes or removes one, and sets a new one below: a text (chosen from the program folder's
// texts or pasted), a lesson of the course, or minutes of practice, with its targets, due time
// and attempt limit. The server is asked on a thread of its own: the state line says while.
class AssignmentWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit AssignmentWindow(TeacherAssignments* desk, QWidget* parent = nullptr);

    // The assignment as the form below describes it.
    Assignment formAssignment() const;
    // The assignment of the list's current row, if any.
    const Assignment* currentAssignment() const;

  public slots:
    void showClass(const QString& className);
    void chooseText();
    void setAssignment();
    void closeCurrent();
    void removeCurrent();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showAssignments(const QString& className, const QList<Assignment>& assignments);
    void showStandings(qint64 id, const QList<AssignmentStanding>& standings);
    void kindChanged();
    void say(const QString& text);

    TeacherAssignments* desk_;
    QComboBox* classBox_;
    QTableWidget* assignmentTable_;
    QTableWidget* standingTable_;
    QPushButton* closeButton_;
    QPushButton* removeButton_;
    QLabel* state_;
    QLineEdit* title_;
    QButtonGroup* kind_;
    QPushButton* chooseText_;
    QPlainTextEdit* text_;
    QComboBox* lesson_;
    QSpinBox* minutes_;
    QSpinBox* speed_;
    QSpinBox* accuracy_;
    QCheckBox* dueSet_;
    QDateTimeEdit* due_;
    QSpinBox* limit_;
    QList<Assignment> shown_;
    QString className_;
    QString said_;
};

}  // namespace dazi::school
