#pragma once

#include <QWidget>

#include "teacher/results/class_board.h"

class QLabel;
class QPushButton;

namespace dazi::teacher {

class BoardPanel;

// The class board of the running test, beside the teacher console. It shows the model it is
// given and asks for the history through a signal; closing it only hides it.
class ClassBoardWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit ClassBoardWindow(ClassBoardModel* board, QWidget* parent = nullptr);
    BoardPanel* panel() const { return panel_; }

  public slots:
    // A test began at this time: the exports are named after it, and the window comes up.
    void showForTest(const QDateTime& started);
    // The school results server's line (empty: no server, nothing shown).
    void showSyncLine(const QString& line);

  signals:
    void historyRequested();

  private:
    BoardPanel* panel_;
    QLabel* syncLabel_;
};

}  // namespace dazi::teacher
