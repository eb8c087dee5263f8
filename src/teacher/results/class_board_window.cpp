#include "teacher/results/class_board_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "teacher/results/board_panel.h"

namespace dazi::teacher {

ClassBoardWindow::ClassBoardWindow(ClassBoardModel* board, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ClassBoardWindow"));
    setWindowTitle(QStringLiteral("班级看板"));
    panel_ = new BoardPanel(board, this);
    auto* historyButton = new QPushButton(QStringLiteral("历史成绩…"), this);
    historyButton->setObjectName(QStringLiteral("historyButton"));
    connect(historyButton, &QPushButton::clicked, this, &ClassBoardWindow::historyRequested);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(historyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panel_, 1);
    // Wide enough for every column of the board, never narrower than before.
    const QMargins margins = layout->contentsMargins();
    resize(std::max(900, panel_->widthForAllColumns() + margins.left() + margins.right()), 640);
}

void ClassBoardWindow::showForTest(const QDateTime& started) {
    panel_->setTitle(QStringLiteral("测试 %1").arg(
        started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    show();
    raise();
}

}  // namespace dazi::teacher
