#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace dazi {

// Reads a whole file. On failure returns nothing and puts a message naming the file into *error.
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);

// Writes bytes to a file through a temporary file and a rename, so that a crash or a full disk
// never leaves the earlier file empty or half written. A symbolic link at the name is refused
// (named in *error), never written through: the program folder may be shared by a group.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Copies a file over an existing one (through writeFile).
bool copyFileReplacing(const QString& from, const QString& to, QString* error = nullptr);

// Deletes a file; a missing file is no error.
void removeFile(const QString& path);

// The message for a file operation that failed, as the platform's error box shows it.
QString fileErrorMessage(const QString& path, const QString& reason);

// Whether path is a symbolic link (not followed).
bool isSymbolicLink(const QString& path);

// Why a link at one of the program's own file names is not written through.
QString symbolicLinkReason();

// Creates a new file for writing with O_EXCL and O_NOFOLLOW (mode 0666 under the umask and the
// folder's default ACL). Returns the descriptor, or -1 with the errno in *error.
int createExclusive(const QString& path, int* error = nullptr);

}  // namespace dazi
