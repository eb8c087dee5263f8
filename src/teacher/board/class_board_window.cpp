// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/board/class_board_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "board/panel.h"
#include "platform/dialogs.h"
#include "platform/services.h"

namespace dazi::teacher {

// Puts the class board panel under a row of controls and passes the panel's replay requests and
// the history button's clicks on as signals of the window. When a roster is given, the row also
// shows the class list and lets the teacher import or clear it. An import starts in
// importClassList, reports through the roster's signals and ends in importFinished, which puts the
// controls back. Built without a roster, the window has none of these widgets, so the class list
// methods must not be called on it.
ClassBoardWindow::ClassBoardWindow(board::ClassBoardModel* board, QWidget* parent)
    : ClassBoardWindow(board, nullptr, parent) {}

ClassBoardWindow::ClassBoardWindow(board::ClassBoardModel* board, ClassRoster* roster,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), roster_(roster) {
    setObjectName(QStringLiteral("ClassBoardWindow"));
    setWindowTitle(QStringLiteral("班级看板"));
    panel_ = new board::BoardPanel(board, this);
    panel_->offerReplay();
    connect(panel_, &board::BoardPanel::replayRequested, this, &ClassBoardWindow::replayRequested);
    auto* historyButton = new QPushButton(QStringLiteral("历史成绩…"), this);
    historyButton->setObjectName(QStringLiteral("historyButton"));
    connect(historyButton, &QPushButton::clicked, this, &ClassBoardWindow::historyRequested);
    syncLabel_ = new QLabel(this);
    syncLabel_->setObjectName(QStringLiteral("syncLabel"));
    syncLabel_->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(syncLabel_);
    if (roster_) {
        classListLabel_ = new QLabel(this);
        classListLabel_->setObjectName(QStringLiteral("classListLabel"));
        classListLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        importButton_ = new QPushButton(QStringLiteral("导入名单…"), this);
        importButton_->setObjectName(QStringLiteral("importClassListButton"));
        connect(importButton_, &QPushButton::clicked, this, &ClassBoardWindow::importClassList);
        clearButton_ = new QPushButton(QStringLiteral("撤下名单"), this);
        clearButton_->setObjectName(QStringLiteral("clearClassListButton"));
        connect(clearButton_, &QPushButton::clicked, this, &ClassBoardWindow::clearClassList);
        importProgress_ = new QProgressBar(this);
        importProgress_->setObjectName(QStringLiteral("importProgress"));
        // Progress values are on a scale of 0 to 1000, so 250 fills a quarter of the bar.
        importProgress_->setRange(0, 1000);
        importProgress_->setTextVisible(false);
        importProgress_->hide();
        cancelImportButton_ = new QPushButton(QStringLiteral("取消"), this);
        cancelImportButton_->setObjectName(QStringLiteral("cancelImportButton"));
        cancelImportButton_->hide();
        // Cancelling goes straight to the roster; the buttons change back only when importFinished
        // arrives.
        connect(cancelImportButton_, &QPushButton::clicked, roster_, &ClassRoster::cancelImport);
        connect(roster_, &ClassRoster::listChanged, this, &ClassBoardWindow::showClassList);
        connect(roster_, &ClassRoster::importProgressed, importProgress_, &QProgressBar::setValue);
        connect(roster_, &ClassRoster::importFinished, this, &ClassBoardWindow::importFinished);
        top->addWidget(classListLabel_, 1);
        top->addWidget(importProgress_);
        top->addWidget(cancelImportButton_);
        top->addWidget(importButton_);
        top->addWidget(clearButton_);
        // Shows the list the roster already holds, since listChanged can only tell of later
        // changes. It needs the label and the clear button, so it comes after both are made.
        showClassList();
    } else {
        // Takes the room the class list label would fill, which keeps the history button at the
        // right edge.
        top->addStretch();
    }
    top->addWidget(historyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panel_, 1);
    // Wide enough for every column of the board, never narrower than before.
    const QMargins margins = layout->contentsMargins();
    // With margins of 11 on each side, a panel width of 1000 gives 1022, while 700 gives 722 and
    // so 900.
    resize(std::max(900, panel_->widthForAllColumns() + margins.left() + margins.right()), 640);
}

void ClassBoardWindow::showForTest(const QDateTime& started) {
    panel_->setTitle(QStringLiteral("测试 %1").arg(
        started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    show();
    raise();
}

void ClassBoardWindow::showClassList() {
    const bool listed = !roster_->entries().empty();
    QString text = listed ? QStringLiteral("名单：") + roster_->summary()
                          : QStringLiteral("没有班级名单：看板只列出已报告的学生");
    // A restore problem is added after the summary when there is a list, and replaces the "no
    // list" text when there is none.
    if (!roster_->restoreProblem().isEmpty()) {
        text = listed ? text + QStringLiteral("。") + roster_->restoreProblem()
                      : roster_->restoreProblem();
    }
    classListLabel_->setText(text);
    // importFinished relies on this to enable the button again, so importing() must already be
    // false when that signal comes.
    clearButton_->setEnabled(listed && !roster_->importing());
}

void ClassBoardWindow::importClassList() {
    const QString path = services().dialogs->openFile(
        this, QStringLiteral("导入名单"), QString(),
        QStringLiteral("班级名单 (*.xlsx *.csv *.txt);;所有文件 (*)"), QString());
    if (path.isEmpty()) {
        return;
    }
    if (!roster_->startImport(path)) {
        return;
    }
    // These controls are set after startImport has returned, so importFinished has to come later;
    // if it came from inside the call, the bar would stay visible and the import button disabled.
    importProgress_->setValue(0);
    importProgress_->show();
    cancelImportButton_->show();
    importButton_->setEnabled(false);
    clearButton_->setEnabled(false);
}

void ClassBoardWindow::importFinished(bool ok, bool cancelled, const QString& error,
                                      const QString& warning) {
    importProgress_->hide();
    cancelImportButton_->hide();
    importButton_->setEnabled(true);
    showClassList();
    // A cancelled import ends without a message. A successful one can still carry a warning, which
    // uses the same error box.
    if (!ok && !cancelled) {
        services().dialogs->fileError(this, error);
    } else if (ok && !warning.isEmpty()) {
        services().dialogs->fileError(this, warning);
    }
}

void ClassBoardWindow::clearClassList() {
    QString warning;
    // The label and button are not refreshed here; that is left to the roster's listChanged
    // signal.
    if (!roster_->clear(&warning)) {
        services().dialogs->fileError(this, warning);
    }
}

void ClassBoardWindow::showSyncLine(const QString& line) {
    syncLabel_->setText(line);
    // An empty line hides the label, so it takes no room in the row.
    syncLabel_->setVisible(!line.isEmpty());
}

}  // namespace dazi::teacher
