#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace dazi {

// Reads a whole file. On failure returns nothing and puts a message naming the file into *error.
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);

// Writes bytes to a file through a temporary file and a rename, so that a crash or a full disk
// never leaves the earlier file empty or half written.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Copies a file over an existing one (through writeFile).
bool copyFileReplacing(const QString& from, const QString& to, QString* error = nullptr);

// Deletes a file; a missing file is no error.
void removeFile(const QString& path);

// The message for a file operation that failed, as the platform's error box shows it.
QString fileErrorMessage(const QString& path, const QString& reason);

}  // namespace dazi
