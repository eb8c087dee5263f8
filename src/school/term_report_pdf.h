// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "school/term_report.h"

namespace dazi::school {

// The term report on A4 paper, for a parents' meeting: a page for each student of the report
// (more when a student's tests do not fit on one), with the student's name and class, the term,
// a line of figures, the speed across the term beside the class's median and the weekly
// practice, the tests, the minutes of each week, the lessons passed and the assignments. False,
// with a message in *error, when the file cannot be written; a file of that name is then left
// as it was.
bool writeTermReportPdf(const QString& path, const TermReport& report, QString* error);

// The report's figures line of one student, as its page shows it.
QString termFiguresText(const TermStudent& student);

}  // namespace dazi::school
