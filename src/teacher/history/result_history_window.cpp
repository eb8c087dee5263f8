// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/history/result_history_window.h"

#include <QChartView>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "board/charts.h"
#include "board/panel.h"
#include "board/past_board.h"
#include "platform/gbk.h"
#include "teacher/history/past_tests_model.h"

namespace dazi::teacher {

// The window keeps history as a plain pointer and never deletes it, so history must outlive the
// window. Two connections drive what is shown: the list's current row leads to showTest, which
// fills the board, and a student chosen in the panel leads to showStudent, which fills the chart
// below it.
ResultHistoryWindow::ResultHistoryWindow(ResultHistory* history, QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(history),
      board_(new board::ClassBoardModel(this)),
      testsModel_(new PastTestsModel(history, this)) {
    setObjectName(QStringLiteral("ResultHistoryWindow"));
    setWindowTitle(QStringLiteral("历史成绩"));
    resize(1100, 720);
    board_->setLive(false);

    tests_ = new QListView(this);
    tests_->setObjectName(QStringLiteral("testList"));
    // One line each: the view lays out only what it shows, and reads further tests as it
    // scrolls to them.
    tests_->setUniformItemSizes(true);
    tests_->setModel(testsModel_);
    // Wide enough for the longest caption a test can have: its date, the note of a missing end
    // and the sample's first 20 characters.
    tests_->setMinimumWidth(
        tests_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00（未记录结束）  ") +
                                                QString(20, QChar(u'汉'))) +
        2 * tests_->frameWidth() +
        tests_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tests_) + 16);
    // The selection model comes into being with setModel, so this connection has to follow it;
    // another setModel would bring a new selection model and leave this connection behind. Moving
    // by keyboard counts as well as clicking. The current index turns invalid when the list loses
    // its current row, and the board then stays as it is.
    connect(tests_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    showTest(current.data(PastTestsModel::TestIdRole).toLongLong());
                }
            });
    auto* refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton, &QPushButton::clicked, this, &ResultHistoryWindow::refresh);
    schoolButton_ = new QPushButton(QStringLiteral("全校成绩"), this);
    schoolButton_->setObjectName(QStringLiteral("schoolButton"));
    schoolButton_->hide();
    connect(schoolButton_, &QPushButton::clicked, this, &ResultHistoryWindow::schoolViewRequested);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(tests_, 1);
    leftLayout->addWidget(refreshButton);
    leftLayout->addWidget(schoolButton_);

    panel_ = new board::BoardPanel(board_, this);
    connect(panel_, &board::BoardPanel::studentChosen, this, &ResultHistoryWindow::showStudent);
    panel_->offerReplay();
    // The panel knows only the student's key, so the id of the shown test is added here. While
    // shownTest_ is still 0 there is no test to replay and the request is dropped.
    connect(panel_, &board::BoardPanel::replayRequested, this, [this](const QByteArray& key) {
        if (shownTest_ != 0) {
            emit replayRequested(shownTest_, key);
        }
    });
    studentChart_ = new QChartView(this);
    studentChart_->setObjectName(QStringLiteral("studentSpeedChart"));
    studentChart_->setRenderHint(QPainter::Antialiasing);
    studentChart_->setMinimumHeight(160);

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(panel_);
    right->addWidget(studentChart_);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Only the right side stretches, so a wider window gives its extra width to the board and the
    // list keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 840});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
}

void ResultHistoryWindow::offerSchoolView() {
    schoolButton_->show();
}

// Each time the window is shown the list is read again, so tests written while it was closed
// appear.
void ResultHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The chosen test is remembered by id, not by row, because a newer test enters at the top: a test
// at row 0 is at row 1 after one more was begun. If the id is no longer found, no row is chosen
// again.
void ResultHistoryWindow::refresh() {
    const QModelIndex current = tests_->currentIndex();
    const qint64 shown =
        current.isValid() ? current.data(PastTestsModel::TestIdRole).toLongLong() : 0;
    // Without the blocker, choosing the row again would run showTest and read the test's students
    // from the file once more.
    const QSignalBlocker blocker(tests_->selectionModel());
    testsModel_->reload();
    if (shown != 0) {
        // The test shown stays chosen, as far down the list as the teacher had scrolled.
        if (const int row = testsModel_->rowOf(shown); row >= 0) {
            tests_->setCurrentIndex(testsModel_->index(row));
        }
    }
}

// An id the history does not have leaves the board, the title and shownTest_ untouched, so the
// three keep describing the same test.
void ResultHistoryWindow::showTest(qint64 testId) {
    const std::optional<results::PastTest> test = history_->test(testId);
    if (!test) {
        return;
    }
    shownTest_ = testId;
    board::showPastTest(*board_, *test, history_->students(testId));
    panel_->setTitle(QStringLiteral("测试 %1").arg(
        test->started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    panel_->updateHistogram();
}

// The decoded key serves as the name unless the board has figures for that student, whose name
// then replaces it. The speeds come from the whole history, not just from the test shown.
void ResultHistoryWindow::showStudent(const QByteArray& key) {
    QString name = fromGbk(key).trimmed();
    for (const board::BoardStudent& student : board_->students()) {
        if (student.key == key && student.figures) {
            name = fromGbk(student.figures->name);
        }
    }
    // The view owns the chart it is given but hands the earlier one back to the caller, so it is
    // fetched before setChart and deleted after. The first time, this is the empty chart the view
    // made for itself.
    QChart* old = studentChart_->chart();
    studentChart_->setChart(board::makeSpeedHistoryChart(name, history_->speedsOf(key)));
    delete old;
}

}  // namespace dazi::teacher
