// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/past_results.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include "protocol/score_report_line.h"

namespace dazi::results {

std::optional<ReportFigures> storedReportFigures(const QSqlQuery& query, int parsedColumn) {
    // Either an integer (SQLite) or a boolean (PostgreSQL).
    if (!query.value(parsedColumn).toBool()) {
        return std::nullopt;
    }
    ReportFigures figures;
    figures.name = query.value(parsedColumn + 1).toByteArray();
    figures.className = query.value(parsedColumn + 2).toByteArray();
    figures.correctBytes = query.value(parsedColumn + 3).toInt();
    figures.elapsedSeconds = query.value(parsedColumn + 4).toInt();
    figures.charsPerMinute = query.value(parsedColumn + 5).toInt();
    figures.hanziPerMinute = query.value(parsedColumn + 6).toInt();
    return figures;
}

std::vector<ReportTally> tallyReports(const QList<PastReport>& reports) {
    std::vector<ReportTally> tallies;
    QHash<QByteArray, std::size_t> indexOfKey;
    for (const PastReport& report : reports) {
        QByteArray key = protocol::ScoreReportLine::keyOf(report.line);
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.cend()) {
            found = indexOfKey.insert(key, tallies.size());
            tallies.emplace_back().key = std::move(key);
        }
        // Read again from the line, as the live board read it: a list from elsewhere may not
        // carry the figures.
        addToTally(tallies[*found], report.line, parseReportLine(report.line), report.received,
                   report.afterEnd, report.trust);
    }
    return tallies;
}

}  // namespace dazi::results
