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

void removeFile(const QString& path) {
    QFile::remove(path);
}

}  // namespace dazi
