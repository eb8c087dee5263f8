// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace dazi {

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

}  // namespace

QString fileErrorMessage(const QString& path, const QString& reason) {
    return QStringLiteral("文件“%1”操作失败：%2").arg(path, reason);
}

QString writeFailureReason(const QFileDevice& file, int systemError) {
    return systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                            : file.errorString();
}

QString symbolicLinkReason() {
    return QStringLiteral("这是一个符号链接，程序不会通过它写入（请删除这个链接）");
}

bool isSymbolicLink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

int createExclusive(const QString& path, int* error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && error) {
        *error = errno;
    }
    return fd;
}

std::optional<QByteArray> readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = fileErrorMessage(path, file.errorString());
        }
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = fileErrorMessage(path, file.errorString());
        }
        return std::nullopt;
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error) {
            *error = fileErrorMessage(path, reason);
        }
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    // The folder may be shared with other accounts, any of which may have put a link at this
    // name: the file is replaced, never written through a link.
    struct stat existing {};
    const bool exists = ::lstat(target.constData(), &existing) == 0;
    if (exists && S_ISLNK(existing.st_mode)) {
        return fail(symbolicLinkReason());
    }

    // A temporary name of our own beside the file, made with O_EXCL: nothing planted there
    // beforehand is opened. The mode is the umask's (and the folder's default ACL's), as for any
    // new file, so that a shared folder stays writable for its group.
    QString temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            path + QStringLiteral(".dazi-%1")
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        int openError = 0;
        fd = createExclusive(temporary, &openError);
        if (fd < 0 && openError != EEXIST) {
            return fail(systemReason(openError));
        }
    }
    if (fd < 0) {
        return fail(systemReason(EEXIST));
    }
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // An existing file keeps its permissions, as it would when written in place.
    if (exists && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    // Every step is checked: a full disk must never put an empty or cut file in place of the
    // earlier one and report success.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int writeError = errno;
        ::close(fd);
        ::unlink(temporaryName.constData());
        return fail(systemReason(writeError));
    }
    if (::close(fd) != 0) {
        const int closeError = errno;
        ::unlink(temporaryName.constData());
        return fail(systemReason(closeError));
    }
    // rename() replaces whatever is at the name (a link planted meanwhile included) and never
    // follows it.
    if (::rename(temporaryName.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporaryName.constData());
        return fail(systemReason(renameError));
    }
    return true;
}

bool copyFileReplacing(const QString& from, const QString& to, QString* error) {
    const std::optional<QByteArray> bytes = readFile(from, error);
    return bytes && writeFile(to, *bytes, error);
}

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

ReplacementFile::ReplacementFile(QString target) : target_(std::move(target)) {}

ReplacementFile::~ReplacementFile() {
    fail(QString());
}

bool ReplacementFile::open(QString* error) {
    const QByteArray target = QFile::encodeName(target_);
    QByteArray name;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        name =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".new";
        // Exclusively: a file or a link someone left at this name is never written through.
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        const QString reason = systemError(errno);
        if (error) {
            *error = fileErrorMessage(target_, reason);
        }
        return false;
    }
    temporaryPath_ = QFile::decodeName(name);
    // The file it replaces keeps its permissions, as a file saved over in place would.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd_, old.st_mode & 07777);
    }
    device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    return true;
}

QString ReplacementFile::fail(const QString& reason) {
    if (device_.isOpen()) {
        device_.close();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(QFile::encodeName(temporaryPath_).constData());
    }
    return fileErrorMessage(target_, reason);
}

bool ReplacementFile::commit(QString* error) {
    const auto failed = [&](const QString& reason) {
        const QString message = fail(reason);
        if (error) {
            *error = message;
        }
        return false;
    };
    if (fd_ < 0) {
        return failed(systemError(EBADF));
    }
    // A write the disk refused shows here: in the device's error, or in a file shorter than what
    // was written to it.
    qint64 written = 0;
    if (device_.isOpen()) {
        if (!device_.flush() || device_.error() != QFileDevice::NoError) {
            return failed(device_.errorString());
        }
        written = device_.pos();
        device_.close();
    }
    struct stat onDisk {};
    struct stat byName {};
    if (::fstat(fd_, &onDisk) != 0) {
        return failed(systemError(errno));
    }
    // A writer that opens the file by name must have written this very file, and something.
    if (::lstat(QFile::encodeName(temporaryPath_).constData(), &byName) != 0 ||
        byName.st_dev != onDisk.st_dev || byName.st_ino != onDisk.st_ino) {
        return failed(QStringLiteral("写入的临时文件已不在原处"));
    }
    if (onDisk.st_size < written) {
        return failed(QStringLiteral("写入的内容不完整"));
    }
    if (onDisk.st_size == 0) {
        return failed(QStringLiteral("没有写入任何内容"));
    }
    if (::fsync(fd_) != 0) {
        return failed(systemError(errno));
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int closeError = errno;
        ::unlink(QFile::encodeName(temporaryPath_).constData());
        return failed(systemError(closeError));
    }
    if (::rename(QFile::encodeName(temporaryPath_).constData(),
                 QFile::encodeName(target_).constData()) != 0) {
        const int renameError = errno;
        ::unlink(QFile::encodeName(temporaryPath_).constData());
        return failed(systemError(renameError));
    }
    return true;
}

void removeFile(const QString& path) {
    QFile::remove(path);
}

}  // namespace dazi
