// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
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

// A new file that takes the place of `target` only once it is whole, for writers that write a
// file themselves (by name or through a device) rather than hand over bytes. It is written under
// a name of its own beside the target, made afresh (never an existing file or a link found
// there), and commit() checks what was written, flushes it to the disk and renames it over the
// target. Until then, and whenever a step fails, the target stays as it was; the new file goes
// when the object goes without a commit.
class ReplacementFile {
  public:
    explicit ReplacementFile(QString target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file. False with a message naming the target in *error.
    bool open(QString* error);
    // The new file's name, for a writer that opens the file by name itself.
    QString temporaryPath() const { return temporaryPath_; }
    // The new file open for writing, for a writer that takes a device.
    QFile& device() { return device_; }
    // Checks that everything written (through device() or by name) reached the file, flushes it
    // to the disk and renames it over the target. False with a message naming the target in
    // *error; the target is then untouched and the new file removed.
    bool commit(QString* error);
    // Gives up: the new file is removed, the target untouched. A failure of the writer itself is
    // reported with its own reason, through the target's name.
    QString fail(const QString& reason);

  private:
    QString target_;
    QString temporaryPath_;
    QFile device_;
    int fd_ = -1;
};

// Deletes a file; a missing file is no error.
void removeFile(const QString& path);

// Why a write to file failed, from errno as it stood right after the failing call (cleared to 0
// before it). A write the disk took only in part leaves Qt without a reason of its own ("Unknown
// error"); the system's, from the write that failed after it, is then the one to give.
QString writeFailureReason(const QFileDevice& file, int systemError);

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
