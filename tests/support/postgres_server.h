// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PostgreSQL 15 server of the test's own: a cluster made with initdb in a temporary folder,
// started with pg_ctl, listening only on a Unix socket in that folder, and stopped when the
// object goes. PostgreSQL refuses to run as root, so under root (as CI runs) the folder is given
// to the postgres account and the server's programs run as it through runuser.
//
// A test can end without the object going: CTest kills a test at its time-out with SIGKILL, and
// an abort runs no destructor. A watchdog process, started with the server in a session of its
// own, then stops the server and removes its folder: it waits on a pipe that only the test holds
// open, so it learns of the test's end however it comes.

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace dazi::test {

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster and starts it. False, with the reason in why(), when it cannot be done
    // (the programs are missing, no postgres account, ...): the test then skips, saying why.
    // A role "dazi_pw" with the password "right horse" is made, which must log in with it; every
    // other role logs in without one.
    bool start();
    // Before start: the server syncs its writes to disk as a real one does (tests leave it off).
    void setDurable(bool durable) { durable_ = durable; }
    // Before start: how many connections the server takes at once (default 40).
    void setMaxConnections(int connections) { maxConnections_ = connections; }
    QString why() const { return why_; }

    // The server ended at once, as by a power cut (pg_ctl stop -m immediate), and started again
    // on the same cluster.
    bool kill();
    bool restart();
    bool isRunning() const { return running_; }
    // The server and every process of it stopped (SIGSTOP) where they are, as a machine that
    // hangs: connections stay open and nothing is answered. resume() lets them go on (SIGCONT);
    // kill(), restart() and the end of the object resume first.
    bool pause();
    void resume();
    bool isPaused() const { return !paused_.isEmpty(); }

    // The folder of the server's socket.
    QString socketFolder() const;
    // A libpq connection string to a database of this server as the superuser "postgres".
    QString connectionString(const QString& database = QStringLiteral("dazi")) const;
    // Runs SQL through psql as the superuser; the first row's first value (empty when none),
    // or a null string when psql failed.
    QString psql(const QString& sql, const QString& database = QStringLiteral("dazi")) const;
    // Makes an empty database.
    bool createDatabase(const QString& name);

    static constexpr int kPort = 5432;

  private:
    // The write end of the watchdog's pipe, closed when the object goes: after the folder is
    // removed, so the watchdog then finds nothing left to do.
    class Watchdog {
      public:
        Watchdog() = default;
        ~Watchdog();
        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;
        // The commands, run by the shell once the test is gone (and only if the folder is
        // still there).
        bool start(const QString& folder, const QString& commands);

      private:
        int pipe_ = -1;
    };

    bool run(const QStringList& command, QString* output = nullptr) const;
    bool pgCtl(const QStringList& arguments);

    Watchdog watchdog_;  // before dir_: it outlives the folder's removal
    QTemporaryDir dir_;
    QString why_;
    bool asPostgres_ = false;
    bool running_ = false;
    bool durable_ = false;
    int maxConnections_ = 40;
    QList<pid_t> paused_;
};

}  // namespace dazi::test
