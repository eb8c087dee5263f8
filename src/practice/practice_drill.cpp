// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_drill.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/text_lines.h"
#include "practice/hint_table.h"
#include "practice/practice_run.h"
#include "practice/practice_text.h"

namespace dazi {

namespace {

// Builds a practice text out of the characters typed wrong most and writes it to the practice text
// file. The data goes one way: the code table and word list become DrillSources, the history's
// ranking is narrowed to characters found there, and makeDrill() turns these into lines with a
// seeded generator. The steps share no state and pass plain values. All text stays in GBK bytes,
// and the stepping by two relies on each character being two bytes long, which is established
// while the sources are read.
bool isTwoByteCharacter(const QByteArray& bytes) {
    return bytes.size() == 2 && gbkCharacterLength(bytes, 0) == 2;
}

// Whether the word holds the character as one of its characters (not across two of them).
bool wordHolds(const QByteArray& word, const QByteArray& character) {
    // Compares at even offsets only: in A1 B2 C3 D4 the pair B2 C3 is not found. The character
    // must have two bytes, as both are read unchecked.
    for (qsizetype i = 0; i + 1 < word.size(); i += 2) {
        if (word[i] == character[0] && word[i + 1] == character[1]) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString drillTextName() {
    return QStringLiteral("薄弱字练习");
}

std::optional<DrillSources> readDrillSources(const QString& tablePath, const QString& wordsPath,
                                             QString* error) {
    const std::optional<QList<QByteArray>> table = readLines(tablePath, kMaxHintEntries, error);
    if (!table) {
        return std::nullopt;
    }
    DrillSources sources;
    QSet<QByteArray> known;
    for (const QByteArray& line : *table) {
        const QByteArray key = hintKey(line).toByteArray();
        // Several table lines can share a key. The set drops the repeats, while the list keeps the
        // order of first appearance, which a QSet would lose.
        if (isTwoByteCharacter(key) && !known.contains(key)) {
            known.insert(key);
            sources.characters.append(key);
        }
    }
    const std::optional<QList<QByteArray>> words = readLines(wordsPath, -1, nullptr);
    if (words) {
        for (const QByteArray& word : *words) {
            // Only words made of whole characters of the table.
            bool usable = !word.isEmpty() && word.size() % 2 == 0;
            for (qsizetype i = 0; usable && i < word.size(); i += 2) {
                // A six-byte word is checked at 0, 2 and 4, stopping at the first unknown pair.
                // The words kept thus have an even length, as wordHolds() expects.
                usable = known.contains(word.mid(i, 2));
            }
            if (usable) {
                sources.words.append(word);
            }
        }
    }
    return sources;
}

QList<QByteArray> drillCharacters(const QList<WeakCharacter>& ranking,
                                  const DrillSources& sources) {
    const QSet<QByteArray> known(sources.characters.begin(), sources.characters.end());
    QList<QByteArray> chosen;
    for (const WeakCharacter& weak : ranking) {
        if (chosen.size() == kDrillCharacters) {
            break;
        }
        if (known.contains(weak.character) && !chosen.contains(weak.character)) {
            chosen.append(weak.character);
        }
    }
    // The fallback applies only when nothing matched; a ranking with a single known character
    // gives a drill of that one character and is not topped up.
    if (chosen.isEmpty()) {
        chosen = sources.characters.mid(0, kDrillCharacters);
    }
    return chosen;
}

QList<QByteArray> makeDrill(const QList<QByteArray>& characters, const DrillSources& sources,
                            quint32 seed) {
    QList<QByteArray> lines;
    const qsizetype count = characters.size();
    // Without characters the total weight would be 0 and the draw would index an empty list.
    if (count == 0) {
        return lines;
    }
    // Each character's most common words.
    QList<QList<QByteArray>> words(count);
    // Takes the first matches in list order, so "most common" holds only as long as the word list
    // is sorted that way. A word may be listed under several characters.
    for (qsizetype c = 0; c < count; ++c) {
        for (const QByteArray& word : sources.words) {
            if (words[c].size() == kDrillWordsPerCharacter) {
                break;
            }
            if (word.size() <= kDrillLineBytes && wordHolds(word, characters[c])) {
                words[c].append(word);
            }
        }
    }

    // 3 characters give 8 lines, 12 give 12 and 50 give 20.
    const qsizetype lineCount = qBound(qsizetype(kDrillMinLines), count, qsizetype(kDrillMaxLines));
    QRandomGenerator random(seed);
    // The weakest character is drawn count times as often as the last one.
    const quint32 totalWeight = quint32(count * (count + 1) / 2);
    qsizetype introduced = 0;
    QByteArray line;
    // Counts closed lines only, so the item that overflows the last one is dropped with the
    // unfinished line.
    while (lines.size() < lineCount) {
        QByteArray item;
        if (introduced < count) {
            // Every character once, alone and in its most common word.
            item = characters[introduced] + characters[introduced];
            if (!words[introduced].isEmpty()) {
                item += words[introduced].first();
            }
            ++introduced;
        } else {
            quint32 draw = random.bounded(totalWeight);
            qsizetype c = 0;
            // Walks the weights count, count - 1, down to 1. With 4 characters the total is 10,
            // and a draw of 5 passes the first weight of 4, leaves 1 and stops at the second
            // character. A draw is below the total, so c stays below count.
            while (draw >= quint32(count - c)) {
                draw -= quint32(count - c);
                ++c;
            }
            const QList<QByteArray>& own = words[c];
            // A character without words uses up no random number here. The sequence of draws fixes
            // the text for a seed, so an added or reordered draw changes it.
            if (own.isEmpty() || random.bounded(3U) == 0) {
                item = characters[c];
            } else {
                item = own[qsizetype(random.bounded(quint32(own.size())))];
            }
        }
        // An item of 6 bytes still joins a line of 62, making 68, but closes a line of 64 and
        // begins the next one.
        if (line.size() + item.size() <= kDrillLineBytes) {
            line += item;
            continue;
        }
        lines.append(line);
        // The cut matters for an introduction, whose doubled character adds 4 bytes to a word of
        // up to 68; the limit is even, so no character is split.
        line = item.left(kDrillLineBytes);
    }
    return lines;
}

bool writeWeakCharacterDrill(PracticeHistory& history, quint32 seed, QString* error) {
    const std::optional<DrillSources> sources = readDrillSources(
        programFile(program_files::kHintTable), programFile(program_files::kDrillWords), error);
    if (!sources) {
        return false;
    }
    // A readable table may still hold no two-byte character, and the drill would then come out
    // empty and overwrite the practice text. The message is stored unchecked, so error must not be
    // null.
    if (sources->characters.isEmpty()) {
        *error = fileErrorMessage(programFile(program_files::kHintTable),
                                  QStringLiteral("没有可练习的汉字"));
        return false;
    }
    if (!history.open()) {
        *error = history.lastError();
        return false;
    }
    const QList<QByteArray> lines =
        makeDrill(drillCharacters(history.weakCharacters(), *sources), *sources, seed);
    QByteArray text;
    for (const QByteArray& line : lines) {
        text += line;
        text += "\r\n";
    }
    // Writing comes last, so a failure in any earlier step leaves the existing practice text as it
    // was.
    return writeFile(programFile(program_files::kPracticeText), text, error);
}

}  // namespace dazi
