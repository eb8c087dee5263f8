// SPDX-License-Identifier: GPL-3.0-or-later
// The school's results server: the setting, the outbox filled with the history, and the
// forwarder against a real PostgreSQL 15 of the test's own, through the faults a school meets.

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/panel.h"
#include "fakes.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "postgres_server.h"
#include "protocol/score_report_line.h"
#include "school/forwarder.h"
#include "school/outbox.h"
#include "school/server_link.h"
#include "school/teacher_machine.h"
#include "school/view_reader.h"
#include "school/view_window.h"
#include "teacher/console/teacher_session.h"
#include "teacher/history/result_history.h"
#include "teacher/servers/score_files.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::school::ResultsForwarder;
using dazi::school::ResultsSyncState;
using dazi::teacher::ResultHistory;
using dazi::test::gbk;
using dazi::test::PostgresServer;

namespace {

// The newest test in the history, once everything handed to its writer is written.
qint64 newestTest(dazi::teacher::ResultHistory& history) {
    history.waitForWrites();
    const QList<dazi::results::PastTest> newest = history.tests(1);
    return newest.isEmpty() ? 0 : newest[0].id;
}

const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
constexpr int kWait = 60000;

// What a failed wait on the forwarder says: the state it was left in, and its reason.
QString stateText(const ResultsSyncState& state) {
    static const char* const kinds[] = {"off", "synced", "pending", "unreachable"};
    return QStringLiteral("the forwarder is %1, %2 pending, reason \"%3\"")
        .arg(QLatin1String(kinds[state.kind]))
        .arg(state.pending)
        .arg(state.reason);
}

// Waits for the forwarder's state to be of a kind.
#define WAIT_FOR_STATE(state, wanted) \
    QTRY_VERIFY2_WITH_TIMEOUT((state).kind == (wanted), qPrintable(stateText(state)), kWait)
// Waits for a count the forwarder's work makes.
#define WAIT_FOR_COUNT(actual, expected, state)                                                  \
    QTRY_VERIFY2_WITH_TIMEOUT(                                                                   \
        (actual) == (expected),                                                                  \
        qPrintable(QStringLiteral("%1, not %2; ").arg(actual).arg(expected) + stateText(state)), \
        kWait)

QByteArray reportOf(int student, int seconds = 60) {
    return protocol::scoreReport(gbk("学生") + QByteArray::number(student) + gbk("    一班"),
                                 seconds * 2, seconds, 120, 60);
}

qint64 outboxCount(const QString& path) {
    qint64 count = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        if (db.open()) {
            count = school::outbox::count(db);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return count;
}

// Passes bytes between a loopback TCP port and the server's Unix socket, on a thread of its own
// (the forwarder's shutdown talks to the server through it while the test's thread waits).
// Armed, it lets the commit at the given count of COMMITs on one connection reach the server and
// then cuts that connection before the answer comes back: the commit's answer is lost.
class CommitCutter : public QObject {
  public:
    CommitCutter(QString socketPath, int cutAtCommit)
        : socketPath_(std::move(socketPath)), listener_(this), cutAt_(cutAtCommit) {
        listener_.listen(QHostAddress::LocalHost, 0);
        connect(&listener_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = listener_.nextPendingConnection()) {
                attach(client);
            }
        });
        moveToThread(&thread_);
        thread_.start();
    }
    ~CommitCutter() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                listener_.close();
                qDeleteAll(listener_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return listener_.serverPort(); }
    int cuts() const { return cuts_.load(); }

  private:
    void attach(QTcpSocket* client) {
        auto* server = new QLocalSocket(client);
        auto commits = std::make_shared<int>(0);
        auto cutting = std::make_shared<bool>(false);
        server->connectToServer(socketPath_);
        connect(client, &QTcpSocket::readyRead, server, [this, client, server, commits, cutting] {
            const QByteArray bytes = client->readAll();
            if (cutAt_ > 0 && bytes.contains(QByteArrayView("COMMIT\0", 7)) &&
                ++*commits == cutAt_) {
                *cutting = true;
                cutAt_ = 0;
            }
            server->write(bytes);
        });
        connect(server, &QLocalSocket::readyRead, client, [this, client, server, cutting] {
            const QByteArray bytes = server->readAll();
            if (*cutting) {
                // The commit reached the server; its answer never reaches the client.
                *cutting = false;
                ++cuts_;
                server->abort();
                client->abort();
                return;
            }
            client->write(bytes);
        });
        connect(client, &QTcpSocket::disconnected, server,
                [server] { server->disconnectFromServer(); });
        connect(server, &QLocalSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QString socketPath_;
    QTcpServer listener_;
    QThread thread_;
    int cutAt_ = 0;
    std::atomic<int> cuts_{0};
};

// Every file under a folder, hidden ones included, with its bytes.
std::map<QString, QByteArray> folderContents(const QString& folder) {
    std::map<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents[path] = it.fileInfo().isFile() ? test::readBytes(path) : QByteArray("folder");
    }
    return contents;
}

// Another program in the middle of writing an SQLite file holds a write lock on the bytes its
// readers lock: a child process takes that lock and keeps it until it is killed, which happens
// however the test ends.
class WriterLock {
  public:
    explicit WriterLock(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const QByteArray file = QFile::encodeName(path);
        child_ = ::fork();
        if (child_ == 0) {
            // Only calls that are safe after a fork.
            const int fd = ::open(file.constData(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000 + 2;
            lock.l_len = 510;
            const char done = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &done, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 'n';
        locked_ = child_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~WriterLock() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool locked() const { return locked_; }

  private:
    pid_t child_ = -1;
    bool locked_ = false;
};

}  // namespace

class ResultsServerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void checksTheSetting_data();
    void checksTheSetting();
    void sendsEveryReportOnceWithTheTestAndItsEnd();
    void serverKilledMidBurstStoresEveryReportOnce();
    void serverAwayAtStartDrainsLater();
    void hungServerIsSaidToBeWaitedFor();
    void refusedConnectionsSayWhyAndKeepEverything_data();
    void refusedConnectionsSayWhyAndKeepEverything();
    void lostCommitAnswerMakesNoDuplicates();
    void teacherKilledWithRowsInTheOutboxSendsThemNextStart();
    void sessionSendsWhatItKeeps();
    void twoMachinesShowUpTogetherInTheSchoolView();
    void machinesOfOneNameAreTwoRooms();
    void classViewFollowsOneClassAcrossMachines();
    void schoolViewWaitsForAnAwayServerWithoutFreezing();
    void oldResultsUploadOnceHoweverOften();
    void batchKeepsEveryByteAndKeyOnceOnAnUpgradedServer();
    void uploadOnlyReadsADamagedOrLockedFile_data();
    void uploadOnlyReadsADamagedOrLockedFile();
    void sessionRefusesAPasswordInTheSettingButKeepsTheOutbox();
    void flagsReachTheServerWithTheirReasons();
    void evidenceAfterTheLastReportReachesTheServer();

  private:
    qint64 serverReports(const QString& database = QStringLiteral("dazi")) const;
    void storeReports(ResultHistory& history, int from, int to);

    PostgresServer server_;
    bool serverUp_ = false;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    int database_ = 0;
    QString databaseName_;
};

void ResultsServerTest::initTestCase() {
    serverUp_ = server_.start();
    if (!serverUp_) {
        qWarning("The test's PostgreSQL server could not be started: %s",
                 qPrintable(server_.why()));
    }
}

void ResultsServerTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("results.sqlite"));
    // Each test sends to an empty database of its own.
    if (serverUp_) {
        // A test that failed half-way may have left it stopped.
        QVERIFY(server_.restart());
        databaseName_ = QStringLiteral("room%1").arg(++database_);
        QVERIFY(server_.createDatabase(databaseName_));
        QVERIFY(
            !server_.psql(QStringLiteral("GRANT ALL ON SCHEMA public TO dazi_pw"), databaseName_)
                 .isNull());
    }
}

qint64 ResultsServerTest::serverReports(const QString& database) const {
    const QString value = server_.psql(QStringLiteral("SELECT count(*) FROM reports"), database);
    return value.isEmpty() ? -1 : value.toLongLong();
}

void ResultsServerTest::storeReports(ResultHistory& history, int from, int to) {
    if (!history.property("watched").toBool()) {
        history.setProperty("watched", true);
        connect(&history, &ResultHistory::writeFailed, this,
                [](const QString& message) { qWarning("%s", qPrintable(message)); });
    }
    for (int i = from; i < to; ++i) {
        history.storeReport(reportOf(i), kStart.addMSecs(i));
    }
    // The history writes on a thread of its own: the outbox holds the burst once it is written.
    QVERIFY(history.waitForWrites());
}

#define NEED_SERVER()                                                                \
    if (!serverUp_) {                                                                \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + server_.why())); \
    }

void ResultsServerTest::checksTheSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("connection");  // what must be in it
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty") << QStringLiteral("  ") << QString() << false;
    QTest::newRow("service name") << QStringLiteral("dazi") << QStringLiteral("service='dazi'")
                                  << false;
    QTest::newRow("keywords") << QStringLiteral(
                                     "host=db.school port=5433 dbname=results sslmode=require")
                              << QStringLiteral("sslmode='require'") << false;
    QTest::newRow("uri") << QStringLiteral("postgresql://teacher@db.school/results")
                         << QStringLiteral("dbname='results'") << false;
    QTest::newRow("password") << QStringLiteral("host=db.school password=SeCrEt") << QString()
                              << true;
    QTest::newRow("password in uri")
        << QStringLiteral("postgresql://t:SeCrEt@db.school/results") << QString() << true;
    QTest::newRow("unreadable") << QStringLiteral("host='SeCrEt") << QString() << true;
    QTest::newRow("unknown keyword") << QStringLiteral("hots=db.school") << QString() << true;
}

void ResultsServerTest::checksTheSetting() {
    QFETCH(QString, setting);
    QFETCH(QString, connection);
    QFETCH(bool, refused);
    const school::ResultsServerSetting checked = school::checkResultsServerSetting(setting);
    QCOMPARE(!checked.refusal.isEmpty(), refused);
    if (refused) {
        QVERIFY(checked.connection.isEmpty());
        // The refusal never repeats the setting (it may hold a password).
        QVERIFY2(!checked.refusal.contains(QLatin1String("SeCrEt")), qPrintable(checked.refusal));
    } else if (connection.isEmpty()) {
        QVERIFY(checked.connection.isEmpty());
    } else {
        QVERIFY2(checked.connection.contains(connection), qPrintable(checked.connection));
        QVERIFY(checked.connection.contains(QLatin1String("connect_timeout=")));
    }
}

void ResultsServerTest::sendsEveryReportOnceWithTheTestAndItsEnd() {
    NEED_SERVER();
    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("第一行样文\r\n第二行\r\n"), QStringLiteral("ROOM1"), kStart);
    history.storeReport(protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
                        kStart.addSecs(30));
    history.storeReport(protocol::scoreReport(gbk("张三    一班"), 150, 60, 150, 75),
                        kStart.addSecs(60));
    history.storeReport(QByteArray("x'); DROP TABLE reports; --\0tail", 32), kStart.addSecs(61));
    history.storeReport(gbk("李四    二班 cut off"), kStart.addSecs(62));
    history.setStateWord("jieshuok", kStart.addSecs(120));
    history.waitForWrites();

    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    QCOMPARE(forwarder.state().line(), QStringLiteral("学校成绩服务器：已同步"));
    QCOMPARE(serverReports(databaseName_), 4);
    QCOMPARE(outboxCount(path_), 0);
    QCOMPARE(server_.psql(QStringLiteral("SELECT version FROM dazi_schema"), databaseName_),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    QCOMPARE(server_.psql(
                 QStringLiteral("SELECT room || ' ' || teacher_machine || ' ' || sample_first_line"
                                " || ' ' || (ended - started) FROM school_tests"),
                 databaseName_),
             QStringLiteral("ROOM1 machine-a 第一行样文 00:02:00"));
    // The board's figures for the student: the report with the most seconds.
    QCOMPARE(
        server_.psql(QStringLiteral("SELECT name || '/' || class_name || '/' || chars_per_minute"
                                    " FROM school_student_results WHERE name = '张三'"),
                     databaseName_),
        QStringLiteral("张三/一班/150"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT encode(key_gbk, 'hex') FROM students s"
                                         " WHERE key_text LIKE '张三%'"),
                          databaseName_),
             QString::fromLatin1(
                 teacher::scoreKey(protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60))
                     .toHex()));
    // The raw line is kept byte for byte, NUL and all.
    QCOMPARE(server_.psql(QStringLiteral("SELECT length(line) FROM reports WHERE parsed = false"
                                         " AND line_text LIKE 'x%'"),
                          databaseName_),
             QStringLiteral("32"));
}

void ResultsServerTest::serverKilledMidBurstStoresEveryReportOnce() {
    NEED_SERVER();
    constexpr int kStudents = 5000;
    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    storeReports(history, 0, 1500);
    QTRY_VERIFY2_WITH_TIMEOUT(serverReports(databaseName_) > 0,
                              qPrintable(stateText(forwarder.state())), kWait);
    QVERIFY(server_.kill());
    // The room goes on while the server is down.
    storeReports(history, 1500, 3500);
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Unreachable);
    QVERIFY2(
        forwarder.state().line().contains(QStringLiteral("成绩已保存在本机，连接恢复后自动上传")),
        qPrintable(forwarder.state().line()));
    QVERIFY(server_.restart());
    storeReports(history, 3500, kStudents);
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    QCOMPARE(history.reports(newestTest(history)).size(), kStudents);
    // "Synced" may still stand from before the last rows were written, until the next look.
    WAIT_FOR_COUNT(serverReports(databaseName_), kStudents, forwarder.state());
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(DISTINCT student_id) FROM reports"),
                          databaseName_),
             QString::number(kStudents));
}

void ResultsServerTest::serverAwayAtStartDrainsLater() {
    NEED_SERVER();
    QVERIFY(server_.kill());
    {
        ResultHistory history(path_);
        history.setForwardingMachine(QStringLiteral("machine-a"));
        history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
        ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
        storeReports(history, 0, 50);
        WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Unreachable);
        QVERIFY2(forwarder.state().reason.contains(QStringLiteral("服务器拒绝连接")),
                 qPrintable(forwarder.state().reason));
        WAIT_FOR_COUNT(forwarder.state().pending, 50, forwarder.state());
        QCOMPARE(history.reports(newestTest(history)).size(), 50);
        QVERIFY(server_.restart());
        WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    }
    QCOMPARE(serverReports(databaseName_), 50);
}

// A server that hangs (its processes stopped) takes the batch and never answers: the line says the
// forwarder waits for it, with what waits in the outbox and when the server last committed.
void ResultsServerTest::hungServerIsSaidToBeWaitedFor() {
    NEED_SERVER();
    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    storeReports(history, 0, 10);
    QTRY_COMPARE_WITH_TIMEOUT(serverReports(databaseName_), 10, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().kind, ResultsSyncState::Synced, kWait);
    // Gone before the forwarder, whose end waits for the call the server holds.
    struct GoOnAtTheEnd {
        PostgresServer& server;
        ~GoOnAtTheEnd() { server.resume(); }
    } goOn{server_};
    QVERIFY2(server_.pause(), qPrintable(server_.why()));
    storeReports(history, 10, 70);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().kind, ResultsSyncState::Waiting, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().pending, 60, kWait);
    const QString line = forwarder.state().line();
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^学校成绩服务器：等待服务器应答（待同步 60 条，"
                                "上次提交 (\\d{4}-\\d\\d-\\d\\d )?\\d\\d:\\d\\d:\\d\\d）$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
    server_.resume();
    QTRY_COMPARE_WITH_TIMEOUT(serverReports(databaseName_), 70, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().kind, ResultsSyncState::Synced, kWait);
}

void ResultsServerTest::refusedConnectionsSayWhyAndKeepEverything_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << QStringLiteral("password") << QStringLiteral("密码错误");
    QTest::newRow("no password") << QStringLiteral("nopassword") << QStringLiteral("要求密码");
    QTest::newRow("missing database")
        << QStringLiteral("database") << QStringLiteral("没有这个数据库");
    QTest::newRow("newer schema") << QStringLiteral("newer") << QStringLiteral("较新版本");
}

void ResultsServerTest::refusedConnectionsSayWhyAndKeepEverything() {
    NEED_SERVER();
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QString connection = server_.connectionString(databaseName_);
    QTemporaryDir home;
    const QString passFile = home.filePath(QStringLiteral("pgpass"));
    if (fault == QLatin1String("password") || fault == QLatin1String("nopassword")) {
        connection.replace(QLatin1String("user=postgres"), QLatin1String("user=dazi_pw"));
        QFile file(passFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fault == QLatin1String("password") ? "*:*:*:dazi_pw:wrong horse\n" : "");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    } else if (fault == QLatin1String("database")) {
        connection.replace(QLatin1String("dbname=") + databaseName_,
                           QLatin1String("dbname=nowhere"));
    } else {
        ResultsForwarder first(dir_->filePath(QStringLiteral("other.sqlite")), connection);
        WAIT_FOR_STATE(first.state(), ResultsSyncState::Synced);
        QVERIFY(!server_.psql(QStringLiteral("UPDATE dazi_schema SET version = 99"), databaseName_)
                     .isNull());
    }
    qputenv("PGPASSFILE", QFile::encodeName(passFile));
    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    storeReports(history, 0, 20);
    {
        ResultsForwarder forwarder(path_, connection);
        WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Unreachable);
        WAIT_FOR_COUNT(forwarder.state().pending, 20, forwarder.state());
        QVERIFY2(forwarder.state().reason.contains(reason), qPrintable(forwarder.state().reason));
        QVERIFY(!forwarder.state().line().contains(QLatin1String("horse")));
    }
    qunsetenv("PGPASSFILE");
    QCOMPARE(history.reports(newestTest(history)).size(), 20);
    QCOMPARE(outboxCount(path_), 20);
    if (fault == QLatin1String("newer")) {
        QCOMPARE(serverReports(databaseName_), 0);
    }
}

void ResultsServerTest::lostCommitAnswerMakesNoDuplicates() {
    NEED_SERVER();
    // The first COMMIT on the connection makes the tables; the second is the first batch's.
    CommitCutter cutter(
        server_.socketFolder() + QStringLiteral("/.s.PGSQL.%1").arg(PostgresServer::kPort), 2);
    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    storeReports(history, 0, 300);
    ResultsForwarder forwarder(
        path_, QStringLiteral("host=127.0.0.1 port=%1 sslmode=disable dbname=%2 user=postgres")
                   .arg(cutter.port())
                   .arg(databaseName_));
    WAIT_FOR_COUNT(cutter.cuts(), 1, forwarder.state());
    // The batch was committed although its sender never heard so.
    WAIT_FOR_COUNT(serverReports(databaseName_), 300, forwarder.state());
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    QCOMPARE(serverReports(databaseName_), 300);
    QCOMPARE(outboxCount(path_), 0);
}

void ResultsServerTest::teacherKilledWithRowsInTheOutboxSendsThemNextStart() {
    NEED_SERVER();
    // The teacher program stores reports with forwarding on but its sender never ran.
    QProcess writer;
    writer.setProgram(QStringLiteral(DAZI_HISTORY_WRITER));
    writer.setArguments({path_, QStringLiteral("1000000"), QStringLiteral("machine-a")});
    writer.start();
    QVERIFY(writer.waitForStarted());
    int acknowledged = 0;
    while (acknowledged < 200 && writer.waitForReadyRead(kWait)) {
        while (writer.canReadLine()) {
            acknowledged = writer.readLine().trimmed().toInt();
        }
    }
    writer.kill();
    writer.waitForFinished();
    QVERIFY(acknowledged >= 200);
    const qint64 waiting = outboxCount(path_);
    QVERIFY2(waiting >= acknowledged, qPrintable(QString::number(waiting)));
    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    QCOMPARE(serverReports(databaseName_), waiting);
}

void ResultsServerTest::sessionSendsWhatItKeeps() {
    NEED_SERVER();
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    Settings::setResultsServer(server_.connectionString(databaseName_));
    {
        teacher::TeacherSession session;
        QSignalSpy changed(&session, &teacher::TeacherSession::syncStateChanged);
        session.record().testStarted(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
        session.record().reportReceived(reportOf(1), kStart);
        session.record().reportReceived(reportOf(2), kStart.addSecs(1));
        // The forwarder may find the outbox empty, and say so, before the history's writer has
        // put the two reports in it; they are sent at its next look.
        QVERIFY(session.history().waitForWrites());
        WAIT_FOR_COUNT(serverReports(databaseName_), 2, session.syncState());
        WAIT_FOR_STATE(session.syncState(), ResultsSyncState::Synced);
        QVERIFY(!changed.isEmpty());
    }
    Settings::setResultsServer({});
    QCOMPARE(serverReports(databaseName_), 2);
    // Without a server nothing is put in the outbox.
    {
        teacher::TeacherSession session;
        session.record().testStarted(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
        session.record().reportReceived(reportOf(3), kStart.addSecs(2));
        QCOMPARE(session.syncState().kind, ResultsSyncState::Off);
        QCOMPARE(session.syncState().line(), QString());
    }
    QCOMPARE(outboxCount(folder.file(QStringLiteral("qv30cj/results.sqlite"))), 0);
}

void ResultsServerTest::sessionRefusesAPasswordInTheSettingButKeepsTheOutbox() {
    test::TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    Settings::setResultsServer(QStringLiteral("host=127.0.0.1 dbname=dazi password=hunter2"));
    {
        teacher::TeacherSession session;
        QCOMPARE(session.syncState().kind, ResultsSyncState::Unreachable);
        QVERIFY2(session.syncState().line().contains(QStringLiteral("含有密码")),
                 qPrintable(session.syncState().line()));
        QVERIFY(!session.syncState().line().contains(QLatin1String("hunter2")));
        session.record().testStarted(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
        session.record().reportReceived(reportOf(1), kStart);
    }
    Settings::setResultsServer({});
    QCOMPARE(outboxCount(folder.file(QStringLiteral("qv30cj/results.sqlite"))), 1);
}

void ResultsServerTest::twoMachinesShowUpTogetherInTheSchoolView() {
    NEED_SERVER();
    const QString connection = server_.connectionString(databaseName_);
    school::SchoolResults school(connection);
    QSignalSpy changed(&school, &school::SchoolResults::changed);
    QSignalSpy testsAnswered(&school, &school::SchoolResults::testsAnswered);
    const QByteArray same = protocol::scoreReport(gbk("王五    三班"), 90, 60, 90, 45);
    {
        // Two teacher machines, two program folders, one server; the same student in both rooms.
        ResultHistory roomA(dir_->filePath(QStringLiteral("a.sqlite")));
        ResultHistory roomB(dir_->filePath(QStringLiteral("b.sqlite")));
        roomA.setForwardingMachine(QStringLiteral("machine-a"));
        roomB.setForwardingMachine(QStringLiteral("machine-b"));
        roomA.beginTest(gbk("甲样文\r\n"), QStringLiteral("ROOM-A"), kStart);
        roomB.beginTest(gbk("乙样文\r\n"), QStringLiteral("ROOM-B"), kStart.addSecs(3600));
        roomA.storeReport(same, kStart.addSecs(60));
        roomA.storeReport(reportOf(1), kStart.addSecs(61));
        roomB.storeReport(same, kStart.addSecs(3660));
        roomA.waitForWrites();
        roomB.waitForWrites();
        ResultsForwarder a(roomA.path(), connection);
        ResultsForwarder b(roomB.path(), connection);
        WAIT_FOR_STATE(a.state(), ResultsSyncState::Synced);
        WAIT_FOR_STATE(b.state(), ResultsSyncState::Synced);
        // Once an ask is answered the school listens.
        school.askTests();
        QTRY_COMPARE_WITH_TIMEOUT(testsAnswered.size(), 1, kWait);
        // A report stored while the school view is open is announced.
        roomB.storeReport(reportOf(2), kStart.addSecs(3661));
        roomB.waitForWrites();
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), kWait);
        QCOMPARE(changed.last().first().toString(), QStringLiteral("ROOM-B"));
    }
    school.askTests();
    QTRY_COMPARE_WITH_TIMEOUT(testsAnswered.size(), 2, kWait);
    const auto tests = testsAnswered.last().first().value<QList<school::SchoolTest>>();
    QCOMPARE(tests.size(), 2);
    QCOMPARE(tests[0].test.teacherHost, QStringLiteral("ROOM-B"));
    QCOMPARE(tests[1].test.teacherHost, QStringLiteral("ROOM-A"));
    QCOMPARE(tests[1].machine, QStringLiteral("machine-a"));
    QCOMPARE(tests[1].test.started, kStart);

    QSignalSpy testAnswered(&school, &school::SchoolResults::testAnswered);
    QSignalSpy speedsAnswered(&school, &school::SchoolResults::speedsAnswered);
    // A test asked for and replaced by another before it is answered gets no answer.
    school.askTest(tests[0].test.id);
    school.askTest(tests[1].test.id);
    school.askSpeeds(teacher::scoreKey(same));
    QTRY_COMPARE_WITH_TIMEOUT(speedsAnswered.size(), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!school.isBusy(), kWait);
    QCOMPARE(testAnswered.size(), 1);
    QCOMPARE(testAnswered[0][0].value<school::SchoolTest>().test.id, tests[1].test.id);
    const auto reports = testAnswered[0][1].value<QList<results::PastReport>>();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0].line, same);
    QVERIFY(reports[0].figures);
    QCOMPARE(reports[0].figures->charsPerMinute, 90);
    QCOMPARE(speedsAnswered[0][1].value<QList<results::SpeedInTest>>().size(), 2);

    school::SchoolResultsWindow window(&school);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.testList()->count(), 2, kWait);
    window.testList()->setCurrentRow(1);
    QVERIFY(window.testList()->currentItem()->text().contains(QStringLiteral("ROOM-A")));
    QTRY_COMPARE_WITH_TIMEOUT(window.panel()->title().contains(QStringLiteral("ROOM-A")), true,
                              kWait);
}

void ResultsServerTest::machinesOfOneNameAreTwoRooms() {
    NEED_SERVER();
    // Two teacher machines as a school sets them up: the same TeacherHostName (the one the
    // students look for) and the same computer name, in two rooms; and a third with no RoomName.
    const QString connection = server_.connectionString(databaseName_);
    Settings::setResultsServer(connection);
    Settings::setTeacherHostName(QStringLiteral("teacher"));
    const QStringList roomNames = {QStringLiteral("三楼机房"), QStringLiteral("四楼机房"),
                                   QString()};
    QStringList machineIds;
    for (int room = 0; room < roomNames.size(); ++room) {
        test::TemporaryProgramFolder folder;
        QVERIFY(folder.isValid());
        Settings::setRoomName(roomNames[room]);
        {
            teacher::TeacherSession session;
            session.record().testStarted(gbk("样文\r\n"), QStringLiteral("teacher"),
                                         kStart.addSecs(room * 3600));
            session.record().reportReceived(reportOf(room), kStart.addSecs(room * 3600 + 30));
            QVERIFY(session.history().waitForWrites());
            WAIT_FOR_COUNT(serverReports(databaseName_), room + 1, session.syncState());
        }
        // The identity is made once and kept: a second start is the same machine.
        const auto id = readFile(folder.file(QStringLiteral("qv30cj/machine-id")));
        QVERIFY(id);
        machineIds.append(QString::fromLatin1(id->trimmed()));
        QCOMPARE(
            school::machineIdBeside(folder.file(QStringLiteral("qv30cj/results.sqlite")), true),
            machineIds.last());
    }
    Settings::setResultsServer({});
    Settings::setRoomName({});
    QCOMPARE(QSet<QString>(machineIds.begin(), machineIds.end()).size(), 3);

    school::SchoolResults school(connection);
    QSignalSpy testsAnswered(&school, &school::SchoolResults::testsAnswered);
    school.askTests();
    QTRY_COMPARE_WITH_TIMEOUT(testsAnswered.size(), 1, kWait);
    const auto tests = testsAnswered.last().first().value<QList<school::SchoolTest>>();
    QCOMPARE(tests.size(), 3);
    // Newest first.
    QCOMPARE(tests[2].test.teacherHost, QStringLiteral("三楼机房"));
    QCOMPARE(tests[1].test.teacherHost, QStringLiteral("四楼机房"));
    QVERIFY2(tests[0].test.teacherHost.startsWith(QStringLiteral("teacher（")),
             qPrintable(tests[0].test.teacherHost));
    QStringList machines;
    for (const school::SchoolTest& test : tests) {
        QVERIFY2(test.machine != QSysInfo::machineHostName(), qPrintable(test.machine));
        machines.append(test.machine);
    }
    QCOMPARE(QSet<QString>(machines.begin(), machines.end()).size(), 3);
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(*) FROM rooms"), databaseName_),
             QStringLiteral("3"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(*) FROM teacher_machines"), databaseName_),
             QStringLiteral("3"));
}

void ResultsServerTest::classViewFollowsOneClassAcrossMachines() {
    NEED_SERVER();
    test::FakeServices fakes;
    const QString connection = server_.connectionString(databaseName_);
    const auto report = [](const char* person, int cpm) {
        return protocol::scoreReport(gbk(person), cpm, 60, cpm, cpm / 2);
    };
    // Room B's test comes first on the server but is the later one: the view goes by date.
    ResultHistory roomB(dir_->filePath(QStringLiteral("b.sqlite")));
    roomB.setForwardingMachine(QStringLiteral("machine-b"));
    roomB.beginTest(gbk("乙样文\r\n"), QStringLiteral("ROOM-B"), kStart.addDays(1));
    roomB.storeReport(report("王五    三班", 100), kStart.addDays(1).addSecs(60));
    roomB.storeReport(report("赵六    三班", 80), kStart.addDays(1).addSecs(61));
    roomB.storeReport(report("钱七    三班", 120), kStart.addDays(1).addSecs(62));
    roomB.waitForWrites();
    ResultsForwarder b(roomB.path(), connection);
    WAIT_FOR_STATE(b.state(), ResultsSyncState::Synced);
    ResultHistory roomA(dir_->filePath(QStringLiteral("a.sqlite")));
    roomA.setForwardingMachine(QStringLiteral("machine-a"));
    roomA.beginTest(gbk("甲样文\r\n"), QStringLiteral("ROOM-A"), kStart);
    // A shorter report after the longer one: the board's figures are the longer one's.
    roomA.storeReport(report("王五    三班", 90), kStart.addSecs(60));
    roomA.storeReport(protocol::scoreReport(gbk("王五    三班"), 30, 10, 180, 90),
                      kStart.addSecs(61));
    roomA.storeReport(report("赵六    三班", 60), kStart.addSecs(62));
    roomA.storeReport(reportOf(1), kStart.addSecs(63));
    roomA.waitForWrites();
    ResultsForwarder a(roomA.path(), connection);
    WAIT_FOR_STATE(a.state(), ResultsSyncState::Synced);

    school::SchoolResults school(connection);
    school::SchoolResultsWindow window(&school);
    window.show();
    window.views()->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(window.classList()->count(), 2, kWait);
    const QList<QListWidgetItem*> found =
        window.classList()->findItems(QStringLiteral("三班"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    window.classList()->setCurrentItem(found[0]);
    QTRY_COMPARE_WITH_TIMEOUT(window.classTable()->rowCount(), 2, kWait);
    const auto day = [](const QDateTime& time) {
        return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const QByteArray expected =
        "\xEF\xBB\xBF" +
        QStringLiteral(
            "日期,教室,教师机,学生人数,速度中位数（字符/分钟）,平均速度（字符/分钟）,"
            "平均速度（汉字/分钟）,最快速度（字符/分钟）\r\n"
            "%1,ROOM-A,machine-a,2,75,75.0,37.5,90\r\n"
            "%2,ROOM-B,machine-b,3,100,100.0,50.0,120\r\n")
            .arg(day(kStart), day(kStart.addDays(1)))
            .toUtf8();
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(window.classTable()->item(1, column)->text(),
                 QString::fromUtf8(expected).split(QStringLiteral("\r\n"))[2].split(u',')[column]);
    }
    const QString saved = dir_->filePath(QStringLiteral("三班.csv"));
    fakes.dialogs.saveAnswers = {saved};
    window.exportClassCsv(false);
    QCOMPARE(test::readBytes(saved), expected);

    // A new report of the class shows up without asking.
    roomB.storeReport(report("孙八    三班", 140), kStart.addDays(1).addSecs(63));
    roomB.waitForWrites();
    QTRY_COMPARE_WITH_TIMEOUT(window.classTable()->item(1, 3)->text(), QStringLiteral("4"), kWait);
    QCOMPARE(window.classTable()->item(1, 4)->text(), QStringLiteral("110"));
}

void ResultsServerTest::schoolViewWaitsForAnAwayServerWithoutFreezing() {
    // A server that takes the connection and never answers: the connection waits out its
    // time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    school::SchoolResults school(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=dazi user=dazi sslmode=disable"
                       " connect_timeout=2")
            .arg(silent.serverPort()));
    school::SchoolResultsWindow window(&school);
    window.show();
    // The window's thread is back before any answer could have come.
    QVERIFY(school.isBusy());
    QCOMPARE(window.stateLabel()->text(), QStringLiteral("正在读取学校成绩服务器……"));
    QTRY_VERIFY_WITH_TIMEOUT(
        window.stateLabel()->text().startsWith(QStringLiteral("无法读取学校成绩服务器：")), kWait);
    QVERIFY(!school.isBusy());
    QCOMPARE(window.testList()->count(), 0);
}

void ResultsServerTest::batchKeepsEveryByteAndKeyOnceOnAnUpgradedServer() {
    NEED_SERVER();
    const QString connection = server_.connectionString(databaseName_);
    {
        // A server whose tables the layout before the batch call made.
        school::ResultsServerLink link(QStringLiteral("first"));
        QVERIFY2(link.connect(connection, 3), qPrintable(link.message()));
    }

    const auto testOf = [](qint64 localId) {
        school::OutboxTest test;
        test.machine = QStringLiteral("machine-\"a\"\\{1},NULL");
        test.room = QStringLiteral("ROOM'1");
        test.localId = localId;
        test.started = kStart.addDays(localId);
        test.sampleFirstLine = gbk("样文\"{},\\");
        test.sampleHash = "00ff";
        return test;
    };
    const auto reportRow = [&testOf](qint64 localId, qint64 sequence, const QByteArray& line) {
        school::OutboxRow row;
        row.test = testOf(localId);
        row.isReport = true;
        row.reportSequence = sequence;
        row.line = line;
        row.scoreKey = teacher::scoreKey(line);
        row.received = kStart.addDays(localId).addSecs(sequence);
        return row;
    };
    // Quotes, backslashes, braces and commas are what an array's text is made of.
    const QByteArray tricky =
        protocol::scoreReport(gbk("王\"五\\{x},NULL'    一班"), 60, 30, 120, 60);
    const QByteArray unreadable("\x01\"\\{}, NULL\0\xff", 13);
    school::OutboxRow end;
    end.test = testOf(1);
    end.test.ended = kStart.addDays(1).addSecs(120);
    const QList<school::OutboxRow> batch = {
        end,
        reportRow(1, 1, tricky),
        reportRow(1, 1, tricky),  // the same key twice in one batch
        reportRow(1, 2, unreadable),
        reportRow(2, 1, tricky),  // another test in the same batch
    };
    school::ResultsServerLink link(QStringLiteral("second"));
    QVERIFY2(link.connect(connection), qPrintable(link.message()));
    QCOMPARE(server_.psql(QStringLiteral("SELECT version FROM dazi_schema"), databaseName_),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(link.send(batch), qPrintable(link.message()));
    }
    QCOMPARE(serverReports(databaseName_), 3);
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(*) FROM tests"), databaseName_),
             QStringLiteral("2"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(*) FROM students"), databaseName_),
             QStringLiteral("2"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT string_agg(encode(line, 'hex'), ' ' ORDER BY id)"
                                         " FROM reports"),
                          databaseName_),
             QString::fromLatin1(tricky.toHex() + ' ' + unreadable.toHex() + ' ' + tricky.toHex()));
    QCOMPARE(server_.psql(QStringLiteral("SELECT DISTINCT name_text || '|' || class_text"
                                         " FROM reports WHERE parsed"),
                          databaseName_),
             QStringLiteral("王\"五\\{x},NULL'|一班"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT DISTINCT room || '|' || teacher_machine || '|'"
                                         " || sample_first_line || '|' || sample_sha256"
                                         " FROM school_tests"),
                          databaseName_),
             QStringLiteral("ROOM'1|machine-\"a\"\\{1},NULL|样文\"{},\\|00ff"));
    QCOMPARE(server_.psql(QStringLiteral("SELECT ended - started FROM tests WHERE local_id = 1"),
                          databaseName_),
             QStringLiteral("00:02:00"));
}

void ResultsServerTest::oldResultsUploadOnceHoweverOften() {
    NEED_SERVER();
    {
        // Last term's results, kept before any server was set; some reports sent live later.
        ResultHistory history(path_);
        history.beginTest(gbk("旧样文\r\n"), QStringLiteral("ROOM1"), kStart);
        storeReports(history, 0, 30);
        history.endTest(kStart.addSecs(600));
        history.setForwardingMachine(QStringLiteral("machine-a"));
        history.beginTest(gbk("新样文\r\n"), QStringLiteral("ROOM1"), kStart.addDays(1));
        storeReports(history, 30, 40);
    }
    const auto upload = [this](const QString& setting) {
        QProcess tool;
        tool.start(QStringLiteral(DAZI_UPLOAD_TOOL),
                   {QStringLiteral("--results-server"), setting, QStringLiteral("--machine"),
                    QStringLiteral("machine-a"), path_});
        tool.waitForFinished(kWait);
        return std::pair{tool.exitCode(), QString::fromUtf8(tool.readAllStandardError())};
    };
    const auto [refused, why] = upload(QStringLiteral("host=x password=hunter2"));
    QCOMPARE(refused, 2);
    QVERIFY(!why.contains(QLatin1String("hunter2")));
    QCOMPARE(upload(server_.connectionString(databaseName_)).first, 0);
    QCOMPARE(upload(server_.connectionString(databaseName_)).first, 0);
    QCOMPARE(serverReports(databaseName_), 40);
    // The outbox's copies of the new test's reports carry the same keys.
    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    WAIT_FOR_STATE(forwarder.state(), ResultsSyncState::Synced);
    QCOMPARE(serverReports(databaseName_), 40);
    QCOMPARE(server_.psql(QStringLiteral("SELECT count(*) FROM tests WHERE ended IS NOT NULL"),
                          databaseName_),
             QStringLiteral("1"));
}

// What the teacher's checks found goes to the server with each report, also from an outbox made
// by a program from before the checks, and the school's results say which students were flagged
// and why.
void ResultsServerTest::flagsReachTheServerWithTheirReasons() {
    NEED_SERVER();
    {
        // An outbox as an older program left it, with a report still to send.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE server_outbox (id INTEGER PRIMARY KEY, machine TEXT NOT NULL,"
            " room TEXT NOT NULL, test_id INTEGER NOT NULL, test_started_ms INTEGER NOT NULL,"
            " test_ended_ms INTEGER, sample_first_line BLOB NOT NULL, sample_sha256 TEXT NOT NULL,"
            " is_report INTEGER NOT NULL, report_seq INTEGER, score_key BLOB, received_ms INTEGER,"
            " line BLOB, after_end INTEGER)")));
        query.prepare(QStringLiteral(
            "INSERT INTO server_outbox (machine, room, test_id, test_started_ms,"
            " sample_first_line, sample_sha256, is_report, report_seq, score_key, received_ms,"
            " line, after_end) VALUES ('machine-a', 'ROOM0', 99, ?, '', '', 1, 1, ?, ?, ?, 0)"));
        const QByteArray old = reportOf(7);
        query.addBindValue(kStart.addDays(-1).toMSecsSinceEpoch());
        query.addBindValue(teacher::scoreKey(old));
        query.addBindValue(kStart.addDays(-1).toMSecsSinceEpoch());
        query.addBindValue(old);
        QVERIFY(query.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    results::TrustNote clean;
    clean.checked = true;
    results::TrustNote forged;
    forged.add(results::kOtherAddress,
               QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的"));
    forged.add(results::kInhumanPace, QStringLiteral("30 秒内多打对了 9000 字节"));
    history.storeReport(protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
                        kStart.addSecs(30), clean);
    history.storeReport(protocol::scoreReport(gbk("张三    一班"), 9060, 60, 9060, 4530),
                        kStart.addSecs(40), forged);
    history.storeReport(protocol::scoreReport(gbk("李四    一班"), 60, 30, 120, 60),
                        kStart.addSecs(31), clean);
    QVERIFY(history.waitForWrites());

    ResultsForwarder forwarder(path_, server_.connectionString(databaseName_));
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().kind, ResultsSyncState::Synced, kWait);
    QCOMPARE(serverReports(databaseName_), 4);
    QCOMPARE(server_.psql(QStringLiteral("SELECT string_agg(trust_checked::text || ':' ||"
                                         " trust_flags, ',' ORDER BY received) FROM reports"),
                          databaseName_),
             QStringLiteral("false:0,true:0,true:0,true:%1").arg(forged.flags));
    const auto resultOf = [this](const char* name) {
        return server_.psql(
            QStringLiteral("SELECT trust_flags || '/' || coalesce(trust_reasons, '')"
                           " FROM school_results WHERE room = 'ROOM1'"
                           " AND name = '%1'")
                .arg(QString::fromUtf8(name)),
            databaseName_);
    };
    QCOMPARE(resultOf("李四"), QStringLiteral("0/"));
    QCOMPARE(resultOf("张三"), QStringLiteral("%1/%2").arg(forged.flags).arg(forged.reasonText()));

    // The school view's board of the test has the flags too.
    school::SchoolResults reader(server_.connectionString(databaseName_));
    QSignalSpy tests(&reader, &school::SchoolResults::testsAnswered);
    reader.askTests();
    QTRY_COMPARE_WITH_TIMEOUT(tests.size(), 1, kWait);
    qint64 id = 0;
    for (const school::SchoolTest& test : tests[0][0].value<QList<school::SchoolTest>>()) {
        if (test.test.teacherHost == QStringLiteral("ROOM1")) {
            id = test.test.id;
        }
    }
    QVERIFY(id != 0);
    QSignalSpy test(&reader, &school::SchoolResults::testAnswered);
    reader.askTest(id);
    QTRY_COMPARE_WITH_TIMEOUT(test.size(), 1, kWait);
    const std::vector<results::ReportTally> students =
        results::tallyReports(test[0][1].value<QList<results::PastReport>>());
    QCOMPARE(students.size(), std::size_t(2));
    QCOMPARE(students[0].trust.flags, forged.flags);
    QCOMPARE(students[0].trust.reasons, forged.reasons);
    QCOMPARE(students[1].trust, clean);
}

void ResultsServerTest::uploadOnlyReadsADamagedOrLockedFile_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("damaged pages")
        << QStringLiteral("pages") << 1 << QStringLiteral("有损坏或无法读取的部分");
    QTest::newRow("cut in half") << QStringLiteral("half") << 1
                                 << QStringLiteral("无法读取成绩历史库");
    QTest::newRow("random bytes") << QStringLiteral("random") << 1
                                  << QStringLiteral("无法读取成绩历史库");
    QTest::newRow("locked by a writer")
        << QStringLiteral("locked") << 1 << QStringLiteral("另一个程序正在使用它");
    // A teacher program killed while it wrote: its log and shared memory stay beside the file,
    // and reading them in place would change them.
    QTest::newRow("left with its log by a killed writer")
        << QStringLiteral("killed") << 0 << QStringLiteral("已上传 1 场测试、");
}

// The tool reads what it can and says how much it sent and did not send; the file and its folder
// stay exactly as they were, nothing renamed beside it and no new history in its place.
void ResultsServerTest::uploadOnlyReadsADamagedOrLockedFile() {
    NEED_SERVER();
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, message);
    constexpr int kReports = 3000;
    const QString folder = dir_->filePath(QStringLiteral("room"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/results.sqlite");
    int acknowledged = 0;
    if (fault == QLatin1String("killed")) {
        QProcess writer;
        writer.setProgram(QStringLiteral(DAZI_HISTORY_WRITER));
        writer.setArguments({file, QStringLiteral("1000000"), QStringLiteral("machine-a")});
        writer.start();
        QVERIFY(writer.waitForStarted());
        while (acknowledged < 200 && writer.waitForReadyRead(kWait)) {
            while (writer.canReadLine()) {
                acknowledged = writer.readLine().trimmed().toInt();
            }
        }
        writer.kill();
        writer.waitForFinished();
        QVERIFY(acknowledged >= 200);
        QVERIFY(QFileInfo::exists(file + QStringLiteral("-wal")));
    } else {
        ResultHistory history(file);
        history.beginTest(gbk("旧样文\r\n"), QStringLiteral("ROOM1"), kStart);
        storeReports(history, 0, kReports);
        history.endTest(kStart.addSecs(600));
    }
    QByteArray bytes = test::readBytes(file);
    QVERIFY(fault == QLatin1String("killed") || bytes.size() > 64 * 4096);
    if (fault == QLatin1String("pages")) {
        // Pages in the middle of the file, among the reports and their indexes, overwritten.
        bytes.replace(bytes.size() / 2 / 4096 * 4096, 4 * 4096, QByteArray(4 * 4096, '\xFF'));
    } else if (fault == QLatin1String("half")) {
        bytes.truncate(bytes.size() / 2 + 1234);
    } else if (fault == QLatin1String("random")) {
        for (char& byte : bytes) {
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        }
    }
    if (fault != QLatin1String("killed")) {
        test::writeBytes(file, bytes);
    }
    std::unique_ptr<WriterLock> lock;
    if (fault == QLatin1String("locked")) {
        lock = std::make_unique<WriterLock>(file);
        QVERIFY(lock->locked());
    }
    const std::map<QString, QByteArray> before = folderContents(folder);

    QProcess tool;
    tool.start(QStringLiteral(DAZI_UPLOAD_TOOL),
               {QStringLiteral("--results-server"), server_.connectionString(databaseName_),
                QStringLiteral("--machine"), QStringLiteral("machine-a"), file});
    QVERIFY(tool.waitForFinished(kWait));
    const QString said =
        QString::fromUtf8(tool.readAllStandardError() + tool.readAllStandardOutput());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == status, qPrintable(said));
    QVERIFY2(said.contains(message), qPrintable(said));
    QVERIFY2(folderContents(folder) == before, qPrintable(said));
    if (status == 0) {
        const QRegularExpressionMatch all =
            QRegularExpression(QStringLiteral("已上传 1 场测试、(\\d+) 条报告")).match(said);
        QVERIFY2(all.hasMatch() && all.captured(1).toInt() >= acknowledged, qPrintable(said));
        QCOMPARE(serverReports(databaseName_), all.captured(1).toLongLong());
        return;
    }

    // What it says it sent is on the server, and what it did not send is counted.
    const QRegularExpressionMatch sent =
        QRegularExpression(
            QStringLiteral("已上传 \\d+ 场测试、(\\d+) 条报告；未能上传 (\\d+) 条报告"))
            .match(said);
    if (said.contains(QStringLiteral("没有上传任何内容"))) {
        QVERIFY(!sent.hasMatch());
        // Nothing was sent, and no table made there either.
        QVERIFY(serverReports(databaseName_) <= 0);
    } else {
        QVERIFY2(sent.hasMatch(), qPrintable(said));
        QCOMPARE(serverReports(databaseName_), sent.captured(1).toLongLong());
        QVERIFY2(sent.captured(2).toLongLong() > 0, qPrintable(said));
        QCOMPARE(sent.captured(1).toLongLong() + sent.captured(2).toLongLong(), qint64{kReports});
    }
}

// The evidence's figures go to the server beside the checks, on a server brought up from the
// layout before them (whose reports stay, without figures); evidence that came after a student's
// last report reaches the history and then the server, which takes a report sent again with more
// and nothing from a copy sent once more with less.
void ResultsServerTest::evidenceAfterTheLastReportReachesTheServer() {
    NEED_SERVER();
    const QString connection = server_.connectionString(databaseName_);
    {
        school::ResultsServerLink link(QStringLiteral("older"));
        QVERIFY2(link.connect(connection, 4), qPrintable(link.message()));
    }
    QCOMPARE(server_.psql(QStringLiteral("SELECT version FROM dazi_schema"), databaseName_),
             QStringLiteral("4"));
    // A report the layout before kept, with a flag of its own.
    QVERIFY(!server_
                 .psql(QStringLiteral(
                           "SELECT dazi_put_report('machine-a', 'ROOM0', 7, 0, ''::bytea, '',"
                           " '', 1, '\\x6f6c64'::bytea, 'old', 1000, false, false, NULL, NULL,"
                           " NULL, NULL, NULL, NULL, NULL, NULL, 'x'::bytea, 'x', true, 4,"
                           " 'earlier')"),
                       databaseName_)
                 .isNull());
    QCOMPARE(serverReports(databaseName_), 1);

    ResultHistory history(path_);
    history.setForwardingMachine(QStringLiteral("machine-a"));
    history.beginTest(gbk("样文\r\n"), QStringLiteral("ROOM1"), kStart);
    const QByteArray zhang = gbk("张三    一班");
    results::TrustNote first;
    first.checked = true;
    history.storeReport(protocol::scoreReport(zhang, 60, 30, 120, 60), kStart.addSecs(30), first);
    // The second report carries the evidence of the first, as the checks give it.
    results::TrustNote second = first;
    second.evidence = {true, 70, 30, 1, 30000, 0, 0, false};
    history.storeReport(protocol::scoreReport(zhang, 120, 60, 120, 60), kStart.addSecs(61), second);
    // Its own evidence comes after it, and no report follows: it left the window too long.
    teacher::EvidenceUpdate late;
    late.key = teacher::scoreKey(protocol::scoreReport(zhang, 120, 60, 120, 60));
    late.elapsedSeconds = 60;
    late.found.checked = true;
    late.found.evidence = {true, 150, 62, 3, 60000, 2, 41000, false};
    late.found.add(results::kLongAway, QStringLiteral("离开测试窗口 2 次，共 41 秒，超过了 30 秒"));
    // Evidence for seconds no kept report has is for a report still on its way: left alone.
    teacher::EvidenceUpdate early = late;
    early.key = teacher::scoreKey(gbk("李四    一班"));
    history.storeReport(protocol::scoreReport(gbk("李四    一班"), 60, 30, 120, 60),
                        kStart.addSecs(31), first);
    early.elapsedSeconds = 60;
    history.storeEvidence({late, early});
    QVERIFY(history.waitForWrites());

    // The history has it on the report and on the student's row.
    const QList<results::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const QList<results::PastReport> reports = history.reports(tests[0].id);
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports[0].trust, first);
    results::TrustNote last = second;
    last.merge(late.found);
    QCOMPARE(reports[1].trust, last);
    QCOMPARE(reports[2].trust, first);
    for (const results::ReportTally& student : history.students(tests[0].id)) {
        QCOMPARE(student.trust.flags, student.key == late.key ? quint32(results::kLongAway) : 0u);
        if (student.key == late.key) {
            QCOMPARE(student.trust.evidence, late.found.evidence);
        }
    }

    ResultsForwarder forwarder(path_, connection);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.state().kind, ResultsSyncState::Synced, kWait);
    QCOMPARE(server_.psql(QStringLiteral("SELECT version FROM dazi_schema"), databaseName_),
             QString::number(school::ResultsServerLink::kSchemaVersion));
    // The report sent again is one row, with the figures of the evidence that followed it.
    QCOMPARE(serverReports(databaseName_), 4);
    const auto figuresOf = [this](const QString& where) {
        return server_.psql(
            QStringLiteral(
                "SELECT string_agg(concat_ws(':', trust_flags, coalesce(keys_pressed::text, '-'),"
                " coalesce(characters_committed::text, '-'),"
                " coalesce(characters_taken_back::text, '-'), coalesce(evidence_ms::text, '-'),"
                " coalesce(focus_losses::text, '-'), coalesce(ms_away::text, '-'),"
                " coalesce(exam_mode::text, '-')), ',' ORDER BY received) FROM %1")
                .arg(where),
            databaseName_);
    };
    QCOMPARE(figuresOf(QStringLiteral("reports")),
             QStringLiteral("4:-:-:-:-:-:-:-,0:-:-:-:-:-:-:-,0:-:-:-:-:-:-:-,%1:150:62:3:60000:2:"
                            "41000:false")
                 .arg(results::kLongAway));
    QCOMPARE(
        figuresOf(QStringLiteral("school_results WHERE room = 'ROOM1'")),
        QStringLiteral("0:-:-:-:-:-:-:-,%1:150:62:3:60000:2:41000:false").arg(results::kLongAway));
    QCOMPARE(server_.psql(QStringLiteral("SELECT trust_reasons FROM school_results"
                                         " WHERE name = '张三'"),
                          databaseName_),
             late.found.reasonText());

    // A copy of the report as first kept, sent again (a commit whose answer was lost), takes
    // nothing away; one with newer evidence and another reason adds to it.
    school::ResultsServerLink link(QStringLiteral("again"));
    QVERIFY2(link.connect(connection), qPrintable(link.message()));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("box"));
    db.setDatabaseName(path_);
    QVERIFY(db.open());
    school::OutboxRow row;
    row.test = school::outbox::testOf(
        QStringLiteral("machine-a"),
        [&] {
            results::PastTest test = tests[0];
            test.ended = {};
            return test;
        }(),
        tests[0].id);
    row.isReport = true;
    row.reportSequence = reports[1].id;
    row.line = reports[1].line;
    row.scoreKey = late.key;
    row.received = reports[1].received;
    row.trust = second;
    QVERIFY2(link.send({row}), qPrintable(link.message()));
    QCOMPARE(figuresOf(QStringLiteral("school_results WHERE room = 'ROOM1' AND name = '张三'")),
             QStringLiteral("%1:150:62:3:60000:2:41000:false").arg(results::kLongAway));
    row.trust = last;
    row.trust.evidence.elapsedMs = 61000;
    row.trust.evidence.keysPressed = 151;
    row.trust.add(results::kFewKeysPerCharacter, QStringLiteral("码长太低"));
    QVERIFY2(link.send({row, row}), qPrintable(link.message()));
    QCOMPARE(figuresOf(QStringLiteral("school_results WHERE room = 'ROOM1' AND name = '张三'")),
             QStringLiteral("%1:151:62:3:61000:2:41000:false")
                 .arg(results::kLongAway | results::kFewKeysPerCharacter));
    QCOMPARE(server_.psql(QStringLiteral("SELECT trust_reasons FROM school_results"
                                         " WHERE name = '张三'"),
                          databaseName_),
             row.trust.reasonText());
    QCOMPARE(serverReports(databaseName_), 4);
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("box"));

    // The school view's board shows the figures.
    school::SchoolResults reader(connection);
    QSignalSpy test(&reader, &school::SchoolResults::testAnswered);
    QSignalSpy listed(&reader, &school::SchoolResults::testsAnswered);
    reader.askTests();
    QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, kWait);
    qint64 id = 0;
    for (const school::SchoolTest& each : listed[0][0].value<QList<school::SchoolTest>>()) {
        if (each.test.teacherHost == QStringLiteral("ROOM1")) {
            id = each.test.id;
        }
    }
    QVERIFY(id != 0);
    reader.askTest(id);
    QTRY_COMPARE_WITH_TIMEOUT(test.size(), 1, kWait);
    const std::vector<results::ReportTally> students =
        results::tallyReports(test[0][1].value<QList<results::PastReport>>());
    QCOMPARE(students.size(), std::size_t(2));
    QCOMPARE(students[0].trust.evidence.keysPressed, 151);
    QCOMPARE(students[0].trust.evidence.focusLosses, 2);
    QCOMPARE(students[0].trust.evidence.msAway, 41000);
    QVERIFY(!students[1].trust.evidence.present);
}

QTEST_MAIN(ResultsServerTest)
#include "server_test.moc"
