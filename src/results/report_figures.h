// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QtGlobal>
#include <optional>

#include "results/trust_note.h"

namespace dazi::results {

// The figures a student machine puts in its report line: the person as signed in (name, blanks,
// class), the correct bytes, the seconds and both speeds. Text stays GBK bytes as received.
struct ReportFigures {
    QByteArray name;
    QByteArray className;
    qint32 correctBytes = 0;
    qint32 elapsedSeconds = 0;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;

    friend bool operator==(const ReportFigures&, const ReportFigures&) = default;
};

// Reads the figures of a report line (protocol::ScoreReportLine::parse), its person split into
// name and class. Nothing when the line cannot be read: such a line is kept and shown as it came.
std::optional<ReportFigures> parseReportLine(QByteArrayView line);

// What the reports of one score key in one test come to, as the board shows them. The live board
// and the history's per-student rows both add reports with addToTally, so a past test's board
// read from those rows is the board its reports made.
struct ReportTally {
    QByteArray key;
    // From the report with the most seconds: a report that comes late does not set the figures
    // back. Empty while no report of this key could be read.
    std::optional<ReportFigures> figures;
    // The latest report's bytes, when they could not be read; such a line is shown as it came.
    QByteArray unreadLine;
    QDateTime lastReport;
    int reports = 0;
    // A report arrived after the end word was set, so its answer told the machine to stop.
    bool toldToEnd = false;
    // What the teacher's checks found in any of the reports: a flag stays once raised.
    TrustNote trust;
};

// Adds one report, in the order the reports were handed over; figures are the line's own
// (parseReportLine), passed in by callers that have them already.
void addToTally(ReportTally& tally, const QByteArray& line, std::optional<ReportFigures> figures,
                const QDateTime& received, bool afterEnd, const TrustNote& trust = {});

}  // namespace dazi::results
