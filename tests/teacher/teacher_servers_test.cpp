// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's six servers on their own, on loopback: what a report's store tells the owner, the
// time limit and the connection limit, closing down with connections open, a full disk.
//
// The servers' owner is this thread, so the clients here are plain sockets that never wait
// without letting this thread's events run, unless the test is about this thread being held.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "fakes.h"
#include "protocol/exchanges.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"
#include "tmpfs_mount.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::readBytes;

namespace {

// One client connection, made with the system's calls; every wait runs this thread's events and
// is bounded.
class Client {
  public:
    explicit Client(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // The system completes the connection before the server accepts it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) {
        ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    }
    // Waits until the teacher has sent something (left unread) or the time is up; tells which.
    bool waitForBytes(int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0) {
                return true;
            }
            QTest::qWait(2);
        }
        return false;
    }
    // Reads until the teacher closes the connection or the time is up; *closed says which.
    QByteArray readToClose(int timeoutMs, bool* closed = nullptr) {
        QByteArray read;
        bool ended = false;
        QDeadlineTimer deadline(timeoutMs);
        while (!ended && !deadline.hasExpired()) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0) {
                char buffer[65536];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0) {
                    read.append(buffer, n);
                    continue;
                }
                ended = true;  // closed, or reset
                break;
            }
            QTest::qWait(2);
        }
        if (closed) {
            *closed = ended;
        }
        return read;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

using Teacher = dazi::test::ServedTeacher;

}  // namespace

class TeacherServersTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void reportOutcomesInArrivalOrder();
    void answeredWhileTheOwnersThreadIsHeld();
    void finishAllAfterADescriptorIsReused();
    void lineNotWholeInTimeIsClosed();
    void waitingConnectionsGiveWayAtTheLimit();
    void aNewConnectionHasTimeForItsLine();
    void answeringConnectionsAreNotEvicted();
    void fullDiskFailsTheStoreNotTheAnswer();

  private:
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

void TeacherServersTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
}

void TeacherServersTest::cleanup() {
    folder_.reset();
}

void TeacherServersTest::reportOutcomesInArrivalOrder() {
    Teacher teacher;
    QVERIFY(teacher.listen());
    QSignalSpy stored(teacher.servers.get(), &teacher::TeacherServers::reportStored);
    QSignalSpy refused(teacher.servers.get(), &teacher::TeacherServers::reportRefused);
    QSignalSpy failed(teacher.servers.get(), &teacher::TeacherServers::storeFailed);
    const QList<QByteArray> lines = {gbk("张三    一班 1个字符/30秒"),
                                     QByteArray(protocol::kRoomCheckLine),
                                     gbk("张三    一班 2个字符/60秒"), gbk("李四    一班 3")};
    for (const QByteArray& line : lines) {
        Client client(teacher.reportPort());
        QVERIFY(client.connected());
        client.send(line + "\r\n");
        bool closed = false;
        QCOMPARE(client.readToClose(5000, &closed), QByteArray("ceshi\r\n"));
        QVERIFY(closed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(stored.size() + refused.size(), 4, 5000);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored[0][0].toByteArray(), lines[0]);
    QCOMPARE(stored[1][0].toByteArray(), lines[2]);
    QCOMPARE(stored[2][0].toByteArray(), lines[3]);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0][0].toByteArray(), lines[1]);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(teacher.loggedCount(), 3);
    // The later report of one key is the one kept.
    QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(lines[2]))), lines[2] + "\r\n");
    QCOMPARE(teacher.servers->openConnections(), 0);
}

namespace {

// A student machine's whole exchange, with the system's blocking calls, on a thread without events:
// the answer read until the teacher closes, or empty when none came within five seconds.
QByteArray exchangeWithoutEvents(quint16 port, const QByteArray& line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL);
        QDeadlineTimer deadline(5000);
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
                answer.clear();  // no whole answer in time
                break;
            }
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace

void TeacherServersTest::answeredWhileTheOwnersThreadIsHeld() {
    // The servers' owner is the teacher's window, which a repaint, a snapshot or a dialog may hold
    // for a while. The room is answered meanwhile: connections are accepted where they are served.
    Teacher teacher;
    QVERIFY(teacher.listen());
    const quint16 port = teacher.reportPort();
    QByteArray answer;
    std::thread student([port, &answer] { answer = exchangeWithoutEvents(port, "held    1\r\n"); });
    student.join();  // this thread runs no event until the student is done
    QCOMPARE(answer, QByteArray("ceshi\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(teacher.loggedCount(), 1, 5000);
}

void TeacherServersTest::finishAllAfterADescriptorIsReused() {
    // A report connection is closed by the teacher in the middle of its handling; the system
    // gives the next connection the lowest free descriptor, very often the one just closed. A
    // record of open connections kept by descriptor loses the silent newcomer (the old one's
    // removal takes it out), and closing down then waits for it for ever.
    Teacher teacher;
    QVERIFY(teacher.listen());
    std::vector<std::unique_ptr<Client>> silent;
    for (int round = 0; round < 20; ++round) {
        {
            Client reporter(teacher.reportPort());
            reporter.send("round   " + QByteArray::number(round) + "\r\n");
            QCOMPARE(reporter.readToClose(5000), QByteArray("ceshi\r\n"));
        }
        silent.push_back(
            std::make_unique<Client>(round % 2 ? teacher.reportPort() : teacher.samplePort()));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), round + 1, 5000);
    }

    // Called from a thread of its own, so that a hang ends the test instead of stalling it.
    std::unique_ptr<QThread> finishing(
        QThread::create([&teacher] { teacher.servers->finishAll(); }));
    finishing->start();
    if (!finishing->wait(10000)) {
        qFatal("finishAll still waits after 10 s for a connection it lost track of");
    }
    QCOMPARE(teacher.servers->openConnections(), 0);
    for (const auto& client : silent) {
        bool closed = false;
        QCOMPARE(client->readToClose(5000, &closed), QByteArray());
        QVERIFY(closed);
    }
    QCOMPARE(teacher.loggedCount(), 20);  // every report answered was stored before it returned
    // The servers listen on.
    Client after(teacher.reportPort());
    after.send("after   1\r\n");
    QCOMPARE(after.readToClose(5000), QByteArray("ceshi\r\n"));
}

void TeacherServersTest::lineNotWholeInTimeIsClosed() {
    Teacher teacher;
    teacher.servers->setTimeLimitMs(300);
    QVERIFY(teacher.listen());
    test::writeBytes(QStringLiteral("fayang.txt"), "sample\r\n");
    QElapsedTimer clock;
    clock.start();
    Client dribbler(teacher.reportPort());
    Client silentSample(teacher.samplePort());
    bool closed = false;
    // A byte at a time, never the line end: the time counts from the connection, not the bytes.
    for (int i = 0; i < 40 && !closed; ++i) {
        dribbler.send("x");
        dribbler.readToClose(20, &closed);
    }
    QVERIFY(closed);
    QVERIFY2(clock.elapsed() >= 250, "closed before its time");
    silentSample.readToClose(5000, &closed);
    QVERIFY(closed);
    QCOMPARE(teacher.servers->openConnections(), 0);
    QCOMPARE(teacher.loggedCount(), 0);
    // An honest exchange is untouched by the limit.
    Client student(teacher.samplePort());
    student.send("xm\r\n");
    QCOMPARE(student.readToClose(5000), QByteArray("fayang.txt\r\nsample\r\n"));
}

void TeacherServersTest::waitingConnectionsGiveWayAtTheLimit() {
    Teacher teacher;
    teacher.servers->setConnectionLimit(3);
    QVERIFY(teacher.listen());
    // Five connections that never end their line, then a student: each newcomer at the limit
    // takes the place of the oldest connection still waiting.
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(std::make_unique<Client>(teacher.reportPort()));
        waiting.back()->send("half");
        if (i >= 3) {
            // The oldest one still waiting has given way to this one.
            bool closed = false;
            QCOMPARE(waiting[static_cast<size_t>(i - 3)]->readToClose(5000, &closed), QByteArray());
            QVERIFY(closed);
        }
        QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), std::min(i + 1, 3), 5000);
    }
    Client student(teacher.reportPort());
    student.send("student 1\r\n");
    QCOMPARE(student.readToClose(5000), QByteArray("ceshi\r\n"));
    // The three oldest were closed without an answer; the two newest still wait for the rest of
    // their line, and are answered when it comes.
    for (int i = 0; i < 3; ++i) {
        bool closed = false;
        QCOMPARE(waiting[static_cast<size_t>(i)]->readToClose(5000, &closed), QByteArray());
        QVERIFY(closed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), 2, 5000);
    for (int i = 3; i < 5; ++i) {
        waiting[static_cast<size_t>(i)]->send(" 1\r\n");
        bool closed = false;
        QCOMPARE(waiting[static_cast<size_t>(i)]->readToClose(5000, &closed),
                 QByteArray("ceshi\r\n"));
        QVERIFY(closed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(teacher.loggedCount(), 3, 5000);
}

void TeacherServersTest::aNewConnectionHasTimeForItsLine() {
    // At the limit a flood of newer connections does not push out one made a moment before,
    // whose line is on its way: a student's comes right after its connection.
    Teacher teacher;
    teacher.servers->setConnectionLimit(2);
    QVERIFY(teacher.listen());
    Client silent(teacher.reportPort());
    Client student(teacher.reportPort());
    QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), 2, 5000);
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 5; ++i) {
        flood.push_back(std::make_unique<Client>(teacher.reportPort()));
    }
    QTest::qWait(100);  // the flood is in before the student's line
    student.send("student 1\r\n");
    QCOMPARE(student.readToClose(5000), QByteArray("ceshi\r\n"));
    // Once it has had its time, the silent one gives way to the flood.
    bool closed = false;
    QCOMPARE(silent.readToClose(5000, &closed), QByteArray());
    QVERIFY(closed);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.loggedCount(), 1, 5000);
}

void TeacherServersTest::answeringConnectionsAreNotEvicted() {
    // A sample far larger than the system buffers of a connection, to a client that does not
    // read: its connection stays in the middle of the answer.
    Teacher teacher;
    teacher.servers->setConnectionLimit(1);
    QVERIFY(teacher.listen());
    const QByteArray sample(32 * 1024 * 1024, 'a');
    test::writeBytes(QStringLiteral("fayang.txt"), sample);
    Client slow(teacher.samplePort());
    slow.send("xm\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), 1, 5000);
    // The answer has begun.
    QVERIFY(slow.waitForBytes(5000));
    // At the limit with nobody waiting for a line, the newcomer is closed at once.
    Client refused(teacher.reportPort());
    refused.send("late    1\r\n");
    bool closed = false;
    QCOMPARE(refused.readToClose(5000, &closed), QByteArray());
    QVERIFY(closed);
    // The slow one still gets all of it.
    const QByteArray got = slow.readToClose(30000, &closed);
    QVERIFY(closed);
    QCOMPARE(got.size(), qsizetype(12) + sample.size());
    QVERIFY(got == "fayang.txt\r\n" + sample);
}

void TeacherServersTest::fullDiskFailsTheStoreNotTheAnswer() {
    test::TmpfsMount disk(256 * 1024);
    if (!disk.isValid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    QVERIFY(QDir(disk.path()).mkpath(QStringLiteral("qv30cj/cj")));
    QVERIFY(QDir::setCurrent(disk.path()));
    Teacher teacher;
    QVERIFY(teacher.listen());
    QSignalSpy stored(teacher.servers.get(), &teacher::TeacherServers::reportStored);
    QSignalSpy failed(teacher.servers.get(), &teacher::TeacherServers::storeFailed);
    const QByteArray first = gbk("王五    二班 10个字符/30秒");
    const QByteArray second = gbk("王五    二班 20个字符/60秒");
    const QString path = teacher::scoreFilePath(teacher::scoreKey(first));

    // The score files directly, then through the servers.
    QVERIFY(teacher.scoreFiles.store(first));
    QVERIFY(disk.fill() > 0);
    QString error;
    QVERIFY(!teacher.scoreFiles.store(second, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readBytes(path), first + "\r\n");

    Client student(teacher.reportPort());
    student.send(second + "\r\n");
    QCOMPARE(student.readToClose(5000), QByteArray("ceshi\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QCOMPARE(failed[0][0].toByteArray(), second);
    QVERIFY2(failed[0][1].toString().contains(teacher::scoreFileName(teacher::scoreKey(second))),
             qPrintable(failed[0][1].toString()));
    QCOMPARE(stored.size(), 0);
    QCOMPARE(teacher.loggedCount(), 0);
    QCOMPARE(readBytes(path), first + "\r\n");
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    teacher.servers.reset();
    QVERIFY(QDir::setCurrent(folder_->program()));
}

QTEST_GUILESS_MAIN(TeacherServersTest)
#include "teacher_servers_test.moc"
