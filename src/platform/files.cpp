#include "platform/files.h"

#include <QFile>
#include <QSaveFile>

namespace dazi {

QString fileErrorMessage(const QString& path, const QString& reason) {
    return QStringLiteral("文件“%1”操作失败：%2").arg(path, reason);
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
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        return fail(file.errorString());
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

void removeFile(const QString& path) {
    QFile::remove(path);
}

}  // namespace dazi
