// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStringList>

#include "board/class_board.h"
#include "results/past_results.h"

class QChart;

namespace dazi::board {

// One student's speed (字符/分钟) across tests, oldest first.
QChart* makeSpeedHistoryChart(const QString& student, const QList<results::SpeedInTest>& speeds);

// One line of class figures as the board and the class sheet show it.
QString classFiguresText(const ClassFigures& figures);

// The printable class sheet: the title, the class figures, the histogram and one line per
// student, fastest first. False with a message in *error when the file cannot be written.
// The widths of the class sheet's columns for these rows (captions first): each as wide as its
// widest text where the page allows, the widest ones narrowed in proportion (their text wraps)
// where it does not.
QList<int> classSheetColumnWidths(const QFontMetrics& metrics, const QList<QStringList>& rows,
                                  int columns, int width);

bool writeClassSheetPdf(const QString& path, const QString& title,
                        const std::vector<BoardStudent>& students, QString* error);

}  // namespace dazi::board
