/*
 * Puts a BoardPanel into a top-level window, with a row above it for a status line and the button
 * that asks for past results. The model comes from the caller and goes straight to the panel, so
 * the window keeps no results of its own; showForTest and showSyncLine change just the title and
 * the label.
 */
#include "teacher/results/class_board_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "teacher/results/board_panel.h"

namespace dazi::teacher {

ClassBoardWindow::ClassBoardWindow(ClassBoardModel* board, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ClassBoardWindow"));
    setWindowTitle(QStringLiteral("班级看板"));
    resize(900, 640);
    panel_ = new BoardPanel(board, this);
    auto* historyButton = new QPushButton(QStringLiteral("历史成绩…"), this);
    historyButton->setObjectName(QStringLiteral("historyButton"));
    connect(historyButton, &QPushButton::clicked, this, &ClassBoardWindow::historyRequested);
    syncLabel_ = new QLabel(this);
    syncLabel_->setObjectName(QStringLiteral("syncLabel"));
    syncLabel_->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(syncLabel_);
    top->addStretch();
    top->addWidget(historyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panel_, 1);
}

void ClassBoardWindow::showForTest(const QDateTime& started) {
    panel_->setTitle(QStringLiteral("测试 %1").arg(
        started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    show();
    // show() does nothing to a window that is already visible, so raise() brings it out from
    // behind others.
    raise();
}

void ClassBoardWindow::showSyncLine(const QString& line) {
    syncLabel_->setText(line);
    syncLabel_->setVisible(!line.isEmpty());
}

}  // namespace dazi::teacher
