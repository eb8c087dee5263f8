// SPDX-License-Identifier: GPL-3.0-or-later
#include <QRandomGenerator>
#include <QTest>

#include "fakes.h"
#include "literal_hints.h"
#include "practice/hint_table.h"

using dazi::test::gbk;

namespace {

using Lines = QList<QByteArray>;

// Random bytes drawn from a small alphabet, so that keys collide, windows straddle characters
// and one-byte entries meet the one-byte windows at line ends.
QByteArray randomBytes(QRandomGenerator& random, const QByteArray& alphabet, int length) {
    QByteArray bytes;
    for (int i = 0; i < length; ++i) {
        bytes += alphabet.at(random.bounded(int(alphabet.size())));
    }
    return bytes;
}

}  // namespace

class HintTableTest : public QObject {
    Q_OBJECT

  private slots:
    void literalAndIndexedFilterAgree_data();
    void literalAndIndexedFilterAgree();
    void filterCases_data();
    void filterCases();
    void findHint_data();
    void findHint();
};

void HintTableTest::literalAndIndexedFilterAgree_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<int>("textLines");
    QTest::addColumn<int>("maxLineLength");
    QTest::addColumn<int>("tableLines");
    QTest::addColumn<int>("maxEntryLength");

    // Few byte values: most windows match something, keys repeat through the table.
    QTest::newRow("dense keys") << 1u << QByteArray("\xb0\xa1\xd6\xd0\xb9\xfa") << 30 << 12 << 200
                                << 6;
    // Entries of zero to two bytes only: empty lines, one-byte keys and bare keys.
    QTest::newRow("short entries") << 2u << QByteArray("ab\xfa") << 40 << 9 << 60 << 2;
    // Bytes from the whole range, as text that is not valid GBK is still matched byte by byte.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b) {
        allBytes += char(b);
    }
    QTest::newRow("any byte") << 3u << allBytes << 50 << 40 << 3000 << 5;
    // So many matches that the list stops at its limit, partway through the text.
    QTest::newRow("past the limit") << 4u << QByteArray("\xd6\xd0\xb9") << 200 << 80 << 400 << 4;
}

void HintTableTest::literalAndIndexedFilterAgree() {
    QFETCH(quint32, seed);
    QFETCH(QByteArray, alphabet);
    QFETCH(int, textLines);
    QFETCH(int, maxLineLength);
    QFETCH(int, tableLines);
    QFETCH(int, maxEntryLength);

    QRandomGenerator random(seed);
    Lines text;
    for (int i = 0; i < textLines; ++i) {
        text.append(randomBytes(random, alphabet, random.bounded(maxLineLength + 1)));
    }
    Lines table;
    for (int i = 0; i < tableLines; ++i) {
        // Codes after the key, as the real table has them, make equal-keyed lines distinct.
        QByteArray entry = randomBytes(random, alphabet, random.bounded(maxEntryLength + 1));
        if (entry.size() > 2) {
            entry += " " + QByteArray::number(i);
        }
        table.append(entry);
    }

    const Lines expected = dazi::test::literalFilterHints(text, table);
    QVERIFY(!expected.isEmpty());
    const Lines actual = dazi::filterHints(text, table, dazi::HintIndex(table));
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual, expected);
    if (QByteArrayView(QTest::currentDataTag()) == "past the limit") {
        QCOMPARE(actual.size(), dazi::kMaxHintEntries);
    }
}

void HintTableTest::filterCases_data() {
    QTest::addColumn<Lines>("text");
    QTest::addColumn<Lines>("table");
    QTest::addColumn<Lines>("expected");

    const QByteArray zhongA = gbk("中 khk");
    const QByteArray zhongB = gbk("中 kh k");
    const QByteArray xie = gbk("泄 iann");  // D0 B9: the window between 中 and 国
    const QByteArray guo = gbk("国 lgyi");
    const QByteArray fa("\xfa");  // the last byte of 国 alone
    const QByteArray other = gbk("的 rqyy");

    QTest::newRow("中国 windows in text order, file order within a key")
        << Lines{gbk("中国")} << Lines{guo, fa, other, zhongA, xie, zhongB}
        << Lines{zhongA, zhongB, xie, guo, fa};
    QTest::newRow("each occurrence adds the lines again")
        << Lines{gbk("国国国国国")} << Lines{guo, other} << Lines{guo, guo, guo, guo, guo};
    // One-byte entries match only the last byte of a line; empty entries never.
    QTest::newRow("one-byte entry only at a line end")
        << Lines{gbk("国中"), gbk("中国")} << Lines{QByteArray(), fa} << Lines{fa};
    QTest::newRow("empty text") << Lines{} << Lines{guo} << Lines{};
    QTest::newRow("empty lines of text")
        << Lines{QByteArray(), QByteArray()} << Lines{guo} << Lines{};
}

void HintTableTest::filterCases() {
    QFETCH(Lines, text);
    QFETCH(Lines, table);
    QFETCH(Lines, expected);
    QCOMPARE(dazi::filterHints(text, table, dazi::HintIndex(table)), expected);
    QCOMPARE(dazi::test::literalFilterHints(text, table), expected);
}

void HintTableTest::findHint_data() {
    QTest::addColumn<Lines>("hints");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("expected");

    const Lines hints{gbk("中 khk"), gbk("泄 iann"), gbk("中 kh"), QByteArray("\xfa")};
    QTest::newRow("first of two with the key") << hints << 4 << gbk("中") << 0;
    QTest::newRow("straddling key") << hints << 4 << gbk("泄") << 1;
    QTest::newRow("one-byte key") << hints << 4 << QByteArray("\xfa") << 3;
    QTest::newRow("absent key") << hints << 4 << gbk("国") << -1;
    QTest::newRow("empty key matches nothing")
        << Lines{QByteArray(), gbk("中")} << 2 << QByteArray() << -1;
    QTest::newRow("only the counted entries") << hints << 3 << QByteArray("\xfa") << -1;
}

void HintTableTest::findHint() {
    QFETCH(Lines, hints);
    QFETCH(int, count);
    QFETCH(QByteArray, key);
    QFETCH(int, expected);
    QCOMPARE(dazi::findHint(hints, count, key), qsizetype(expected));
}

QTEST_GUILESS_MAIN(HintTableTest)
#include "hint_table_test.moc"
