#include "storage/sqlite_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace dazi {

namespace {

// SQLite's primary result codes that matter to a user.
enum SqliteCode {
    kPermission = 3,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoError = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADatabase = 26,
};

int primaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : -1;
}

SqliteOpening failed(const QString& what, const QString& reason) {
    SqliteOpening opening;
    opening.what = what;
    opening.reason = reason;
    return opening;
}

SqliteOpening failed(const QString& what, const QSqlError& error) {
    SqliteOpening opening = failed(what, sqliteErrorReason(error));
    opening.busy = isBusyDatabase(error);
    return opening;
}

// Renames the damaged file and its companions beside it with the date and time; returns the new
// name of the file, or an empty string when it could not be renamed.
QString moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".损坏-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".损坏-%1-%2").arg(stamp).arg(n);
    }
    if (!QFile::rename(path, aside)) {
        return {};
    }
    // The log and the shared memory belong to the damaged file: a new file must not take them.
    for (const char* companion : {"-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFileInfo::exists(from)) {
            QFile::rename(from, aside + QLatin1String(companion));
        }
    }
    return aside;
}

// One attempt to open the file and bring its tables up to date. *damaged is set when SQLite
// found the file damaged.
SqliteOpening openOnce(QSqlDatabase& db, const SqliteSchema& schema, bool* damaged) {
    const QString cannotOpen = QStringLiteral("无法打开");
    if (!db.open()) {
        *damaged = isDamagedDatabase(db.lastError());
        return failed(cannotOpen, db.lastError());
    }
    QSqlQuery query(db);
    // The log keeps every commit once written, without a file sync at each one; a killed
    // process loses nothing committed. Reading the schema finds a damaged file at once rather
    // than at the first write.
    for (const char* statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON",
          "SELECT count(*) FROM sqlite_master", "PRAGMA user_version"}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            const QSqlError error = query.lastError();
            *damaged = isDamagedDatabase(error);
            db.close();
            return failed(cannotOpen, error);
        }
    }
    int version = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    if (schema.besideOwner) {
        version = 0;
    }
    if (version > schema.version) {
        db.close();
        return failed(cannotOpen, QStringLiteral("它由较新版本的程序写成（版本 %1）").arg(version));
    }
    if (version < schema.version) {
        const QString cannotCreate = QStringLiteral("无法建立表格");
        // Locked for writing at once, and the layout read again under the lock: another
        // connection (the other thread's, or another program's) may have brought it up to date
        // meanwhile, and its steps must not run twice.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            const QSqlError error = query.lastError();
            db.close();
            return failed(cannotCreate, error);
        }
        if (!query.exec(QStringLiteral("PRAGMA user_version"))) {
            const QSqlError error = query.lastError();
            db.rollback();
            db.close();
            return failed(cannotCreate, error);
        }
        // Tables kept beside another owner's file run their (idempotent) steps from the start
        // every time and leave the owner's layout number alone.
        const int current =
            schema.besideOwner ? 0 : (query.next() ? query.value(0).toInt() : version);
        query.finish();
        if (current > schema.version) {
            db.rollback();
            db.close();
            return failed(cannotOpen,
                          QStringLiteral("它由较新版本的程序写成（版本 %1）").arg(current));
        }
        for (int step = current; step < schema.version; ++step) {
            for (const QString& statement : schema.steps.value(step)) {
                if (!query.exec(statement)) {
                    const QSqlError error = query.lastError();
                    db.rollback();
                    db.close();
                    return failed(cannotCreate, error);
                }
            }
        }
        const bool versioned =
            schema.besideOwner ||
            query.exec(QStringLiteral("PRAGMA user_version=%1").arg(schema.version));
        if (!versioned || !db.commit()) {
            const QSqlError error =
                query.lastError().isValid() ? query.lastError() : db.lastError();
            db.rollback();
            db.close();
            return failed(cannotCreate, error);
        }
    }
    SqliteOpening opening;
    opening.ok = true;
    return opening;
}

}  // namespace

bool isBusyDatabase(const QSqlError& error) {
    const int code = primaryCode(error);
    return code == kBusy || code == kLocked;
}

bool isDamagedDatabase(const QSqlError& error) {
    const int code = primaryCode(error);
    return code == kCorrupt || code == kNotADatabase;
}

QString sqliteErrorReason(const QSqlError& error) {
    QString reason;
    switch (primaryCode(error)) {
        case kPermission:
        case kReadOnly:
            reason = QStringLiteral("没有写入的权限");
            break;
        case kBusy:
        case kLocked:
            reason = QStringLiteral("另一个程序正在使用它");
            break;
        case kIoError:
            reason = QStringLiteral("读写出错");
            break;
        case kCorrupt:
        case kNotADatabase:
            reason = QStringLiteral("文件已损坏");
            break;
        case kFull:
            reason = QStringLiteral("磁盘已满");
            break;
        case kCantOpen:
            reason = QStringLiteral("无法打开这个文件");
            break;
        default:
            reason = QStringLiteral("数据库出错");
            break;
    }
    const QString text = error.text().trimmed();
    return text.isEmpty() ? reason : QStringLiteral("%1（%2）").arg(reason, text);
}

SqliteOpening openSqliteStore(const QString& connection, const QString& path,
                              const SqliteSchema& schema) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return failed(QStringLiteral("无法打开"), QStringLiteral("缺少 SQLite 数据库驱动"));
    }
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    bool damaged = false;
    SqliteOpening opening = openOnce(db, schema, &damaged);
    if (opening.ok || !damaged) {
        return opening;
    }
    // Kept for whoever can still read something from it; a new history starts in its place.
    const QString aside = moveAside(path);
    if (aside.isEmpty()) {
        opening.reason += QStringLiteral("；也无法把它改名保存");
        return opening;
    }
    damaged = false;
    opening = openOnce(db, schema, &damaged);
    opening.movedAside = aside;
    return opening;
}

}  // namespace dazi
