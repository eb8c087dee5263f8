// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/course_tables.h"

#include <QFile>
#include <optional>
#include <utility>

#include "platform/gbk.h"
#include "platform/text_lines.h"

namespace dazi {

namespace {

// Supplies the course's reference data: a built-in list of 25 keys, two lookup tables and a word
// list parsed from GBK text files. A load first checks that the file exists, then takes its raw
// lines from readTable and gives them to fromLines, which decodes, filters and indexes them; a
// failed load leaves the table as it was. The order of the lines is kept beside each hash, because
// a hash has none and the queries with a limit take their results from the front of that order.
QList<WubiKey> makeWubiKeys() {
    // Each zone's keys run from the middle of the keyboard outward: 横 G F D S A, 竖 H J K L M,
    // 撇 T R E W Q, 捺 Y U I O P, 折 N B V C X.
    auto key = [](char letter, int number, const char16_t* firstLevel, const char16_t* roots) {
        WubiKey k;
        k.letter = letter;
        // The tens digit is the zone and the units digit the place: 23 for k gives zone 2, place
        // 3, and number() puts them together again.
        k.zone = number / 10;
        k.place = number % 10;
        k.firstLevel = QString::fromUtf16(firstLevel);
        k.roots = QString::fromUtf16(roots).split(u' ', Qt::SkipEmptyParts);
        k.keyName = k.roots.value(0);
        return k;
    };
    return {
        key('g', 11, u"一", u"王 龶 五 一 戋"),
        key('f', 12, u"地", u"土 士 二 干 十 寸 雨"),
        key('d', 13, u"在", u"大 犬 三 古 石 厂 丆 镸"),
        key('s', 14, u"要", u"木 丁 西 覀"),
        key('a', 15, u"工", u"工 戈 弋 艹 廾 廿 匚 七"),
        key('h', 21, u"上", u"目 丨 上 止 卜 ⺊ 虍"),
        key('j', 22, u"是", u"日 曰 刂 リ 早 虫"),
        key('k', 23, u"中", u"口 川"),
        key('l', 24, u"国", u"田 甲 囗 四 皿 车 力"),
        key('m', 25, u"同", u"山 由 贝 冂 几"),
        key('t', 31, u"和", u"禾 丿 竹 彳 攵 夂"),
        key('r', 32, u"的", u"白 手 扌 斤"),
        key('e', 33, u"有", u"月 彡 乃 用 豕 ⺼"),
        key('w', 34, u"人", u"人 亻 八"),
        key('q', 35, u"我", u"金 钅 勹 儿 夕 犭 鱼 乂"),
        key('y', 41, u"主", u"言 丶 讠 文 方 广 亠"),
        key('u', 42, u"产", u"立 冫 丬 辛 六 门 疒"),
        key('i', 43, u"不", u"水 氵 小 ⺌"),
        key('o', 44, u"为", u"火 灬 业 米"),
        key('p', 45, u"这", u"之 辶 廴 宀 冖 礻 衤"),
        key('n', 51, u"民", u"已 乙 巳 己 尸 心 忄 羽"),
        key('b', 52, u"了", u"子 孑 耳 了 也 卩 凵"),
        key('v', 53, u"发", u"女 刀 九 臼 彐 巛"),
        key('c', 54, u"以", u"又 巴 马 厶"),
        key('x', 55, u"经", u"纟 幺 弓 匕"),
    };
}

// Gives an empty list on failure, so callers tell a failed read from an empty table only by the
// text in *error.
QList<QByteArray> readTable(const QString& path, QString* error) {
    std::optional<QList<QByteArray>> lines = readLines(path, -1, error);
    return lines ? *std::move(lines) : QList<QByteArray>();
}

}  // namespace

const QList<WubiKey>& wubiKeys() {
    // Built at the first call and kept until the program ends, so references to the list and
    // pointers from wubiKey stay valid.
    static const QList<WubiKey> keys = makeWubiKeys();
    return keys;
}

const WubiKey* wubiKey(char letter) {
    // The comparison is exact: 'g' is found, while 'G' and 'z' give nullptr.
    for (const WubiKey& key : wubiKeys()) {
        if (key.letter == letter) {
            return &key;
        }
    }
    return nullptr;
}

QString zoneStroke(int zone) {
    static const QStringList strokes{QStringLiteral("横"), QStringLiteral("竖"),
                                     QStringLiteral("撇"), QStringLiteral("捺"),
                                     QStringLiteral("折")};
    return zone >= 1 && zone <= 5 ? strokes.at(zone - 1) : QString();
}

QStringList characterRoots() {
    return QStringLiteral(
               "五 戋 士 二 干 十 寸 雨 犬 三 古 石 厂 丁 西 戈 弋 廿 七 上 止 卜 曰 早 虫 川 甲 "
               "四 皿 车 力 由 贝 几 竹 手 斤 乃 用 八 儿 夕 文 方 广 辛 六 门 小 米 巳 己 尸 心 "
               "羽 耳 了 也 刀 九 臼 巴 马 弓 匕 幺")
        .split(u' ', Qt::SkipEmptyParts);
}

WubiCodes WubiCodes::fromLines(const QList<QByteArray>& lines) {
    WubiCodes table;
    for (const QByteArray& line : lines) {
        const QStringList fields = fromGbk(line).split(u' ', Qt::SkipEmptyParts);
        // A line without a code is skipped, and the first line of a repeated character wins. This
        // keeps order_ free of duplicates and in step with codes_.
        if (fields.size() < 2 || table.codes_.contains(fields.first())) {
            continue;
        }
        table.codes_.insert(fields.first(), fields.mid(1));
        table.order_.append(fields.first());
    }
    return table;
}

bool WubiCodes::load(const QString& path, QString* error) {
    QString reason;
    QFile file(path);
    if (!file.exists()) {
        if (error) {
            *error = QStringLiteral("找不到五笔编码表 %1").arg(path);
        }
        return false;
    }
    const QList<QByteArray> lines = readTable(path, &reason);
    // Failure is judged by the reason alone, collected locally so that it is noticed even when the
    // caller passes no error.
    if (!reason.isEmpty()) {
        if (error) {
            *error = reason;
        }
        return false;
    }
    *this = fromLines(lines);
    return true;
}

QString WubiCodes::fullCode(const QString& character) const {
    return codes_.value(character).value(0);
}

QString WubiCodes::shortestCode(const QString& character) const {
    const QStringList codes = codes_.value(character);
    // A character with a single code has it as both its full and its shortest code.
    return codes.isEmpty() ? QString() : codes.last();
}

QStringList WubiCodes::withShortestCode(int letters, int limit) const {
    QStringList found;
    for (const QString& character : order_) {
        if (found.size() >= limit) {
            break;
        }
        // Only the last code counts: a character with the codes "abcd ab a" is found for one
        // letter, not for two or four.
        if (shortestCode(character).size() == letters) {
            found.append(character);
        }
    }
    return found;
}

QString WubiCodes::wordCode(const QString& word) const {
    QStringList full;
    for (const QChar c : word) {
        const QString code = fullCode(QString(c));
        // One character without a code leaves the whole word without one, rather than giving a
        // code that is too short.
        if (code.isEmpty()) {
            return QString();
        }
        full.append(code);
    }
    switch (full.size()) {
        case 0:
        case 1:
            return QString();
        case 2:
            // Full codes abcd and efgh give abef.
            return full.at(0).left(2) + full.at(1).left(2);
        case 3:
            // Full codes abcd, efgh and ijkl give aeij.
            return full.at(0).left(1) + full.at(1).left(1) + full.at(2).left(2);
        default:
            // In a word of five characters the fourth adds nothing: the letters come from the
            // first three and the last.
            return full.at(0).left(1) + full.at(1).left(1) + full.at(2).left(1) +
                   full.last().left(1);
    }
}

PinyinTable PinyinTable::fromLines(const QList<QByteArray>& lines) {
    PinyinTable table;
    for (const QByteArray& line : lines) {
        const QStringList fields = fromGbk(line).split(u' ', Qt::SkipEmptyParts);
        // The syllables must match the characters one to one: 银行 yin hang has three fields, and 3
        // - 1 = 2 characters. Other lines are dropped, and so is a second line for the same text.
        if (fields.size() < 2 || fields.size() - 1 != fields.first().size() ||
            table.index_.contains(fields.first())) {
            continue;
        }
        // Taken before the append, this is the new entry's position. index_, characters_ and
        // words_ all refer to entries by position, so entries_ must not be reordered afterwards.
        const int index = int(table.entries_.size());
        table.entries_.append({fields.first(), fields.mid(1)});
        table.index_.insert(fields.first(), index);
        (fields.first().size() == 1 ? table.characters_ : table.words_).append(index);
    }
    return table;
}

bool PinyinTable::load(const QString& path, QString* error) {
    if (!QFile::exists(path)) {
        if (error) {
            *error = QStringLiteral("找不到拼音表 %1").arg(path);
        }
        return false;
    }
    QString reason;
    const QList<QByteArray> lines = readTable(path, &reason);
    if (!reason.isEmpty()) {
        if (error) {
            *error = reason;
        }
        return false;
    }
    *this = fromLines(lines);
    return true;
}

QList<PinyinEntry> PinyinTable::characters(int from, int count) const {
    QList<PinyinEntry> found;
    // Runs short or stays empty when the list ends before count is reached; from must not be
    // negative.
    for (int i = from; i < from + count && i < characters_.size(); ++i) {
        found.append(entries_.at(characters_.at(i)));
    }
    return found;
}

QList<PinyinEntry> PinyinTable::words(int from, int count) const {
    QList<PinyinEntry> found;
    // Positions count words alone: from 0 is the first word, however many single characters stand
    // before it in the file.
    for (int i = from; i < from + count && i < words_.size(); ++i) {
        found.append(entries_.at(words_.at(i)));
    }
    return found;
}

QStringList PinyinTable::syllables(const QString& text) const {
    const auto it = index_.constFind(text);
    return it == index_.constEnd() ? QStringList() : entries_.at(*it).syllables;
}

QStringList readWords(const QString& path, QString* error) {
    QStringList words;
    // After a failed read there are no lines, so the result is empty and *error holds the reason.
    for (const QByteArray& line : readTable(path, error)) {
        const QString word = fromGbk(line).trimmed();
        if (!word.isEmpty()) {
            words.append(word);
        }
    }
    return words;
}

}  // namespace dazi
