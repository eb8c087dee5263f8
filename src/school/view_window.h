// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "board/class_board.h"
#include "board/export.h"
#include "school/term_report_reader.h"
#include "school/view_reader.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QPushButton;
class QLabel;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace dazi::board {
class BoardPanel;
}

namespace dazi::school {

// "全校成绩": the results of every room from the school's results server, seen three ways: the
// tests by date and room (pick one to see its board, with the board's exports; pick a student to
// see that student's speed across rooms and tests), and one class across its tests. While shown
// it follows the server's notices, so the rooms of an exam day can be watched as they report.
// The server is read on a thread of its own: while an answer is awaited the state line says so.
class SchoolResultsWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit SchoolResultsWindow(SchoolResults* school, QWidget* parent = nullptr);

    QTabWidget* views() const { return views_; }
    QListWidget* testList() const { return tests_; }
    board::BoardPanel* panel() const { return panel_; }
    QLabel* stateLabel() const { return state_; }
    QListWidget* classList() const { return classes_; }
    QTableWidget* classTable() const { return classTable_; }
    QChartView* classChart() const { return classChart_; }
    // The term report of the class picked, or of one of its students.
    QDateEdit* termFrom() const { return termFrom_; }
    QDateEdit* termTo() const { return termTo_; }
    QComboBox* termStudent() const { return termStudent_; }
    QPushButton* termReportButton() const { return termButton_; }

    // The class's tests and the student's speeds as their exports write them.
    board::ExportTable classExport(const QList<SchoolClassTest>& tests) const;
    board::ExportTable studentExport(const QList<results::SpeedInTest>& speeds) const;

  public slots:
    void refresh();
    void showTest(qint64 testId);
    void showStudent(const QByteArray& key);
    void showClass(const QString& className);
    void exportClassCsv(bool gbk);
    void exportClassXlsx();
    void exportStudentCsv(bool gbk);
    void exportStudentXlsx();
    // "学期报告…": asks where to save, reads the report and writes its PDF.
    void saveTermReport();

  signals:
    // A term report's PDF was written, with its number of students.
    void termReportSaved(const QString& path, int students);

  signals:
    // "练习任务……": the teacher wants the classes' assignments.
    void assignmentsRequested();
    // The teacher asks for the classes' practice ("练习情况").
    void practiceViewRequested();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showTests(const QList<SchoolTest>& tests);
    void showTestAnswer(const SchoolTest& test, const QList<results::PastReport>& reports);
    void showClasses(const QStringList& classes);
    void showClassAnswer(const QString& className, const QList<SchoolClassTest>& tests);
    void showSpeeds(const QByteArray& key, const QList<results::SpeedInTest>& speeds);
    void setSummary(const QString& text);
    void exportTable(const board::ExportTable& table, const QString& name, bool xlsx, bool gbk);
    TermReportAsk termAsk() const;
    void askTermStudents();
    void showTermStudents(const QString& className, const QStringList& names);
    void writeTermReport(const TermReport& report);

    SchoolResults* school_;
    board::ClassBoardModel* board_;
    QTabWidget* views_;
    QListWidget* tests_;
    QLabel* state_;
    board::BoardPanel* panel_;
    QChartView* studentChart_;
    QListWidget* classes_;
    QTableWidget* classTable_;
    QChartView* classChart_;
    QTimer* follow_;
    qint64 shown_ = 0;
    QString className_;
    QList<SchoolClassTest> classTests_;
    QByteArray studentKey_;
    QString studentName_;
    QList<results::SpeedInTest> speeds_;
    TermReports* terms_;
    QDateEdit* termFrom_;
    QDateEdit* termTo_;
    QComboBox* termStudent_;
    QPushButton* termButton_;
    // Where the term report asked for goes, until it is answered.
    QString termPath_;
    // What the state line says when no answer is awaited.
    QString summary_;
};

}  // namespace dazi::school
