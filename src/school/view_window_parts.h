// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "board/export.h"

class QDateEdit;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace dazi::school {

// The pieces the windows that read the school's server are built of alike: the lists, the
// tables, the state line and the exports look and act the same in each of them.

// A push button with its object name, put at the end of the row.
QPushButton* addButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text);

// A name for a file: no folder separators, no blanks.
QString exportFileName(QString name, const QString& suffix);

// A list of the classes; picking one calls `picked` with its name.
QListWidget* makeClassList(QWidget* parent, const QString& objectName,
                           const std::function<void(const QString&)>& picked);
// Fills the list with the names, the one shown before staying current, without a pick.
void fillClassList(QListWidget* list, const QStringList& names, const QString& current);

// A day picker with its calendar, showing the day as the reports write it.
void setUpDayEdit(QDateEdit* edit);

// A table that shows figures: read only, a row picked whole, no row numbers.
QTableWidget* makeFigureTable(QWidget* parent, const QString& objectName);
// Fills the table with the export's captions and rows, the numbers aligned right; `style`, when
// given, dresses each item before it is placed.
void fillFigureTable(QTableWidget* view, const board::ExportTable& table,
                     const std::function<void(int row, int column, QTableWidgetItem*)>& style = {});

// The state line under a window's views.
QLabel* makeStateLabel(QWidget* parent, const QString& objectName);
// Shows what the window last said, or, while an answer is awaited, that the server is being
// read.
void showState(QLabel* state, const QString& summary, bool busy);

// "刷新", the button that reads the server again.
QPushButton* makeRefreshButton(QWidget* parent);

// The kinds of file a window exports to, each with its filter and suffix in the save dialog.
enum class ExportFile { Csv, Xlsx, Pdf };

// Asks where to save an export; empty when the teacher cancelled.
QString askExportPath(QWidget* parent, const QString& title, ExportFile file, const QString& name);
// How a table is written: CSV in either encoding, or an Excel workbook.
enum class TableFormat { Utf8Csv, GbkCsv, Xlsx };
// Asks where to save the table and writes it there; a failure to write is shown.
void exportTableFile(QWidget* parent, const QString& title, const board::ExportTable& table,
                     const QString& name, TableFormat format);

}  // namespace dazi::school
