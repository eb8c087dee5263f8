// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_record_window.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "practice/course_session.h"
#include "practice/practice_session.h"

namespace dazi {

// Builds the widgets without any data: the history is read when the window is shown, and the
// course page stays empty until its tab is first opened.
PracticeRecordWindow::PracticeRecordWindow(PracticeSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      record_(&session.history(), programFile(program_files::kHintTable)) {
    setObjectName(QStringLiteral("PracticeRecordWindow"));
    setWindowTitle(QStringLiteral("练习记录"));
    resize(640, 520);

    speeds_ = new QLineSeries;
    speeds_->setName(QStringLiteral("速度（汉字/分钟）"));
    speeds_->setPointsVisible(true);
    chart_ = new QChart;
    // The chart takes over the series here, and the axes below; the chart view then takes over the
    // chart.
    chart_->addSeries(speeds_);
    runAxis_ = new QValueAxis;
    runAxis_->setTitleText(QStringLiteral("第几次练习"));
    runAxis_->setLabelFormat(QStringLiteral("%d"));
    speedAxis_ = new QValueAxis;
    speedAxis_->setTitleText(QStringLiteral("汉字/分钟"));
    speedAxis_->setLabelFormat(QStringLiteral("%d"));
    chart_->addAxis(runAxis_, Qt::AlignBottom);
    chart_->addAxis(speedAxis_, Qt::AlignLeft);
    // A series can be attached only to an axis its chart already has, so both were added to the
    // chart first.
    speeds_->attachAxis(runAxis_);
    speeds_->attachAxis(speedAxis_);
    chart_->legend()->hide();
    auto* chartView = new QChartView(chart_, this);
    chartView->setObjectName(QStringLiteral("SpeedChart"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(240);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("SummaryLabel"));

    wrong_ = new QTableWidget(0, 3, this);
    wrong_->setObjectName(QStringLiteral("WrongCharacters"));
    wrong_->setHorizontalHeaderLabels(
        {QStringLiteral("汉字"), QStringLiteral("五笔编码"), QStringLiteral("出错次数")});
    wrong_->verticalHeader()->hide();
    wrong_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wrong_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    // The chart shows means where the runs are many; every run is a click away, on the line or
    // on this button.
    allRuns_ = new QPushButton(QStringLiteral("显示每一次练习"), this);
    allRuns_->setObjectName(QStringLiteral("AllRunsButton"));
    allRuns_->setCheckable(true);
    connect(allRuns_, &QPushButton::toggled, this, &PracticeRecordWindow::showAllRuns);
    // A click on the line goes through the button, so its checked state is the one place that says
    // whether all runs are wanted.
    connect(speeds_, &QLineSeries::clicked, allRuns_, &QPushButton::toggle);
    // The clearing is answered later by this signal, not by the call in clearHistory().
    connect(&session_, &PracticeSession::historyCleared, this, &PracticeRecordWindow::cleared);

    clear_ = new QPushButton(QStringLiteral("清除练习记录"), this);
    clear_->setObjectName(QStringLiteral("ClearButton"));
    connect(clear_, &QPushButton::clicked, this, &PracticeRecordWindow::clearHistory);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    // Only hides the window; showing it again reads the record afresh.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear_);
    buttons->addWidget(allRuns_);
    buttons->addStretch();
    buttons->addWidget(close);
    // The practice's record and, beside it, the course's.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("RecordTabs"));
    auto* practicePage = new QWidget;
    auto* practiceLayout = new QVBoxLayout(practicePage);
    practiceLayout->setContentsMargins(0, 0, 0, 0);
    chartView->setParent(practicePage);
    practiceLayout->addWidget(chartView, 3);
    practiceLayout->addWidget(summary_);
    practiceLayout->addWidget(new QLabel(QStringLiteral("最常打错的字："), practicePage));
    practiceLayout->addWidget(wrong_, 2);
    tabs_->addTab(practicePage, QStringLiteral("练习"));
    coursePage_ = new QWidget;
    coursePage_->setObjectName(QStringLiteral("CoursePage"));
    tabs_->addTab(coursePage_, QStringLiteral("打字课程"));
    // Fills the course page when its tab is opened. Connected after both tabs were added, so
    // adding them does not set it off. If the tab is already current when the record is read
    // again, reload() does this instead.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == coursePage_) {
            showCourse();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
}

void PracticeRecordWindow::makeCoursePage() {
    // The table doubles as the sign that the page is built, so showCourse() can call this each
    // time without making a second layout.
    if (courseLessons_) {
        return;
    }
    courseSummary_ = new QLabel(coursePage_);
    courseSummary_->setObjectName(QStringLiteral("CourseSummary"));
    courseLessons_ = new QTableWidget(0, 8, coursePage_);
    courseLessons_->setObjectName(QStringLiteral("CourseLessons"));
    courseLessons_->setHorizontalHeaderLabels({QStringLiteral("阶段"), QStringLiteral("课"),
                                               QStringLiteral("进度"), QStringLiteral("次数"),
                                               QStringLiteral("最好速度"), QStringLiteral("准确率"),
                                               QStringLiteral("击键"), QStringLiteral("码长")});
    courseLessons_->verticalHeader()->hide();
    courseLessons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    courseLessons_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    courseSpeeds_ = new QLineSeries;
    courseSpeeds_->setName(QStringLiteral("速度（字/分）"));
    courseSpeeds_->setPointsVisible(true);
    courseAccuracy_ = new QLineSeries;
    courseAccuracy_->setName(QStringLiteral("准确率（%）"));
    courseAccuracy_->setPointsVisible(true);
    auto* chart = new QChart;
    chart->addSeries(courseSpeeds_);
    chart->addSeries(courseAccuracy_);
    courseAttemptAxis_ = new QValueAxis;
    courseAttemptAxis_->setTitleText(QStringLiteral("第几次课"));
    courseAttemptAxis_->setLabelFormat(QStringLiteral("%d"));
    courseSpeedAxis_ = new QValueAxis;
    courseSpeedAxis_->setTitleText(QStringLiteral("字/分"));
    courseSpeedAxis_->setLabelFormat(QStringLiteral("%d"));
    // Needs no member: its range is fixed here, while showCourse() sets those of the other two
    // axes again.
    auto* accuracyAxis = new QValueAxis;
    accuracyAxis->setTitleText(QStringLiteral("准确率 %"));
    accuracyAxis->setRange(0, 100);
    accuracyAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(courseAttemptAxis_, Qt::AlignBottom);
    chart->addAxis(courseSpeedAxis_, Qt::AlignLeft);
    chart->addAxis(accuracyAxis, Qt::AlignRight);
    courseSpeeds_->attachAxis(courseAttemptAxis_);
    courseSpeeds_->attachAxis(courseSpeedAxis_);
    // Both series share the attempt axis, so the speed and accuracy of one attempt stand above
    // each other, each measured on its own side of the chart.
    courseAccuracy_->attachAxis(courseAttemptAxis_);
    courseAccuracy_->attachAxis(accuracyAxis);
    auto* view = new QChartView(chart, coursePage_);
    view->setObjectName(QStringLiteral("CourseChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(200);

    auto* layout = new QVBoxLayout(coursePage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(courseSummary_);
    layout->addWidget(courseLessons_, 2);
    layout->addWidget(view, 3);
}

// Works from the attempts of the last load() and does not read the history itself, so reload()
// must have run for new attempts to appear.
void PracticeRecordWindow::showCourse() {
    makeCoursePage();
    const QList<CourseAttemptRecord>& attempts = record_.courseAttempts();
    const QHash<QString, LessonProgress> progress = courseProgress(attempts);
    const QList<CourseLesson>& lessons = courseLessons();
    // lessonUnlocked() needs the ids of all the passed lessons, so they are gathered before the
    // first row is filled.
    QSet<QString> passed;
    for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
        if (it->passed) {
            passed.insert(it.key());
        }
    }
    courseLessons_->setRowCount(int(lessons.size()));
    int passedCount = 0;
    // The starting value in case no row below counts as unlocked. Taking first() requires a course
    // with at least one lesson.
    QString stage = courseStageName(lessons.first().stage);
    for (int row = 0; row < lessons.size(); ++row) {
        const CourseLesson& lesson = lessons.at(row);
        // A lesson never tried has no entry and gets a default LessonProgress, so the row is still
        // listed.
        const LessonProgress p = progress.value(lesson.id);
        // Passed is tested first: a lesson once passed is shown so even if lessonUnlocked() would
        // refuse it.
        QString state = p.passed                       ? QStringLiteral("已通过")
                        : !lessonUnlocked(row, passed) ? QStringLiteral("未解锁")
                                                       : QStringLiteral("未通过");
        if (p.passed) {
            ++passedCount;
        }
        if (lessonUnlocked(row, passed)) {
            // Each unlocked lesson overwrites the one before, so the last unlocked lesson in
            // course order decides the stage in the summary.
            stage = courseStageName(lesson.stage);
        }
        // One cell for each of the eight headings, in the same order. The four figures come from
        // the best attempt and are left blank while no attempt was completed, since zeros would
        // look like results.
        const QStringList cells{
            courseStageName(lesson.stage),
            lesson.title,
            state,
            QString::number(p.attempts),
            p.completed > 0 ? QStringLiteral("%1 字/分").arg(lessonSpeed(lesson, p.best))
                            : QString(),
            p.completed > 0 ? QString::number(p.best.accuracy, 'f', 0) + u'%' : QString(),
            p.completed > 0 ? QStringLiteral("%1 次/秒").arg(p.best.keysPerSecond, 0, 'f', 1)
                            : QString(),
            p.completed > 0 ? QString::number(p.best.keysPerCharacter, 'f', 2) : QString(),
        };
        for (int column = 0; column < cells.size(); ++column) {
            // The table owns its items and deletes the one it held in this cell, so filling the
            // page again does not leak.
            courseLessons_->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        }
    }
    courseSummary_->setText(QStringLiteral("现在的阶段：%1    已通过 %2 / %3 课    共练了 %4 次课")
                                .arg(stage)
                                .arg(passedCount)
                                .arg(lessons.size())
                                .arg(attempts.size()));
    QList<QPointF> speeds;
    QList<QPointF> accuracy;
    int highest = 0;
    for (int i = 0; i < attempts.size(); ++i) {
        const int index = lessonIndex(attempts.at(i).lesson);
        // An attempt at a lesson the course does not list has no lesson to work its speed out
        // from, so it gets no point, though the summary still counts it.
        if (index < 0) {
            continue;
        }
        const int speed = lessonSpeed(lessons.at(index), attempts.at(i).figures);
        highest = qMax(highest, speed);
        // Numbered by its place among all attempts, so a skipped one leaves a gap: with the second
        // of three skipped, the points stand at 1 and 3.
        speeds.append(QPointF(i + 1, speed));
        accuracy.append(QPointF(i + 1, attempts.at(i).figures.accuracy));
    }
    courseSpeeds_->replace(speeds);
    courseAccuracy_->replace(accuracy);
    // An upper end of at least 2 keeps the axis from shrinking to nothing with one attempt or
    // none.
    courseAttemptAxis_->setRange(1, qreal(qMax<qsizetype>(2, attempts.size())));
    // Leaves about a tenth free above the highest point: 85 gives 85 + 8 + 1 = 94. With no points
    // the axis still runs to 10.
    courseSpeedAxis_->setRange(0, qMax(10, highest + highest / 10 + 1));
}

void PracticeRecordWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void PracticeRecordWindow::reload() {
    QString error;
    // After the message the rest still runs: load() has emptied the record, so the chart, the
    // summary and the table are cleared and do not keep old figures.
    if (!record_.load(&error)) {
        services().dialogs->fileError(this, error);
    }
    drawSpeeds();
    summary_->setText(QStringLiteral("练习次数：%1    总练习时间：%2")
                          .arg(record_.runCount())
                          .arg(PracticeRecord::durationText(record_.totalSeconds())));
    const QList<PracticeRecord::WrongCharacter>& wrong = record_.wrongCharacters();
    // Drops rows left over from a longer list; the loop then fills every row that remains.
    wrong_->setRowCount(int(wrong.size()));
    for (int row = 0; row < wrong.size(); ++row) {
        const PracticeRecord::WrongCharacter& character = wrong.at(row);
        wrong_->setItem(row, 0, new QTableWidgetItem(fromGbk(character.character)));
        wrong_->setItem(row, 1, new QTableWidgetItem(character.codes));
        auto* count = new QTableWidgetItem(QString::number(character.mistakes));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        wrong_->setItem(row, 2, count);
    }
    // Also turns the button on again after a clearing that failed, since clearHistory() had turned
    // it off.
    clear_->setEnabled(record_.runCount() > 0);
    // When the other tab is in front the course page is left as it is, as opening its tab redraws
    // it.
    if (tabs_->currentWidget() == coursePage_) {
        showCourse();
    }
}

void PracticeRecordWindow::showAllRuns(bool all) {
    // True only for a call that did not come from the button. Changing the button comes back here
    // through toggled() with the states equal, so returning now avoids drawing twice.
    if (allRuns_->isChecked() != all) {
        allRuns_->setChecked(all);  // toggled again: draws
        return;
    }
    drawSpeeds();
}

// Draws the chart from the loaded speeds, either as means of groups or run by run, and brings the
// button, title and axes into line with that choice.
void PracticeRecordWindow::drawSpeeds() {
    const qsizetype runCount = record_.runCount();
    const bool reduced = runCount > PracticeRecord::kChartPoints;
    allRuns_->setEnabled(reduced);
    // The button may be checked from a time with more runs, so its state counts only where there
    // is something to reduce.
    const bool all = reduced && allRuns_->isChecked();
    // Asking for as many points as there are runs makes groups of one, so every run keeps its own
    // speed.
    const QList<QPointF> points = all ? PracticeRecord::chartPoints(record_.speeds(), int(runCount))
                                      : PracticeRecord::chartPoints(record_.speeds());
    qreal highest = 0;
    for (const QPointF& point : points) {
        highest = qMax(highest, point.y());
    }
    // Markers are left out when all of a long history is drawn, where they would run together into
    // a band.
    speeds_->setPointsVisible(points.size() <= PracticeRecord::kChartPoints);
    // 400 runs on 150 points are 2.66… each, written as 2.7. The title is empty when each point is
    // a single run.
    chart_->setTitle(reduced && !all ? QStringLiteral("每点为约 %1 次练习的平均速度")
                                           .arg(qreal(runCount) / qreal(points.size()), 0, 'f', 1)
                                     : QString());
    speeds_->replace(points);
    // Whole runs on the axis, at most about ten ticks.
    runAxis_->setRange(1, qreal(qMax<qsizetype>(2, runCount)));
    // The anchor and interval below take effect only with dynamic ticks.
    runAxis_->setTickType(QValueAxis::TicksDynamic);
    runAxis_->setTickAnchor(1);
    // Rounded up, so the ticks fall on whole runs: 95 runs give (95 + 9) / 10 = 10, with ticks at
    // 1, 11, 21 and on; 3 runs give 1.
    runAxis_->setTickInterval(qreal(qMax<qsizetype>(1, (runCount + 9) / 10)));
    const int top = int(highest);
    // The 1 added makes up for the fraction cut off the mean: 57.8 becomes 57, and 57 + 5 + 1 = 63
    // still lies above the point.
    speedAxis_->setRange(0, qMax(10, top + top / 10 + 1));
    // Must follow setRange(), because it widens the range just set to round numbers.
    speedAxis_->applyNiceNumbers();
}

void PracticeRecordWindow::clearHistory() {
    if (services().dialogs->question(this, QStringLiteral("请确认"),
                                     QStringLiteral("确定要清除全部练习记录吗？清除后无法恢复。"),
                                     Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    // Off until the answer comes, so a second clearing cannot be asked for meanwhile; reload()
    // decides afterwards whether it is on.
    clear_->setEnabled(false);
    session_.clearHistory();
}

// Runs for any clearing the session reports. A failure is told even while the window is hidden,
// but the record is read again only when visible, because showing the window reloads it anyway.
void PracticeRecordWindow::cleared(bool ok, const QString& error) {
    if (!ok) {
        services().dialogs->fileError(this, error);
    }
    if (isVisible()) {
        reload();
    }
}

}  // namespace dazi
