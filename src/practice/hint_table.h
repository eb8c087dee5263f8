// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <span>
#include <vector>

namespace dazi {

// The Wubi code table (wbhelp.txt) and the lists the practice window builds from it. An entry is
// one line of the table; its key is its first character, the first two bytes, or the whole entry
// when it is shorter. The rest of the line is shown as it is and never parsed.

// Both the table and the hint list hold at most this many entries; lines beyond it are not read
// into the table, and matches beyond it are not added to the list.
inline constexpr qsizetype kMaxHintEntries = 15000;

inline QByteArrayView hintKey(QByteArrayView entry) {
    return entry.first(qMin<qsizetype>(2, entry.size()));
}

// The table lines of each key, in file order, built once per load of the table. With it the
// pre-filter costs one look-up per byte of text plus one copy per match, instead of comparing
// every byte position of the text with every line of the table.
class HintIndex {
  public:
    HintIndex() = default;
    explicit HintIndex(const QList<QByteArray>& table);

    // The numbers (from 0) of the table lines whose key equals key, in file order.
    std::span<const qint32> linesWithKey(QByteArrayView key) const;

  private:
    std::vector<qint32> offsets_;  // per key slot, where its lines start in lines_
    std::vector<qint32> lines_;
};

// The entries of the table whose key occurs in the text. Every byte position of every text line,
// not only the starts of characters, gives a window of the two bytes there (the last byte alone
// at a line's end), and each window adds all entries with that key in file order; a character
// that occurs five times adds its entries five times. The list stops at kMaxHintEntries.
QList<QByteArray> filterHints(const QList<QByteArray>& textLines, const QList<QByteArray>& table,
                              const HintIndex& index);

// The position of the first of the first count hints whose key equals key, or -1. An empty key
// finds nothing.
qsizetype findHint(const QList<QByteArray>& hints, qsizetype count, QByteArrayView key);

}  // namespace dazi
