// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace dazi {

// The tables the course teaches from: the Wubi 86 keyboard with its roots by zone, the Wubi codes
// of the characters (wbhelp.txt), the common words (wbwords.txt) and the pinyin of the common
// characters and words (pinyin.txt, made at build time).

// One key of the Wubi 86 keyboard: its letter, its zone (1 横, 2 竖, 3 撇, 4 捺, 5 折) and place
// in the zone (1 to 5, counted from the middle of the keyboard outward), so that its number is
// zone × 10 + place; its key name character (键名字), the character of its one-letter code
// (一级简码), and its roots, the key name first.
struct WubiKey {
    char letter = 0;
    int zone = 0;
    int place = 0;
    QString keyName;
    QString firstLevel;
    QStringList roots;

    int number() const { return zone * 10 + place; }
};

// The 25 letter keys of the Wubi 86 layout, zone by zone, each zone in the order of its numbers.
const QList<WubiKey>& wubiKeys();
// The key of a letter (lower case), or nullptr.
const WubiKey* wubiKey(char letter);
// The stroke that names a zone: 横, 竖, 撇, 捺 or 折.
QString zoneStroke(int zone);
// The roots that are characters of their own (成字字根), key by key in the keyboard's order.
QStringList characterRoots();

// The Wubi codes of characters, read from the code table (one character per line, then its codes
// separated by blanks, the full code first and the shortest last), the most common characters
// first.
class WubiCodes {
  public:
    static WubiCodes fromLines(const QList<QByteArray>& lines);
    // False with the reason in *error when the file cannot be read.
    bool load(const QString& path, QString* error);

    bool isEmpty() const { return order_.isEmpty(); }
    // The codes of a character, the full code first; empty where the table has none.
    QStringList codes(const QString& character) const { return codes_.value(character); }
    QString fullCode(const QString& character) const;
    QString shortestCode(const QString& character) const;
    // The characters of the table, the most common first.
    const QStringList& characters() const { return order_; }
    // The most common characters whose shortest code has this many letters.
    QStringList withShortestCode(int letters, int limit) const;
    // The code of a word by the Wubi rule: two characters take the first two letters of each,
    // three the first letter of the first two and the first two of the last, four or more the
    // first letter of the first three and of the last. Empty where a character has no code.
    QString wordCode(const QString& word) const;

  private:
    QHash<QString, QStringList> codes_;
    QStringList order_;
};

// A character or word with its pinyin, one syllable per character.
struct PinyinEntry {
    QString text;
    QStringList syllables;
    bool operator==(const PinyinEntry&) const = default;
};

// The pinyin table: one entry per line, GBK, the text, a blank and its syllables separated by
// blanks, the most common first. A character with several readings has one line, with its most
// common reading; a word gives each of its characters the reading it has in that word (银行 yin
// hang, 行走 xing zou).
class PinyinTable {
  public:
    static PinyinTable fromLines(const QList<QByteArray>& lines);
    bool load(const QString& path, QString* error);

    bool isEmpty() const { return entries_.isEmpty(); }
    // The most common single characters, from the from-th (0 first), at most count.
    QList<PinyinEntry> characters(int from, int count) const;
    // The most common words (two characters or more), likewise.
    QList<PinyinEntry> words(int from, int count) const;
    // The syllables of a text as the table has it; empty where it has no entry.
    QStringList syllables(const QString& text) const;

  private:
    QList<PinyinEntry> entries_;
    QHash<QString, int> index_;
    QList<int> characters_;
    QList<int> words_;
};

// The common words of the words table (one GBK word per line, the most common first).
QStringList readWords(const QString& path, QString* error);

}  // namespace dazi
