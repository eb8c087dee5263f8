// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/comparison.h"

namespace dazi {

// Marks a typed line byte by byte against its sample and picks the sample bytes that come next,
// both by position alone.
RowComparison compareRow(QByteArrayView typed, QByteArrayView sample) {
    RowComparison result;
    const qsizetype length = typed.size();
    result.marker.resize(length);
    char* marker = result.marker.data();
    const qsizetype common = qMin(length, sample.size());
    int correct = 0;
    for (qsizetype p = 0; p < common; ++p) {
        const bool equal = typed[p] == sample[p];
        marker[p] = equal ? ' ' : '-';
        correct += equal ? 1 : 0;
    }
    // Typed "abcd" against sample "abX" gives two spaces and two dashes, correct 2 and lastWrong
    // true.
    for (qsizetype p = common; p < length; ++p) {
        marker[p] = '-';
    }
    result.correct = correct;
    result.lastWrong = length > 0 && marker[length - 1] == '-';
    return result;
}

QByteArray nextCharacterKey(QByteArrayView sample, qsizetype typedLength) {
    if (typedLength < 0 || typedLength >= sample.size()) {
        return {};
    }
    // With one sample byte left the key is that single byte.
    return sample.sliced(typedLength, qMin<qsizetype>(2, sample.size() - typedLength))
        .toByteArray();
}

}  // namespace dazi
