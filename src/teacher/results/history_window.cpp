/*
 * Lists the stored tests and shows the chosen one in a board that belongs to this window. A
 * selection runs showTest, which loads that test's reports into board_ and redraws the panel; a
 * row picked in the panel runs showStudent, which charts that student's speeds over the stored
 * tests. The list is read from the history again when the window is shown and when the refresh
 * button is pressed.
 */
#include "teacher/results/history_window.h"

#include <QChartView>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "platform/gbk.h"
#include "teacher/results/board_charts.h"
#include "teacher/results/board_panel.h"
#include "teacher/results/class_record.h"

namespace dazi::teacher {

namespace {

constexpr int kTestIdRole = Qt::UserRole;

QString testCaption(const PastTest& test) {
    QString caption = test.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!test.ended.isValid()) {
        caption += QStringLiteral("（未记录结束）");
    }
    // The cut comes after decoding, so it counts characters and not GBK bytes: 20 Chinese
    // characters are kept whole, where a cut in the bytes could split one.
    return caption + QStringLiteral("  ") + fromGbk(test.sampleFirstLine).left(20);
}

}  // namespace

ResultHistoryWindow::ResultHistoryWindow(ResultHistory* history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), board_(new ClassBoardModel(this)) {
    setObjectName(QStringLiteral("ResultHistoryWindow"));
    setWindowTitle(QStringLiteral("历史成绩"));
    resize(1100, 720);
    board_->setLive(false);

    tests_ = new QListWidget(this);
    tests_->setObjectName(QStringLiteral("testList"));
    connect(tests_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current row; the panel then keeps the test it
        // shows.
        if (item) {
            showTest(item->data(kTestIdRole).toLongLong());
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

    panel_ = new BoardPanel(board_, this);
    connect(panel_, &BoardPanel::studentChosen, this, &ResultHistoryWindow::showStudent);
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
    splitter->setStretchFactor(1, 1);
    // The two widths add up to the 1100 of the window; on resizing, the stretch factor gives the
    // extra width to the right side.
    splitter->setSizes({260, 840});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
}

void ResultHistoryWindow::offerSchoolView() {
    schoolButton_->show();
}

void ResultHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void ResultHistoryWindow::refresh() {
    // Remembered by id, since clear() deletes the items. 0 stands for no selection and matches no
    // row, as SQLite numbers the tests from 1.
    const qint64 shown =
        tests_->currentItem() ? tests_->currentItem()->data(kTestIdRole).toLongLong() : 0;
    // Without the blocker, clear() and setCurrentItem() would emit currentItemChanged, and a mere
    // refresh would load the selected test into the board again.
    const QSignalBlocker blocker(tests_);
    tests_->clear();
    for (const PastTest& test : history_->tests()) {
        auto* item = new QListWidgetItem(testCaption(test), tests_);
        item->setData(kTestIdRole, test.id);
        if (test.id == shown) {
            tests_->setCurrentItem(item);
        }
    }
}

void ResultHistoryWindow::showTest(qint64 testId) {
    const std::optional<PastTest> test = history_->test(testId);
    // The id comes from a list that may be older than the database; if the test cannot be read,
    // the board stays as it is.
    if (!test) {
        return;
    }
    showPastTest(*board_, *test, history_->reports(testId));
    panel_->setTitle(QStringLiteral("测试 %1").arg(
        test->started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // A past test gets no further reports, so the histogram is drawn at once and does not wait for
    // its timer.
    panel_->updateHistogram();
}

void ResultHistoryWindow::showStudent(const QByteArray& key) {
    // The key's own text is the fallback, used when the student has no readable report in the test
    // shown.
    QString name = fromGbk(key).trimmed();
    for (const BoardStudent& student : board_->students()) {
        if (student.key == key && student.figures) {
            name = fromGbk(student.figures->name);
        }
    }
    // setChart() hands the previous chart back to the caller, so it is deleted here, after the
    // view has let go of it.
    QChart* old = studentChart_->chart();
    studentChart_->setChart(makeSpeedHistoryChart(name, history_->speedsOf(key)));
    delete old;
}

}  // namespace dazi::teacher
