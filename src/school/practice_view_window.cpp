// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/practice_view_window.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "board/table_sheet.h"
#include "platform/dialogs.h"
#include "platform/services.h"
#include "school/view_window_parts.h"

namespace dazi::school {

namespace {

// Shows one class's practice over a range of days and exports it. A class pick, a date change, a
// week button, a refresh and the window's appearing all end in askShown, which sends className_
// and the two dates to SchoolPractice and returns at once. The answer comes back as a signal to
// showAnswer, which checks it against the same three values, fills the table and labels, and keeps
// it in shown_. The exports read shown_ and ask the server nothing.
constexpr int kStateColumn = 11;

}  // namespace

// The order matters here: the date edits exist before showWeekOf reads them, the export buttons
// before the loop that collects them, and state_ before the first setSummary.
PracticeViewWindow::PracticeViewWindow(SchoolPractice* practice, QWidget* parent)
    : QWidget(parent, Qt::Window), practice_(practice) {
    setObjectName(QStringLiteral("PracticeViewWindow"));
    setWindowTitle(QStringLiteral("练习情况"));
    resize(1150, 700);

    classes_ = makeClassList(this, QStringLiteral("practiceClassList"),
                             [this](const QString& className) { showClass(className); });

    from_ = new QDateEdit(this);
    from_->setObjectName(QStringLiteral("practiceFrom"));
    to_ = new QDateEdit(this);
    to_->setObjectName(QStringLiteral("practiceTo"));
    setUpDayEdit(from_);
    setUpDayEdit(to_);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("从"), this));
    range->addWidget(from_);
    range->addWidget(new QLabel(QStringLiteral("到"), this));
    range->addWidget(to_);
    // The step starts from the range's first day and snaps to its week, so a hand-picked range
    // from a Wednesday becomes the whole Monday to Sunday before that week.
    connect(addButton(this, range, "previousWeekButton", QStringLiteral("上一周")),
            &QPushButton::clicked, this, [this] { showWeekOf(from_->date().addDays(-7)); });
    connect(addButton(this, range, "thisWeekButton", QStringLiteral("本周")), &QPushButton::clicked,
            this, [this] { showWeekOf(QDate::currentDate()); });
    connect(addButton(this, range, "nextWeekButton", QStringLiteral("下一周")),
            &QPushButton::clicked, this, [this] { showWeekOf(from_->date().addDays(7)); });
    range->addStretch();
    // No class is picked yet, so this only sets the dates and asks nothing.
    showWeekOf(QDate::currentDate());
    // A range whose end comes before its start is put right by moving the other end.
    connect(from_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (to_->date() < day) {
            // This runs the other edit's handler too, which finds the ends equal and asks; the ask
            // below then repeats the same range. With 10 to 12 shown, picking 15 as the start
            // gives 15 to 15.
            to_->setDate(day);
        }
        askShown();
    });
    connect(to_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (from_->date() > day) {
            from_->setDate(day);
        }
        askShown();
    });

    table_ = makeFigureTable(this, QStringLiteral("practiceTable"));
    weakest_ = new QLabel(this);
    weakest_->setObjectName(QStringLiteral("weakestLabel"));
    weakest_->setWordWrap(true);
    weakest_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    assignments_ = new QLabel(this);
    assignments_->setObjectName(QStringLiteral("assignmentsLabel"));
    assignments_->setWordWrap(true);

    auto* exports = new QHBoxLayout;
    exports->addStretch();
    connect(addButton(this, exports, "practiceExportCsvButton", QStringLiteral("导出 CSV")),
            &QPushButton::clicked, this, [this] { exportCsv(false); });
    connect(
        addButton(this, exports, "practiceExportGbkCsvButton", QStringLiteral("导出 CSV（GBK）")),
        &QPushButton::clicked, this, [this] { exportCsv(true); });
    connect(addButton(this, exports, "practiceExportXlsxButton", QStringLiteral("导出 Excel")),
            &QPushButton::clicked, this, &PracticeViewWindow::exportXlsx);
    connect(addButton(this, exports, "practiceExportPdfButton", QStringLiteral("导出 PDF")),
            &QPushButton::clicked, this, &PracticeViewWindow::exportPdf);

    // Nothing to export until a class's figures came.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // The name's prefix decides: the week buttons are children too and stay enabled. A new
        // export button needs this prefix and has to be made above the loop.
        if (button->objectName().startsWith(QLatin1String("practiceExport"))) {
            button->setEnabled(false);
            exportButtons_.append(button);
        }
    }

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(range);
    rightLayout->addWidget(table_, 1);
    rightLayout->addWidget(weakest_);
    rightLayout->addWidget(assignments_);
    rightLayout->addLayout(exports);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(classes_);
    splitter->addWidget(right);
    // Only the right side takes up extra width; the class list keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 950});

    state_ = makeStateLabel(this, QStringLiteral("practiceState"));
    auto* refreshButton = makeRefreshButton(this);
    connect(refreshButton, &QPushButton::clicked, this, &PracticeViewWindow::refresh);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(state_, 1);
    bottom->addWidget(refreshButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    connect(practice_, &SchoolPractice::classesAnswered, this, &PracticeViewWindow::showClasses);
    connect(practice_, &SchoolPractice::classAnswered, this, &PracticeViewWindow::showAnswer);
    // A failure replaces the summary only; the table and shown_ keep the last figures.
    connect(practice_, &SchoolPractice::failed, this, [this](const QString& error) {
        setSummary(QStringLiteral("无法读取学校成绩服务器：%1").arg(error));
    });
    // The summary is kept in summary_, so the state line can be drawn again when busy changes
    // without losing its text.
    connect(practice_, &SchoolPractice::busyChanged, this,
            [this](bool busy) { showState(state_, summary_, busy); });
    setSummary(QStringLiteral("请选择班级"));
}

// Also runs when the window system shows the window again, as after minimizing, so the figures are
// then read anew.
void PracticeViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void PracticeViewWindow::setSummary(const QString& text) {
    summary_ = text;
    showState(state_, summary_, practice_->isBusy());
}

// The two asks are of different kinds, so the second does not replace the first.
void PracticeViewWindow::refresh() {
    practice_->askClasses();
    askShown();
}

void PracticeViewWindow::askShown() {
    if (!className_.isEmpty()) {
        practice_->askClass(className_, from_->date(), to_->date());
    }
}

void PracticeViewWindow::showClass(const QString& className) {
    className_ = className;
    askShown();
}

void PracticeViewWindow::showWeekOf(const QDate& day) {
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Thursday (4) goes back 3 days, a Sunday
    // 6.
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    // Unblocked, going from 1–7 to the next week would set the start to 8, pull the end to 8 and
    // ask for that single day before the end reached 14. Blocked, both ends move first and one ask
    // follows.
    const QSignalBlocker fromBlocker(from_);
    const QSignalBlocker toBlocker(to_);
    from_->setDate(monday);
    to_->setDate(monday.addDays(6));
    askShown();
}

void PracticeViewWindow::showClasses(const QStringList& classes) {
    fillClassList(classes_, classes, className_);
    // With a class picked, the summary belongs to its figures and is left alone.
    if (className_.isEmpty()) {
        setSummary(classes.isEmpty() ? QStringLiteral("服务器上还没有班级的练习记录、名单或作业")
                                     : QStringLiteral("请选择班级"));
    }
}

void PracticeViewWindow::showAnswer(const ClassPractice& view) {
    // Figures for a class or range other than the one now selected are dropped, so the table never
    // disagrees with the controls because of a late answer.
    if (view.className != className_ || view.from != from_->date() || view.to != to_->date()) {
        return;
    }
    // Picking another class does not clear this; until its answer comes, the exports still write
    // the class shown in the table.
    shown_ = view;
    const board::ExportTable table = practiceExport(view);
    // The row serves as an index into view.students, so practiceExport has to keep one row per
    // student in the same order. A student without runs is greyed, with the state column in red.
    fillFigureTable(table_, table, [&view](int row, int column, QTableWidgetItem* item) {
        if (!view.students.at(row).practised()) {
            item->setForeground(column == kStateColumn ? QColor(0xB0, 0x20, 0x20)
                                                       : QColor(0x80, 0x80, 0x80));
        }
    });
    for (QPushButton* button : exportButtons_) {
        button->setEnabled(true);
    }
    weakest_->setText(weakestText(view));
    assignments_->setText(assignmentsText(view));
    QString summary =
        QStringLiteral("%1：%2 人练习").arg(practiceTitle(view)).arg(view.practised());
    // Only a class list can name those who did not practise. Of 30 listed students, 25 with runs
    // leave 5, however many unlisted ones practised.
    if (view.hasClassList) {
        summary += QStringLiteral("，%1 人未练习")
                       .arg(std::count_if(
                           view.students.begin(), view.students.end(),
                           [](const StudentPractice& s) { return s.listed && !s.practised(); }));
    } else {
        summary += QStringLiteral("（服务器上没有这个班的名单，无法列出未练习的学生）");
    }
    setSummary(summary);
}

void PracticeViewWindow::exportCsv(bool gbk) {
    exportTableFile(this, QStringLiteral("导出练习情况（CSV）"), practiceExport(shown_),
                    practiceTitle(shown_), gbk ? TableFormat::GbkCsv : TableFormat::Utf8Csv);
}

void PracticeViewWindow::exportXlsx() {
    exportTableFile(this, QStringLiteral("导出练习情况（Excel）"), practiceExport(shown_),
                    practiceTitle(shown_), TableFormat::Xlsx);
}

void PracticeViewWindow::exportPdf() {
    // The PDF has its own path because it also carries the two text lines, which the table exports
    // are not given.
    const QString path = askExportPath(this, QStringLiteral("导出练习情况（PDF）"), ExportFile::Pdf,
                                       practiceTitle(shown_));
    // No path means no file was chosen, so nothing is written and no error shown.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!board::writeTablePdf(path, practiceTitle(shown_),
                              {weakestText(shown_), assignmentsText(shown_)},
                              practiceExport(shown_), &error)) {
        services().dialogs->fileError(this, error);
    }
}

}  // namespace dazi::school
