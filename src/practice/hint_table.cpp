// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/hint_table.h"

namespace dazi {

namespace {

// Keys are at most two bytes: one-byte keys take slots 0..255, two-byte keys the 65536 slots
// after them. An empty key has no slot, since no window of the text is ever empty.
constexpr qsizetype kSlots = 256 + 256 * 256;

qsizetype slotOf(QByteArrayView key) {
    if (key.size() == 1) {
        return quint8(key[0]);
    }
    if (key.size() == 2) {
        return 256 + quint8(key[0]) * 256 + quint8(key[1]);
    }
    return -1;
}

}  // namespace

HintIndex::HintIndex(const QList<QByteArray>& table) : offsets_(kSlots + 1, 0) {
    // Counting sort by slot: counts, then starts, then the line numbers in file order.
    for (const QByteArray& entry : table) {
        const qsizetype slot = slotOf(hintKey(entry));
        if (slot >= 0) {
            ++offsets_[slot + 1];
        }
    }
    for (qsizetype slot = 0; slot < kSlots; ++slot) {
        offsets_[slot + 1] += offsets_[slot];
    }
    lines_.resize(offsets_[kSlots]);
    std::vector<qint32> next(offsets_.begin(), offsets_.end() - 1);
    for (qsizetype line = 0; line < table.size(); ++line) {
        const qsizetype slot = slotOf(hintKey(table.at(line)));
        if (slot >= 0) {
            lines_[next[slot]++] = qint32(line);
        }
    }
}

std::span<const qint32> HintIndex::linesWithKey(QByteArrayView key) const {
    const qsizetype slot = slotOf(key);
    if (slot < 0 || offsets_.empty()) {
        return {};
    }
    return std::span<const qint32>(lines_).subspan(offsets_[slot],
                                                   offsets_[slot + 1] - offsets_[slot]);
}

QList<QByteArray> filterHints(const QList<QByteArray>& textLines, const QList<QByteArray>& table,
                              const HintIndex& index) {
    QList<QByteArray> hints;
    for (const QByteArray& line : textLines) {
        for (qsizetype p = 0; p < line.size(); ++p) {
            const QByteArrayView window =
                QByteArrayView(line).sliced(p, qMin<qsizetype>(2, line.size() - p));
            for (const qint32 entry : index.linesWithKey(window)) {
                if (hints.size() >= kMaxHintEntries) {
                    return hints;
                }
                hints.append(table.at(entry));
            }
        }
    }
    return hints;
}

qsizetype findHint(const QList<QByteArray>& hints, qsizetype count, QByteArrayView key) {
    if (key.isEmpty()) {
        return -1;
    }
    const qsizetype end = qMin(count, hints.size());
    for (qsizetype i = 0; i < end; ++i) {
        if (hintKey(hints.at(i)) == key) {
            return i;
        }
    }
    return -1;
}

}  // namespace dazi
