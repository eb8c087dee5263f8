// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include "practice/hint_table.h"

namespace dazi::test {

// The pre-filter as the practice window has always described it, word for word: every byte
// position of every text line against every line of the table. It stops adding at the list's
// limit, as ours does. The reference for filterHints, and the baseline of its benchmark.
inline QList<QByteArray> literalFilterHints(const QList<QByteArray>& textLines,
                                            const QList<QByteArray>& table) {
    QList<QByteArray> hints;
    for (const QByteArray& line : textLines) {
        for (qsizetype p = 0; p < line.size(); ++p) {
            const QByteArrayView window =
                QByteArrayView(line).sliced(p, p + 1 < line.size() ? 2 : 1);
            for (qsizetype k = 0; k < table.size(); ++k) {
                const QByteArray& entry = table.at(k);
                const QByteArrayView key =
                    QByteArrayView(entry).first(qMin<qsizetype>(entry.size(), 2));
                if (key == window) {
                    if (hints.size() >= kMaxHintEntries) {
                        return hints;
                    }
                    hints.append(entry);
                }
            }
        }
    }
    return hints;
}

}  // namespace dazi::test
