/*
 * Reduces a parsed score line to the figures that the history stores.
 */
#include "teacher/results/report_figures.h"

#include "protocol/score_report_line.h"

namespace dazi::teacher {

std::optional<ReportFigures> parseReportLine(QByteArrayView line) {
    const std::optional<protocol::ScoreReportLine> report = protocol::ScoreReportLine::parse(line);
    if (!report) {
        return std::nullopt;
    }
    // The values are matched to the members by position, so this order must follow the declaration
    // of ReportFigures.
    return ReportFigures{report->name(),         report->className(),    report->correctBytes,
                         report->elapsedSeconds, report->charsPerMinute, report->hanziPerMinute};
}

}  // namespace dazi::teacher
