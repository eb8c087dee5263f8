// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pinyin.txt, the pinyin table of the course's pinyin lessons, from a Rime dictionary
// (Debian's rime-data-pinyin-simp ships pinyin_simp.dict.yaml: after its header, one entry per
// line, the text, a tab, its syllables separated by blanks, and a tab and its weight).
//
// Usage: dazi_pinyin pinyin_simp.dict.yaml OUTPUT.txt
//
// One GBK line per entry, CR LF ended: the text, then its syllables, separated by blanks ("银行
// yin hang"). First the single characters, the most common first, each with its most common
// reading; then the words of two to four characters, the most common first, each with the
// readings its characters have in it (行走 xing zou beside 银行 yin hang). Only entries GBK can
// hold, of Chinese characters only, with one syllable per character.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/gbk.h"

namespace {

using dazi::fromGbk;
using dazi::toGbk;

constexpr int kCharacters = 4000;
constexpr int kWords = 8000;

struct Entry {
    QString text;
    QString syllables;
    qint64 weight = 0;
};

bool isChinese(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x4E00 || c.unicode() > 0x9FFF) {
            return false;
        }
    }
    return !text.isEmpty();
}

bool gbkHolds(const QString& text) {
    return fromGbk(toGbk(text)) == text;
}

bool isSyllable(const QString& syllable) {
    for (const QChar c : syllable) {
        if (c < u'a' || c > u'z') {
            return false;
        }
    }
    return !syllable.isEmpty();
}

void sortByWeight(QList<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.text < b.text;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dazi_pinyin pinyin_simp.dict.yaml OUTPUT.txt\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "dazi_pinyin: cannot read %s: %s\n", argv[1],
                     qPrintable(input.errorString()));
        return 1;
    }
    const QStringList lines = QString::fromUtf8(input.readAll()).split(u'\n');
    // The entries follow the header's closing "...".
    qsizetype start = lines.indexOf(QStringLiteral("..."));
    if (start < 0) {
        start = lines.indexOf(QStringLiteral("...\r"));
    }
    if (start < 0) {
        std::fprintf(stderr, "dazi_pinyin: %s has no dictionary header\n", argv[1]);
        return 1;
    }
    QHash<QString, Entry> characters;
    QHash<QString, Entry> words;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 2) {
            continue;
        }
        const QString& text = fields.at(0);
        const QStringList syllables = fields.at(1).split(u' ', Qt::SkipEmptyParts);
        const qint64 weight = fields.size() > 2 ? fields.at(2).trimmed().toLongLong() : 0;
        if (!isChinese(text) || text.size() > 4 || syllables.size() != text.size() ||
            !std::all_of(syllables.cbegin(), syllables.cend(), isSyllable) || !gbkHolds(text)) {
            continue;
        }
        QHash<QString, Entry>& table = text.size() == 1 ? characters : words;
        const auto found = table.constFind(text);
        // A text with several readings keeps its most common one.
        if (found == table.constEnd() || found->weight < weight) {
            table.insert(text, {text, syllables.join(u' '), weight});
        }
    }
    QList<Entry> characterList = characters.values();
    QList<Entry> wordList = words.values();
    sortByWeight(characterList);
    sortByWeight(wordList);
    QByteArray output;
    auto add = [&output](const QList<Entry>& entries, int limit) {
        for (qsizetype i = 0; i < entries.size() && i < limit; ++i) {
            output += toGbk(entries.at(i).text + u' ' + entries.at(i).syllables) + "\r\n";
        }
    };
    add(characterList, kCharacters);
    add(wordList, kWords);
    QString error;
    if (!dazi::writeFile(QString::fromLocal8Bit(argv[2]), output, &error)) {
        std::fprintf(stderr, "dazi_pinyin: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
