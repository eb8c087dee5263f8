// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of the Wubi table's generator (dazi_wbhelp) share: a temporary folder with a
// made-up table in the layout of ibus-table's databases, and runs of the generator on it. The
// target dazi_wubi_table_fixture brings SQLite and the generator's path (DAZI_WBHELP_PATH).
#include <sqlite3.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "fakes.h"

namespace dazi::test {

struct Row {
    QString phrase;
    QByteArray keys;
    qint64 frequency;
};

class WubiTableFolder {
  public:
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // The table the generator reads; it is there once writeTable has made it.
    QString table() const { return filePath(QStringLiteral("wubi.db")); }
    QByteArray read(const QString& name) const { return readBytes(filePath(name)); }

    // Makes the table, holding only the given rows; fails the test on error.
    void writeTable(const QList<Row>& rows) const {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(table()).constData(), &db), SQLITE_OK);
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
            sqlite3_bind_text(insert, 1, row.keys.constData(), int(row.keys.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, phrase.constData(), int(phrase.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, row.frequency);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        QCOMPARE(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Runs the generator on the table, writing the named files of this folder (wbhelp.txt, then
    // optionally wbwords.txt); its exit code, or -1 when it crashed or did not end in a minute.
    int runGenerator(const QStringList& outputs) const {
        QStringList arguments{table()};
        for (const QString& output : outputs) {
            arguments.append(filePath(output));
        }
        QProcess generator;
        generator.start(QStringLiteral(DAZI_WBHELP_PATH), arguments);
        if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return generator.exitCode();
    }

  private:
    QTemporaryDir dir_;
};

}  // namespace dazi::test
