#include "platform/program_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <system_error>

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

// What identifies one state of the shipped folder: each file's name, size and time. A package
// upgrade that changes a file changes its time; the contents need not be read at each start.
QByteArray stampOf(const QString& shipped, const QStringList& files) {
    QByteArray stamp;
    const QDir root(shipped);
    for (const QString& file : files) {
        const QFileInfo info(root.filePath(file));
        stamp += file.toUtf8() + '\t' + QByteArray::number(info.size()) + '\t' +
                 QByteArray::number(info.lastModified().toSecsSinceEpoch()) + '\n';
    }
    return stamp;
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

// Copies through a temporary file and a rename, so that an interrupted copy never leaves a
// half-written file under the real name.
std::error_code copyReplacing(const QString& from, const QString& to) {
    std::error_code error;
    const fs::path target = toPath(to);
    fs::create_directories(target.parent_path(), error);
    if (error) {
        return error;
    }
    fs::path temporary = target;
    temporary += ".dazi-new";
    fs::copy_file(toPath(from), temporary, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::rename(temporary, target, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return error;
}

// Makes and removes a file in folder: the only sure test that this user may write there.
std::error_code checkWritable(const QString& folder) {
    const QByteArray probe =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".dazi-check")));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::error_code(errno, std::generic_category());
    }
    ::close(fd);
    ::unlink(probe.constData());
    return {};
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
    return QFileInfo::exists(QDir(shipped).filePath(QString::fromLatin1(kMarkerFile))) ? shipped
                                                                                       : QString();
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

QString ProgramFolder::layOut(const QString& shipped, const QString& folder) {
    const QStringList files = shippedFiles(shipped);
    const QString stampPath = QDir(folder).filePath(QString::fromLatin1(kStampFile));
    const QByteArray stamp = stampOf(shipped, files);
    QFile stampFile(stampPath);
    const bool changed = !stampFile.open(QIODevice::ReadOnly) || stampFile.readAll() != stamp;
    stampFile.close();

    const QDir from(shipped);
    const QDir to(folder);
    for (const QString& file : files) {
        const QString source = from.filePath(file);
        const QString target = to.filePath(file);
        const bool present = QFileInfo::exists(target);
        bool copy = false;
        if (file == kSettingsFile) {
            copy = !present;  // the settings are the user's once laid out
        } else if (!present) {
            // A shipped text the user deleted from qvsource stays deleted until the next
            // upgrade; the program's own files are put back at once.
            copy = changed || !file.startsWith(kTextFolder);
        } else {
            copy = changed && !sameContents(source, target);
        }
        if (copy) {
            if (const std::error_code error = copyReplacing(source, target)) {
                return QStringLiteral("无法复制文件“%1”（%2）").arg(file, reasonOf(error));
            }
        }
    }

    if (changed) {
        QFile out(stampPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(stamp) != stamp.size()) {
            return QStringLiteral("无法写入文件“%1”（%2）")
                .arg(QString::fromLatin1(kStampFile), out.errorString());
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
    if ((error = checkWritable(folder))) {
        result.error =
            folderError(folder, QStringLiteral("无法在其中写入文件（%1）").arg(reasonOf(error)));
        return result;
    }
    if (!shipped.isEmpty()) {
        if (const QString problem = layOut(shipped, folder); !problem.isEmpty()) {
            result.error = folderError(folder, problem);
            return result;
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
    result.ok = true;
    return result;
}

}  // namespace dazi
