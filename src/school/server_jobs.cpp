// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/server_jobs.h"

#include <atomic>
#include <memory>

#include "school/server_link.h"

namespace dazi::school {

// Lives on the jobs' thread with the one connection; made and removed there, as Qt SQL needs.
class ServerJobs::Worker final : public QObject {
  public:
    Worker(QString connection, Login login)
        : connection_(std::move(connection)),
          login_(login),
          name_(QStringLiteral("dazi-jobs-%1").arg(++made_)) {}

    std::atomic<bool> stopping{false};

    void execute(const Job& job, const Answer& answer, ServerJobs* owner) {
        QString error;
        // Jobs still queued when the owner is being destroyed return here with no answer, so the
        // destructor waits for the job in progress and not for the rest of the queue.
        if (stopping.load()) {
            return;
        }
        // The first job makes the link rather than the constructor, so that the connection belongs
        // to this thread. After a failure link_ is null and the next job comes through here again.
        if (!link_ || !link_->isConnected()) {
            link_ = std::make_unique<ResultsServerLink>(name_);
            const bool connected = login_ == Login::Teacher
                                       ? link_->connect(connection_)
                                       : link_->connectStudentMachine(connection_);
            if (!connected) {
                error = link_->message();
                link_.reset();
            }
        }
        if (link_) {
            QSqlDatabase db = QSqlDatabase::database(link_->connectionName(), false);
            if (!job(db, &error)) {
                if (error.isEmpty()) {
                    error = QStringLiteral("服务器没有回答");
                }
                // The connection may be broken: the next job connects again.
                db = QSqlDatabase();
                link_.reset();
            }
        }
        // Reached after a failed connection too: the job is then skipped, but its answer still
        // goes out with the reason, which keeps pending_ balanced.
        QMetaObject::invokeMethod(
            owner, [owner, answer, error] { owner->answered(answer, error); },
            Qt::QueuedConnection);
    }

  private:
    static inline std::atomic<int> made_{0};
    QString connection_;
    Login login_;
    QString name_;
    std::unique_ptr<ResultsServerLink> link_;
};

ServerJobs::ServerJobs(QString connection, Login login, QObject* parent)
    : QObject(parent), worker_(new Worker(std::move(connection), login)) {
    worker_->moveToThread(&thread_);
    // The connection goes on its own thread once the thread has stopped.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("dazi-server-jobs"));
    thread_.start();
}

ServerJobs::~ServerJobs() {
    // The flag goes up before quit(), so that queued jobs turn into empty calls.
    worker_->stopping.store(true);
    thread_.quit();
    thread_.wait();
}

void ServerJobs::run(Job job, Answer answer) {
    // busyChanged marks the steps from 0 to 1 and from 1 to 0, not each job.
    if (++pending_ == 1) {
        emit busyChanged(true);
    }
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker,
        [worker, job = std::move(job), answer = std::move(answer), this] {
            worker->execute(job, answer, this);
        },
        Qt::QueuedConnection);
}

void ServerJobs::answered(const Answer& answer, const QString& error) {
    // The answer runs before the count drops: if it calls run() again, pending_ goes 1, 2, 1 and
    // no false "idle" is signalled.
    if (answer) {
        answer(error);
    }
    if (--pending_ == 0) {
        emit busyChanged(false);
    }
}

}  // namespace dazi::school
