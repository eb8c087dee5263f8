#include "practice/practice_record_window.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "practice/practice_session.h"

namespace dazi {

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
    chart_->addSeries(speeds_);
    runAxis_ = new QValueAxis;
    runAxis_->setTitleText(QStringLiteral("第几次练习"));
    runAxis_->setLabelFormat(QStringLiteral("%d"));
    speedAxis_ = new QValueAxis;
    speedAxis_->setTitleText(QStringLiteral("汉字/分钟"));
    speedAxis_->setLabelFormat(QStringLiteral("%d"));
    chart_->addAxis(runAxis_, Qt::AlignBottom);
    chart_->addAxis(speedAxis_, Qt::AlignLeft);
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
    connect(speeds_, &QLineSeries::clicked, allRuns_, &QPushButton::toggle);
    connect(&session_, &PracticeSession::historyCleared, this, &PracticeRecordWindow::cleared);

    clear_ = new QPushButton(QStringLiteral("清除练习记录"), this);
    clear_->setObjectName(QStringLiteral("ClearButton"));
    connect(clear_, &QPushButton::clicked, this, &PracticeRecordWindow::clearHistory);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear_);
    buttons->addWidget(allRuns_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chartView, 3);
    layout->addWidget(summary_);
    layout->addWidget(new QLabel(QStringLiteral("最常打错的字："), this));
    layout->addWidget(wrong_, 2);
    layout->addLayout(buttons);
}

void PracticeRecordWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void PracticeRecordWindow::reload() {
    QString error;
    if (!record_.load(&error)) {
        services().dialogs->fileError(this, error);
    }
    drawSpeeds();
    summary_->setText(QStringLiteral("练习次数：%1    总练习时间：%2")
                          .arg(record_.runCount())
                          .arg(PracticeRecord::durationText(record_.totalSeconds())));
    const QList<PracticeRecord::WrongCharacter>& wrong = record_.wrongCharacters();
    wrong_->setRowCount(int(wrong.size()));
    for (int row = 0; row < wrong.size(); ++row) {
        const PracticeRecord::WrongCharacter& character = wrong.at(row);
        wrong_->setItem(row, 0, new QTableWidgetItem(fromGbk(character.character)));
        wrong_->setItem(row, 1, new QTableWidgetItem(character.codes));
        auto* count = new QTableWidgetItem(QString::number(character.mistakes));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        wrong_->setItem(row, 2, count);
    }
    clear_->setEnabled(record_.runCount() > 0);
}

void PracticeRecordWindow::showAllRuns(bool all) {
    if (allRuns_->isChecked() != all) {
        allRuns_->setChecked(all);  // toggled again: draws
        return;
    }
    drawSpeeds();
}

void PracticeRecordWindow::drawSpeeds() {
    const qsizetype runCount = record_.runCount();
    const bool reduced = runCount > PracticeRecord::kChartPoints;
    allRuns_->setEnabled(reduced);
    const bool all = reduced && allRuns_->isChecked();
    const QList<QPointF> points = all ? PracticeRecord::chartPoints(record_.speeds(), int(runCount))
                                      : PracticeRecord::chartPoints(record_.speeds());
    qreal highest = 0;
    for (const QPointF& point : points) {
        highest = qMax(highest, point.y());
    }
    speeds_->setPointsVisible(points.size() <= PracticeRecord::kChartPoints);
    chart_->setTitle(reduced && !all ? QStringLiteral("每点为约 %1 次练习的平均速度")
                                           .arg(qreal(runCount) / qreal(points.size()), 0, 'f', 1)
                                     : QString());
    speeds_->replace(points);
    // Whole runs on the axis, at most about ten ticks.
    runAxis_->setRange(1, qreal(qMax<qsizetype>(2, runCount)));
    runAxis_->setTickType(QValueAxis::TicksDynamic);
    runAxis_->setTickAnchor(1);
    runAxis_->setTickInterval(qreal(qMax<qsizetype>(1, (runCount + 9) / 10)));
    const int top = int(highest);
    speedAxis_->setRange(0, qMax(10, top + top / 10 + 1));
    speedAxis_->applyNiceNumbers();
}

void PracticeRecordWindow::clearHistory() {
    if (services().dialogs->question(this, QStringLiteral("请确认"),
                                     QStringLiteral("确定要清除全部练习记录吗？清除后无法恢复。"),
                                     Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    clear_->setEnabled(false);
    session_.clearHistory();
}

void PracticeRecordWindow::cleared(bool ok, const QString& error) {
    if (!ok) {
        services().dialogs->fileError(this, error);
    }
    if (isVisible()) {
        reload();
    }
}

}  // namespace dazi
