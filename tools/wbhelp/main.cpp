// SPDX-License-Identifier: GPL-3.0-or-later
// Writes wbhelp.txt, the Wubi code table of the practice window, from an ibus-table database
// (Debian's ibus-table-wubi ships the Wubi 86 table as wubi-jidian86.db).
//
// Usage: dazi_wbhelp TABLE.db OUTPUT.txt [WORDS.txt]
//
// One GBK line per character, CR LF ended: the character, then its codes from the longest to the
// shortest, separated by blanks ("中 khk kh k"). Only characters GBK can hold, the most common
// first, at most 15000 lines: the practice window reads no more.
//
// WORDS.txt, when asked for, gets the table's words of two to four characters, one per GBK line,
// CR LF ended, the most common first: only words whose every character is in OUTPUT.txt, at most
// 20000. The weak-character drill takes its words from it.

#include <sqlite3.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/gbk.h"
#include "practice/hint_table.h"

namespace {

struct Code {
    qint64 id;
    QByteArray keys;
};

struct Word {
    QString text;
    QByteArray gbk;
    qint64 frequency = -1;
    qint64 firstId = 0;
};

inline constexpr qsizetype kMaxWords = 20000;

struct Character {
    QString text;
    QByteArray gbk;
    qint64 frequency = -1;  // the highest of its rows
    qint64 firstId = 0;     // its first row in the table, to break ties
    QList<Code> codes;
};

// The codes of a Wubi 86 character use the keys a to y. The table also files symbols under codes
// that begin with z (a menu of its own, not Wubi), which a learner cannot use for the character.
bool isWubiCode(const QByteArray& keys) {
    if (keys.isEmpty()) {
        return false;
    }
    return std::all_of(keys.begin(), keys.end(), [](char c) { return c >= 'a' && c <= 'y'; });
}

// A character GBK holds as one two-byte character, and reads back as itself.
bool gbkCharacter(const QString& text, QByteArray* bytes) {
    *bytes = dazi::toGbk(text);
    return bytes->size() == 2 && dazi::fromGbk(*bytes) == text;
}

int fail(const QString& message) {
    std::fprintf(stderr, "dazi_wbhelp: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return fail(QStringLiteral("usage: dazi_wbhelp TABLE.db OUTPUT.txt [WORDS.txt]"));
    }
    const QString tablePath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);
    const QString wordsPath = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return fail(QStringLiteral("cannot open %1: %2").arg(tablePath, reason));
    }
    // user_freq holds what one user's typing taught the input method; the shipped table has only
    // the general frequency in freq, which is what ranks the characters here.
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, tabkeys, phrase, freq FROM phrases", -1, &query,
                           nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return fail(QStringLiteral("%1 is not a Wubi table: %2").arg(tablePath, reason));
    }

    QHash<QString, qsizetype> byText;
    QList<Character> characters;
    QHash<QString, qsizetype> wordByText;
    QList<Word> words;
    int step;
    while ((step = sqlite3_step(query)) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(query, 0);
        const QByteArray keys(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
        const QString phrase =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 2)));
        const qint64 frequency = sqlite3_column_int64(query, 3);
        const qsizetype length = phrase.toUcs4().size();
        if (!isWubiCode(keys)) {
            continue;
        }
        if (length >= 2 && length <= 4) {
            qsizetype index = wordByText.value(phrase, -1);
            if (index < 0) {
                QByteArray bytes = dazi::toGbk(phrase);
                if (bytes.size() != 2 * length || dazi::fromGbk(bytes) != phrase) {
                    continue;
                }
                index = words.size();
                wordByText.insert(phrase, index);
                words.append(Word{phrase, bytes, frequency, id});
            }
            words[index].frequency = std::max(words[index].frequency, frequency);
            words[index].firstId = std::min(words[index].firstId, id);
            continue;
        }
        if (length != 1) {
            continue;
        }
        qsizetype index = byText.value(phrase, -1);
        if (index < 0) {
            QByteArray bytes;
            if (!gbkCharacter(phrase, &bytes)) {
                continue;
            }
            index = characters.size();
            byText.insert(phrase, index);
            characters.append(Character{phrase, bytes, frequency, id, {}});
        }
        Character& character = characters[index];
        character.frequency = std::max(character.frequency, frequency);
        character.firstId = std::min(character.firstId, id);
        if (std::none_of(character.codes.begin(), character.codes.end(),
                         [&](const Code& code) { return code.keys == keys; })) {
            character.codes.append(Code{id, keys});
        }
    }
    const bool readFailed = step != SQLITE_DONE;
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (readFailed) {
        return fail(QStringLiteral("reading %1 failed: %2").arg(tablePath, reason));
    }

    std::stable_sort(characters.begin(), characters.end(),
                     [](const Character& a, const Character& b) {
                         if (a.frequency != b.frequency) {
                             return a.frequency > b.frequency;
                         }
                         return a.firstId < b.firstId;
                     });
    if (characters.size() > dazi::kMaxHintEntries) {
        characters.resize(dazi::kMaxHintEntries);
    }

    QByteArray output;
    for (Character& character : characters) {
        // Full code first; codes of one length in the table's order.
        std::stable_sort(character.codes.begin(), character.codes.end(),
                         [](const Code& a, const Code& b) {
                             if (a.keys.size() != b.keys.size()) {
                                 return a.keys.size() > b.keys.size();
                             }
                             return a.id < b.id;
                         });
        output += character.gbk;
        for (const Code& code : character.codes) {
            output += ' ';
            output += code.keys;
        }
        output += "\r\n";
    }
    QString error;
    if (!dazi::writeFile(outputPath, output, &error)) {
        return fail(error);
    }
    if (wordsPath.isEmpty()) {
        return 0;
    }

    QSet<QString> written;
    for (const Character& character : characters) {
        written.insert(character.text);
    }
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        if (a.frequency != b.frequency) {
            return a.frequency > b.frequency;
        }
        return a.firstId < b.firstId;
    });
    QByteArray wordOutput;
    qsizetype kept = 0;
    for (const Word& word : words) {
        if (kept == kMaxWords) {
            break;
        }
        const QList<uint> codePoints = word.text.toUcs4();
        if (!std::all_of(codePoints.begin(), codePoints.end(), [&](uint codePoint) {
                const char32_t single = codePoint;
                return written.contains(QString::fromUcs4(&single, 1));
            })) {
            continue;
        }
        wordOutput += word.gbk;
        wordOutput += "\r\n";
        ++kept;
    }
    if (!dazi::writeFile(wordsPath, wordOutput, &error)) {
        return fail(error);
    }
    return 0;
}
