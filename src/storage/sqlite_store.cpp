// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sqlite_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The bytes SQLite locks in a file on Unix to share it between its connections: a reader holds a
// read lock on the shared range (taken while it holds one on the pending byte); a writer about to
// change the file holds a write lock on the pending byte and then on the whole shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

bool setLock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// A reader's lock as SQLite takes one; false while a writer holds the file.
bool takeReadersLock(int fd) {
    if (!setLock(fd, F_RDLCK, kPendingByte, 1)) {
        return false;
    }
    const bool shared = setLock(fd, F_RDLCK, kSharedFirst, kSharedSize);
    setLock(fd, F_UNLCK, kPendingByte, 1);
    return shared;
}

// What tells a change of a file: its size and time of change (and whether it exists at all).
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.exists == b.exists && a.inode == b.inode && a.size == b.size &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

FileStamp stampOf(const struct stat& info) {
    return {true, info.st_ino, info.st_size, info.st_mtim};
}

FileStamp stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return stampOf(info);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies what fd reads into a new file at target; the reason when it fails.
QString copyFrom(int fd, const QString& target) {
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return out.errorString();
    }
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t read = ::pread(fd, buffer, sizeof buffer, offset);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemReason(errno);
        }
        if (read == 0) {
            break;
        }
        if (out.write(buffer, read) != read) {
            return out.errorString();
        }
        offset += read;
    }
    return out.flush() ? QString() : out.errorString();
}

// Copies a companion file (the log, a journal) when it exists; the reason when it fails.
QString copyCompanion(const QString& source, const QString& target) {
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? QString() : systemReason(errno);
    }
    QString reason = copyFrom(fd, target);
    ::close(fd);
    return reason;
}

}  // namespace

SqliteReadCopy::~SqliteReadCopy() {
    if (!connection_.isEmpty() && QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

SqliteOpening SqliteReadCopy::open(const QString& connection, const QString& path) {
    const QString cannotOpen = QStringLiteral("无法打开");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return failed(cannotOpen, QStringLiteral("缺少 SQLite 数据库驱动"));
    }
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) {
        return failed(cannotOpen,
                      QStringLiteral("无法建立临时文件夹（%1）").arg(folder_->errorString()));
    }
    const QString copy = folder_->filePath(QStringLiteral("copy.sqlite"));
    // Only ever read: the descriptor carries the reader's lock, which closing any other
    // descriptor of the file in this process would drop.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(cannotOpen, systemReason(errno));
    }
    constexpr int kLockPollMs = 50;
    constexpr int kCopyAttempts = 10;
    QString reason;
    bool copied = false;
    int waitedMs = 0;
    for (int attempt = 0; !copied && reason.isEmpty() && attempt < kCopyAttempts;) {
        if (!takeReadersLock(fd)) {
            if (waitedMs >= kSqliteBusyTimeoutMs) {
                ::close(fd);
                SqliteOpening opening = failed(
                    cannotOpen, QStringLiteral("另一个程序正在使用它（它锁住了文件，正在写入）"));
                opening.busy = true;
                return opening;
            }
            QThread::msleep(kLockPollMs);
            waitedMs += kLockPollMs;
            continue;
        }
        ++attempt;
        struct stat before {};
        ::fstat(fd, &before);
        const FileStamp logBefore = stampOf(path + QStringLiteral("-wal"));
        for (const char* companion : {"", "-wal", "-journal"}) {
            QFile::remove(copy + QLatin1String(companion));
        }
        reason = copyFrom(fd, copy);
        for (const char* companion : {"-wal", "-journal"}) {
            if (reason.isEmpty()) {
                reason =
                    copyCompanion(path + QLatin1String(companion), copy + QLatin1String(companion));
            }
        }
        struct stat after {};
        ::fstat(fd, &after);
        setLock(fd, F_UNLCK, kSharedFirst, kSharedSize);
        copied = reason.isEmpty() && stampOf(before) == stampOf(after) &&
                 logBefore == stampOf(path + QStringLiteral("-wal"));
        if (!copied && reason.isEmpty()) {
            QThread::msleep(kLockPollMs);
        }
    }
    ::close(fd);
    if (!reason.isEmpty()) {
        return failed(cannotOpen, QStringLiteral("无法复制它来读取（%1）").arg(reason));
    }
    if (!copied) {
        return failed(cannotOpen, QStringLiteral("另一个程序一直在写入它"));
    }
    connection_ = connection;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(copy);
    if (!db.open()) {
        return failed(cannotOpen, db.lastError());
    }
    QSqlQuery query(db);
    for (const char* statement : {"PRAGMA query_only=1", "SELECT count(*) FROM sqlite_master"}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            const QSqlError error = query.lastError();
            db.close();
            return failed(cannotOpen, error);
        }
    }
    SqliteOpening opening;
    opening.ok = true;
    return opening;
}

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
