// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QWidget>

#include "board/class_board.h"
#include "teacher/history/result_history.h"

class QChartView;
class QListView;
class QPushButton;

namespace dazi::board {
class BoardPanel;
}

namespace dazi::teacher {

class PastTestsModel;

// The kept tests: pick one to see its board (with its exports); pick a student in it to see that
// student's speed across all tests.
class ResultHistoryWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit ResultHistoryWindow(ResultHistory* history, QWidget* parent = nullptr);

    QListView* testList() const { return tests_; }
    PastTestsModel* testsModel() const { return testsModel_; }
    board::BoardPanel* panel() const { return panel_; }
    board::ClassBoardModel* board() const { return board_; }
    QChartView* studentChart() const { return studentChart_; }

  public slots:
    // Reads the list of tests again and shows it.
    void refresh();
    void showTest(qint64 testId);
    void showStudent(const QByteArray& key);
    // Shows the button "全校成绩" (there is a school results server).
    void offerSchoolView();

    // The test whose board is shown; 0 for none.
    qint64 shownTest() const { return shownTest_; }

  signals:
    void schoolViewRequested();
    // The teacher asked to replay that student's test.
    void replayRequested(qint64 testId, const QByteArray& key);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    ResultHistory* history_;
    board::ClassBoardModel* board_;
    PastTestsModel* testsModel_;
    QListView* tests_;
    board::BoardPanel* panel_;
    QChartView* studentChart_;
    QPushButton* schoolButton_;
    qint64 shownTest_ = 0;
};

}  // namespace dazi::teacher
