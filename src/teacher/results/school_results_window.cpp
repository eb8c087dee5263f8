/*
 * Shows a list of tests beside the board of the chosen test and a speed chart of the chosen
 * student. Selecting a row leads to showTest(), which loads the reports into the board model that
 * the panel displays; choosing a student in the panel leads to showStudent(), which replaces the
 * chart. The list is rebuilt by refresh() when the window is shown, on the button, and shortly
 * after a notice from the server. shown_ holds the id of the test on the board, so that the choice
 * survives each rebuild.
 */
#include "teacher/results/school_results_window.h"

#include <QChartView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gbk.h"
#include "teacher/results/board_charts.h"
#include "teacher/results/board_panel.h"
#include "teacher/results/class_record.h"

namespace dazi::teacher {

namespace {

// Items carry the server's test id, since a test's position in the list can change with every
// refresh.
constexpr int kTestIdRole = Qt::UserRole;

QString testCaption(const SchoolTest& school) {
    const PastTest& test = school.test;
    QString caption = test.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    caption += QStringLiteral("  %1  %2人").arg(test.teacherHost).arg(school.students);
    if (!test.ended.isValid()) {
        caption += QStringLiteral("（进行中或未记录结束）");
    }
    // The line is cut after decoding, so 20 counts characters rather than GBK bytes and no
    // two-byte character is halved.
    return caption + QStringLiteral("  ") + fromGbk(test.sampleFirstLine).left(20);
}

}  // namespace

// The window keeps school without owning it, so the object must outlive the window's use of it.
SchoolResultsWindow::SchoolResultsWindow(SchoolResults* school, QWidget* parent)
    : QWidget(parent, Qt::Window), school_(school), board_(new ClassBoardModel(this)) {
    setObjectName(QStringLiteral("SchoolResultsWindow"));
    setWindowTitle(QStringLiteral("全校成绩"));
    resize(1100, 700);
    board_->setLive(false);
    tests_ = new QListWidget(this);
    tests_->setObjectName(QStringLiteral("schoolTestList"));
    // The item is null when the list no longer has a current row; the board then keeps what it
    // shows.
    connect(tests_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) {
            showTest(item->data(kTestIdRole).toLongLong());
        }
    });
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("schoolState"));
    state_->setWordWrap(true);
    auto* refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton, &QPushButton::clicked, this, &SchoolResultsWindow::refresh);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(tests_, 1);
    leftLayout->addWidget(state_);
    leftLayout->addWidget(refreshButton);

    panel_ = new BoardPanel(board_, this);
    connect(panel_, &BoardPanel::studentChosen, this, &SchoolResultsWindow::showStudent);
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
    // Extra width goes to the right side alone. The starting sizes, 320 and 780, add up to the
    // window's width of 1100.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 780});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // A burst of reports from the rooms is one refresh: the notices are gathered for a moment.
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(500);
    connect(follow_, &QTimer::timeout, this, [this] {
        refresh();
        // refresh() rebuilds the list with its signals blocked, so the board has to be reloaded
        // separately. 0 means that no test has been chosen yet.
        if (shown_ != 0) {
            showTest(shown_);
        }
    });
    connect(school_, &SchoolResults::changed, this, [this] {
        // A running timer is not restarted: notices at 0, 100 and 400 ms give one refresh at 500
        // ms, and a steady stream cannot put it off forever. Notices to a hidden window are
        // dropped, as showEvent() refreshes the list.
        if (isVisible() && !follow_->isActive()) {
            follow_->start();
        }
    });
}

void SchoolResultsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void SchoolResultsWindow::refresh() {
    // tests() connects if needed, so isOpen() is meaningful only after it. On failure the method
    // returns before clearing, and the earlier list stays beside the error.
    const QList<SchoolTest> tests = school_->tests();
    if (!school_->isOpen()) {
        state_->setText(QStringLiteral("无法读取学校成绩服务器：%1").arg(school_->error()));
        return;
    }
    state_->setText(QStringLiteral("共 %1 场测试；有新成绩时自动更新").arg(tests.size()));
    // Without the blocker, clear() and setCurrentItem() would emit currentItemChanged and make
    // showTest() query the server in the middle of the rebuild. It holds until the method returns.
    const QSignalBlocker blocker(tests_);
    tests_->clear();
    for (const SchoolTest& test : tests) {
        auto* item = new QListWidgetItem(testCaption(test), tests_);
        item->setData(kTestIdRole, test.test.id);
        // The old items are gone, so the shown test is found again by its id; if the server no
        // longer lists it, no row is marked here.
        if (test.test.id == shown_) {
            tests_->setCurrentItem(item);
        }
    }
}

void SchoolResultsWindow::showTest(qint64 testId) {
    const std::optional<SchoolTest> test = school_->test(testId);
    if (!test) {
        return;
    }
    // Set only once the test was found, so a failed lookup leaves both the board and the test that
    // the timer reloads unchanged.
    shown_ = testId;
    showPastTest(*board_, test->test, school_->reports(testId));
    // Both values go into one arg() call, so a percent sign in the room's name is not taken for a
    // placeholder.
    panel_->setTitle(QStringLiteral("%1 测试 %2")
                         .arg(test->test.teacherHost, test->test.started.toLocalTime().toString(
                                                          QStringLiteral("yyyy-MM-dd HH:mm"))));
    panel_->updateHistogram();
}

void SchoolResultsWindow::showStudent(const QByteArray& key) {
    // The decoded key is the fallback title; the name from a readable report on the current board
    // replaces it below.
    QString name = fromGbk(key).trimmed();
    for (const BoardStudent& student : board_->students()) {
        if (student.key == key && student.figures) {
            name = fromGbk(student.figures->name);
        }
    }
    // setChart() hands the previous chart back to the caller, so it is deleted here, and only
    // after the view has let go of it. The view owns the new one.
    QChart* old = studentChart_->chart();
    studentChart_->setChart(makeSpeedHistoryChart(name, school_->speedsOf(key)));
    delete old;
}

}  // namespace dazi::teacher
