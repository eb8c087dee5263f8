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

    clear_ = new QPushButton(QStringLiteral("清除练习记录"), this);
    clear_->setObjectName(QStringLiteral("ClearButton"));
    connect(clear_, &QPushButton::clicked, this, &PracticeRecordWindow::clearHistory);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear_);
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
    QList<QPointF> points;
    int highest = 0;
    for (const PracticeRunRecord& run : record_.runs()) {
        points.append(QPointF(qreal(points.size() + 1), run.figures.hanziPerMinute));
        highest = qMax(highest, run.figures.hanziPerMinute);
    }
    speeds_->replace(points);
    // Whole runs on the axis, at most about ten ticks.
    const int runCount = int(points.size());
    runAxis_->setRange(1, qMax(2, runCount));
    runAxis_->setTickType(QValueAxis::TicksDynamic);
    runAxis_->setTickAnchor(1);
    runAxis_->setTickInterval(qMax(1, (runCount + 9) / 10));
    speedAxis_->setRange(0, qMax(10, highest + highest / 10 + 1));
    speedAxis_->applyNiceNumbers();

    summary_->setText(QStringLiteral("练习次数：%1    总练习时间：%2")
                          .arg(record_.runs().size())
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
    clear_->setEnabled(!record_.runs().isEmpty());
}

void PracticeRecordWindow::clearHistory() {
    if (services().dialogs->question(this, QStringLiteral("请确认"),
                                     QStringLiteral("确定要清除全部练习记录吗？清除后无法恢复。"),
                                     Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    QString error;
    if (!record_.clear(&error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    reload();
}

}  // namespace dazi
