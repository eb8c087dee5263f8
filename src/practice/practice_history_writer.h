// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "practice/practice_history.h"

namespace dazi {

// Writes the practice history on a thread of its own, through a connection of its own, so that
// typing never waits for the disk or for a lock another program holds on the file. Whatever is
// handed over is written in the order it came, each write once: a write that finds the file
// locked is held, with everything after it, and tried again until the lock goes. A write that
// fails for any other reason (the file cannot be opened, the disk is full) is given up and said
// with notWritten().
//
// The write-ahead log is copied back into the file here too, after a quiet moment, never by a
// commit that happens to fill it.
//
// The database is opened with the first write, not before: a history nobody writes to is not
// made.
class PracticeHistoryWriter : public QObject {
    Q_OBJECT

  public:
    // How long a write that found the file locked waits before it is tried again (beyond the
    // time SQLite itself waits for the lock).
    static constexpr int kRetryMs = 250;
    // How long the history must have been quiet before the log is copied back into the file.
    static constexpr int kQuietMs = 1000;

    explicit PracticeHistoryWriter(QString path, QObject* parent = nullptr);
    // Stops the thread after the write in progress, if any; what is still held is dropped with a
    // warning (waitForWritten() first where it must not be).
    ~PracticeHistoryWriter() override;
    PracticeHistoryWriter(const PracticeHistoryWriter&) = delete;
    PracticeHistoryWriter& operator=(const PracticeHistoryWriter&) = delete;

    QString path() const { return path_; }

    // Hands lines of a run over to be written; returns at once. run is the caller's key for the
    // run (from 1): the first write of a key that succeeds enters the run with started and text,
    // and later writes of the same key go to that run. Each line replaces what it held; the run's
    // figures become those given.
    void write(quint64 run, const QDateTime& started, const QString& text,
               const QList<PracticeLine>& lines, const PracticeFigures& figures);
    // The student signed in to practice, or none: every write handed over from now on carries
    // it, and is kept under that name and class (and, signed in, sent to the school's server).
    void setStudent(std::optional<PracticeStudent> student);
    std::optional<PracticeStudent> student() const { return student_; }

    // Deletes every run and mistake, after everything handed over before; answered by cleared().
    void clear();
    // Hands an attempt at a lesson of the course over to be written, with what it adds to the
    // figures of its keys; answered by courseAttemptWritten().
    void writeCourseAttempt(const CourseAttemptRecord& attempt, const KeyStats& keys);

    // Waits, at most timeoutMs, until everything handed over was written or given up. True when
    // nothing is held any more; the signals saying so are then queued for the receivers.
    bool waitForWritten(int timeoutMs);
    // How many writes (and clearings) are handed over and not yet done.
    int pending() const;

  signals:
    // The lines of run were written; id is the run's row in the history.
    void written(quint64 run, qint64 id, const QList<int>& lines);
    // The lines of run could not be written and will not be; error names the file and the
    // reason, in Chinese.
    void notWritten(quint64 run, const QString& error);
    // A damaged history was moved aside under this name and a new one started.
    void movedAside(const QString& name);
    // The history was cleared (ok), or why it could not be.
    void cleared(bool ok, const QString& error);
    // The attempt was written (ok), or why it could not be.
    void courseAttemptWritten(bool ok, const QString& error);

  private:
    class Worker;
    class Thread;
    friend class Worker;

    void done();

    QString path_;
    // Only the owner's thread uses it: each job takes a copy.
    std::optional<PracticeStudent> student_;
    Thread* thread_;
    // The standard library's, whose waits the thread sanitizer sees whole (Qt's wait condition
    // unlocks inside Qt, out of its sight).
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int pending_ = 0;
};

}  // namespace dazi
