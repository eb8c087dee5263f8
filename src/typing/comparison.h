// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace dazi {

// The byte-wise comparison of one typed line with its sample line. Purely positional: it knows
// nothing of GBK character boundaries and never realigns.
struct RowComparison {
    QByteArray
        marker;  // one byte per typed byte: '-' where wrong or past the sample, ' ' where equal
    int correct = 0;         // typed bytes equal to the sample's byte at the same position
    bool lastWrong = false;  // the typed text is non-empty and its last byte is wrong
};

RowComparison compareRow(QByteArrayView typed, QByteArrayView sample);

// A line is complete once the typed text is at least as long as the sample.
inline bool isComplete(QByteArrayView typed, QByteArrayView sample) {
    return typed.size() >= sample.size();
}

// The key of the next character to type: the (at most two) sample bytes that begin right after
// the typed text. Empty when the typed text reaches the sample's end.
QByteArray nextCharacterKey(QByteArrayView sample, qsizetype typedLength);

}  // namespace dazi
