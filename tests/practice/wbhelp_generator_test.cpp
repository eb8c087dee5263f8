// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "platform/gbk.h"
#include "wubi_table_fixture.h"

using dazi::test::gbk;
using dazi::test::Row;
using dazi::test::WubiTableFolder;

class WbhelpGeneratorTest : public QObject {
    Q_OBJECT

  private slots:
    void writesOneLinePerCharacter();
    void keepsTheMostCommon15000();
    void missingTableFails();
};

void WbhelpGeneratorTest::writesOneLinePerCharacter() {
    const WubiTableFolder folder;
    folder.writeTable({
        {"中", "k", 5},
        {"国", "l", 3},
        {"的", "r", 200},
        {"中国", "khlg", 900},  // a word, not a character
        {"中", "kh", 5},
        {"国", "lgyi", 50},
        {"中", "khk", 100},
        {"国", "lgy", 50},
        {"的", "rqyy", 200},
        {"⒈", "zzd", 1000},  // a symbol under the z menu only
        {"囗", "lhng", 40},
        {"囗", "zzpp", 620},          // the same menu, beside a real code
        {"\U00020000", "aaaa", 999},  // not in GBK
        {"的", "rqy", 200},
        {"人", "wwww", 40},  // as common as 囗, but later in the table
        {"人", "w", 40},
    });

    QCOMPARE(folder.runGenerator({"wbhelp.txt"}), 0);
    QCOMPARE(folder.read("wbhelp.txt"),
             gbk("的 rqyy rqy r\r\n中 khk kh k\r\n国 lgyi lgy l\r\n囗 lhng\r\n人 wwww w\r\n"));
}

void WbhelpGeneratorTest::keepsTheMostCommon15000() {
    const WubiTableFolder folder;
    QList<Row> rows;
    // The first 15010 characters from U+4E00 on that GBK holds, the later the more common.
    for (char32_t code = 0x4E00; rows.size() < 15010; ++code) {
        const QString character = QString::fromUcs4(&code, 1);
        if (dazi::fromGbk(dazi::toGbk(character)) == character) {
            rows.append({character, "abcd", qint64(code)});
        }
    }
    folder.writeTable(rows);

    QCOMPARE(folder.runGenerator({"wbhelp.txt"}), 0);
    const QList<QByteArray> lines = folder.read("wbhelp.txt").split('\n');
    QCOMPARE(lines.size(), 15001);  // 15000 lines, each ended by CR LF
    QVERIFY(lines.constLast().isEmpty());
    QCOMPARE(lines.at(0), dazi::toGbk(rows.constLast().phrase) + " abcd\r");
    QCOMPARE(lines.at(14999), dazi::toGbk(rows.at(10).phrase) + " abcd\r");
}

void WbhelpGeneratorTest::missingTableFails() {
    const WubiTableFolder folder;  // no table written
    QVERIFY(folder.runGenerator({"wbhelp.txt"}) != 0);
    QVERIFY(!QFile::exists(folder.filePath("wbhelp.txt")));
}

QTEST_GUILESS_MAIN(WbhelpGeneratorTest)
#include "wbhelp_generator_test.moc"
