// SPDX-License-Identifier: GPL-3.0-or-later
// The words table that the code table's generator writes beside wbhelp.txt for the drill.
#include <QTest>

#include "wubi_table_fixture.h"

using dazi::test::gbk;
using dazi::test::WubiTableFolder;

class WbwordsGeneratorTest : public QObject {
    Q_OBJECT

  private slots:
    void writesTheCommonWordsOfTheTable();
};

void WbwordsGeneratorTest::writesTheCommonWordsOfTheTable() {
    const WubiTableFolder folder;
    folder.writeTable({
        {"中", "k", 5},
        {"国", "l", 3},
        {"人", "w", 4},
        {"中国", "khlg", 900},
        {"国人", "lgww", 50},
        {"中国人", "khlw", 300},
        {"中国", "khl", 100},           // the same word again: kept once
        {"中国人民", "khlw", 10},       // 民 is not in the code table
        {"中\U00020000", "kaaa", 999},  // not in GBK
        {"中中中中中", "kkkk", 999},    // longer than four characters
        {"人人", "zzww", 999},          // a code that is not Wubi
    });
    QCOMPARE(folder.runGenerator({"wbhelp.txt", "wbwords.txt"}), 0);
    QCOMPARE(folder.read("wbwords.txt"), gbk("中国\r\n中国人\r\n国人\r\n"));
    QCOMPARE(folder.read("wbhelp.txt"), gbk("中 k\r\n人 w\r\n国 l\r\n"));
}

QTEST_GUILESS_MAIN(WbwordsGeneratorTest)
#include "wbwords_generator_test.moc"
