#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace dazi::teacher {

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

}  // namespace dazi::teacher
