// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "results/report_figures.h"

class QSqlQuery;

namespace dazi::results {

// One test as the history keeps it.
struct PastTest {
    qint64 id = 0;
    QDateTime started;
    QDateTime ended;  // invalid while the test runs, or when the teacher program was ended first
    QByteArray sampleFirstLine;
    QByteArray sampleHash;  // SHA-256 of the sample's bytes, in hex
    QString teacherHost;
};

// One report as the history keeps it.
struct PastReport {
    qint64 id = 0;
    QDateTime received;
    QByteArray key;
    QByteArray line;
    bool afterEnd = false;  // answered with the end word
    std::optional<ReportFigures> figures;
    TrustNote trust;  // unchecked for a report kept before the checks
};

// A student's speed in one past test: the figures of the last report that could be read.
struct SpeedInTest {
    qint64 testId = 0;
    QDateTime started;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
};

// The reports of a test added up by score key (addToTally), in the order the keys first reported.
std::vector<ReportTally> tallyReports(const QList<PastReport>& reports);

// The figures of a stored report from a row that holds, from the column parsedColumn on, whether
// its line could be read, then the name, the class, the correct bytes, the seconds and the two
// speeds: the layout of both the history's and the school server's report rows.
std::optional<ReportFigures> storedReportFigures(const QSqlQuery& query, int parsedColumn);

}  // namespace dazi::results
