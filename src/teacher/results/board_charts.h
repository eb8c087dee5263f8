#pragma once

#include <QList>
#include <QString>

#include "teacher/results/class_board.h"
#include "teacher/results/result_history.h"

class QChart;

namespace dazi::teacher {

// One student's speed (字符/分钟) across tests, oldest first.
QChart* makeSpeedHistoryChart(const QString& student, const QList<SpeedInTest>& speeds);

// One line of class figures as the board and the class sheet show it.
QString classFiguresText(const ClassFigures& figures);

// The printable class sheet: the title, the class figures, the histogram and one line per
// student, fastest first. False with a message in *error when the file cannot be written.
bool writeClassSheetPdf(const QString& path, const QString& title,
                        const std::vector<BoardStudent>& students, QString* error);

}  // namespace dazi::teacher
