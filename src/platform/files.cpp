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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) {
            *error = fileErrorMessage(path, file.errorString());
        }
        return false;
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
