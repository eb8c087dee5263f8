// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace dazi {

// Splits GBK text into lines. A line ends at CR LF, at a lone CR or at a lone LF; the end of the
// data ends the last line even without a break, and an empty text has no line. Breaks are not
// part of the lines. At most maxLines lines are returned (a negative limit means no limit); the
// rest of the text is not looked at.
QList<QByteArray> splitLines(QByteArrayView text, qsizetype maxLines = -1);

// Counts the lines splitLines would return, without a limit.
qsizetype countLines(QByteArrayView text);

// Reads a text file and splits it into at most maxLines lines. On failure returns nothing and
// puts a message for the user into *error.
std::optional<QList<QByteArray>> readLines(const QString& path, qsizetype maxLines,
                                           QString* error = nullptr);

}  // namespace dazi
