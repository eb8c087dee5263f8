// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/view_window_parts.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "platform/dialogs.h"
#include "platform/services.h"

namespace dazi::school {

// Builds and fills the widgets that the windows on the school's results have in common, and takes
// a table from the save dialog to the written file. The makers hand each new widget to its parent,
// which then owns it; the fillers replace the contents of a widget made earlier. A list reports
// picks through the callback given to makeClassList, and fillClassList silences that path while it
// refills. An export runs from exportTableFile through askExportPath and exportFileName to the
// board's writers. Nothing is kept between calls.
QPushButton* addButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

// Works on its own copy of the name and leaves the suffix as given: "初一 1/2班" with ".csv" becomes
// "初一-1-2班.csv".
QString exportFileName(QString name, const QString& suffix) {
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u' ') {
            c = u'-';
        }
    }
    return name + suffix;
}

QListWidget* makeClassList(QWidget* parent, const QString& objectName,
                           const std::function<void(const QString&)>& picked) {
    auto* list = new QListWidget(parent);
    list->setObjectName(objectName);
    // The signal also comes when code changes the current item, and with null when there is none
    // left, hence the test. The parent as context ends the connection when it is destroyed.
    QObject::connect(list, &QListWidget::currentItemChanged, parent,
                     [picked](QListWidgetItem* item) {
                         if (item) {
                             picked(item->text());
                         }
                     });
    return list;
}

void fillClassList(QListWidget* list, const QStringList& names, const QString& current) {
    // Without the blocker, clearing the list and setting the current item would call the pick
    // callback as if the teacher had clicked. The blocker lasts until the function returns. A
    // `current` missing from the names leaves no item current.
    const QSignalBlocker blocker(list);
    list->clear();
    for (const QString& name : names) {
        // Giving the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(name, list);
        if (name == current) {
            list->setCurrentItem(item);
        }
    }
}

void setUpDayEdit(QDateEdit* edit) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
}

QTableWidget* makeFigureTable(QWidget* parent, const QString& objectName) {
    auto* table = new QTableWidget(parent);
    table->setObjectName(objectName);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    return table;
}

void fillFigureTable(QTableWidget* view, const board::ExportTable& table,
                     const std::function<void(int row, int column, QTableWidgetItem*)>& style) {
    // This drops the old items and captions. The column count must be set before the labels, since
    // only existing columns take one.
    view->clear();
    view->setColumnCount(static_cast<int>(table.captions.size()));
    view->setHorizontalHeaderLabels(table.captions);
    view->setRowCount(static_cast<int>(table.rows.size()));
    for (int row = 0; row < table.rows.size(); ++row) {
        for (int column = 0; column < table.rows[row].size(); ++column) {
            auto* item = new QTableWidgetItem(table.rows[row][column]);
            if (table.numberColumns.contains(column)) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            // The style runs after the alignment, so it may override it. A cell that a short row
            // lacks gets no item and no call.
            if (style) {
                style(row, column, item);
            }
            view->setItem(row, column, item);
        }
    }
    view->resizeColumnsToContents();
}

QLabel* makeStateLabel(QWidget* parent, const QString& objectName) {
    auto* state = new QLabel(parent);
    state->setObjectName(objectName);
    state->setWordWrap(true);
    return state;
}

// The summary isn't stored while busy: the caller keeps it and calls again once the answer is
// there.
void showState(QLabel* state, const QString& summary, bool busy) {
    state->setText(busy ? QStringLiteral("正在读取学校成绩服务器……") : summary);
}

QPushButton* makeRefreshButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("刷新"), parent);
    button->setObjectName(QStringLiteral("refreshButton"));
    return button;
}

QString askExportPath(QWidget* parent, const QString& title, ExportFile file, const QString& name) {
    QString filter;
    QString suffix;
    switch (file) {
        case ExportFile::Csv:
            filter = QStringLiteral("CSV 文件 (*.csv)");
            suffix = QStringLiteral(".csv");
            break;
        case ExportFile::Xlsx:
            filter = QStringLiteral("Excel 工作簿 (*.xlsx)");
            suffix = QStringLiteral(".xlsx");
            break;
        case ExportFile::Pdf:
            filter = QStringLiteral("PDF 文件 (*.pdf)");
            suffix = QStringLiteral(".pdf");
            break;
    }
    // The name is only a proposal, cleaned for use as a file name; the suffix goes along
    // separately as well.
    return services().dialogs->saveFile(parent, title, QString(), filter,
                                        exportFileName(name, suffix), suffix);
}

void exportTableFile(QWidget* parent, const QString& title, const board::ExportTable& table,
                     const QString& name, TableFormat format) {
    // Both CSV formats share one dialog filter and suffix; they part only at the writer, which
    // gets the encoding.
    const bool xlsx = format == TableFormat::Xlsx;
    const QString path =
        askExportPath(parent, title, xlsx ? ExportFile::Xlsx : ExportFile::Csv, name);
    if (path.isEmpty()) {
        return;
    }
    QString error;
    const bool written =
        xlsx ? board::writeTableXlsx(path, table, &error)
             : board::writeTableCsv(path, table,
                                    format == TableFormat::GbkCsv ? board::CsvEncoding::Gbk
                                                                  : board::CsvEncoding::Utf8,
                                    &error);
    if (!written) {
        services().dialogs->fileError(parent, error);
    }
}

}  // namespace dazi::school
