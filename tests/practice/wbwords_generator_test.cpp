// The words table that the code table's generator writes beside wbhelp.txt for the drill.
#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "fakes.h"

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
                          "phrase TEXT, freq INTEGER, user_freq INTEGER);",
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

class WbwordsGeneratorTest : public QObject {
    Q_OBJECT

  private slots:
    void writesTheCommonWordsOfTheTable();
};

void WbwordsGeneratorTest::writesTheCommonWordsOfTheTable() {
    QTemporaryDir folder;
    const QString table = folder.filePath("wubi.db");
    writeTable(table, {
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
    const QString words = folder.filePath("wbwords.txt");
    QCOMPARE(runGenerator({table, folder.filePath("wbhelp.txt"), words}), 0);
    QCOMPARE(readBytes(words), gbk("中国\r\n中国人\r\n国人\r\n"));
    QCOMPARE(readBytes(folder.filePath("wbhelp.txt")), gbk("中 k\r\n人 w\r\n国 l\r\n"));
}

QTEST_GUILESS_MAIN(WbwordsGeneratorTest)
#include "wbwords_generator_test.moc"
