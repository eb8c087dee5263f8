// SPDX-License-Identifier: GPL-3.0-or-later
#include "postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace dazi::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// One word for the shell, whatever it holds.
QString shellWord(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

}  // namespace

PostgresServer::Watchdog::~Watchdog() {
    if (pipe_ >= 0) {
        ::close(pipe_);
    }
}

bool PostgresServer::Watchdog::start(const QString& folder, const QString& commands) {
    // The read blocks until every write end is closed: the test only holds one, and it closes
    // with the test however the test ends (close-on-exec keeps it out of the test's children).
    const QByteArray script = QStringLiteral(
                                  "read -r line\n"
                                  "[ -d %1 ] || exit 0\n"
                                  "%2\n"
                                  "rm -rf %1\n")
                                  .arg(shellWord(folder), commands)
                                  .toLocal8Bit();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    const char* argv[] = {"/bin/sh", "-c", script.constData(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Between fork and exec in a process with threads: system calls only. The watchdog is
        // the child's child, handed to init at once, in a session of its own, so that neither a
        // signal to the test's process group nor the test's own end reaches it; it holds none
        // of the test's files open (CTest waits for the test's output pipe to close).
        if (::fork() != 0) {
            ::_exit(0);
        }
        ::setsid();
        if (::chdir("/") != 0 || ::dup2(ends[0], 0) < 0 || ::dup2(nothing, 1) < 0 ||
            ::dup2(nothing, 2) < 0) {
            ::_exit(127);
        }
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(ends[0]);
    ::close(nothing);
    if (child < 0) {
        ::close(ends[1]);
        return false;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    pipe_ = ends[1];
    return true;
}

PostgresServer::PostgresServer() : dir_(QStringLiteral("/tmp/dazi-pg-XXXXXX")) {}

PostgresServer::~PostgresServer() {
    resume();
    if (running_) {
        pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    }
}

QString PostgresServer::socketFolder() const {
    return dir_.path();
}

QString PostgresServer::connectionString(const QString& database) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres")
        .arg(socketFolder())
        .arg(kPort)
        .arg(database);
}

bool PostgresServer::run(const QStringList& command, QString* output) const {
    QStringList line = command;
    QString program = line.takeFirst();
    if (asPostgres_) {
        line.prepend(program);
        line.prepend(QStringLiteral("--"));
        line.prepend(QStringLiteral("postgres"));
        line.prepend(QStringLiteral("-u"));
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir_.path());
    process.start(program, line);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        if (output) {
            *output = QStringLiteral("%1 did not finish").arg(program);
        }
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PostgresServer::pgCtl(const QStringList& arguments) {
    QStringList command{kBin + QStringLiteral("pg_ctl"),
                        QStringLiteral("-D"),
                        dir_.filePath(QStringLiteral("data")),
                        QStringLiteral("-w"),
                        QStringLiteral("-l"),
                        dir_.filePath(QStringLiteral("server.log"))};
    command.append(arguments);
    QString output;
    const bool ok = run(command, &output);
    if (!ok) {
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        why_ =
            QStringLiteral("pg_ctl %1 failed: %2 %3")
                .arg(arguments.value(0), output, QString::fromLocal8Bit(log.readAll().right(2000)));
    }
    return ok;
}

bool PostgresServer::start() {
    if (!QFileInfo::exists(kBin + QStringLiteral("initdb"))) {
        why_ = QStringLiteral(
                   "PostgreSQL 15 is not installed (%1initdb); scripts/setup.sh installs it")
                   .arg(kBin);
        return false;
    }
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder for the server");
        return false;
    }
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("postgres");
        if (!account) {
            why_ = QStringLiteral(
                "running as root and there is no postgres account to run the server as");
            return false;
        }
        if (::chown(QFile::encodeName(dir_.path()).constData(), account->pw_uid, account->pw_gid) !=
            0) {
            why_ = QStringLiteral("cannot give the server's folder to the postgres account");
            return false;
        }
        asPostgres_ = true;
    }
    // Should the test end without this object's destructor, the watchdog stops the server (by
    // force when it will not stop: the pid file names it while it runs) and removes the folder.
    const QString data = shellWord(dir_.filePath(QStringLiteral("data")));
    const QString pid = shellWord(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    if (!watchdog_.start(
            dir_.path(),
            // A server left paused (pause()) is let go on first, or it could not stop.
            QStringLiteral("server=$(head -n 1 %4 2>/dev/null)\n"
                           "if [ -n \"$server\" ] && [ \"$(cat /proc/$server/comm 2>/dev/null)\" = "
                           "postgres ]; then\n"
                           " for process in \"$server\" $(ps -o pid= --ppid \"$server\"); do"
                           " kill -CONT \"$process\" 2>/dev/null; done\n"
                           "fi\n"
                           "%1%2 -D %3 -w stop -m immediate\n"
                           "server=$(head -n 1 %4 2>/dev/null)\n"
                           "[ -n \"$server\" ] && [ \"$(cat /proc/$server/comm)\" = postgres ] &&"
                           " kill -KILL \"$server\"")
                .arg(asPostgres_ ? QStringLiteral("runuser -u postgres -- ") : QString(),
                     shellWord(kBin + QStringLiteral("pg_ctl")), data, pid))) {
        why_ = QStringLiteral("cannot start the watchdog of the server");
        return false;
    }
    QString output;
    if (!run({kBin + QStringLiteral("initdb"), QStringLiteral("-D"),
              dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--auth=trust"),
              QStringLiteral("--no-sync")},
             &output)) {
        why_ = QStringLiteral("initdb failed: %1").arg(output);
        return false;
    }
    // Only the socket in our own folder; one role that must give its password.
    const QString config = QStringLiteral(
                               "listen_addresses = ''\n"
                               "unix_socket_directories = '%1'\n"
                               "port = %2\n"
                               "max_connections = %3\n"
                               "%4")
                               .arg(dir_.path())
                               .arg(kPort)
                               .arg(maxConnections_)
                               .arg(durable_ ? QString()
                                             // The tests kill the server, never the machine:
                                             // no flush to the disk is needed, but a commit is
                                             // answered only once it is written, as by default.
                                             : QStringLiteral("fsync = off\n"
                                                              "full_page_writes = off\n"));
    const QString hba = QStringLiteral(
        "local all dazi_pw scram-sha-256\n"
        "local all all trust\n");
    // Written by the test's account and read by the server's: the files are made readable.
    for (const auto& [name, text, append] :
         {std::tuple{QStringLiteral("postgresql.auto.conf"), config, true},
          std::tuple{QStringLiteral("pg_hba.conf"), hba, false}}) {
        QFile file(dir_.filePath(QStringLiteral("data/") + name));
        if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text.toUtf8()) < 0) {
            why_ = QStringLiteral("cannot write the server's %1").arg(name);
            return false;
        }
    }
    if (!pgCtl({QStringLiteral("start")})) {
        return false;
    }
    running_ = true;
    if (psql(QStringLiteral("CREATE DATABASE dazi"), QStringLiteral("postgres")).isNull() ||
        psql(QStringLiteral("CREATE ROLE dazi_pw LOGIN PASSWORD 'right horse'"),
             QStringLiteral("postgres"))
            .isNull() ||
        psql(QStringLiteral("GRANT ALL ON SCHEMA public TO dazi_pw")).isNull()) {
        why_ = QStringLiteral("cannot make the test's database");
        return false;
    }
    return true;
}

bool PostgresServer::pause() {
    if (!running_ || isPaused()) {
        return running_;
    }
    QFile pidFile(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    bool ok = false;
    const pid_t postmaster =
        pidFile.open(QIODevice::ReadOnly) ? pidFile.readLine().trimmed().toInt(&ok) : 0;
    if (!ok || postmaster <= 0) {
        why_ = QStringLiteral("cannot read the server's process number");
        return false;
    }
    // The postmaster first, so that it starts no new process meanwhile; then its children.
    if (::kill(postmaster, SIGSTOP) != 0) {
        why_ = QStringLiteral("cannot stop the server's process");
        return false;
    }
    paused_.append(postmaster);
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        bool isProcess = false;
        const pid_t pid = processes.fileName().toInt(&isProcess);
        QFile stat(folder + QStringLiteral("/stat"));
        if (!isProcess || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster && ::kill(pid, SIGSTOP) == 0) {
            paused_.append(pid);
        }
    }
    return true;
}

void PostgresServer::resume() {
    for (const pid_t pid : std::as_const(paused_)) {
        ::kill(pid, SIGCONT);
    }
    paused_.clear();
}

bool PostgresServer::kill() {
    resume();
    if (!running_) {
        return true;
    }
    running_ = !pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    return !running_;
}

bool PostgresServer::restart() {
    resume();
    if (running_) {
        return true;
    }
    running_ = pgCtl({QStringLiteral("start")});
    return running_;
}

QString PostgresServer::psql(const QString& sql, const QString& database) const {
    QString output;
    // psql -X: no ~/.psqlrc; -A -t: the bare values.
    if (!run(
            {kBin + QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-A"),
             QStringLiteral("-t"), QStringLiteral("-q"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketFolder(),
             QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
            &output)) {
        qWarning("psql failed: %s", qPrintable(output));
        return QString();
    }
    const QString first = output.section(QLatin1Char('\n'), 0, 0);
    return first.isNull() ? QStringLiteral("") : first;
}

bool PostgresServer::createDatabase(const QString& name) {
    return !psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), QStringLiteral("postgres"))
                .isNull();
}

}  // namespace dazi::test
