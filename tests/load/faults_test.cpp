// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's servers among clients that misbehave: idle connections by the hundred, clients
// that leave in the middle, a 1 MiB line, random bytes and keys that try to leave qv30cj/cj;
// a teacher with few file descriptors under an idle flood; a teacher killed while it writes.

#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "dribbler.h"
#include "load_support.h"
#include "platform/gbk.h"
#include "platform/process_limits.h"
#include "protocol/exchanges.h"
#include "teacher/servers/score_files.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::readBytes;

namespace {

// The servers of a teacher machine with everything they log collected.
using Teacher = test::ServedTeacher;

// Connections that connect and then say nothing, made and kept on this thread.
class IdleConnections {
  public:
    void open(quint16 port, int count) {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            sockets_.push_back(std::move(socket));
        }
    }
    int connected() const {
        return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    }
    int closedByPeer() const {
        return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        }));
    }
    void closeAll() { sockets_.clear(); }

  private:
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

// Descriptors this process holds open and leaves to the processes it starts, as a parent
// program may leave its own to the teacher.
class InheritedDescriptors {
  public:
    explicit InheritedDescriptors(int count) {
        for (int i = 0; i < count; ++i) {
            const int descriptor = ::open("/dev/null", O_RDONLY);  // no close-on-exec: inherited
            if (descriptor >= 0) {
                descriptors_.push_back(descriptor);
            }
        }
    }
    ~InheritedDescriptors() {
        for (const int descriptor : descriptors_) {
            ::close(descriptor);
        }
    }
    InheritedDescriptors(const InheritedDescriptors&) = delete;
    InheritedDescriptors& operator=(const InheritedDescriptors&) = delete;
    int count() const { return static_cast<int>(descriptors_.size()); }

  private:
    std::vector<int> descriptors_;
};

// One misbehaving client, blocking, on the fault thread; every wait is bounded.
class Rogue {
  public:
    explicit Rogue(quint16 port) { socket_.connectToHost(QHostAddress::LocalHost, port); }
    bool connected() { return socket_.waitForConnected(5000); }
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        // A teacher that stops reading a 1 MiB line resets the connection; that ends the write.
        for (int i = 0; i < 50 && socket_.bytesToWrite() > 0; ++i) {
            if (!socket_.waitForBytesWritten(100) &&
                socket_.state() != QAbstractSocket::ConnectedState) {
                break;
            }
        }
    }
    QByteArray readSome(qsizetype atLeast) {
        QByteArray read;
        for (int i = 0; i < 50 && read.size() < atLeast; ++i) {
            socket_.waitForReadyRead(100);
            read += socket_.readAll();
        }
        return read;
    }
    std::optional<QByteArray> readReply() {
        for (int i = 0; i < 50 && !socket_.canReadLine(); ++i) {
            if (!socket_.waitForReadyRead(100) &&
                socket_.state() != QAbstractSocket::ConnectedState) {
                break;
            }
        }
        if (!socket_.canReadLine()) {
            return std::nullopt;
        }
        QByteArray line = socket_.readLine();
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        return line;
    }
    // Waits for the teacher to end the connection.
    bool closedByPeer() {
        for (int i = 0; i < 50 && socket_.state() == QAbstractSocket::ConnectedState; ++i) {
            socket_.waitForDisconnected(100);
            socket_.readAll();
        }
        return socket_.state() != QAbstractSocket::ConnectedState;
    }
    void drop() { socket_.abort(); }

  private:
    QTcpSocket socket_;
};

// Report lines whose keys (their first 8 bytes) try to name a file outside qv30cj/cj.
QList<QByteArray> escapingLines() {
    return {
        "../../x 1",
        "..\\..\\x 1",
        "c:x 1",
        "/etc/passwd 1",
        QByteArray("..\0/evil 1", 10),
        "~/.bashrc",
        "\x81/../../x 1",  // a lead byte before "/" does not make it part of a character
        "a\\b",
        "..",
        "\x81\x5c..\x81\x5c.. 1",  // "\" as the second byte of a character: a name of its own
    };
}

// Starts the windowless teacher on free loopback ports with the given extra arguments and
// reads the ports it announces; empty when it did not start or said something else.
std::optional<teacher::TeacherServers::Ports> startTeacherHelper(QProcess& helper,
                                                                 const QStringList& arguments) {
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(DAZI_TEACHER_HELPER),
                 QStringList{QStringLiteral("--free-ports")} + arguments);
    if (!helper.waitForStarted(10000)) {
        return std::nullopt;
    }
    QDeadlineTimer deadline(10000);
    while (!helper.canReadLine() && !deadline.hasExpired()) {
        helper.waitForReadyRead(100);
    }
    const QList<QByteArray> words = helper.readLine().trimmed().split(' ');
    if (words.size() != 7) {
        return std::nullopt;
    }
    teacher::TeacherServers::Ports ports{};
    for (int i = 0; i < 6; ++i) {
        ports[i] = static_cast<quint16>(words[i + 1].toUInt());
    }
    return ports;
}

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { raiseOpenFileLimit(); }
    void honestClientsServedAmongFaults();
    void idleFloodBeyondTheDescriptors();
    void dribblingClientBesideHonestStudents();
    void killedTeacherLeavesWholeScoreFiles();
};

void FaultsTest::honestClientsServedAmongFaults() {
    // 300 silent connections stay open beside the honest ones, both ends in this process.
    if (load::fileLimit() < 4096) {
        QSKIP("needs a limit of at least 4096 open files (ulimit -Hn)");
    }
    // A big sample, so that a client leaving in the middle leaves the teacher in its write.
    const load::SampleFolder folder(200, 10000);
    QVERIFY(folder.isValid());
    const QStringList filesBefore = folder.allFiles();
    const QStringList foldersBefore = folder.allFolders();

    Teacher teacher;
    QVERIFY(teacher.listen());
    const teacher::TeacherServers::Ports ports = teacher.ports();

    // Hundreds of silent connections on every port, before the room starts and all through it.
    QElapsedTimer idleFor;
    idleFor.start();
    IdleConnections idle;
    for (quint16 port : ports) {
        idle.open(port, 50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(idle.connected(), 300, 10000);

    // The rogues, on a thread of their own, for as long as the room runs.
    std::atomic<bool> stop{false};
    std::atomic<int> rogueRuns{0};
    QList<QByteArray> escapeReplies;
    QThread* rogues = QThread::create([&] {
        QRandomGenerator random(20261215);
        const QList<QByteArray> escapes = escapingLines();
        for (int run = 0; run < 400 && (!stop || run < 30); ++run) {
            const int kind = run % 8;
            const quint16 reportPort = ports[3 + run % 3];
            const quint16 samplePort = ports[run % 3];
            switch (kind) {
                case 0: {  // leaves in the middle of its report line
                    Rogue rogue(reportPort);
                    if (rogue.connected()) {
                        rogue.send(gbk("半行    一班 12个字符/30"));
                        rogue.drop();
                    }
                    break;
                }
                case 1: {  // leaves in the middle of the sample
                    Rogue rogue(samplePort);
                    if (rogue.connected()) {
                        rogue.send("xm\r\n");
                        rogue.readSome(4096);
                        rogue.drop();
                    }
                    break;
                }
                case 2: {  // leaves before reading the reply
                    Rogue rogue(reportPort);
                    if (rogue.connected()) {
                        rogue.send(gbk("急躁    一班 1个字符/30秒\r\n"));
                        rogue.drop();
                    }
                    break;
                }
                case 3:
                case 4: {  // a line of 1 MiB, with and without its line end
                    Rogue rogue(kind == 3 ? reportPort : samplePort);
                    if (rogue.connected()) {
                        QByteArray huge(1024 * 1024, 'A');
                        if (run % 16 < 8) {
                            huge += "\r\n";
                        }
                        rogue.send(huge);
                        rogue.closedByPeer();
                    }
                    break;
                }
                case 5: {  // random bytes on any port
                    Rogue rogue(ports[random.bounded(6)]);
                    if (rogue.connected()) {
                        QByteArray noise(1 + random.bounded(8192), '\0');
                        for (char& byte : noise) {
                            byte = static_cast<char>(random.bounded(256));
                        }
                        rogue.send(noise);
                        rogue.readSome(1);
                        rogue.drop();
                    }
                    break;
                }
                default: {  // a key that tries to leave qv30cj/cj is answered, not stored
                    Rogue rogue(reportPort);
                    if (rogue.connected()) {
                        rogue.send(escapes[run % escapes.size()] + "\r\n");
                        if (const std::optional<QByteArray> reply = rogue.readReply()) {
                            escapeReplies.append(*reply);
                        }
                    }
                    break;
                }
            }
            ++rogueRuns;
        }
    });
    rogues->start();

    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.students = 60;
    options.intervalMs = 300;
    options.maxReports = 6;
    options.seed = 6;
    // A round waits until the last one is stored and logged, as 30 seconds between real
    // reports always allow; otherwise a report could be stored after the same student's next.
    classroom::Classroom* current = nullptr;
    options.roundGate = [&] {
        const QList<QByteArray> logged = teacher.loggedLines();
        return std::all_of(current->reports().begin(), current->reports().end(),
                           [&](const classroom::Report& r) { return logged.contains(r.line); });
    };
    classroom::Classroom room(options);
    current = &room;
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 120000);
    stop = true;
    QVERIFY(rogues->wait(120000));
    delete rogues;
    qInfo().noquote() << "\n"
                      << classroom::formatSummary(room.summary()) << "  rogue clients"
                      << rogueRuns.load();

    // The honest machines were served in full: the sample byte for byte, every report answered
    // "ceshi", stored and logged.
    QCOMPARE(room.summary().failures.size(), 0);
    load::verifySamples(room, folder.sample());
    for (const classroom::Report& report : room.reports()) {
        QCOMPARE(report.reply, QByteArray("ceshi"));
    }
    const std::map<int, QByteArray> latest = load::lastLines(room);
    QCOMPARE(static_cast<int>(latest.size()), options.students);
    const auto allLogged = [&] {
        const QList<QByteArray> logged = teacher.loggedLines();
        return std::all_of(room.reports().begin(), room.reports().end(),
                           [&](const auto& r) { return logged.contains(r.line); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allLogged(), 30000);
    load::verifyScoreFiles(latest);
    // The idle connections are still waiting: far below the connection limit, each may wait for
    // its line until the time limit (checked where the room is quick enough to end before it).
    if (idleFor.elapsed() < teacher.servers->timeLimitMs() - 2000) {
        QCOMPARE(idle.connected(), 300);
    } else {
        QCOMPARE(idle.connected() + idle.closedByPeer(), 300);
    }

    // The escaping keys got their answer, and nothing was written outside qv30cj/cj.
    QVERIFY(!escapeReplies.isEmpty());
    QVERIFY(std::all_of(escapeReplies.begin(), escapeReplies.end(),
                        [](const QByteArray& r) { return r == "ceshi"; }));
    QCOMPARE(folder.allFolders(), foldersBefore);
    for (const QString& file : folder.allFiles()) {
        if (!filesBefore.contains(file)) {
            QVERIFY2(file.startsWith(QStringLiteral("prog/qv30cj/cj/")) && file.count(u'/') == 3,
                     qPrintable(file));
        }
    }
    // Each escaping line is a student's all the same, kept in a file of its own in that folder.
    for (const QByteArray& line : teacher.loggedLines()) {
        const QString path = teacher::scoreFilePath(teacher::scoreKey(line));
        QVERIFY2(path.startsWith(QStringLiteral("qv30cj/cj/")) && path.count(u'/') == 2 &&
                     QFileInfo::exists(path),
                 line.toPercentEncoding().data());
    }

    // Once the silent ones leave, a new room is served as before.
    idle.closeAll();
    options.students = 20;
    options.maxReports = 2;
    classroom::Classroom after(options);
    current = &after;
    after.start();
    QTRY_VERIFY_WITH_TIMEOUT(after.isFinished(), 60000);
    QCOMPARE(after.summary().failures.size(), 0);
    QCOMPARE(after.summary().reportsAnswered, 40);
}

void FaultsTest::idleFloodBeyondTheDescriptors() {
    // A teacher process allowed 512 open files beside those this test already holds, 300 of them
    // taken by descriptors its parent left open, and more silent connections than it can hold.
    // Its limit of connections must leave the inherited ones out, or the descriptors run out
    // first: new connections then wait unaccepted, and none of the silent ones gives way.
    const load::SampleFolder folder(8, 40);
    QVERIFY(folder.isValid());
    const long long alreadyOpen = openFileCount();
    QVERIFY(alreadyOpen >= 0);
    QProcess helper;
    std::optional<teacher::TeacherServers::Ports> started;
    {
        const InheritedDescriptors inherited(300);
        QCOMPARE(inherited.count(), 300);
        started = startTeacherHelper(
            helper, {QStringLiteral("--max-files"), QString::number(alreadyOpen + 512)});
    }
    QVERIFY(started);
    const teacher::TeacherServers::Ports ports = *started;

    IdleConnections idle;
    idle.open(ports[3], 200);
    idle.open(ports[0], 200);
    // Beyond what the teacher can hold, the oldest silent connections give way to the newer
    // ones, once they have had their time for a line: none is left hanging.
    QTRY_VERIFY_WITH_TIMEOUT(idle.connected() + idle.closedByPeer() == 400, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(idle.closedByPeer() > 100, 20000);

    // When the flood is over, the teacher serves a room as before.
    idle.closeAll();
    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.students = 30;
    options.intervalMs = 200;
    options.maxReports = 2;
    classroom::Classroom room(options);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 60000);
    qInfo().noquote() << "\n" << classroom::formatSummary(room.summary());
    QCOMPARE(room.summary().failures.size(), 0);
    QCOMPARE(room.summary().reportsAnswered, 60);

    helper.kill();
    QVERIFY(helper.waitForFinished(10000));
}

void FaultsTest::dribblingClientBesideHonestStudents() {
    // One client holds half as many connections again as the teacher takes (a limit lowered so
    // that the test can afford to go past it), each sending a byte every 100 ms and never the end
    // of its line, and opens a new one for every one closed. Beside it a room of honest students:
    // a student's connection is newer than the dribbling ones it meets, and the oldest give way
    // once they have had their time for a line, which is far longer than a student needs. (A
    // client with many times the limit would fill the system's queue of new connections, and
    // students would wait behind it: the limit that follows the open-file limit is far above a
    // room for that reason.)
    constexpr int kLimit = 100;
    constexpr int kDribbling = kLimit + kLimit / 2;
    const load::SampleFolder folder(20, 60);
    QVERIFY(folder.isValid());
    Teacher teacher;
    teacher.servers->setConnectionLimit(kLimit);
    teacher.servers->setTimeLimitMs(2000);
    QVERIFY(teacher.listen());
    const classroom::Endpoints endpoints = load::endpointsOf(teacher.ports());

    int mostOpen = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this,
            [&] { mostOpen = std::max(mostOpen, teacher.servers->openConnections()); });
    watch.start(5);
    classroom::Dribbler dribbler(endpoints, kDribbling, 100);
    dribbler.start();
    // At the limit the connections still waiting give way to new ones.
    QTRY_VERIFY_WITH_TIMEOUT(dribbler.closedByTeacher() >= kDribbling, 20000);

    classroom::Options options;
    options.endpoints = endpoints;
    options.students = 30;
    options.intervalMs = 300;
    options.maxReports = 3;
    options.seed = 12;
    classroom::Classroom room(options);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 60000);
    const int closedDuringTheRoom = dribbler.closedByTeacher();
    qInfo().noquote() << "\n"
                      << classroom::formatSummary(room.summary()) << "  dribbling connections"
                      << kDribbling << "closed by the teacher" << closedDuringTheRoom << "times";

    // Every student has its sample and every report its answer, stored and logged.
    QCOMPARE(room.summary().failures.size(), 0);
    load::verifySamples(room, folder.sample());
    QCOMPARE(room.summary().reportsAnswered, 90);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.loggedLines().size(), 90, 10000);
    QCOMPARE(static_cast<int>(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files).size()), 30);
    // The dribbling connections got nothing, and never more than the limit was open.
    QCOMPARE(dribbler.bytesReceived(), 0);
    QVERIFY2(mostOpen <= kLimit, qPrintable(QString::number(mostOpen)));

    // Once it stops, nothing of it stays: a connection that still waits is closed at its time.
    dribbler.stop();
    QTRY_COMPARE_WITH_TIMEOUT(teacher.servers->openConnections(), 0, 10000);
}

void FaultsTest::killedTeacherLeavesWholeScoreFiles() {
    const load::SampleFolder folder(8, 40);
    QVERIFY(folder.isValid());
    QProcess helper;
    const auto started = startTeacherHelper(helper, {});
    QVERIFY(started);
    const teacher::TeacherServers::Ports ports = *started;

    // A stream of reports as fast as the teacher takes them, from 40 machines whose lines grow
    // with every report; the teacher is killed once some hundreds are stored.
    classroom::Options options;
    options.endpoints = load::endpointsOf(ports);
    options.students = 40;
    options.intervalMs = 5;
    options.durationMs = 60000;
    options.seed = 9;
    classroom::Classroom room(options);
    room.start();
    int stored = 0;
    const auto storedEnough = [&] {
        while (helper.canReadLine()) {
            stored += helper.readLine().startsWith("stored ") ? 1 : 0;
        }
        return stored >= 300;
    };
    QTRY_VERIFY_WITH_TIMEOUT(storedEnough(), 60000);
    helper.kill();  // SIGKILL
    QVERIFY(helper.waitForFinished(10000));
    room.stop();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 30000);

    // Every score file holds one whole report line of its student.
    std::map<QByteArray, QList<QByteArray>> sentByKey;
    for (const classroom::Report& report : room.reports()) {
        sentByKey[teacher::scoreKey(report.line)].append(report.line + "\r\n");
    }
    const QDir scores(QStringLiteral("qv30cj/cj"));
    const QStringList files = scores.entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(files.size(), options.students);
    for (const auto& [key, lines] : sentByKey) {
        const QByteArray content = readBytes(teacher::scoreFilePath(key));
        QVERIFY2(lines.contains(content), content.toPercentEncoding().data());
    }
}

QTEST_MAIN(FaultsTest)
#include "faults_test.moc"
