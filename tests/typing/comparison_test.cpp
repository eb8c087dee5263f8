// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "fakes.h"
#include "typing/comparison.h"

using namespace dazi;
using dazi::test::gbk;

// Table-driven checks of how a typed row is compared with its sample, byte by byte in GBK, where a
// Chinese character takes two bytes. Qt Test runs each slot once per row of the table built by the
// slot of the same name plus "_data", so the two names must stay paired. Column names and types
// must also match between addColumn and QFETCH.
class ComparisonTest : public QObject {
    Q_OBJECT

  private slots:
    void compareRow_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<int>("correct");
        QTest::addColumn<bool>("lastWrong");
        QTest::addColumn<bool>("complete");

        // The marker has one byte per typed byte, a blank for a match and "-" for a mismatch.
        QTest::newRow("exact") << gbk("中国") << gbk("中国") << QByteArray("    ") << 4 << false
                               << true;
        // DB FA against 国 (B9 FA): a wrong character whose second byte matches.
        QTest::newRow("wrong first byte, equal second")
            << QByteArray::fromHex("dbfa") << gbk("国") << QByteArray("- ") << 1 << false << true;
        QTest::newRow("wrong then right")
            << gbk("中中") << gbk("国中") << QByteArray("--  ") << 2 << false << true;
        // Comparison is by position: 人 stands against 国, so both its bytes are wrong. Four bytes
        // typed of six leave the row incomplete.
        QTest::newRow("missing character shifts the rest")
            << gbk("中人") << gbk("中国人") << QByteArray("  --") << 2 << true << false;
        // Bytes beyond the sample count as wrong, yet the row is complete: completeness depends on
        // length, not correctness.
        QTest::newRow("past the end")
            << gbk("ab") + "cd" << QByteArray("ab") << QByteArray("  --") << 2 << true << true;
        QTest::newRow("empty box")
            << QByteArray() << gbk("中") << QByteArray() << 0 << false << false;
        QTest::newRow("empty sample line")
            << QByteArray("x") << QByteArray() << QByteArray("-") << 0 << true << true;
        QTest::newRow("empty both")
            << QByteArray() << QByteArray() << QByteArray() << 0 << false << true;
        QTest::newRow("half a character")
            << QByteArray::fromHex("d6") << gbk("中") << QByteArray(" ") << 1 << false << false;
    }
    void compareRow() {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, sample);
        QFETCH(QByteArray, marker);
        QFETCH(int, correct);
        QFETCH(bool, lastWrong);
        QFETCH(bool, complete);
        // The qualifier is needed because this slot's own name hides the free function.
        const RowComparison result = dazi::compareRow(typed, sample);
        QCOMPARE(result.marker, marker);
        QCOMPARE(result.correct, correct);
        QCOMPARE(result.lastWrong, lastWrong);
        QCOMPARE(isComplete(typed, sample), complete);
    }

    void nextCharacterKey_data() {
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<int>("typedLength");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("first") << gbk("中国") << 0 << gbk("中");
        QTest::newRow("next") << gbk("中国") << 2 << gbk("国");
        // Offset 1 falls inside 中 (D6 D0), so the key joins its second byte to the first of 国 (B9
        // FA).
        QTest::newRow("straddling") << gbk("中国") << 1 << QByteArray::fromHex("d0b9");
        QTest::newRow("last byte alone") << gbk("中国") << 3 << QByteArray::fromHex("fa");
        QTest::newRow("typed to the end") << gbk("中国") << 4 << QByteArray();
        QTest::newRow("typed past the end") << gbk("中国") << 6 << QByteArray();
    }
    void nextCharacterKey() {
        QFETCH(QByteArray, sample);
        QFETCH(int, typedLength);
        QFETCH(QByteArray, key);
        QCOMPARE(dazi::nextCharacterKey(sample, typedLength), key);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ComparisonTest)
#include "comparison_test.moc"
