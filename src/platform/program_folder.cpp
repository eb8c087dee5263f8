// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace dazi {

namespace {

namespace fs = std::filesystem;

const QString kSettingsFile = programFile(program_files::kSettings);
const QString kScoreFolder = programFile(program_files::kScoreFolder);
const QString kTextFolder = programFile(program_files::kTextFolder) + QLatin1Char('/');

fs::path toPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// The reason of a failed file-system call, in the words a user understands.
QString reasonOf(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        return QStringLiteral("没有写入的权限");
    }
    if (error == std::errc::read_only_file_system) {
        return QStringLiteral("所在的文件系统只能读取");
    }
    if (error == std::errc::no_space_on_device) {
        return QStringLiteral("磁盘已满");
    }
    if (error == std::errc::not_a_directory || error == std::errc::file_exists) {
        return QStringLiteral("路径上已有一个同名的文件，而不是文件夹");
    }
    if (error == std::errc::no_such_file_or_directory) {
        return QStringLiteral("路径不存在");
    }
    return QString::fromLocal8Bit(error.message());
}

QString folderError(const QString& folder, const QString& reason) {
    return QStringLiteral("无法使用程序文件夹“%1”：%2。")
        .arg(QDir::toNativeSeparators(folder), reason);
}

// Every file of the shipped folder, relative to it, in a fixed order.
QStringList shippedFiles(const QString& shipped) {
    QStringList files;
    const QDir root(shipped);
    QDirIterator it(shipped, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(root.relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

// One file of the shipped folder as it was laid out: its size and time (which change when a
// package upgrade changes the file) and the hash of its contents (which tells whether the user
// has edited the copy since).
struct StampEntry {
    qint64 size = -1;
    qint64 time = 0;
    QByteArray hash;  // empty in the stamps of earlier versions
};

using Stamp = QHash<QString, StampEntry>;

StampEntry entryOf(const QFileInfo& info) {
    StampEntry entry;
    entry.size = info.size();
    entry.time = info.lastModified().toSecsSinceEpoch();
    return entry;
}

Stamp parseStamp(const QByteArray& bytes) {
    Stamp stamp;
    for (const QByteArray& line : bytes.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3) {
            continue;
        }
        StampEntry entry;
        entry.size = fields.at(1).toLongLong();
        entry.time = fields.at(2).toLongLong();
        if (fields.size() > 3) {
            entry.hash = fields.at(3);
        }
        stamp.insert(QString::fromUtf8(fields.at(0)), entry);
    }
    return stamp;
}

QByteArray hashOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result().toHex();
}

bool sameContents(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly)) {
        return false;
    }
    return first.readAll() == second.readAll();
}

// Copies through a temporary file and a rename (writeFile), so that an interrupted copy never
// leaves a half-written file under the real name, and nothing is written through a link.
QString copyReplacing(const QString& from, const QString& to) {
    std::error_code error;
    fs::create_directories(toPath(to).parent_path(), error);
    if (error) {
        return QStringLiteral("无法建立文件夹“%1”（%2）")
            .arg(QFileInfo(to).path(), reasonOf(error));
    }
    QString message;
    return copyFileReplacing(from, to, &message) ? QString() : message;
}

// Makes and removes a file in folder: the only sure test that this user may write there. A file
// or a link left at the name is removed first (never followed), and the file is made new.
std::error_code checkWritable(const QString& folder) {
    const QString probe = QDir(folder).filePath(QStringLiteral(".dazi-check"));
    const QByteArray name = QFile::encodeName(probe);
    ::unlink(name.constData());
    int error = 0;
    const int fd = createExclusive(probe, &error);
    if (fd < 0) {
        return std::error_code(error, std::generic_category());
    }
    ::close(fd);
    ::unlink(name.constData());
    return {};
}

// The shipped files the program cannot do without (the pictures and the help are missed
// gracefully where they are used).
const char* const kNeededFiles[] = {"default.txt", "wbhelp.txt", "wbwords.txt"};

// The histories the program keeps in its folder (SQLite files, opened by the roles).
const char* const kDatabases[] = {"practice.sqlite", "qv30cj/results.sqlite"};

// A folder that the accounts of a group share: writable for its group, or with a default ACL
// (which then decides the rights of what is made in it).
bool isSharedFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        return false;
    }
    return (status.st_mode & S_IWGRP) != 0 ||
           ::getxattr(name.constData(), "system.posix_acl_default", nullptr, 0) > 0;
}

// What this account made in a shared folder before (or what an older version made with the
// mode of the shipped files) becomes writable for the group too. Others' files are theirs.
void openToGroup(const QString& folder) {
    const uid_t self = ::geteuid();
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths.append(it.next());
    }
    for (const QString& path : paths) {
        const QByteArray name = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(name.constData(), &status) != 0 || status.st_uid != self ||
            !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
            continue;
        }
        const mode_t group =
            S_ISDIR(status.st_mode) ? (S_IRGRP | S_IWGRP | S_IXGRP) : (S_IRGRP | S_IWGRP);
        if ((status.st_mode & group) != group) {
            ::chmod(name.constData(), (status.st_mode & 07777) | group);
        }
    }
}

}  // namespace

QString ProgramFolder::chosenFolder(const QStringList& arguments) {
    const QString option = QString::fromLatin1(kOption);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == option && i + 1 < arguments.size()) {
            return arguments.at(i + 1);
        }
        if (argument.startsWith(option + QLatin1Char('='))) {
            return argument.mid(option.size() + 1);
        }
    }
    return {};
}

QString ProgramFolder::shippedFolderBeside(const QString& executableDir) {
    const QString shipped =
        QDir::cleanPath(QDir(executableDir).filePath(QStringLiteral("../share/dazi")));
    // The folder itself marks an installation: a file missing from it is a damaged
    // installation, said as such (see prepare), not a missing one.
    return QFileInfo(shipped).isDir() ? shipped : QString();
}

QString ProgramFolder::perUserFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("dazi"));
}

ProgramFolder::Locations ProgramFolder::locationsFor(const QStringList& arguments,
                                                     const QString& executableDir) {
    Locations locations;
    locations.chosen = chosenFolder(arguments);
    locations.executable = executableDir;
    locations.shipped = shippedFolderBeside(executableDir);
    locations.perUser = perUserFolder();
    return locations;
}

QString ProgramFolder::layOut(const QString& shipped, const QString& folder,
                              QStringList* newVersions) {
    const QStringList files = shippedFiles(shipped);
    const QString stampPath = QDir(folder).filePath(QString::fromLatin1(kStampFile));
    QFile stampFile(stampPath);
    const bool hadStamp = !isSymbolicLink(stampPath) && stampFile.open(QIODevice::ReadOnly);
    const Stamp laidOut = hadStamp ? parseStamp(stampFile.readAll()) : Stamp();
    const QDateTime laidOutAt = QFileInfo(stampPath).lastModified();
    stampFile.close();

    const QDir from(shipped);
    const QDir to(folder);
    // The shipped folder has changed since the last lay-out when a file came, went, or changed
    // its size or time. Only then are the contents read.
    Stamp current;
    bool changed = !hadStamp || laidOut.size() != files.size();
    for (const QString& file : files) {
        StampEntry entry = entryOf(QFileInfo(from.filePath(file)));
        const auto before = laidOut.constFind(file);
        changed = changed || before == laidOut.cend() || before->size != entry.size ||
                  before->time != entry.time;
        current.insert(file, entry);
    }

    for (const QString& file : files) {
        const QString source = from.filePath(file);
        const QString target = to.filePath(file);
        if (isSymbolicLink(target)) {
            // Another account of a shared folder may have put it there: neither read nor
            // written through.
            return QStringLiteral("“%1”：%2").arg(file, symbolicLinkReason());
        }
        const bool present = QFileInfo::exists(target);
        StampEntry& entry = current[file];
        if (changed) {
            entry.hash = hashOf(source);
        }
        bool copy = false;
        if (!present && file == kSettingsFile) {
            copy = true;
        } else if (!present) {
            // A shipped text the user deleted from qvsource stays deleted until the next
            // upgrade; the program's own files are put back at once.
            copy = changed || !file.startsWith(kTextFolder);
        } else if (changed) {
            const auto before = laidOut.constFind(file);
            // A new time alone (every upgrade gives one) is no change when the hash says so.
            const bool shippedChanged = before == laidOut.cend() ||
                                        (!before->hash.isEmpty() ? before->hash != entry.hash
                                                                 : before->size != entry.size ||
                                                                       before->time != entry.time);
            if (shippedChanged && !sameContents(source, target)) {
                // The copy is the user's when it differs from what was laid out. Stamps of
                // earlier versions hold no hash: there a copy written after the stamp is.
                const bool edited = before == laidOut.cend() ||
                                    (!before->hash.isEmpty()
                                         ? hashOf(target) != before->hash
                                         : QFileInfo(target).lastModified() > laidOutAt.addSecs(1));
                // Settings the user wrote are theirs: nothing is put beside them.
                if (!edited) {
                    copy = true;
                } else if (file != kSettingsFile) {
                    const QString beside = file + QStringLiteral(".新版本");
                    if (const QString problem = copyReplacing(source, to.filePath(beside));
                        !problem.isEmpty()) {
                        return problem;
                    }
                    if (newVersions) {
                        newVersions->append(beside);
                    }
                }
            }
        }
        if (copy) {
            if (const QString problem = copyReplacing(source, target); !problem.isEmpty()) {
                return problem;
            }
        }
    }

    if (changed) {
        QByteArray stamp;
        for (const QString& file : files) {
            const StampEntry& entry = current.value(file);
            stamp += file.toUtf8() + '\t' + QByteArray::number(entry.size) + '\t' +
                     QByteArray::number(entry.time) + '\t' + entry.hash + '\n';
        }
        QString problem;
        if (!writeFile(stampPath, stamp, &problem)) {
            return problem;
        }
    }
    return {};
}

ProgramFolder::Result ProgramFolder::prepare(const Locations& locations) {
    Result result;
    QString folder;
    QString shipped;
    if (!locations.chosen.isEmpty()) {
        folder = locations.chosen;
        shipped = locations.shipped;
    } else if (QFileInfo::exists(
                   QDir(locations.executable).filePath(QString::fromLatin1(kMarkerFile)))) {
        folder = locations.executable;
    } else if (!locations.shipped.isEmpty()) {
        folder = locations.perUser;
        shipped = locations.shipped;
    } else {
        result.error =
            QStringLiteral("找不到打字的程序文件：“%1”中没有 %2，也没有安装好的“%3”。")
                .arg(QDir::toNativeSeparators(locations.executable),
                     QString::fromLatin1(kMarkerFile),
                     QDir::toNativeSeparators(QDir::cleanPath(
                         QDir(locations.executable).filePath(QStringLiteral("../share/dazi")))));
        return result;
    }
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    result.folder = folder;

    std::error_code error;
    fs::create_directories(toPath(folder), error);
    if (error) {
        result.error =
            folderError(folder, QStringLiteral("无法建立这个文件夹（%1）").arg(reasonOf(error)));
        return result;
    }
    if (!QFileInfo(folder).isDir()) {
        result.error = folderError(folder, QStringLiteral("这不是一个文件夹"));
        return result;
    }
    // In a folder the accounts of a group share, everything made there stays writable for the
    // group: the files this process makes get the group's rights from the umask (or from the
    // folder's default ACL, which wins over the umask).
    if (isSharedFolder(folder)) {
        const mode_t mask = ::umask(0);
        ::umask(mask & ~mode_t(S_IRWXG));
        openToGroup(folder);
        result.shared = true;
    }
    if ((error = checkWritable(folder))) {
        result.error =
            folderError(folder, QStringLiteral("无法在其中写入文件（%1）").arg(reasonOf(error)));
        return result;
    }
    if (!shipped.isEmpty()) {
        if (const QString problem = layOut(shipped, folder, &result.newVersions);
            !problem.isEmpty()) {
            result.error = folderError(folder, problem);
            return result;
        }
        // What the program cannot work without, when the package lost it and the folder has
        // no copy of its own from before.
        for (const char* needed : kNeededFiles) {
            const QString name = QString::fromLatin1(needed);
            if (!QFileInfo::exists(QDir(folder).filePath(name))) {
                result.error = QStringLiteral(
                                   "打字的安装不完整：找不到随程序提供的文件“%1”。请重新安装打字"
                                   "（命令：sudo apt install --reinstall dazi）。")
                                   .arg(QDir::toNativeSeparators(QDir(shipped).filePath(name)));
                result.damaged = true;
                return result;
            }
        }
    } else if (!QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(kMarkerFile)))) {
        result.error = folderError(folder, QStringLiteral("这不是打字的程序文件夹，其中没有 %1")
                                               .arg(QString::fromLatin1(kMarkerFile)));
        return result;
    }
    // The score folder belongs to the installation: laid out with the rest.
    fs::create_directories(toPath(QDir(folder).filePath(kScoreFolder)), error);
    if (error) {
        result.error = folderError(
            folder,
            QStringLiteral("无法建立其中的文件夹 %1（%2）").arg(kScoreFolder, reasonOf(error)));
        return result;
    }
    for (const char* database : kDatabases) {
        const QString file = QDir(folder).filePath(QString::fromLatin1(database));
        if (isSymbolicLink(file)) {
            result.error =
                folderError(folder, QStringLiteral("“%1”：%2")
                                        .arg(QString::fromLatin1(database), symbolicLinkReason()));
            return result;
        }
        // SQLite makes a new database with the mode 0644 whatever the umask, and its -wal and
        // -shm files with the database's mode: in a shared folder the empty file (an empty
        // database to SQLite) is made here, with the group's rights.
        if (result.shared && !QFileInfo::exists(file)) {
            if (const int fd = createExclusive(file); fd >= 0) {
                ::close(fd);
            }
        }
    }
    result.ok = true;
    return result;
}

}  // namespace dazi
