// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_history_writer.h"

#include <QHash>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <chrono>
#include <deque>
#include <memory>
#include <utility>

namespace dazi {

// Everything below runs on the writer's thread: the history's connection is opened, used and
// closed there only.
class PracticeHistoryWriter::Worker : public QObject {
  public:
    // One queue entry for three kinds of work. drain() tests courseAttempt first, then clear; with
    // neither set the job holds lines of a run, and run, started, text, lines and figures count.
    struct Job {
        bool clear = false;
        quint64 run = 0;
        QDateTime started;
        QString text;
        QList<PracticeLine> lines;
        PracticeFigures figures;
        // An attempt at a lesson of the course, where it is one.
        bool courseAttempt = false;
        CourseAttemptRecord attempt;
        KeyStats keys;
        // Who the run or attempt is kept under.
        std::optional<PracticeStudent> student;
    };

    // Thread::run() builds the worker, so both timers belong to the writer's thread and fire in
    // its event loop, never while a write is being made.
    explicit Worker(PracticeHistoryWriter* owner) : owner_(owner) {
        retry_.setSingleShot(true);
        retry_.setInterval(kRetryMs);
        QObject::connect(&retry_, &QTimer::timeout, this, [this] { drain(); });
        quiet_.setSingleShot(true);
        quiet_.setInterval(kQuietMs);
        QObject::connect(&quiet_, &QTimer::timeout, this, [this] {
            // The quiet timer is also started after a job that was given up, so the file may not
            // be open when it fires.
            if (history_ && history_->isOpen()) {
                history_->checkpoint();
            }
        });
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    Worker(Worker&&) = delete;
    Worker& operator=(Worker&&) = delete;

    ~Worker() override {
        if (!jobs_.empty()) {
            qWarning("practice history: %d writes could not be made before the end",
                     int(jobs_.size()));
        }
    }

    void add(Job job) {
        jobs_.push_back(std::move(job));
        // Held behind a locked file: the retry keeps the order.
        if (!retry_.isActive()) {
            drain();
        }
    }

  private:
    // Opens the history with the first write. False when it cannot be opened now.
    bool ensureOpen() {
        // The object is kept when open() fails, so the next job, or the retry, tries to open the
        // same history again.
        if (!history_) {
            history_ = std::make_unique<PracticeHistory>(owner_->path_);
        }
        if (history_->isOpen()) {
            return true;
        }
        const bool opened = history_->open();
        // The flag lets the signal go out once at most, though the name may still be there at a
        // later attempt to open.
        if (!history_->movedAside().isEmpty() && !movedAsideSaid_) {
            movedAsideSaid_ = true;
            emit owner_->movedAside(history_->movedAside());
        }
        if (opened) {
            // From here the log is copied back by quiet_ alone.
            history_->disableAutoCheckpoint();
        }
        return opened;
    }

    // Works from the front of the queue and leaves a job there until it is settled, so the
    // reference stays valid through the signals below. Comes back early only when the file is
    // locked.
    void drain() {
        while (!jobs_.empty()) {
            Job& job = jobs_.front();
            bool ok = ensureOpen();
            qint64 id = 0;
            if (ok) {
                // Set anew for each job: jobs waiting together may have been handed over under
                // different students. A clearing carries none.
                history_->setStudent(job.student);
            }
            if (ok && job.courseAttempt) {
                ok = history_->recordCourseAttempt(job.attempt, job.keys);
            } else if (ok && job.clear) {
                ok = history_->clear();
                if (ok) {
                    // The runs are gone: a run still going is entered again with its next line.
                    ids_.clear();
                }
            } else if (ok) {
                // A key without an entry in ids_ gives 0, which stands for a run not entered yet.
                // If the first write of key 1 returns 7, the later ones pass 7. A returned 0 means
                // failure.
                id = history_->recordLines(ids_.value(job.run), job.started, job.text, job.lines,
                                           job.figures);
                ok = id != 0;
            }
            // A lock met while opening ends here too. The job is neither removed nor counted as
            // done, so the retry starts again with this same one.
            if (!ok && history_->lastFailureWasBusy()) {
                retry_.start();
                return;
            }
            if (job.courseAttempt) {
                emit owner_->courseAttemptWritten(ok, ok ? QString() : history_->lastError());
            } else if (job.clear) {
                emit owner_->cleared(ok, ok ? QString() : history_->lastError());
            } else if (ok) {
                // Remembered only on success: after a failed first write the key stays unknown,
                // and the next write of it enters the run.
                ids_.insert(job.run, id);
                QList<int> lines;
                for (const PracticeLine& line : std::as_const(job.lines)) {
                    lines.append(line.line);
                }
                emit owner_->written(job.run, id, lines);
            } else {
                emit owner_->notWritten(job.run, history_->lastError());
            }
            jobs_.pop_front();
            // After the signals, so that whoever wakes in waitForWritten() finds them already
            // emitted.
            owner_->done();
            // Starting a running timer begins its interval again, so the log waits for kQuietMs
            // after the last job.
            quiet_.start();
        }
    }

    PracticeHistoryWriter* owner_;
    std::unique_ptr<PracticeHistory> history_;
    std::deque<Job> jobs_;
    // The caller's run keys and the runs they were entered as.
    QHash<quint64, qint64> ids_;
    QTimer retry_;
    QTimer quiet_;
    bool movedAsideSaid_ = false;
};

class PracticeHistoryWriter::Thread : public QThread {
  public:
    explicit Thread(PracticeHistoryWriter* owner) : owner_(owner) {}

    // Waits until the worker exists and returns it.
    Worker* worker() {
        // The permit is put straight back, so the first call blocks until run() has released it
        // and later calls pass through.
        ready_.acquire();
        ready_.release();
        return worker_;
    }

  protected:
    void run() override {
        // Lives on this thread's stack: the timers and the history are destroyed here too, once
        // exec() returns.
        Worker worker(owner_);
        // Must be set before the release, which is what lets worker() read it.
        worker_ = &worker;
        ready_.release();
        exec();
    }

  private:
    PracticeHistoryWriter* owner_;
    Worker* worker_ = nullptr;
    QSemaphore ready_;
};

PracticeHistoryWriter::PracticeHistoryWriter(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), thread_(new Thread(this)) {
    thread_->setObjectName(QStringLiteral("practice history"));
    thread_->start();
}

PracticeHistoryWriter::~PracticeHistoryWriter() {
    thread_->quit();
    // The worker uses path_, mutex_ and idle_ through its owner, so the thread must have ended
    // before the members go.
    thread_->wait();
    delete thread_;
}

void PracticeHistoryWriter::write(quint64 run, const QDateTime& started, const QString& text,
                                  const QList<PracticeLine>& lines,
                                  const PracticeFigures& figures) {
    {
        const std::lock_guard lock(mutex_);
        // Counted before the job is queued, so a waitForWritten() right after this call already
        // sees it and done() cannot run ahead of the count.
        ++pending_;
    }
    Worker* worker = thread_->worker();
    Worker::Job job;
    job.run = run;
    job.started = started;
    job.text = text;
    job.lines = lines;
    job.figures = figures;
    job.student = student_;
    // Queued calls to one receiver run in the order they were posted, which keeps writes, attempts
    // and clearings in sequence. The job owns its data, so the caller may change its own at once.
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)]() mutable { worker->add(std::move(job)); },
        Qt::QueuedConnection);
}

void PracticeHistoryWriter::setStudent(std::optional<PracticeStudent> student) {
    student_ = std::move(student);
}

void PracticeHistoryWriter::clear() {
    {
        const std::lock_guard lock(mutex_);
        ++pending_;
    }
    Worker* worker = thread_->worker();
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            Worker::Job job;
            job.clear = true;
            worker->add(std::move(job));
        },
        Qt::QueuedConnection);
}

void PracticeHistoryWriter::writeCourseAttempt(const CourseAttemptRecord& attempt,
                                               const KeyStats& keys) {
    {
        const std::lock_guard lock(mutex_);
        ++pending_;
    }
    Worker* worker = thread_->worker();
    Worker::Job job;
    job.courseAttempt = true;
    job.attempt = attempt;
    job.keys = keys;
    // Copied now, so a later setStudent() does not change who this attempt is kept under.
    job.student = student_;
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)]() mutable { worker->add(std::move(job)); },
        Qt::QueuedConnection);
}

bool PracticeHistoryWriter::waitForWritten(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The condition is tested under the mutex before any waiting, so with nothing pending it
    // returns at once.
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return pending_ == 0; });
}

int PracticeHistoryWriter::pending() const {
    const std::lock_guard lock(mutex_);
    return pending_;
}

// Called on the writer's thread once for each settled job, whether it succeeded or was given up.
void PracticeHistoryWriter::done() {
    const std::lock_guard lock(mutex_);
    if (--pending_ == 0) {
        idle_.notify_all();
    }
}

}  // namespace dazi
