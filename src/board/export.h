// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "board/class_board.h"

namespace dazi::board {

// The students of a board in the order of the exports: fastest first, then the students without
// readable figures, then the listed students who never reported ("未到"), each group by key.
std::vector<BoardStudent> exportOrder(const std::vector<BoardStudent>& students);

enum class CsvEncoding {
    // With a byte-order mark, so that spreadsheet programs take it for UTF-8.
    Utf8,
    // The names and classes as the student machines sent them, for programs that want GBK.
    Gbk,
};

// One header line and one line per student, CR LF after each; fields with a comma, a semicolon,
// a tab, a quote, a line break or blanks at either end are quoted. A text field that begins with
// "=", "+", "-", "@" or a tab gets a leading "'", so that a spreadsheet program shows a name and
// never runs it as a formula.
QByteArray boardCsv(const std::vector<BoardStudent>& students, CsvEncoding encoding);

// False with a message in *error when the file cannot be written.
bool writeBoardCsv(const QString& path, const std::vector<BoardStudent>& students,
                   CsvEncoding encoding, QString* error);

// A workbook with the sheet "成绩" (the same columns as the CSV, numbers as numbers) and the sheet
// "班级" with the class figures.
bool writeBoardXlsx(const QString& path, const std::vector<BoardStudent>& students,
                    const ClassFigures& figures, const QString& title, QString* error);

// Figures other than a board's (a class across tests, a student across tests), exported the way
// the board is: the same CSV rules and encodings, a workbook with one sheet.
struct ExportTable {
    QString sheet;  // the workbook's sheet
    QStringList captions;
    QList<QStringList> rows;
    // Numbers in the workbook; in the CSV they are written as they are, never taken for text.
    QList<int> numberColumns;
};
QByteArray tableCsv(const ExportTable& table, CsvEncoding encoding);
bool writeTableCsv(const QString& path, const ExportTable& table, CsvEncoding encoding,
                   QString* error);
bool writeTableXlsx(const QString& path, const ExportTable& table, QString* error);

// The column captions of the exports.
QStringList exportCaptions();
// One student's fields as text, in the order of exportCaptions().
QStringList exportFields(const BoardStudent& student);

}  // namespace dazi::board
