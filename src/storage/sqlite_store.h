// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace dazi {

// How both histories (the practice history and the teacher's result history) open their SQLite
// files, so that they behave alike: the write-ahead log, one busy time-out, the tables' layout
// kept in the file's user_version and brought up to date step by step, and Chinese reasons.
//
// A file that SQLite finds damaged (not a database, or a damaged schema) is never deleted: it is
// renamed beside itself with the date and time ("practice.sqlite.损坏-20261216-141000", its
// -wal and -shm files likewise) and a new, empty history is started in its place.
struct SqliteSchema {
    // The layout this program writes.
    int version = 0;
    // steps[v] brings a file of layout v to layout v + 1; steps[0] makes the tables in a new file.
    QList<QStringList> steps;
    // For tables kept in another history's file beside that history's own: steps[0] (statements
    // with IF NOT EXISTS) runs at every opening, and the file's layout version, which belongs to
    // the other history, is neither checked nor changed.
    bool besideOwner = false;
};

struct SqliteOpening {
    bool ok = false;
    // When !ok: what could not be done ("无法打开", "无法建立表格") and why, in Chinese.
    QString what;
    QString reason;
    // When !ok: whether it failed only because another connection held the file locked.
    bool busy = false;
    // The name a damaged file was given, when one was moved aside (the new file may still have
    // failed to open).
    QString movedAside;
};

// How long a write waits for another process's lock on the file before it gives up.
inline constexpr int kSqliteBusyTimeoutMs = 2000;

// Opens (creating where needed) the SQLite file at path on the named connection of Qt SQL,
// adding the connection when it does not exist yet. On failure the connection is closed. A file
// written by a newer program (a later layout) is left untouched.
SqliteOpening openSqliteStore(const QString& connection, const QString& path,
                              const SqliteSchema& schema);

// An SQLite file read without changing anything at its path: the file, its write-ahead log and
// its rollback journal are copied, byte for byte, into a private folder, and the copy is opened
// there for reading (SQLite replays the log or rolls back a journal left by a crash in the
// copy). Opening the original itself, even read-only, would leave a new log and shared-memory
// file beside it, and a damaged file would be moved aside. While it copies it holds a reader's
// lock on the original, as SQLite's readers do, so a writer of the old journal kind cannot
// change it half-way; a write-ahead log that changes while it is copied is copied again.
class SqliteReadCopy {
  public:
    SqliteReadCopy() = default;
    // Closes the copy's connection and deletes the copy.
    ~SqliteReadCopy();
    SqliteReadCopy(const SqliteReadCopy&) = delete;
    SqliteReadCopy& operator=(const SqliteReadCopy&) = delete;

    // Copies path and opens the copy on the named connection (added here, removed with this
    // object), which then refuses every write. A file another program holds locked for writing
    // longer than kSqliteBusyTimeoutMs is refused with busy set; a damaged file is opened when
    // SQLite can open it at all (the reading finds the damage) and refused otherwise.
    SqliteOpening open(const QString& connection, const QString& path);

  private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString connection_;
};

// A reason for a failed SQLite call in words a user understands, in Chinese; the driver's own
// text follows in brackets for whoever has to look into it.
QString sqliteErrorReason(const QSqlError& error);

// Whether the call failed only because another connection held the file locked.
bool isBusyDatabase(const QSqlError& error);

// Whether SQLite found the file damaged.
bool isDamagedDatabase(const QSqlError& error);

}  // namespace dazi
