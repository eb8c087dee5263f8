// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/servers/report_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace dazi::teacher {

namespace {

// Keeps an append-only log of numbered reports that a later run can read back and go on with. One
// mutex guards the descriptor, the size and the numbering; the private helpers expect it held, and
// it is not recursive, so they must not call the locking public methods. A file is opened by begin
// or resume, after which groups of lines are appended and flushed. Store marks wait in memory and
// travel with the next write. Once the file has grown, the append that finds it so rewrites it
// without what both other stores hold.
constexpr char kMagic[] = "dazi-journal 1 ";

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// One number of a record, up to the byte given; false when there is none.
bool takeNumber(const QByteArray& bytes, qsizetype* at, char end, qint64* value) {
    const qsizetype stop = bytes.indexOf(end, *at);
    // Covers both a missing end byte (-1) and an empty field. On success *at moves past the end
    // byte, so calls can be chained field by field.
    if (stop <= *at) {
        return false;
    }
    bool ok = false;
    *value = bytes.sliced(*at, stop - *at).toLongLong(&ok);
    *at = stop + 1;
    return ok && *value >= 0;
}

}  // namespace

ReportJournal::ReportJournal(QString path) : path_(std::move(path)) {}

// Writes no end mark, so a journal merely destroyed still reads as not closed, unlike one that
// went through close().
ReportJournal::~ReportJournal() {
    const std::lock_guard locker(lock_);
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ReportJournal::setLimitBytes(qint64 bytes) {
    const std::lock_guard locker(lock_);
    limitBytes_ = bytes;
}

std::optional<ReportJournal::Contents> ReportJournal::read(const QString& path) {
    const std::optional<QByteArray> file = readFile(path);
    if (!file || !file->startsWith(kMagic)) {
        return std::nullopt;
    }
    const QByteArray& bytes = *file;
    Contents contents;
    // sizeof counts the terminating NUL: 16 - 1 = 15, the offset of the start time.
    qsizetype at = static_cast<qsizetype>(sizeof kMagic) - 1;
    const qsizetype headerEnd = bytes.indexOf('\n', at);
    // The blank is searched for in the whole file, so a header without one could match inside a
    // record; the comparison with headerEnd rejects that.
    if (headerEnd < 0 || !takeNumber(bytes, &at, ' ', &contents.startedMs) || at > headerEnd) {
        return std::nullopt;
    }
    contents.sampleHash = bytes.sliced(at, headerEnd - at);
    at = headerEnd + 1;
    contents.validBytes = at;
    while (at < bytes.size()) {
        const char kind = bytes[at];
        // The skipped update of validBytes leaves a final end mark outside the part that resume
        // keeps.
        if (kind == 'E' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            // Not a record to keep when the test is taken up again: going on drops it.
            contents.closed = true;
            at += 2;
            continue;
        }
        if (kind == 'S' && at + 3 < bytes.size() && bytes[at + 1] == ' ' &&
            (bytes[at + 2] == '0' || bytes[at + 2] == '1') && bytes[at + 3] == '\n') {
            // The last such record wins, so "S 1" followed by "S 0" reads as not ended.
            contents.ended = bytes[at + 2] == '1';
            at += 4;
        } else if (kind == 'F' && at + 1 < bytes.size() && bytes[at + 1] == ' ') {
            qsizetype next = at + 2;
            qint64 number = 0;
            if (!takeNumber(bytes, &next, '\n', &number)) {
                break;
            }
            // Marks may repeat: a rewrite puts one at the top and the group that caused it can
            // bring the same or an older one.
            contents.storedThrough = std::max(contents.storedThrough, number);
            at = next;
        } else if (kind == 'R' && at + 1 < bytes.size() && bytes[at + 1] == ' ') {
            qsizetype next = at + 2;
            Entry entry;
            qint64 length = 0;
            // The length, not a newline, delimits the line, so it may hold any bytes. For "R 7
            // 1000 5\nhello\n" next stands at "h", the byte at next + 5 must be the newline, and
            // reading goes on at next + 6. The length is checked against the remaining bytes
            // first, which keeps that index inside the array.
            if (!takeNumber(bytes, &next, ' ', &entry.number) ||
                !takeNumber(bytes, &next, ' ', &entry.receivedMs) ||
                !takeNumber(bytes, &next, '\n', &length) || length > bytes.size() - next - 1 ||
                bytes[next + length] != '\n') {
                break;  // cut short
            }
            entry.line = bytes.sliced(next, length);
            contents.entries.push_back(std::move(entry));
            at = next + length + 1;
        } else {
            break;
        }
        contents.validBytes = at;
    }
    return contents;
}

// Starts the error state and the missed count over, but leaves the numbering alone. The old
// descriptor is closed first, so after a failure no journal is open.
bool ReportJournal::openFile(bool truncate, qint64 keepBytes, QString* error) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Not through a link: the folder may be shared, and a link planted at this name would have
    // the reports appended to whatever it points to.
    const int fd = ::open(
        QFile::encodeName(path_).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int failure = errno;
        if (error) {
            *error = fileErrorMessage(
                path_, failure == ELOOP ? symbolicLinkReason() : systemError(failure));
        }
        return false;
    }
    // Cuts off the end mark or a torn record. Appending behind a torn record would hide everything
    // new, because the reader stops there.
    if (!truncate && ::ftruncate(fd, keepBytes) != 0) {
        if (error) {
            *error = fileErrorMessage(path_, systemError(errno));
        }
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = truncate ? 0 : keepBytes;
    // A file resumed at 1 MiB is first rewritten at 4 MiB, one resumed at 3 MiB at 6 MiB.
    compactAt_ = std::max(kCompactBytes, 2 * size_);
    missed_ = 0;
    limitPassed_ = false;
    lastError_.clear();
    pendingMark_.clear();
    return true;
}

// size_ moves only after the whole buffer is written, so it marks the end of the last complete
// write, and a failure can cut the file back to it.
bool ReportJournal::writeRaw(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk. The message is
            // built before ftruncate can overwrite errno.
            lastError_ = fileErrorMessage(path_, systemError(n == 0 ? ENOSPC : errno));
            // Whole records only: what this write left of itself goes again.
            if (::ftruncate(fd_, size_) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
            return false;
        }
        done += n;
    }
    size_ += bytes.size();
    return true;
}

bool ReportJournal::begin(qint64 startedMs, const QByteArray& sampleHash, QString* error) {
    const std::lock_guard locker(lock_);
    if (!openFile(true, 0, error)) {
        return false;
    }
    // The numbers go on from the last test of this run: what the history and the score files
    // were told of earlier numbers can never be taken for a report of this one.
    startedMs_ = startedMs;
    // Both fields must be set before header() is called, which builds the line from them.
    sampleHash_ = sampleHash;
    if (!writeRaw(header()) || ::fdatasync(fd_) != 0) {
        if (error) {
            *error =
                lastError_.isEmpty() ? fileErrorMessage(path_, systemError(errno)) : lastError_;
        }
        // writeRaw may already have closed the descriptor.
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }
    return true;
}

// The caller must have brought the entries into the score files and the history beforehand, since
// all of them count as kept from here on.
bool ReportJournal::resume(const Contents& contents, QString* error) {
    const std::lock_guard locker(lock_);
    if (!openFile(false, contents.validBytes, error)) {
        return false;
    }
    // With a last entry of 40 the next number is 41; with no entries and a mark "F 57" it is 58. A
    // higher number already reached in this run stays.
    nextNumber_ =
        std::max(nextNumber_, contents.entries.empty() ? contents.storedThrough + 1
                                                       : contents.entries.back().number + 1);
    startedMs_ = contents.startedMs;
    sampleHash_ = contents.sampleHash;
    // What the start made good is in the score files and the history by now.
    storedThrough_ = nextNumber_ - 1;
    historyThrough_ = nextNumber_ - 1;
    pendingMark_ = "F " + QByteArray::number(storedThrough_) + '\n';
    return true;
}

QByteArray ReportJournal::header() const {
    return QByteArray(kMagic) + QByteArray::number(startedMs_) + ' ' + sampleHash_ + '\n';
}

void ReportJournal::compact() {
    // A report may go only when both stores have it: stored through 120 and history through 90
    // drops up to 90, while the mark still says 120.
    const qint64 kept = std::min(storedThrough_, historyThrough_.load());
    compactedThrough_ = kept;
    const std::optional<Contents> contents = read(path_);
    if (!contents) {
        return;
    }
    // The reports still to be kept elsewhere, after a mark that says how far the score files
    // are; the numbers go on.
    QByteArray bytes = header();
    bytes += "F " + QByteArray::number(storedThrough_) + '\n';
    if (contents->ended) {
        bytes += "S 1\n";
    }
    for (const Entry& entry : contents->entries) {
        if (entry.number <= kept) {
            continue;
        }
        bytes += "R " + QByteArray::number(entry.number) + ' ' +
                 QByteArray::number(entry.receivedMs) + ' ' +
                 QByteArray::number(entry.line.size()) + '\n' + entry.line + '\n';
    }
    // Written beside and renamed over the journal, so that a crash leaves the one or the other.
    const QString fresh = path_ + QStringLiteral(".new");
    // A leftover from an interrupted rewrite would make O_EXCL fail.
    QFile::remove(fresh);
    const QByteArray freshName = QFile::encodeName(fresh);
    const int fd = ::open(freshName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Puts the next attempt off until the file has doubled, rather than repeating it for each
        // group.
        compactAt_ = 2 * size_;
        return;
    }
    const int old = fd_;
    const qint64 oldSize = size_;
    // writeRaw works on fd_ and size_, so both point to the new file for the moment; the old
    // values are kept to go back to if any step fails.
    fd_ = fd;
    size_ = 0;
    const bool written = writeRaw(bytes) && ::fdatasync(fd) == 0 &&
                         ::rename(freshName.constData(), QFile::encodeName(path_).constData()) == 0;
    if (!written) {
        ::close(fd);
        ::unlink(freshName.constData());
        fd_ = old;
        size_ = oldSize;
        compactAt_ = 2 * size_;
        return;
    }
    ::close(old);
    compactAt_ = std::max(kCompactBytes, 2 * size_);
}

void ReportJournal::close() {
    const std::lock_guard locker(lock_);
    if (fd_ < 0) {
        return;
    }
    if (writeRaw(pendingMark_ + "E\n")) {
        ::fdatasync(fd_);
    }
    pendingMark_.clear();
    ::close(fd_);
    fd_ = -1;
}

void ReportJournal::markEnded(bool ended) {
    const std::lock_guard locker(lock_);
    if (fd_ < 0) {
        return;
    }
    // The waiting store mark goes out ahead of the state, in the same write.
    if (writeRaw(std::exchange(pendingMark_, {}) + (ended ? "S 1\n" : "S 0\n"))) {
        ::fdatasync(fd_);
    }
}

void ReportJournal::discard() {
    const std::lock_guard locker(lock_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    QFile::remove(path_);
}

bool ReportJournal::isOpen() const {
    const std::lock_guard locker(lock_);
    return fd_ >= 0;
}

qint64 ReportJournal::append(const std::vector<QByteArray>& lines, qint64* receivedMs) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (receivedMs) {
        *receivedMs = now;
    }
    const std::lock_guard locker(lock_);
    if (fd_ < 0 || lines.empty()) {
        missed_ += fd_ < 0 ? 0 : static_cast<qint64>(lines.size());
        return 0;
    }
    // Taken out so that it leads this group; it is put back below if the group is not written.
    const QByteArray mark = std::exchange(pendingMark_, {});
    QByteArray group = mark;
    const QByteArray stamp = ' ' + QByteArray::number(now) + ' ';
    qint64 number = nextNumber_;
    for (const QByteArray& line : lines) {
        group += 'R';
        group += ' ';
        group += QByteArray::number(number++);
        group += stamp;
        group += QByteArray::number(line.size());
        group += '\n';
        group += line;
        group += '\n';
    }
    // Once it has grown, and whenever the bound is near and more is kept elsewhere than at the
    // last rewrite (a history that was locked has caught up).
    if (size_ + group.size() > compactAt_ ||
        (size_ + group.size() > limitBytes_ &&
         std::min(storedThrough_, historyThrough_.load()) > compactedThrough_)) {
        compact();
    }
    // Tested afresh, as a rewrite may just have shrunk size_.
    if (size_ + group.size() > limitBytes_ || !writeRaw(group)) {
        // A failed write leaves size_ as it was, so the same test tells the limit from a write
        // error.
        if (size_ + group.size() > limitBytes_) {
            limitPassed_ = true;
        }
        missed_ += static_cast<qint64>(lines.size());
        if (pendingMark_.isEmpty()) {
            pendingMark_ = mark;
        }
        return 0;
    }
    // A failed flush is only noted: the group is in the file, so its numbers count as used.
    if (::fdatasync(fd_) != 0) {
        lastError_ = fileErrorMessage(path_, systemError(errno));
    }
    // Reached only after a successful write, so a refused group uses up no numbers.
    nextNumber_ = number;
    return number - 1;
}

void ReportJournal::markStored(qint64 number) {
    const std::lock_guard locker(lock_);
    storedThrough_ = std::max(storedThrough_, number);
    // Replaces a mark still waiting, so many calls between two groups cost one record.
    pendingMark_ = "F " + QByteArray::number(storedThrough_) + '\n';
}

void ReportJournal::setHistoryKeptThrough(qint64 number) {
    qint64 now = historyThrough_.load();
    // A failed exchange reloads now, and the loop ends once another thread has set an equal or
    // higher number; the value never goes back.
    while (now < number && !historyThrough_.compare_exchange_weak(now, number)) {
    }
}

qint64 ReportJournal::missedLines() const {
    return missed_.load();
}

bool ReportJournal::limitPassed() const {
    return limitPassed_.load();
}

// Takes the lock, so unlike the two counters above it can wait for a flush in progress.
QString ReportJournal::lastError() const {
    const std::lock_guard locker(lock_);
    return lastError_;
}

}  // namespace dazi::teacher
