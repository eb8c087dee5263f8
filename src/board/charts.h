#pragma once

#include <QList>
#include <QString>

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
bool writeClassSheetPdf(const QString& path, const QString& title,
                        const std::vector<BoardStudent>& students, QString* error);

}  // namespace dazi::board
