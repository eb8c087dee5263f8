// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace dazi::teacher {

// Every answered report of a test, on disk before the score files and the history are written,
// so that a teacher program that is killed loses none of them: the next start puts what did not
// reach them there (see recover in TeacherSitting and TeacherSession). The reports are written in
// groups, one flush to disk for all that came while the last group was written; the answers never
// wait for it.
//
// The file, "qv30cj/.report-journal" (hidden and not a ".txt" file, so neither a summary nor a
// clear of the snapshots takes it), holds a header line, then records:
//   "dazi-journal 1 <start ms> <sample SHA-256 hex>\n"
//   "R <number> <ms> <length>\n" <the line's bytes> "\n"   an answered report
//   "F <number>\n"    the score files hold every report up to that number
//   "S 0\n", "S 1\n"  the test runs again, the test was ended (the word reports are answered with)
//   "E\n"             the test was left as the teacher wanted: nothing to go on with
// A record cut short by a crash ends the file for the reader.
//
// Thread-safe: the writer thread of the servers appends, the owner's thread begins and ends.
class ReportJournal {
  public:
    // What the journal holds that the score files and the history do not yet hold is a few
    // seconds of reports; a history held by a lock for minutes keeps more. A flood from the
    // network fills no disk past this: beyond it reports are counted, not journaled (they are
    // still stored as ever).
    static constexpr qint64 kDefaultLimitBytes = 64LL * 1024 * 1024;
    // The journal is rewritten without what is kept elsewhere once it is this large, and then
    // each time it has doubled.
    static constexpr qint64 kCompactBytes = 4LL * 1024 * 1024;

    struct Entry {
        qint64 number = 0;
        qint64 receivedMs = 0;
        QByteArray line;
    };
    // What a journal left by an earlier run holds.
    struct Contents {
        qint64 startedMs = 0;
        QByteArray sampleHash;  // hex
        std::vector<Entry> entries;
        qint64 storedThrough = 0;  // the score files hold every report up to this number
        bool closed = false;       // left as the teacher wanted
        bool ended = false;        // the teacher had ended the test
        qint64 validBytes = 0;     // the file up to its last whole record, without the end mark
    };

    explicit ReportJournal(QString path);
    ~ReportJournal();
    ReportJournal(const ReportJournal&) = delete;
    ReportJournal& operator=(const ReportJournal&) = delete;

    const QString& path() const { return path_; }
    void setLimitBytes(qint64 bytes);

    // What the file holds now; nothing when there is none or it is not a journal.
    static std::optional<Contents> read(const QString& path);

    // A new test: the file is made afresh with its header. False with *error when it cannot be.
    bool begin(qint64 startedMs, const QByteArray& sampleHash, QString* error);
    // Goes on with the test an earlier run left: appends after its last whole record.
    bool resume(const Contents& contents, QString* error);
    // Writes the end mark and closes the file: the test was left on purpose.
    void close();
    // Owner's thread: the teacher ended the test, or took the end back; on disk at once.
    void markEnded(bool ended);
    // Closes and deletes the file.
    void discard();
    bool isOpen() const;

    // Writer thread: numbers the lines, writes them and flushes them to disk. Returns the
    // number of the last one, or 0 when none could be journaled (no journal open, past the
    // limit, a write that failed); *receivedMs is the time they were taken, in any case.
    qint64 append(const std::vector<QByteArray>& lines, qint64* receivedMs);
    // Writer thread: the score files hold every report up to number (written with the next
    // group; a mark lost in a crash only makes the next start write those files again).
    void markStored(qint64 number);
    // Any thread: the history holds (or has given up) every report up to number. The reports
    // both it and the score files hold leave the journal when it grows.
    void setHistoryKeptThrough(qint64 number);

    // Reports not journaled since the test began (past the limit or a write that failed), and
    // whether the limit was passed; why the last write failed, if one did.
    qint64 missedLines() const;
    bool limitPassed() const;
    QString lastError() const;

  private:
    bool openFile(bool truncate, qint64 keepBytes, QString* error);
    bool writeRaw(const QByteArray& bytes);
    QByteArray header() const;
    // Rewrites the file without the reports the score files and the history both hold.
    void compact();

    QString path_;
    mutable std::mutex lock_;
    int fd_ = -1;
    qint64 limitBytes_ = kDefaultLimitBytes;
    qint64 size_ = 0;
    qint64 nextNumber_ = 1;
    qint64 startedMs_ = 0;
    QByteArray sampleHash_;
    qint64 storedThrough_ = 0;
    std::atomic<qint64> historyThrough_{0};  // set by the owner's thread without lock_
    qint64 compactAt_ = 0;
    qint64 compactedThrough_ = 0;  // what the last rewrite let go of
    // Read by the owner's thread for every report, without waiting for a flush under lock_.
    std::atomic<qint64> missed_{0};
    std::atomic<bool> limitPassed_{false};
    QString lastError_;
    QByteArray pendingMark_;
};

}  // namespace dazi::teacher
