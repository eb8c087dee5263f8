// SPDX-License-Identifier: GPL-3.0-or-later
// The evidence exchange's framing of typing logs, over loopback: an evidence line is answered,
// with a request for the log where the teacher asked for it; a log is taken only whole, of the
// size its header gave, after a line of the same person, and only while the room for logs being
// read allows it. Everything else is dropped and counted, and the line before it still counts.
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "protocol/evidence_line.h"
#include "protocol/lines.h"
#include "teacher/trust/evidence_server.h"

using namespace dazi;
using teacher::EvidenceServer;

namespace {

QByteArray evidenceOf(const QByteArray& person) {
    protocol::EvidenceLine line;
    line.person = person;
    line.elapsedSeconds = 30;
    return protocol::lineBytes(line.compose());
}

QByteArray headerOf(const QByteArray& person, qsizetype bytes) {
    return protocol::lineBytes(protocol::TypingLogHeader{person, 30, bytes}.compose());
}

// A student machine's connection, driven without blocking the server on the same thread.
struct Machine {
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                               10000);
    }
    bool answered() {
        return QTest::qWaitFor([this] { return received.contains('\n'); }, 10000);
    }
    bool closedByTeacher() {
        return QTest::qWaitFor(
            [this] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }
};

}  // namespace

class EvidenceServerTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        server_ = std::make_unique<EvidenceServer>();
        QVERIFY(server_->listen(QHostAddress::LocalHost, 0));
    }
    void cleanup() { server_.reset(); }

    void logsAreTakenOnlyWholeAndInTheirPlace_data() {
        QTest::addColumn<QByteArray>("sent");  // after the evidence line of "zhang"
        QTest::addColumn<bool>("taken");
        const QByteArray zhang = "zhang";
        QTest::newRow("a whole log") << headerOf(zhang, 5) + "abcde" << true;
        QTest::newRow("another person's") << headerOf("li", 5) + "abcde" << false;
        QTest::newRow("cut short") << headerOf(zhang, 5) + "abc" << false;
        QTest::newRow("more than it said") << headerOf(zhang, 5) + "abcdefg" << false;
        QTest::newRow("of no bytes") << headerOf(zhang, 0) << false;
        QTest::newRow("past 1 MiB")
            << protocol::lineBytes("dazi-typing-log 1 7a68616e67 30 1048577") + "x" << false;
        QTest::newRow("a second evidence line instead") << evidenceOf(zhang) << false;
    }
    void logsAreTakenOnlyWholeAndInTheirPlace() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, taken);
        QSignalSpy lines(server_.get(), &EvidenceServer::evidenceArrived);
        QSignalSpy logs(server_.get(), &EvidenceServer::typingLogArrived);
        Machine machine;
        QVERIFY(machine.connectTo(server_->port()));
        machine.socket.write(evidenceOf("zhang"));
        QVERIFY(machine.answered());
        QCOMPARE(machine.received, QByteArray("dazi-evidence-ok\r\n"));
        machine.socket.write(sent);
        machine.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(server_->openConnections(), 0, 10000);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(logs.size(), taken ? 1 : 0);
        QCOMPARE(server_->dropped(), taken ? 0 : 1);
        if (taken) {
            QCOMPARE(logs.at(0).at(1).toByteArray(), QByteArray("abcde"));
            QCOMPARE(logs.at(0).at(0).value<protocol::TypingLogHeader>().person,
                     QByteArray("zhang"));
        }
    }

    // The teacher's request is the answer to that student's next line, and to no other's.
    void requestIsTheAnswerToTheStudentsLine() {
        server_->askForTypingLog("zhang   ");
        Machine zhang;
        QVERIFY(zhang.connectTo(server_->port()));
        zhang.socket.write(evidenceOf("zhang    class"));
        QVERIFY(zhang.answered());
        QCOMPARE(zhang.received, QByteArray("dazi-evidence-send-log\r\n"));
        Machine li;
        QVERIFY(li.connectTo(server_->port()));
        li.socket.write(evidenceOf("li       class"));
        QVERIFY(li.answered());
        QCOMPARE(li.received, QByteArray("dazi-evidence-ok\r\n"));
        server_->forgetTypingLogRequest("zhang   ");
        QVERIFY(!server_->typingLogAsked("zhang   "));
    }

    // Logs being read at once are bounded: one beyond the room is refused while the first is
    // still coming, and taken once it has come.
    void roomForLogsIsBounded() {
        server_->setLogBufferLimit(100);
        QSignalSpy logs(server_.get(), &EvidenceServer::typingLogArrived);
        Machine first;
        QVERIFY(first.connectTo(server_->port()));
        first.socket.write(evidenceOf("a") + headerOf("a", 60) + QByteArray(30, 'x'));
        QVERIFY(first.answered());
        QTest::qWait(50);
        Machine second;
        QVERIFY(second.connectTo(server_->port()));
        second.socket.write(evidenceOf("b"));
        QVERIFY(second.answered());
        second.socket.write(headerOf("b", 60) + QByteArray(60, 'y'));
        QVERIFY(second.closedByTeacher());
        QCOMPARE(server_->dropped(), 1);
        first.socket.write(QByteArray(30, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(logs.size(), 1, 10000);
        QCOMPARE(logs.at(0).at(1).toByteArray(), QByteArray(60, 'x'));
        Machine third;
        QVERIFY(third.connectTo(server_->port()));
        third.socket.write(evidenceOf("c") + headerOf("c", 60) + QByteArray(60, 'z'));
        QTRY_COMPARE_WITH_TIMEOUT(logs.size(), 2, 10000);
    }

  private:
    std::unique_ptr<EvidenceServer> server_;
};

QTEST_GUILESS_MAIN(EvidenceServerTest)
#include "evidence_server_test.moc"
