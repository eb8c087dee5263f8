#pragma once

// What the tests of the Wubi table's generator (dazi_wbhelp) share: a made-up table in the layout
// of ibus-table's databases, and a run of the generator.
#include <sqlite3.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>

namespace dazi::test {

struct Row {
    QString phrase;
    QByteArray keys;
    qint64 frequency;
};

// A table in the layout of ibus-table's databases, holding only the given rows.
inline void writeTable(const QString& path, const QList<Row>& rows) {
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

inline int runGenerator(const QStringList& arguments) {
    QProcess generator;
    generator.start(QStringLiteral(DAZI_WBHELP_PATH), arguments);
    if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return generator.exitCode();
}

}  // namespace dazi::test
