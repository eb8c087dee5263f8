// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/console/score_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace dazi::teacher {

namespace {

// How much of the spill file a snapshot with a prefix copies at a time.
constexpr qint64 kCopyChunk = 1024 * 1024;

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

ScoreLog::ScoreLog(QString spillPath) : spillPath_(std::move(spillPath)) {}

ScoreLog::~ScoreLog() {
    clear();
}

bool ScoreLog::openSpill(QString* error) {
    if (spill_.isOpen()) {
        return true;
    }
    // Opened without following a link: the folder may be shared, and a link planted at this name
    // would have the lines appended to (or the file cut at) whatever it points to.
    const int fd = ::open(QFile::encodeName(spillPath_).constData(),
                          O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int openError = errno;
    // Appending at the end always, whatever was read before; unbuffered, so that a write the disk
    // cannot take fails right there and not at some later flush.
    if (fd < 0 || !spill_.open(fd, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                               QFileDevice::AutoCloseHandle)) {
        if (error) {
            QString reason = spill_.errorString();
            if (fd < 0) {
                reason = openError == ELOOP ? symbolicLinkReason()
                                            : QString::fromLocal8Bit(std::strerror(openError));
            }
            *error = fileErrorMessage(spillPath_, reason);
        }
        if (fd >= 0 && !spill_.isOpen()) {
            ::close(fd);
        }
        return false;
    }
    // A file left by a run that ended without its snapshot holds nothing of this log.
    if (spilled_ == 0 && spill_.size() != 0 && !spill_.resize(0)) {
        if (error) {
            *error = fileErrorMessage(spillPath_, spill_.errorString());
        }
        spill_.close();
        return false;
    }
    return true;
}

bool ScoreLog::flushHeld(QString* error) {
    if (held_.isEmpty()) {
        return true;
    }
    if (!openSpill(error)) {
        return false;
    }
    errno = 0;
    if (spill_.write(held_) != held_.size()) {
        if (error) {
            *error = fileErrorMessage(spillPath_, writeFailureReason(spill_, errno));
        }
        // A line cut off by the failure is taken out again, so the file holds whole lines only.
        spill_.resize(spilled_);
        return false;
    }
    spilled_ += held_.size();
    held_.clear();
    return true;
}

ScoreLog::Taken ScoreLog::take(QByteArrayView line, QString* error) {
    const qint64 size = line.size() + 2;
    if (boundBytes_ + size > spillLimit_) {
        ++overBound_;
        return Taken::OverBound;
    }
    QByteArray data;
    data.reserve(line.size() + 2);
    data.append(line);
    data.append("\r\n", 2);
    // Lines held while the disk was full go first, so the order of arrival stays.
    QString reason;
    if (flushHeld(nullptr) && openSpill(nullptr)) {
        errno = 0;
        if (spill_.write(data) == data.size()) {
            spilled_ += data.size();
            boundBytes_ += size;
            ++lines_;
            return Taken::Kept;
        }
        reason = writeFailureReason(spill_, errno);
        spill_.resize(spilled_);
    }
    if (held_.size() + data.size() > kHeldBytes) {
        if (error) {
            *error = fileErrorMessage(spillPath_, reason.isEmpty() ? spill_.errorString() : reason);
        }
        return Taken::Lost;
    }
    held_.append(data);
    boundBytes_ += size;
    ++lines_;
    return Taken::Kept;
}

bool ScoreLog::copySpillInto(QFileDevice& target, QString* error) {
    if (spilled_ == 0) {
        return true;
    }
    if (!openSpill(error)) {
        return false;
    }
    if (!spill_.seek(0)) {
        if (error) {
            *error = fileErrorMessage(spillPath_, spill_.errorString());
        }
        return false;
    }
    qint64 left = spilled_;
    while (left > 0) {
        const QByteArray chunk = spill_.read(std::min(left, kCopyChunk));
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            if (error) {
                *error =
                    fileErrorMessage(chunk.isEmpty() ? spillPath_ : target.fileName(),
                                     chunk.isEmpty() ? spill_.errorString() : target.errorString());
            }
            return false;
        }
        left -= chunk.size();
    }
    return true;
}

bool ScoreLog::snapshotTo(const QString& path, const QByteArray& prefix, QString* error) {
    QString flushError;
    const bool flushed = flushHeld(&flushError);
    if (prefix.isEmpty() && flushed && spilled_ > 0) {
        // The spill file lies in the snapshots' folder: it becomes the snapshot by a rename,
        // which neither copies the lines nor can run out of space half way.
        spill_.close();
        std::error_code failure;
        std::filesystem::rename(nativePath(spillPath_), nativePath(path), failure);
        if (failure) {
            if (error) {
                *error = fileErrorMessage(path, QString::fromLocal8Bit(failure.message()));
            }
            openSpill(nullptr);
            return false;
        }
        spilled_ = 0;
        lines_ = 0;
        return true;
    }
    if (!flushed && spilled_ > 0) {
        // The lines are split between the file and memory, and the disk takes no more.
        if (error) {
            *error = fileErrorMessage(path, flushError);
        }
        return false;
    }
    // QSaveFile writes to the target of a link at path: a link planted there is refused.
    if (isSymbolicLink(path)) {
        if (error) {
            *error = fileErrorMessage(path, symbolicLinkReason());
        }
        return false;
    }
    // Written afresh: the text before the lines, then the spill file, then what memory holds.
    QSaveFile target(path);
    QString copyError;
    bool written = target.open(QIODevice::WriteOnly);
    int systemError = 0;
    if (written) {
        errno = 0;
        written = target.write(prefix) == prefix.size() && copySpillInto(target, &copyError) &&
                  target.write(held_) == held_.size() && target.flush();
        systemError = written ? 0 : errno;
    }
    // flush() before commit(): a write the disk refused is then seen, and the old file stays.
    if (written) {
        written = target.commit();
    }
    if (!written) {
        // The reason, taken before cancelWriting() puts its own word in its place.
        const QString reason = writeFailureReason(target, systemError);
        target.cancelWriting();
        if (error) {
            *error = copyError.isEmpty() ? fileErrorMessage(path, reason) : copyError;
        }
        return false;
    }
    clear();
    return true;
}

void ScoreLog::adoptLeftover() {
    if (lines_ != 0 || isSymbolicLink(spillPath_)) {
        return;
    }
    const std::optional<QByteArray> left = readFile(spillPath_);
    if (!left || left->isEmpty()) {
        return;
    }
    // Whole lines only: a line the crash cut short goes.
    const qsizetype end = left->lastIndexOf("\r\n");
    if (end < 0) {
        return;
    }
    spilled_ = end + 2;
    lines_ = left->first(spilled_).count("\r\n");
    boundBytes_ += spilled_;
    if (!openSpill(nullptr)) {
        spilled_ = 0;
        lines_ = 0;
        return;
    }
    spill_.resize(spilled_);
}

void ScoreLog::clear() {
    held_.clear();
    lines_ = 0;
    spilled_ = 0;
    if (spill_.isOpen()) {
        spill_.close();
    }
    QFile::remove(spillPath_);
}

}  // namespace dazi::teacher
