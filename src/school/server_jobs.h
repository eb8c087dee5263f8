// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <functional>

namespace dazi::school {

// Small asks of the school's results server made from a window: each runs on a thread of its
// own, on a connection kept there, so that a server that is slow or away never holds up the
// window. An ask returns at once; its answer comes later on the asking object's thread, in the
// order the asks were made. Answers still on their way when the object goes are dropped.
class ServerJobs final : public QObject {
    Q_OBJECT

  public:
    enum class Login {
        Teacher,         // brings the server's tables up to date when it connects
        StudentMachine,  // the student machines' shared login, which changes no table
    };
    // Runs on the jobs' thread on an open connection. False, with why in Chinese in *error, when
    // it did not work; the connection is then made anew for the next job.
    using Job = std::function<bool(QSqlDatabase& db, QString* error)>;
    // Runs on the asking object's thread; error is empty when the job worked.
    using Answer = std::function<void(const QString& error)>;

    // connection: a checked libpq connection string.
    ServerJobs(QString connection, Login login, QObject* parent = nullptr);
    // Waits for the job in progress, if any; the ones not begun are dropped.
    ~ServerJobs() override;
    ServerJobs(const ServerJobs&) = delete;
    ServerJobs& operator=(const ServerJobs&) = delete;

    void run(Job job, Answer answer);
    bool isBusy() const { return pending_ > 0; }

  signals:
    void busyChanged(bool busy);

  private:
    class Worker;

    void answered(const Answer& answer, const QString& error);

    QThread thread_;
    Worker* worker_;
    int pending_ = 0;
};

}  // namespace dazi::school
