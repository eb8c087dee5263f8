// SPDX-License-Identifier: GPL-3.0-or-later
// Both ends of the sample and report exchanges, against each other and against scripted peers, on
// loopback only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "exchange.h"
#include "exchange_client.h"
#include "fakes.h"
#include "platform/files.h"
#include "protocol/exchanges.h"
#include "protocol/lines.h"
#include "protocol/student_client.h"
#include "teacher_stand_in.h"
#include "temporary_program_folder.h"

using namespace dazi;
using namespace dazi::test;
using dazi::protocol::StudentEndpoints;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        text += gbk("第") + QByteArray::number(i) + gbk("行春眠不觉晓") + "\r\n";
    }
    return text;
}

// A file size limit for this process, lifted again when it goes out of scope. Writing past it
// fails (EFBIG) instead of raising the signal that would end the test.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
        // destructor to raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy would put the old limit back when it is destroyed, while the original is still meant
    // to be in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

// One exchange of dazi-classroom, run to its end.
classroom::ExchangeResult classroomExchange(quint16 port, const QByteArray& line,
                                            bool readToClose) {
    classroom::ExchangeRequest request;
    request.address = QHostAddress::LocalHost;
    request.port = port;
    request.line = line;
    // True suits a sample, which ends with the connection; false suits a report, whose answer is a
    // single line.
    request.readToClose = readToClose;
    request.totalTimeoutMs = 5000;
    std::optional<classroom::ExchangeResult> outcome;
    QObject owner;
    QEventLoop loop;
    classroom::startExchange(
        &owner, request, [] { return qint64(0); },
        [&](const classroom::ExchangeResult& result) {
            outcome = result;
            loop.quit();
        });
    // The callback may already have run inside startExchange(). quit() has no effect on a loop
    // that is not running yet, so exec() would then never return.
    if (!outcome) {
        loop.exec();
    }
    // Filled in either way: the loop is left only through the quit() that follows the assignment
    // in the callback.
    return *outcome;
}

}  // namespace

// Qt Test calls init() and cleanup() around every data row, not just once for each function. A
// slot ending in _data only supplies the rows for the test of the same name.
class WireTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void lineFraming_data();
    void lineFraming();

    void sampleArrivesByteForByte_data();
    void sampleArrivesByteForByte();
    void missingTeacherFileGivesEmptySample();
    void sampleRotation_data();
    void sampleRotation();
    void portRotationWhenAttemptsFail_data();
    void portRotationWhenAttemptsFail();
    void failedAttemptsKeepAnEarlierSample();
    void resetSampleFailsTheAttempt_data();
    void resetSampleFailsTheAttempt();
    void sampleThatCannotBeWrittenFailsTheFetch();
    void failedWriteKeepsTheEarlierSample();

    void reportRoundTrip();
    void reportReplies_data();
    void reportReplies();
    void reportToClosedPortFails();
    void resetReport_data();
    void resetReport();
    void connectGivesUpAtItsTimeLimit();

    void teacherRejectsBrokenReports_data();
    void teacherRejectsBrokenReports();

  private:
    std::unique_ptr<TemporaryProgramFolder> folder_;
    // Tests set the ports they need, and some also the timeout, before the client call.
    StudentEndpoints endpoints_;
};

void WireTest::init() {
    folder_ = std::make_unique<TemporaryProgramFolder>();
    // A failure here makes Qt Test skip the test body, so no test runs without its folder.
    QVERIFY(folder_->isValid());
    // Replacing the whole struct drops the ports and the shortened connect timeout that an earlier
    // test may have set.
    endpoints_ = StudentEndpoints{QStringLiteral("127.0.0.1")};
}

void WireTest::cleanup() {
    // Without this the assignment in init() would build the new folder before destroying the old
    // one.
    folder_.reset();
}

void WireTest::lineFraming_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<std::optional<QByteArray>>("line");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("CR LF") << QByteArray("ceshi\r\nmore") << std::optional<QByteArray>("ceshi")
                           << QByteArray("more");
    QTest::newRow("LF alone") << QByteArray("jieshuok\n") << std::optional<QByteArray>("jieshuok")
                              << QByteArray();
    // The LF ends the line and one CR before it goes too: of the two CRs at the end the first
    // stays, as does the one between a and b.
    QTest::newRow("only one CR dropped")
        << QByteArray("a\rb\r\r\n") << std::optional<QByteArray>("a\rb\r") << QByteArray();
    // An empty line is still a line: the result holds an empty value, and the two bytes of the
    // line end are consumed.
    QTest::newRow("empty line") << QByteArray("\r\nx") << std::optional<QByteArray>("")
                                << QByteArray("x");
    QTest::newRow("GBK and stray bytes kept")
        << (gbk("张三") + "\xff\x80\r\n") << std::optional<QByteArray>(gbk("张三") + "\xff\x80")
        << QByteArray();
    // Until the LF arrives nothing may be taken, not even the CR, since the rest of the line end
    // can come with a later read.
    QTest::newRow("no LF yet") << QByteArray("fayang.txt\r") << std::optional<QByteArray>()
                               << QByteArray("fayang.txt\r");
}

void WireTest::lineFraming() {
    QFETCH(QByteArray, buffer);
    QFETCH(std::optional<QByteArray>, line);
    QFETCH(QByteArray, rest);
    // takeLine() shortens buffer in place, so the comparison of what is left has to come after
    // this call.
    QCOMPARE(protocol::takeLine(buffer), line);
    QCOMPARE(buffer, rest);
    QCOMPARE(protocol::lineBytes("ceshi"), QByteArray("ceshi\r\n"));
}

void WireTest::sampleArrivesByteForByte_data() {
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QByteArray>("loginLine");
    // Each of the 200 lines is a little over 2030 bytes, about 400 KB together, so the client has
    // to gather the sample from many reads.
    QByteArray big;
    for (int i = 0; i < 200; ++i) {
        big += gbk("第") + QByteArray::number(i) + gbk("行：春眠不觉晓，处处闻啼鸟。") +
               QByteArray(2000, 'x') + "\r\n";
    }
    QTest::newRow("ends with a line break") << (gbk("一行\r\n二行\r\n")) << gbk("xm张三    一班");
    QTest::newRow("no final line break") << (gbk("一行\r\n二行")) << gbk("xm张三    一班");
    QTest::newRow("empty") << QByteArray() << gbk("xm张三    一班");
    // The explicit length keeps what follows the embedded NUL; taken as a plain C string, the
    // sample would be cut to its first three bytes.
    QTest::newRow("bytes that are not GBK, NUL, lone CR")
        << QByteArray("\xff\xfe\x80\0a\rb\n", 9) << QByteArray();
    QTest::newRow("large") << big << QByteArray("xm");
}

void WireTest::sampleArrivesByteForByte() {
    QFETCH(QByteArray, sample);
    QFETCH(QByteArray, loginLine);
    writeBytes(QStringLiteral("teacher/fayang.txt"), sample);
    TeacherStandIn teacher;
    const int slot =
        teacher.addSample(QDir::current().filePath(QStringLiteral("teacher/fayang.txt")));
    teacher.startServing();
    // Only the first port has a server, and draw 1 starts there.
    endpoints_.samplePorts = {teacher.port(slot), TeacherStandIn::closedPort(),
                              TeacherStandIn::closedPort()};

    const auto fetch =
        protocol::fetchSample(endpoints_, 1, loginLine, QStringLiteral("shouyang.txt"));

    QVERIFY(fetch.completed);
    // A single entry shows that the rotation stops at the first attempt that succeeds.
    QCOMPARE(fetch.portsTried, QList<quint16>{teacher.port(slot)});
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sample);
}

void WireTest::missingTeacherFileGivesEmptySample() {
    writeBytes(QStringLiteral("shouyang.txt"), "old sample\r\n");
    TeacherStandIn teacher;
    const int slot = teacher.addSample(QDir::current().filePath(QStringLiteral("no/fayang.txt")));
    teacher.startServing();
    // The same server stands behind all three ports, so whichever port the rotation takes leads to
    // the missing file.
    endpoints_.samplePorts = {teacher.port(slot), teacher.port(slot), teacher.port(slot)};
    // A sample of no bytes is a completed fetch, so it replaces the old file rather than leaving
    // it in place.
    QVERIFY(protocol::fetchSample(endpoints_, 1, "xm", QStringLiteral("shouyang.txt")).completed);
    QVERIFY(QFile::exists(QStringLiteral("shouyang.txt")));
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), QByteArray());
}

void WireTest::sampleRotation_data() {
    QTest::addColumn<int>("draw");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QList<quint16>>("ports");
    // The draw counts from 1 and decides only where the first pass starts; that pass runs to the
    // last port without wrapping, and later passes cover all three. Draw 2 with two passes gives
    // 2011, 2021 and then 2001, 2011, 2021. For a valid draw and at least one pass that is 3 *
    // passes - (draw - 1) attempts, here 5.
    QTest::newRow("1, two passes") << 1 << 2 << QList<quint16>{2001, 2011, 2021, 2001, 2011, 2021};
    QTest::newRow("2, two passes") << 2 << 2 << QList<quint16>{2011, 2021, 2001, 2011, 2021};
    QTest::newRow("3, two passes") << 3 << 2 << QList<quint16>{2021, 2001, 2011, 2021};
    QTest::newRow("3, one pass") << 3 << 1 << QList<quint16>{2021};
    QTest::newRow("2, three passes")
        << 2 << 3 << QList<quint16>{2011, 2021, 2001, 2011, 2021, 2001, 2011, 2021};
    QTest::newRow("no pass") << 1 << 0 << QList<quint16>{};
    // A draw outside 1 to 3 yields an empty list; it is neither clamped nor wrapped around.
    QTest::newRow("0 is no index") << 0 << 2 << QList<quint16>{};
    QTest::newRow("4 is no index") << 4 << 2 << QList<quint16>{};
}

void WireTest::sampleRotation() {
    QFETCH(int, draw);
    QFETCH(int, passes);
    QFETCH(QList<quint16>, ports);
    QCOMPARE(protocol::sampleRotation({2001, 2011, 2021}, draw, passes), ports);
    // Rows with the standard number of passes also pin the default argument, which must give the
    // same list.
    if (passes == protocol::kSamplePasses) {
        QCOMPARE(protocol::sampleRotation({2001, 2011, 2021}, draw), ports);
    }
}

// Each port is "closed" (refuses), "drops" (accepts and closes before the name line) or "open".
void WireTest::portRotationWhenAttemptsFail_data() {
    QTest::addColumn<int>("draw");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QList<int>>("tried");  // indices 1..3 of the ports, in order
    QTest::addColumn<bool>("completed");
    const QStringList closed{"closed", "closed", "closed"};
    // With nothing to connect to, the list shows the full two passes: six attempts for draw 1,
    // five for draw 2 and four for draw 3.
    QTest::newRow("1 all closed") << 1 << closed << QList<int>{1, 2, 3, 1, 2, 3} << false;
    QTest::newRow("2 all closed") << 2 << closed << QList<int>{2, 3, 1, 2, 3} << false;
    QTest::newRow("3 all closed") << 3 << closed << QList<int>{3, 1, 2, 3} << false;
    QTest::newRow("1 closed, 2 open")
        << 1 << QStringList{"closed", "open", "open"} << QList<int>{1, 2} << true;
    QTest::newRow("3 closed, wraps to 1")
        << 3 << QStringList{"open", "closed", "closed"} << QList<int>{3, 1} << true;
    QTest::newRow("2 drops, 3 open")
        << 2 << QStringList{"closed", "drops", "open"} << QList<int>{2, 3} << true;
    // Port 3 refuses and ends the first pass. The second starts over at port 1, which drops the
    // connection, and port 2 then delivers, so the last port is not tried again.
    QTest::newRow("only 2 open, found in the second pass")
        << 3 << QStringList{"drops", "open", "closed"} << QList<int>{3, 1, 2} << true;
    QTest::newRow("all drop") << 1 << QStringList{"drops", "drops", "drops"}
                              << QList<int>{1, 2, 3, 1, 2, 3} << false;
}

void WireTest::portRotationWhenAttemptsFail() {
    QFETCH(int, draw);
    QFETCH(QStringList, kinds);
    QFETCH(QList<int>, tried);
    QFETCH(bool, completed);
    writeBytes(QStringLiteral("teacher/fayang.txt"), "sample\r\n");
    TeacherStandIn teacher;
    QList<int> servers;
    for (const QString& kind : kinds) {
        // A closed port needs no server. The -1 keeps its place, so that servers[i] still belongs
        // to kinds[i].
        servers.append(kind == u"open"    ? teacher.addSample(QStringLiteral("teacher/fayang.txt"))
                       : kind == u"drops" ? teacher.addClosing()
                                          : -1);
    }
    teacher.startServing();
    std::array<quint16, 3> ports{};
    for (int i = 0; i < 3; ++i) {
        // This can only be filled in now, because a slot has no port before startServing()
        // returns.
        ports[static_cast<std::size_t>(i)] =
            servers[i] < 0 ? TeacherStandIn::closedPort() : teacher.port(servers[i]);
    }
    endpoints_.samplePorts = ports;

    const auto fetch =
        protocol::fetchSample(endpoints_, draw, "xm", QStringLiteral("shouyang.txt"));

    QList<quint16> expected;
    for (int index : tried) {
        // The table counts ports from 1, the array from 0.
        expected.append(ports[static_cast<std::size_t>(index - 1)]);
    }
    QCOMPARE(fetch.portsTried, expected);
    QCOMPARE(fetch.completed, completed);
    // The folder starts without this file, so it may exist only if an attempt succeeded; a failed
    // one must not leave even an empty file behind.
    QCOMPARE(QFile::exists(QStringLiteral("shouyang.txt")), completed);
}

void WireTest::failedAttemptsKeepAnEarlierSample() {
    // Teachers that get as far as part of the name line, or the name line and part of a sample
    // before the connection is cut hard, must not touch what an earlier run left.
    writeBytes(QStringLiteral("shouyang.txt"), "left from before\r\n");
    TeacherStandIn teacher;
    // This peer closes in an orderly way, but in the middle of the name line: without the LF there
    // is no name and so no sample. Returning no value keeps the request out of received().
    const int partialName = teacher.addScripted([](QTcpSocket& socket) {
        protocol::readLineBlocking(socket, protocol::kMaxLineLength);
        socket.write("fayang.t");
        socket.waitForBytesWritten(2000);
        socket.disconnectFromHost();
        socket.waitForDisconnected(2000);
        return std::optional<QByteArray>();
    });
    const int noRequestRead = teacher.addClosing();
    teacher.startServing();
    endpoints_.samplePorts = {teacher.port(partialName), teacher.port(noRequestRead),
                              TeacherStandIn::closedPort()};
    const auto fetch =
        protocol::fetchSample(endpoints_, 1, gbk("xm张三    一班"), QStringLiteral("shouyang.txt"));
    QVERIFY(!fetch.completed);
    // Draw 1 gives two full passes over three ports, so each kind of failure is met twice.
    QCOMPARE(fetch.portsTried.size(), 6);
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), QByteArray("left from before\r\n"));
}

// A teacher that sends the name line and part of the sample (or less) and then resets the
// connection: the attempt fails, its bytes are dropped and the next port is tried, for the
// program's client and for dazi-classroom alike.
void WireTest::resetSampleFailsTheAttempt_data() {
    QTest::addColumn<QByteArray>("sent");  // before the reset
    const QByteArray sample = numberedLines(40);
    QTest::newRow("half the sample") << ("fayang.txt\r\n" + sample.left(sample.size() / 2));
    // Even with every byte delivered the attempt has to fail. A sample carries no length, so only
    // an orderly close tells the client that it is complete.
    QTest::newRow("the whole sample") << ("fayang.txt\r\n" + sample);
    QTest::newRow("the name line only") << QByteArray("fayang.txt\r\n");
    QTest::newRow("part of the name line") << QByteArray("fayang");
}

void WireTest::resetSampleFailsTheAttempt() {
    QFETCH(QByteArray, sent);
    const QByteArray sample = numberedLines(40);
    writeBytes(QStringLiteral("teacher/fayang.txt"), sample);
    // An earlier file with other contents makes it visible if a failed attempt writes anything.
    writeBytes(QStringLiteral("shouyang.txt"), "left from before\r\n");
    TeacherStandIn teacher;
    const int resets = teacher.addScripted(TeacherStandIn::resetAfter(sent));
    const int open = teacher.addSample(QStringLiteral("teacher/fayang.txt"));
    teacher.startServing();

    // Every port resets: six attempts, nothing written.
    endpoints_.samplePorts = {teacher.port(resets), teacher.port(resets), teacher.port(resets)};
    auto fetch = protocol::fetchSample(endpoints_, 1, "xm", QStringLiteral("shouyang.txt"));
    QVERIFY(!fetch.completed);
    QCOMPARE(fetch.portsTried.size(), 6);
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), QByteArray("left from before\r\n"));
    QVERIFY(fetch.writeError.isEmpty());  // nothing came to be written

    // The next port of the rotation has the sample.
    endpoints_.samplePorts = {teacher.port(resets), teacher.port(open), teacher.port(resets)};
    fetch = protocol::fetchSample(endpoints_, 1, "xm", QStringLiteral("shouyang.txt"));
    QVERIFY(fetch.completed);
    // The rotation moves on after the reset and stops at the open port; the third port is not
    // tried.
    QCOMPARE(fetch.portsTried, (QList<quint16>{teacher.port(resets), teacher.port(open)}));
    // An exact match also shows that no bytes of the reset attempt were carried over into the next
    // one.
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sample);

    // dazi-classroom, which also checks the sample ports, does not take it for a sample either.
    const classroom::ExchangeResult result = classroomExchange(teacher.port(resets), "xm", true);
    // peerClosed stands for the orderly end that completes a sample, so a reset must leave it
    // false and give a failure text instead.
    QVERIFY(!result.peerClosed);
    QVERIFY(!result.failure.isEmpty());
}

void WireTest::sampleThatCannotBeWrittenFailsTheFetch() {
    writeBytes(QStringLiteral("teacher/fayang.txt"), numberedLines(8));
    TeacherStandIn teacher;
    const int slot = teacher.addSample(QStringLiteral("teacher/fayang.txt"));
    teacher.startServing();
    endpoints_.samplePorts = {teacher.port(slot), teacher.port(slot), teacher.port(slot)};
    // A directory under the file's name lets the exchange itself succeed while the write at its
    // end fails.
    QVERIFY(QDir().mkdir(QStringLiteral("shouyang.txt")));  // where the file should go

    const auto fetch = protocol::fetchSample(endpoints_, 2, "xm", QStringLiteral("shouyang.txt"));

    QVERIFY(!fetch.completed);
    // Draw 2 leaves two ports in the first pass and three in the second, 2 + 3 = 5.
    QCOMPARE(fetch.portsTried.size(), 5);  // every port was tried: no attempt counted as done
    QTRY_COMPARE_WITH_TIMEOUT(teacher.accepted().size(), 5, 5000);
    // The student can be told why: the sample came, and could not be kept.
    QVERIFY2(fetch.writeError.contains(QStringLiteral("shouyang.txt")),
             qPrintable(fetch.writeError));

    // Once the place is free, the next fetch completes, and no failure of the one before is left.
    QVERIFY(QDir().rmdir(QStringLiteral("shouyang.txt")));
    // Uses the same draw and ports as before, so the freed name is the only thing that has
    // changed.
    const auto next = protocol::fetchSample(endpoints_, 2, "xm", QStringLiteral("shouyang.txt"));
    QVERIFY(next.completed);
    QVERIFY(next.writeError.isEmpty());
}

void WireTest::failedWriteKeepsTheEarlierSample() {
    const QByteArray earlier = "left from before\r\n";
    // These 711 bytes make the limit below 355, well above the 18 bytes of the earlier file and
    // well below the new sample.
    const QByteArray sample = numberedLines(40);
    writeBytes(QStringLiteral("teacher/fayang.txt"), sample);
    // Both files have to be written before the limit is set, as the teacher's copy would not fit
    // under it.
    writeBytes(QStringLiteral("shouyang.txt"), earlier);
    TeacherStandIn teacher;
    const int slot = teacher.addSample(QStringLiteral("teacher/fayang.txt"));
    teacher.startServing();
    endpoints_.samplePorts = {teacher.port(slot), teacher.port(slot), teacher.port(slot)};
    // Room for the earlier file, not for the new sample: every write fails part way.
    const FileSizeLimit limit(static_cast<rlim_t>(sample.size() / 2));
    {
        // The write itself must see the failure; until it does, this test cannot show anything.
        QString error;
        // The probe has the size of the sample and so meets the same limit. If it is reported as
        // written, the fetch could not notice the failure either, and the test is skipped.
        if (writeFile(QStringLiteral("probe.txt"), sample, &error)) {
            QFile::remove(QStringLiteral("probe.txt"));
            QSKIP("writeFile reports a failed write as done on this Qt; nothing to show here");
        }
    }

    const auto fetch = protocol::fetchSample(endpoints_, 3, "xm", QStringLiteral("shouyang.txt"));

    QVERIFY(!fetch.completed);
    // Draw 3 tries one port in the first pass and three in the second.
    QCOMPARE(fetch.portsTried.size(), 4);
    // The earlier file must survive whole, which rules out truncating it before the new bytes are
    // known to fit.
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), earlier);
    // The message has to carry the system's own reason, here the text for EFBIG, and not just say
    // that writing failed.
    QVERIFY2(fetch.writeError.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(fetch.writeError));
}

void WireTest::reportRoundTrip() {
    TeacherStandIn teacher;
    const int slot = teacher.addReport();
    teacher.startServing();
    // Only the middle port answers, so a reply to draw 2 shows that the draw picks the port and
    // counts from 1.
    endpoints_.reportPorts = {TeacherStandIn::closedPort(), teacher.port(slot),
                              TeacherStandIn::closedPort()};
    // The trailing 0xff shows that the report travels as raw bytes and is not converted on the
    // way.
    const QByteArray report = gbk("张三    三年级2班 120个字符/60秒") + "\xff";

    QCOMPARE(protocol::sendReport(endpoints_, report, 2), std::optional<QByteArray>("ceshi"));
    teacher.setStateWord("jieshuok");
    QCOMPARE(protocol::sendReport(endpoints_, report, 2), std::optional<QByteArray>("jieshuok"));

    // The stand-in records a report once its connection is closed, a moment after the reply.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.received().size(), 2, 5000);
    const auto received = teacher.received();
    QCOMPARE(received[0].line, report);
    QCOMPARE(received[1].port, teacher.port(slot));
}

void WireTest::reportReplies_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<std::optional<QByteArray>>("reply");
    QTest::newRow("LF alone") << QByteArray("jieshuok\n") << std::optional<QByteArray>("jieshuok");
    QTest::newRow("empty line") << QByteArray("\r\n") << std::optional<QByteArray>("");
    QTest::newRow("two CRs keep one")
        << QByteArray("jieshuok\r\r\n") << std::optional<QByteArray>("jieshuok\r");
    // The word is complete, but without an LF the client cannot know that, so it counts as no
    // reply.
    QTest::newRow("close without a line end")
        << QByteArray("jieshuok") << std::optional<QByteArray>();
    QTest::newRow("close with nothing") << QByteArray() << std::optional<QByteArray>();
    QTest::newRow("not GBK") << QByteArray("\xff\xff\x81\r\n")
                             << std::optional<QByteArray>("\xff\xff\x81");
}

void WireTest::reportReplies() {
    QFETCH(QByteArray, raw);
    QFETCH(std::optional<QByteArray>, reply);
    TeacherStandIn teacher;
    const int slot = teacher.addScripted(TeacherStandIn::replyWith(raw));
    teacher.startServing();
    // Every draw leads to the same server, so the outcome depends only on the bytes it sends.
    endpoints_.reportPorts = {teacher.port(slot), teacher.port(slot), teacher.port(slot)};
    QCOMPARE(protocol::sendReport(endpoints_, "report", 3), reply);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.received().size(), 1, 5000);
    // The report must have reached the teacher intact even in the rows where the reply is of no
    // use.
    QCOMPARE(teacher.received()[0].line, QByteArray("report"));
}

void WireTest::reportToClosedPortFails() {
    endpoints_.reportPorts = {TeacherStandIn::closedPort(), TeacherStandIn::closedPort(),
                              TeacherStandIn::closedPort()};
    QCOMPARE(protocol::sendReport(endpoints_, "report", 1), std::optional<QByteArray>());
}

// A reply cut by a reset is no reply; a whole reply line has arrived before it and counts.
void WireTest::resetReport_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<std::optional<QByteArray>>("reply");
    QTest::newRow("part of the word") << QByteArray("jieshu") << std::optional<QByteArray>();
    // Differs from the whole line below only by the missing line end, which alone decides whether
    // the reset costs the reply.
    QTest::newRow("the word without its line end")
        << QByteArray("jieshuok") << std::optional<QByteArray>();
    QTest::newRow("nothing") << QByteArray() << std::optional<QByteArray>();
    QTest::newRow("a whole line") << QByteArray("ceshi\r\n") << std::optional<QByteArray>("ceshi");
}

void WireTest::resetReport() {
    QFETCH(QByteArray, sent);
    QFETCH(std::optional<QByteArray>, reply);
    TeacherStandIn teacher;
    const int slot = teacher.addScripted(TeacherStandIn::resetAfter(sent));
    teacher.startServing();
    endpoints_.reportPorts = {teacher.port(slot), teacher.port(slot), teacher.port(slot)};
    // The script serves any number of connections, so the same slot answers this client and then
    // the classroom one.
    QCOMPARE(protocol::sendReport(endpoints_, "report", 2), reply);
    const classroom::ExchangeResult result = classroomExchange(teacher.port(slot), "report", false);
    QCOMPARE(result.line, reply);
    // A failure is expected exactly when no line came. Once the line is there, the reset behind it
    // must not turn the exchange into a failure.
    QCOMPARE(result.failure.isEmpty(), reply.has_value());
}

void WireTest::connectGivesUpAtItsTimeLimit() {
    // A loopback listener whose accept queue is full: the kernel drops further connection
    // requests, so a connect is neither accepted nor refused, as with a switched-off teacher.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in address{};
    // The port stays 0 from the zeroed struct, so bind() picks a free one and getsockname() is
    // needed to learn which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    // With a backlog of 0 Linux still queues one connection, and accept() is never called here, so
    // that one place stays taken.
    QCOMPARE(::listen(fd, 0), 0);
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    QTcpSocket filler;
    filler.connectToHost(QStringLiteral("127.0.0.1"), port);
    // The filler must hold the place before the client tries; otherwise the client's own connect
    // would succeed.
    QVERIFY(filler.waitForConnected(5000));

    // Keeps the test short. init() builds new endpoints for the next test, so the value does not
    // last.
    endpoints_.connectTimeoutMs = 300;
    endpoints_.reportPorts = {port, port, port};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(protocol::sendReport(endpoints_, "report", 1), std::optional<QByteArray>());
    // A refusal on loopback comes back almost at once. The 50 ms below the limit leave room for
    // timer granularity.
    QVERIFY2(clock.elapsed() >= 250, "the connect was refused, not timed out");
    ::close(fd);
}

// What a student sends, raw, and whether the teacher then stores a report.
void WireTest::teacherRejectsBrokenReports_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<std::optional<QByteArray>>("stored");
    QTest::addColumn<QByteArray>("answer");
    // The limit counts the line without its CR LF: this many bytes are accepted with a line end
    // added, and one more is refused.
    const QByteArray longest(protocol::kMaxLineLength, 'a');
    // The first LF completes the report; the bytes behind it are neither stored nor answered.
    QTest::newRow("whole line") << QByteArray("r\r\nextra") << std::optional<QByteArray>("r")
                                << QByteArray("ceshi\r\n");
    QTest::newRow("longest line") << (longest + "\r\n") << std::optional<QByteArray>(longest)
                                  << QByteArray("ceshi\r\n");
    QTest::newRow("one byte too long")
        << (longest + "a\r\n") << std::optional<QByteArray>() << QByteArray();
    // No LF ever comes and the student does not close, so the teacher has to give up by itself
    // once the limit is passed.
    QTest::newRow("endless line") << QByteArray(3 * protocol::kMaxLineLength, 'a')
                                  << std::optional<QByteArray>() << QByteArray();
    QTest::newRow("closed before LF")
        << QByteArray("half a report") << std::optional<QByteArray>() << QByteArray();
    QTest::newRow("closed at once") << QByteArray() << std::optional<QByteArray>() << QByteArray();
}

void WireTest::teacherRejectsBrokenReports() {
    QFETCH(QByteArray, sent);
    QFETCH(std::optional<QByteArray>, stored);
    QFETCH(QByteArray, answer);
    TeacherStandIn teacher;
    const int slot = teacher.addReport();
    teacher.startServing();

    QTcpSocket student;
    student.connectToHost(QStringLiteral("127.0.0.1"), teacher.port(slot));
    QVERIFY(student.waitForConnected(5000));
    student.write(sent);
    while (student.bytesToWrite() > 0 && student.waitForBytesWritten(5000)) {
    }
    // Only short data without an LF is followed by a close from this side, as with "half a report"
    // or nothing at all. In the other rows the connection stays open, so that the teacher must be
    // the one to end it.
    if (!sent.contains('\n') && sent.size() < protocol::kMaxLineLength) {
        student.disconnectFromHost();  // the report never completes
    }
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (student.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // Short waits let the loop notice a close or the deadline soon. After a close from this
        // side the state is no longer connected and the loop does not run.
        student.waitForReadyRead(100);
        got += student.readAll();
    }
    // Bytes that arrived together with the close are still in the buffer after the loop has ended.
    got += student.readAll();
    QVERIFY(!deadline.hasExpired());  // the teacher closed in every case
    QCOMPARE(got, answer);
    // Confirms that the teacher took the connection, so an empty answer cannot come from one it
    // never saw.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.accepted().size(), 1, 5000);
    // The stand-in records a report once its connection is closed, a moment after the reply.
    if (stored) {
        QTRY_COMPARE_WITH_TIMEOUT(teacher.received().size(), 1, 5000);
        QCOMPARE(teacher.received()[0].line, *stored);
    } else {
        // The stand-in serves one connection after the other: once a later report is stored,
        // this one has been dealt with, and it stored nothing.
        QCOMPARE(test::report(teacher.port(slot), "later"), std::optional<QByteArray>("ceshi"));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.received().size(), 1, 5000);
        // A single record holding the later line proves that the broken report left none of its
        // own.
        QCOMPARE(teacher.received()[0].line, QByteArray("later"));
    }
}

// Creates a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(WireTest)
#include "wire_test.moc"
