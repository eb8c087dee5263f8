// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "school/practice_view_reader.h"

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace dazi::school {

// "练习情况": one class's practice over a week or a range of days, from the school's server:
// each student's minutes, runs, lessons passed, speed and accuracy now and at the start of the
// range, and assignments done, late and missing; "未练习" for the students of the class list who
// did nothing; the class's weakest characters. It exports as the board does (CSV, Excel) and as
// a printable sheet (PDF). The server is read on a thread of its own: while an answer is awaited
// the state line says so and the window stays usable.
class PracticeViewWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit PracticeViewWindow(SchoolPractice* practice, QWidget* parent = nullptr);

    QListWidget* classList() const { return classes_; }
    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QTableWidget* table() const { return table_; }
    QLabel* weakestLabel() const { return weakest_; }
    QLabel* assignmentsLabel() const { return assignments_; }
    QLabel* stateLabel() const { return state_; }
    const ClassPractice& shown() const { return shown_; }

  public slots:
    void refresh();
    void showClass(const QString& className);
    // The week (Monday to Sunday) that holds the day.
    void showWeekOf(const QDate& day);
    void exportCsv(bool gbk);
    void exportXlsx();
    void exportPdf();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void askShown();
    void showClasses(const QStringList& classes);
    void showAnswer(const ClassPractice& view);
    void setSummary(const QString& text);

    SchoolPractice* practice_;
    QListWidget* classes_;
    QDateEdit* from_;
    QDateEdit* to_;
    QTableWidget* table_;
    QLabel* weakest_;
    QLabel* assignments_;
    QLabel* state_;
    QString className_;
    ClassPractice shown_;
    QString summary_;
    QList<QPushButton*> exportButtons_;
};

}  // namespace dazi::school
