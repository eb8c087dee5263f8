#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "fakes.h"
#include "platform/gbk.h"

using dazi::test::gbk;
using dazi::test::readBytes;

namespace {

struct Row {
    QString phrase;
    QByteArray keys;
    qint64 frequency;
};

// A table in the layout of ibus-table's databases, holding only the given rows.
void writeTable(const QString& path, const QList<Row>& rows) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TABLE phrases (id INTEGER PRIMARY KEY, tabkeys TEXT, "
                          "phrase TEXT, freq INTEGER, user_freq INTEGER);"
                          "BEGIN;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "INSERT INTO phrases (tabkeys, phrase, freq, user_freq) "
                                "VALUES (?, ?, ?, 0)",
                                -1, &insert, nullptr),
             SQLITE_OK);
    for (const Row& row : rows) {
        const QByteArray phrase = row.phrase.toUtf8();
        sqlite3_bind_text(insert, 1, row.keys.constData(), int(row.keys.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, phrase.constData(), int(phrase.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, row.frequency);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    QCOMPARE(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

int runGenerator(const QStringList& arguments) {
    QProcess generator;
    generator.start(QStringLiteral(DAZI_WBHELP_PATH), arguments);
    if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return generator.exitCode();
}

}  // namespace

class WbhelpGeneratorTest : public QObject {
    Q_OBJECT

  private slots:
    void writesOneLinePerCharacter();
    void keepsTheMostCommon15000();
    void missingTableFails();
};

void WbhelpGeneratorTest::writesOneLinePerCharacter() {
    QTemporaryDir folder;
    const QString table = folder.filePath("wubi.db");
    writeTable(table, {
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

    QCOMPARE(runGenerator({table, folder.filePath("wbhelp.txt")}), 0);
    QCOMPARE(readBytes(folder.filePath("wbhelp.txt")),
             gbk("的 rqyy rqy r\r\n中 khk kh k\r\n国 lgyi lgy l\r\n囗 lhng\r\n人 wwww w\r\n"));
}

void WbhelpGeneratorTest::keepsTheMostCommon15000() {
    QTemporaryDir folder;
    QList<Row> rows;
    // The first 15010 characters from U+4E00 on that GBK holds, the later the more common.
    for (char32_t code = 0x4E00; rows.size() < 15010; ++code) {
        const QString character = QString::fromUcs4(&code, 1);
        if (dazi::fromGbk(dazi::toGbk(character)) == character) {
            rows.append({character, "abcd", qint64(code)});
        }
    }
    const QString table = folder.filePath("wubi.db");
    writeTable(table, rows);

    QCOMPARE(runGenerator({table, folder.filePath("wbhelp.txt")}), 0);
    const QList<QByteArray> lines = readBytes(folder.filePath("wbhelp.txt")).split('\n');
    QCOMPARE(lines.size(), 15001);  // 15000 lines, each ended by CR LF
    QVERIFY(lines.constLast().isEmpty());
    QCOMPARE(lines.at(0), dazi::toGbk(rows.constLast().phrase) + " abcd\r");
    QCOMPARE(lines.at(14999), dazi::toGbk(rows.at(10).phrase) + " abcd\r");
}

void WbhelpGeneratorTest::missingTableFails() {
    QTemporaryDir folder;
    QVERIFY(runGenerator({folder.filePath("none.db"), folder.filePath("wbhelp.txt")}) != 0);
    QVERIFY(!QFile::exists(folder.filePath("wbhelp.txt")));
}

QTEST_GUILESS_MAIN(WbhelpGeneratorTest)
#include "wbhelp_generator_test.moc"
