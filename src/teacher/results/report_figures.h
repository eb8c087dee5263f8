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

// Reads the figures of a report line:
// person + " " + total + "个字符/" + seconds + "秒,速度:" + chars + "字符／分钟。（计算成汉字：" +
// hanzi + "个/分钟。）". The line is read from its end, since the person part is whatever the
// student typed at sign-in and may hold any bytes, even the words of the fixed parts. More than
// one blank before the total is accepted. The person splits into name and class at its first run
// of four or more blanks, as sign-in joins them; without one, at its last run of blanks; without
// any blank the whole person is the name. Nothing when the fixed parts are missing or cut, a
// number is empty or does not fit in 32 bits: such a line is kept and shown as it came.
std::optional<ReportFigures> parseReportLine(QByteArrayView line);

}  // namespace dazi::teacher
