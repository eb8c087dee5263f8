#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace dazi {

QString fileErrorMessage(const QString& path, const QString& reason) {
    return QStringLiteral("文件“%1”操作失败：%2").arg(path, reason);
}

QString writeFailureReason(const QFileDevice& file, int systemError) {
    return systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                            : file.errorString();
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
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        if (error) {
            *error = fileErrorMessage(path, reason);
        }
        // The temporary file goes; the earlier file was never touched.
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    // QSaveFile keeps a small write in its buffer, and the commit of Qt 6.4 does not see that
    // writing the buffer out failed (a full disk): it would put an empty file in place of the
    // earlier one and report success. The buffer is written out here, and every step checked.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        return fail(writeFailureReason(file, errno));
    }
    if (!file.commit()) {
        return fail(file.errorString());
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
