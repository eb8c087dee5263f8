// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/practice_view_window.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "board/table_sheet.h"
#include "platform/dialogs.h"
#include "platform/services.h"

namespace dazi::school {

namespace {

QPushButton* addButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

// A name for a file: no folder separators, no blanks.
QString fileName(QString name, const QString& suffix) {
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u' ') {
            c = u'-';
        }
    }
    return name + suffix;
}

constexpr int kStateColumn = 11;

}  // namespace

PracticeViewWindow::PracticeViewWindow(SchoolPractice* practice, QWidget* parent)
    : QWidget(parent, Qt::Window), practice_(practice) {
    setObjectName(QStringLiteral("PracticeViewWindow"));
    setWindowTitle(QStringLiteral("练习情况"));
    resize(1150, 700);

    classes_ = new QListWidget(this);
    classes_->setObjectName(QStringLiteral("practiceClassList"));
    connect(classes_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) {
            showClass(item->text());
        }
    });

    from_ = new QDateEdit(this);
    from_->setObjectName(QStringLiteral("practiceFrom"));
    to_ = new QDateEdit(this);
    to_->setObjectName(QStringLiteral("practiceTo"));
    for (QDateEdit* edit : {from_, to_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("从"), this));
    range->addWidget(from_);
    range->addWidget(new QLabel(QStringLiteral("到"), this));
    range->addWidget(to_);
    connect(addButton(this, range, "previousWeekButton", QStringLiteral("上一周")),
            &QPushButton::clicked, this, [this] { showWeekOf(from_->date().addDays(-7)); });
    connect(addButton(this, range, "thisWeekButton", QStringLiteral("本周")), &QPushButton::clicked,
            this, [this] { showWeekOf(QDate::currentDate()); });
    connect(addButton(this, range, "nextWeekButton", QStringLiteral("下一周")),
            &QPushButton::clicked, this, [this] { showWeekOf(from_->date().addDays(7)); });
    range->addStretch();
    showWeekOf(QDate::currentDate());
    // A range whose end comes before its start is put right by moving the other end.
    connect(from_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (to_->date() < day) {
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

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("practiceTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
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
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 950});

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("practiceState"));
    state_->setWordWrap(true);
    auto* refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton, &QPushButton::clicked, this, &PracticeViewWindow::refresh);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(state_, 1);
    bottom->addWidget(refreshButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    connect(practice_, &SchoolPractice::classesAnswered, this, &PracticeViewWindow::showClasses);
    connect(practice_, &SchoolPractice::classAnswered, this, &PracticeViewWindow::showAnswer);
    connect(practice_, &SchoolPractice::failed, this, [this](const QString& error) {
        setSummary(QStringLiteral("无法读取学校成绩服务器：%1").arg(error));
    });
    connect(practice_, &SchoolPractice::busyChanged, this, [this](bool busy) {
        state_->setText(busy ? QStringLiteral("正在读取学校成绩服务器……") : summary_);
    });
    setSummary(QStringLiteral("请选择班级"));
}

void PracticeViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void PracticeViewWindow::setSummary(const QString& text) {
    summary_ = text;
    state_->setText(practice_->isBusy() ? QStringLiteral("正在读取学校成绩服务器……") : summary_);
}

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
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    const QSignalBlocker fromBlocker(from_);
    const QSignalBlocker toBlocker(to_);
    from_->setDate(monday);
    to_->setDate(monday.addDays(6));
    askShown();
}

void PracticeViewWindow::showClasses(const QStringList& classes) {
    const QSignalBlocker blocker(classes_);
    classes_->clear();
    for (const QString& name : classes) {
        auto* item = new QListWidgetItem(name, classes_);
        if (name == className_) {
            classes_->setCurrentItem(item);
        }
    }
    if (className_.isEmpty()) {
        setSummary(classes.isEmpty() ? QStringLiteral("服务器上还没有班级的练习记录、名单或作业")
                                     : QStringLiteral("请选择班级"));
    }
}

void PracticeViewWindow::showAnswer(const ClassPractice& view) {
    if (view.className != className_ || view.from != from_->date() || view.to != to_->date()) {
        return;
    }
    shown_ = view;
    const board::ExportTable table = practiceExport(view);
    table_->clear();
    table_->setColumnCount(static_cast<int>(table.captions.size()));
    table_->setHorizontalHeaderLabels(table.captions);
    table_->setRowCount(static_cast<int>(table.rows.size()));
    for (int row = 0; row < table.rows.size(); ++row) {
        const bool idle = !view.students.at(row).practised();
        for (int column = 0; column < table.rows[row].size(); ++column) {
            auto* item = new QTableWidgetItem(table.rows[row][column]);
            if (table.numberColumns.contains(column)) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            if (idle) {
                item->setForeground(column == kStateColumn ? QColor(0xB0, 0x20, 0x20)
                                                           : QColor(0x80, 0x80, 0x80));
            }
            table_->setItem(row, column, item);
        }
    }
    table_->resizeColumnsToContents();
    for (QPushButton* button : exportButtons_) {
        button->setEnabled(true);
    }
    weakest_->setText(weakestText(view));
    assignments_->setText(assignmentsText(view));
    QString summary =
        QStringLiteral("%1：%2 人练习").arg(practiceTitle(view)).arg(view.practised());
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
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("导出练习情况（CSV）"), QString(), QStringLiteral("CSV 文件 (*.csv)"),
        fileName(practiceTitle(shown_), QStringLiteral(".csv")), QStringLiteral(".csv"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!board::writeTableCsv(path, practiceExport(shown_),
                              gbk ? board::CsvEncoding::Gbk : board::CsvEncoding::Utf8, &error)) {
        services().dialogs->fileError(this, error);
    }
}

void PracticeViewWindow::exportXlsx() {
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("导出练习情况（Excel）"), QString(),
        QStringLiteral("Excel 工作簿 (*.xlsx)"),
        fileName(practiceTitle(shown_), QStringLiteral(".xlsx")), QStringLiteral(".xlsx"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!board::writeTableXlsx(path, practiceExport(shown_), &error)) {
        services().dialogs->fileError(this, error);
    }
}

void PracticeViewWindow::exportPdf() {
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("导出练习情况（PDF）"), QString(), QStringLiteral("PDF 文件 (*.pdf)"),
        fileName(practiceTitle(shown_), QStringLiteral(".pdf")), QStringLiteral(".pdf"));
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
