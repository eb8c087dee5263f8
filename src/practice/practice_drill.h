// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "practice/practice_history.h"

namespace dazi {

// The weak-character drill: a practice text made from the characters the user gets wrong most,
// each alone and inside common words that hold it.

// A drill line is at most as wide as the rows' red marker line shows bytes: 556 pixels at 8 pixels
// a byte hold 69, which is 34 whole Chinese characters.
inline constexpr qsizetype kDrillLineBytes = 68;
inline constexpr int kDrillMinLines = 8;
inline constexpr int kDrillMaxLines = 20;
// How many weak characters one drill practises.
inline constexpr int kDrillCharacters = 20;
// How many of its most common words each character brings.
inline constexpr int kDrillWordsPerCharacter = 6;

// The words table beside wbhelp.txt in the program folder: one GBK word per line, most common
// first, every character of it in wbhelp.txt.

// The name under which a drill is kept in the history.
QString drillTextName();

struct DrillSources {
    // The two-byte characters of the code table, in its order (the most common first).
    QList<QByteArray> characters;
    // Words of those characters only, the most common first.
    QList<QByteArray> words;
};

// Reads the code table and the words table. A words table that cannot be read leaves the drill
// without words; a code table that cannot be read is an error.
std::optional<DrillSources> readDrillSources(const QString& tablePath, const QString& wordsPath,
                                             QString* error);

// The characters a drill practises: the ranking's two-byte characters that the table holds, the
// weakest first, at most kDrillCharacters; with none of them, the table's most common ones.
QList<QByteArray> drillCharacters(const QList<WeakCharacter>& ranking, const DrillSources& sources);

// The drill's lines (without line ends): one line per character practised, kDrillMinLines to
// kDrillMaxLines of them, each at most kDrillLineBytes. It first brings every character once, then
// draws characters (the weaker the more often) and, for each, the character itself or one of its
// words. The same characters, sources and seed give the same lines.
QList<QByteArray> makeDrill(const QList<QByteArray>& characters, const DrillSources& sources,
                            quint32 seed);

// Makes the drill from the history and the tables in the current directory, and writes it as the
// practice text. False with a message for the user in *error when it could not.
bool writeWeakCharacterDrill(PracticeHistory& history, quint32 seed, QString* error);

}  // namespace dazi
