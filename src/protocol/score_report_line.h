// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace dazi::protocol {

// The report line a student machine sends every 30 seconds and the teacher stores, in GBK:
// person + " " + total + "个字符/" + seconds + "秒,速度:" + chars + "字符／分钟。（计算成汉字：" +
// hanzi + "个/分钟。）". person is the sign-in line without its "xm": name, four blanks, class.
// Both sides compose and read it here and nowhere else.
struct ScoreReportLine {
    QByteArray person;  // GBK bytes as signed in
    qint32 correctBytes = 0;
    qint32 elapsedSeconds = 0;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;

    // The teacher names a student's score file after the first bytes of the line (the whole line
    // when it is shorter): the name padded with blanks, as it was typed at sign-in.
    static constexpr qsizetype kKeyLength = 8;

    QByteArray compose() const;

    // Reads a line from its end, since the person part is whatever the student typed at sign-in
    // and may hold any bytes, even the words of the fixed parts. More than one blank before the
    // total is accepted (they are not part of the person). Nothing when the fixed parts are
    // missing or cut, a number is empty or does not fit in 32 bits: the teacher keeps such a line
    // and shows it as it came.
    static std::optional<ScoreReportLine> parse(QByteArrayView line);

    // The key of a line, composed or not.
    static QByteArray keyOf(QByteArrayView line);

    // The person split into name and class at its first run of four or more blanks, as sign-in
    // joins them; without one, at its last run of blanks; without any blank the whole person is
    // the name and the class is empty.
    QByteArray name() const;
    QByteArray className() const;

    friend bool operator==(const ScoreReportLine&, const ScoreReportLine&) = default;
};

// A composed line, in one call.
inline QByteArray scoreReport(QByteArrayView person, qint32 correctBytes, qint32 elapsedSeconds,
                              qint32 charsPerMinute, qint32 hanziPerMinute) {
    return ScoreReportLine{person.toByteArray(), correctBytes, elapsedSeconds, charsPerMinute,
                           hanziPerMinute}
        .compose();
}

}  // namespace dazi::protocol
