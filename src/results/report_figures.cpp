// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/report_figures.h"

#include "protocol/score_report_line.h"

namespace dazi::results {

std::optional<ReportFigures> parseReportLine(QByteArrayView line) {
    const std::optional<protocol::ScoreReportLine> report = protocol::ScoreReportLine::parse(line);
    if (!report) {
        return std::nullopt;
    }
    return ReportFigures{report->name(),         report->className(),    report->correctBytes,
                         report->elapsedSeconds, report->charsPerMinute, report->hanziPerMinute};
}

void addToTally(ReportTally& tally, const QByteArray& line, std::optional<ReportFigures> figures,
                const QDateTime& received, bool afterEnd, const TrustNote& trust) {
    ++tally.reports;
    if (!tally.lastReport.isValid() || received >= tally.lastReport) {
        tally.lastReport = received;
        tally.unreadLine.clear();
        if (figures) {
            // The clock of a student machine only goes forward: fewer seconds than shown means
            // an older report that was held up on its way.
            if (!tally.figures || figures->elapsedSeconds >= tally.figures->elapsedSeconds) {
                tally.figures = std::move(figures);
            }
        } else {
            tally.unreadLine = line;
        }
    } else if (figures) {
        // Received before the latest one, but handed over after it.
        if (!tally.figures || figures->elapsedSeconds > tally.figures->elapsedSeconds) {
            tally.figures = std::move(figures);
        }
    }
    tally.toldToEnd = tally.toldToEnd || afterEnd;
    tally.trust.merge(trust);
}

}  // namespace dazi::results
