// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "board/class_board.h"
#include "teacher/roster/class_roster.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dazi::board {
class BoardPanel;
}

namespace dazi::teacher {

// The class board of the running test, beside the teacher console. It shows the model it is
// given and asks for the history through a signal; closing it only hides it. Given the class
// roster, it imports class lists onto the board and takes them off.
class ClassBoardWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit ClassBoardWindow(board::ClassBoardModel* board, QWidget* parent = nullptr);
    ClassBoardWindow(board::ClassBoardModel* board, ClassRoster* roster, QWidget* parent = nullptr);
    board::BoardPanel* panel() const { return panel_; }

  public slots:
    // A test began at this time: the exports are named after it, and the window comes up.
    void showForTest(const QDateTime& started);
    // Asks for a class list file and puts it on the board; a file that is no list is said so.
    // The file is read on a thread of its own, with a progress bar and 取消 beside the list.
    void importClassList();
    void clearClassList();
    // The school results server's line (empty: no server, nothing shown).
    void showSyncLine(const QString& line);

  signals:
    void historyRequested();
    // The teacher asked to replay that student's test.
    void replayRequested(const QByteArray& key);

  private:
    void showClassList();
    void importFinished(bool ok, bool cancelled, const QString& error, const QString& warning);

    board::BoardPanel* panel_;
    ClassRoster* roster_ = nullptr;
    QLabel* classListLabel_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QProgressBar* importProgress_ = nullptr;
    QPushButton* cancelImportButton_ = nullptr;
    QLabel* syncLabel_;
};

}  // namespace dazi::teacher
