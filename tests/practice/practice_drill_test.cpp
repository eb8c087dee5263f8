// SPDX-License-Identifier: GPL-3.0-or-later
// The weak-character drill: its shape (width, line count, GBK, only the table's characters), the
// characters it practises, and that a seed repeats it.
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "platform/gbk.h"
#include "practice/practice_drill.h"
#include "practice/practice_history.h"

using dazi::DrillSources;
using dazi::WeakCharacter;
using dazi::test::gbk;

// Lets addColumn and QFETCH carry the ranking in a QVariant. The macro has to stay at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<WeakCharacter>)

namespace {

// A small code table, the most common first, and words made of it; 国家 holds 家, which the
// table lacks, and must never be used.
const char* const kTable[] = {"的", "一", "是", "不", "了", "人", "我", "在", "有", "他",
                              "这", "中", "大", "来", "上", "国", "个", "到", "说", "们",
                              "为", "子", "和", "你", "地", "出", "道", "也", "时", "年"};
// Order matters, as the tests count on the first usable word for a character. 大家, 时间 and 地方 fall
// out like 国家, since 家, 间 and 方 are not in kTable; eleven of the fifteen words remain.
const char* const kWords[] = {"国家", "中国", "我们", "他们", "人们",   "时间",   "一个", "大家",
                              "这个", "不是", "出来", "地方", "中国人", "我们的", "说道"};

// Cuts by position, two bytes to a character, so it fits only lines made wholly of double-byte
// GBK. An odd last byte is dropped silently, which is why drill() checks the length first.
QList<QByteArray> splitCharacters(const QByteArray& line) {
    QList<QByteArray> characters;
    for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
        characters.append(line.mid(i, 2));
    }
    return characters;
}

// Goes through real files, so the parsing in readDrillSources is tested too. The folder is deleted
// on return, and only the parsed lists outlive it. A failed read gives empty sources, which the
// size check in sourcesKeepOnlyTheTable() turns into a failure.
DrillSources tableSources() {
    QByteArray table;
    for (const char* character : kTable) {
        table += gbk(character) + " abcd\r\n";
    }
    QByteArray words;
    for (const char* word : kWords) {
        words += gbk(word) + "\r\n";
    }
    QTemporaryDir folder;
    dazi::test::writeBytes(folder.filePath("wbhelp.txt"), table);
    dazi::test::writeBytes(folder.filePath("wbwords.txt"), words);
    QString error;
    const std::optional<DrillSources> sources = dazi::readDrillSources(
        folder.filePath("wbhelp.txt"), folder.filePath("wbwords.txt"), &error);
    return sources.value_or(DrillSources{});
}

// The drill from the history in the current directory.
bool writeDrill(quint32 seed, QString* error) {
    // The name is relative, so the caller must already have made its temporary folder the current
    // directory.
    dazi::PracticeHistory history(QStringLiteral("practice.sqlite"));
    return dazi::writeWeakCharacterDrill(history, seed, error);
}

}  // namespace

class PracticeDrillTest : public QObject {
    Q_OBJECT

  private slots:
    void sourcesKeepOnlyTheTable();
    // QtTest pairs this with drill() by the _data suffix and runs drill() once for each row. The
    // column names must match those in QFETCH.
    void drill_data();
    void drill();
    void writesThePracticeText();
    void unreadableTableIsReported();
};

void PracticeDrillTest::sourcesKeepOnlyTheTable() {
    const DrillSources sources = tableSources();
    QCOMPARE(sources.characters.size(), qsizetype(std::size(kTable)));
    QCOMPARE(sources.characters.first(), gbk("的"));
    // One character missing from the table is enough to drop a word: 国 is there, 家 is not. That
    // leaves 中国 as the first word.
    QVERIFY(!sources.words.contains(gbk("国家")));
    QVERIFY(!sources.words.contains(gbk("大家")));
    QCOMPARE(sources.words.first(), gbk("中国"));
}

void PracticeDrillTest::drill_data() {
    QTest::addColumn<QList<WeakCharacter>>("ranking");
    QTest::addColumn<QList<QByteArray>>("practised");

    // kTable runs from the most common down, so its first kDrillCharacters entries are the
    // expected fallback.
    QList<QByteArray> common;
    for (int i = 0; i < dazi::kDrillCharacters; ++i) {
        common.append(gbk(kTable[i]));
    }
    QTest::newRow("no history: the most common") << QList<WeakCharacter>{} << common;
    QTest::newRow("weak characters")
        << QList<WeakCharacter>{{gbk("国"), 5}, {gbk("们"), 2}, {gbk("年"), 1}}
        << QList<QByteArray>{gbk("国"), gbk("们"), gbk("年")};
    // Characters the table lacks, and single bytes, cannot be drilled.
    QTest::newRow("only what the table holds")
        << QList<WeakCharacter>{{gbk("家"), 9}, {"a", 8}, {gbk("时"), 1}}
        << QList<QByteArray>{gbk("时")};
    QTest::newRow("nothing drillable: the most common")
        << QList<WeakCharacter>{{gbk("家"), 9}} << common;
    // The order of the list decides, not the counts. 年 comes first with 100 - 29 = 71 and 的 last
    // with 100, so choosing by count would give a different result.
    QList<WeakCharacter> many;
    for (int i = 29; i >= 0; --i) {
        many.append({gbk(kTable[i]), 100 - i});
    }
    QList<QByteArray> weakest;
    for (int i = 0; i < dazi::kDrillCharacters; ++i) {
        weakest.append(many.at(i).character);
    }
    QTest::newRow("the twenty weakest") << many << weakest;
}

void PracticeDrillTest::drill() {
    QFETCH(QList<WeakCharacter>, ranking);
    QFETCH(QList<QByteArray>, practised);
    const DrillSources sources = tableSources();
    const QList<QByteArray> characters = dazi::drillCharacters(ranking, sources);
    QCOMPARE(characters, practised);

    // The seed is arbitrary but fixed, so a failure can be repeated.
    const QList<QByteArray> lines = dazi::makeDrill(characters, sources, 42);
    QVERIFY(lines.size() >= 8 && lines.size() <= 200);
    const QSet<QByteArray> table(sources.characters.begin(), sources.characters.end());
    // Gathers what the lines really contain, to show further down that no practised character was
    // left out.
    QSet<QByteArray> seen;
    for (const QByteArray& line : lines) {
        QVERIFY(!line.isEmpty());
        QVERIFY2(line.size() <= dazi::kDrillLineBytes, line.constData());
        // Must come before splitCharacters(), which would hide an odd byte.
        QCOMPARE(line.size() % 2, 0);
        QCOMPARE(dazi::toGbk(dazi::fromGbk(line)), line);  // GBK and nothing but
        for (const QByteArray& character : splitCharacters(line)) {
            QVERIFY2(table.contains(character), qPrintable(dazi::fromGbk(character)));
            seen.insert(character);
        }
    }
    for (const QByteArray& character : practised) {
        QVERIFY2(seen.contains(character), qPrintable(dazi::fromGbk(character)));
    }
    // The same seed gives the same drill; another seed another one.
    QCOMPARE(lines, dazi::makeDrill(characters, sources, 42));
    // A single character may leave a seed nothing to vary: the only word with 时 is 时间, which the
    // table rules out.
    if (characters.size() > 1) {
        QVERIFY(lines != dazi::makeDrill(characters, sources, 43));
    }
}

void PracticeDrillTest::writesThePracticeText() {
    QTemporaryDir folder;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // Runs on a failed check too, since QVERIFY returns early. Declared after the folder, it is
    // destroyed first, so the process has left the directory before it is removed.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
    QByteArray table;
    for (const char* character : kTable) {
        table += gbk(character) + " abcd\r\n";
    }
    dazi::test::writeBytes("wbhelp.txt", table);
    QByteArray words;
    for (const char* word : kWords) {
        words += gbk(word) + "\r\n";
    }
    dazi::test::writeBytes("wbwords.txt", words);
    {
        // The inner scope ends this object before writeDrill() makes its own on the same file.
        dazi::PracticeHistory history("practice.sqlite");
        QVERIFY(history.open());
        const qint64 run = history.startRun(QDateTime::currentDateTimeUtc(), "default.txt");
        // 国 is missed at three places here and 们 is right; the next line adds one miss of 们. The
        // ranking is therefore 国 with 3, then 们 with 1.
        QVERIFY(
            history.recordLine(run, 1, dazi::lineMistakes(gbk("国国们国"), gbk("图图们图")), {}));
        QVERIFY(history.recordLine(run, 2, dazi::lineMistakes(gbk("们"), gbk("门")), {}));
    }
    QString error;
    QVERIFY2(writeDrill(7, &error), qPrintable(error));
    const QByteArray text = dazi::test::readBytes("yangwen.txt");
    const QList<QByteArray> lines = text.split('\n');
    // At least eight lines of text, plus the empty piece that split leaves after the last line
    // feed.
    QVERIFY(lines.size() >= 9);
    QVERIFY(lines.constLast().isEmpty());  // every line ends with CR LF
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY(lines.at(i).endsWith('\r'));
    }
    // The weakest first: twice alone, then in its most common word.
    QVERIFY(text.startsWith(gbk("国国中国们们我们")));

    // A second run with the same seed must replace the file with the same bytes; appending would
    // double it.
    QVERIFY(writeDrill(7, &error));
    QCOMPARE(dazi::test::readBytes("yangwen.txt"), text);
}

// The folder has no wbhelp.txt, so the drill must fail, name that file in the error and leave the
// earlier practice text as it was.
void PracticeDrillTest::unreadableTableIsReported() {
    QTemporaryDir folder;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
    dazi::test::writeBytes("yangwen.txt", "kept\r\n");
    QString error;
    QVERIFY(!writeDrill(1, &error));
    QVERIFY(error.contains("wbhelp.txt"));
    QCOMPARE(dazi::test::readBytes("yangwen.txt"), QByteArray("kept\r\n"));
}

QTEST_GUILESS_MAIN(PracticeDrillTest)
#include "practice_drill_test.moc"
