#pragma once

#include <QWidget>

#include "teacher/results/class_board.h"
#include "teacher/results/school_results.h"

class QChartView;
class QLabel;
class QListWidget;
class QTimer;

namespace dazi::teacher {

class BoardPanel;

// "全校成绩": the tests of every room from the school's results server, by date and room; pick one
// to see its board (with the board's exports), pick a student to see that student's speed across
// rooms and tests. While shown it follows the server's notices, so the rooms of an exam day can be
// watched as they report.
class SchoolResultsWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit SchoolResultsWindow(SchoolResults* school, QWidget* parent = nullptr);

    QListWidget* testList() const { return tests_; }
    BoardPanel* panel() const { return panel_; }
    QLabel* stateLabel() const { return state_; }

  public slots:
    void refresh();
    void showTest(qint64 testId);
    void showStudent(const QByteArray& key);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    SchoolResults* school_;
    ClassBoardModel* board_;
    QListWidget* tests_;
    QLabel* state_;
    BoardPanel* panel_;
    QChartView* studentChart_;
    QTimer* follow_;
    qint64 shown_ = 0;
};

}  // namespace dazi::teacher
