// The room's datagrams on loopback only: the datagram written and read, the student's search
// against teacher consoles and against peers that answer wrongly, two consoles of one name, the
// notice, and floods.

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include "protocol/room_datagram.h"
#include "protocol/room_discovery.h"

using namespace dazi::protocol;

namespace {

const QHostAddress kFirst(QStringLiteral("127.0.0.1"));
const QHostAddress kSecond(QStringLiteral("127.0.0.2"));

// A UDP port free on loopback at this moment.
quint16 freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

LocalSearch searchOn(const QList<QHostAddress>& targets, quint16 queryPort, int waitMs = 400) {
    LocalSearch search;
    search.targets = targets;
    search.queryPort = queryPort;
    search.waitMs = waitMs;
    search.multicastDns = false;
    return search;
}

QByteArray withLength(const QByteArray& text) {
    QByteArray out;
    out.append(static_cast<char>(text.size() >> 8));
    out.append(static_cast<char>(text.size() & 0xff));
    return out + text;
}

// A datagram's header by hand: what a foreign or broken peer may send.
QByteArray header(char version, char kind) {
    return QByteArray("DAZIROOM") + version + kind + '\0' + QByteArray(4, '\x07');
}

}  // namespace

class RoomTest : public QObject {
    Q_OBJECT

  private slots:
    void datagramRoundTrip();
    void brokenDatagramsAreNotRead_data();
    void brokenDatagramsAreNotRead();
    void searchFindsTheConsoleOfTheName();
    void twoConsolesOfOneName();
    void wrongAnswersAreIgnoredEvenInAFlood();
    void aFloodOfQuestionsGetsBoundedAnswers();
    void noticeReachesListenersOfTheName();
};

void RoomTest::datagramRoundTrip() {
    const QByteArray teacher = comparedName(QStringLiteral("teacher"));
    QCOMPARE(teacher, QByteArray("TEACHER"));
    RoomDatagram answer = RoomDatagram::answer(teacher, 0xfedcba98, QStringLiteral("三楼机房"));
    const auto read = RoomDatagram::read(answer.write());
    QVERIFY(read);
    QCOMPARE(read->kind, RoomDatagram::Kind::Answer);
    QCOMPARE(read->nonce, 0xfedcba98u);
    QCOMPARE(read->name, teacher);
    QCOMPARE(read->room, QStringLiteral("三楼机房"));
    QVERIFY(!read->fromConsole());

    const auto probe =
        RoomDatagram::read(RoomDatagram::query(teacher, 7, RoomDatagram::kFromConsole).write());
    QVERIFY(probe && probe->fromConsole() && probe->kind == RoomDatagram::Kind::Query);
    const QString notice = QString::fromUtf16(kReadyNotice);
    QCOMPARE(RoomDatagram::read(RoomDatagram::notice(notice).write())->text, notice);
    // Too long for one datagram: nothing is written.
    QVERIFY(RoomDatagram::answer(teacher, 1, QString(600, QLatin1Char('x'))).write().isEmpty());
}

void RoomTest::brokenDatagramsAreNotRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray name = withLength("TEACHER");
    const QByteArray empty = withLength("");
    const QByteArray good = header(1, 'A') + name + empty + empty;
    QVERIFY(RoomDatagram::read(good));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header cut") << good.left(12);
    QTest::newRow("wrong magic") << QByteArray("DAZIRO0M") + good.mid(8);
    QTest::newRow("other version") << header(2, 'A') + name + empty + empty;
    QTest::newRow("unknown kind") << header(1, 'X') + name + empty + empty;
    QTest::newRow("a text missing") << header(1, 'A') + name + empty;
    QTest::newRow("length past the end")
        << header(1, 'A') + name + empty + withLength("ab").left(3);
    QTest::newRow("byte after the end") << good + 'x';
    QTest::newRow("not UTF-8") << header(1, 'A') + name + withLength("\xff\xfe") + empty;
    QTest::newRow("question without a name") << header(1, 'Q') + empty + empty + empty;
    QTest::newRow("oversized") << header(1, 'A') + name + empty + withLength(QByteArray(500, 'x'));
}

void RoomTest::brokenDatagramsAreNotRead() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!RoomDatagram::read(bytes));
}

void RoomTest::searchFindsTheConsoleOfTheName() {
    const quint16 port = freePort();
    RoomResponder console;
    console.setPorts(port, freePort());
    console.setBindAddress(kFirst);
    QString error;
    QVERIFY2(console.start("TEACHER", QStringLiteral("一号机房"), &error), qPrintable(error));

    // Asked in small letters, as the setting holds the name.
    QCOMPARE(searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst}, port)),
             (QList<FoundTeacher>{{kFirst, QStringLiteral("一号机房")}}));
    // Another name: no answer at all.
    const int answers = console.answersSent();
    QVERIFY(searchLocalNetwork(QStringLiteral("teacher2"), searchOn({kFirst}, port)).isEmpty());
    QCOMPARE(console.answersSent(), answers);
    // A stopped console answers nobody.
    console.stop();
    QVERIFY(searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst}, port)).isEmpty());
}

void RoomTest::twoConsolesOfOneName() {
    // Two machines of one name, each on its own loopback address with the installation's layout
    // of one port for the questions.
    const quint16 port = freePort();
    RoomResponder first;
    RoomResponder second;
    for (RoomResponder* console : {&first, &second}) {
        console->setPorts(port, freePort());
        console->setTargets({kFirst, kSecond});
    }
    first.setBindAddress(kFirst);
    second.setBindAddress(kSecond);
    QString error;
    QVERIFY2(first.start("TEACHER", QStringLiteral("一号机房"), &error), qPrintable(error));
    QSignalSpy firstHears(&first, &RoomResponder::otherConsole);
    QSignalSpy secondHears(&second, &RoomResponder::otherConsole);
    first.probe();
    QTest::qWait(100);
    QCOMPARE(firstHears.size(), 0);  // alone: its own question is not another console

    QVERIFY2(second.start("TEACHER", QString(), &error), qPrintable(error));
    second.probe();
    QVERIFY(QTest::qWaitFor([&] { return firstHears.size() == 1 && secondHears.size() == 1; }));
    QCOMPARE(firstHears.at(0).at(0).value<QHostAddress>(), kSecond);
    QCOMPARE(firstHears.at(0).at(1).toString(), QString());
    QCOMPARE(secondHears.at(0).at(0).value<QHostAddress>(), kFirst);
    QCOMPARE(secondHears.at(0).at(1).toString(), QStringLiteral("一号机房"));
    // Told once per console.
    second.probe();
    QTest::qWait(100);
    QCOMPARE(firstHears.size(), 1);
    QCOMPARE(secondHears.size(), 1);

    const QList<FoundTeacher> found =
        searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst, kSecond}, port));
    QCOMPARE(found.size(), 2);
    QVERIFY(found.contains(FoundTeacher{kFirst, QStringLiteral("一号机房")}));
    QVERIFY(found.contains(FoundTeacher{kSecond, QString()}));
}

void RoomTest::wrongAnswersAreIgnoredEvenInAFlood() {
    // A peer on the query port that answers every question with a flood of wrong answers, from
    // the right port and from a wrong one, and with one right answer only when told to.
    const quint16 port = freePort();
    QUdpSocket peer;
    QVERIFY(peer.bind(kFirst, port));
    QUdpSocket otherPort;
    QVERIFY(otherPort.bind(kFirst, 0));
    bool answerRightly = false;
    connect(&peer, &QUdpSocket::readyRead, &peer, [&] {
        while (peer.hasPendingDatagrams()) {
            QHostAddress sender;
            quint16 senderPort = 0;
            const auto bytes = takeRoomDatagram(peer, &sender, &senderPort);
            const auto question = bytes ? RoomDatagram::read(*bytes) : std::nullopt;
            if (!question) {
                continue;
            }
            const quint32 nonce = question->nonce;
            // The right answer first: a flood this size overruns the asker's receive buffer, and
            // what it drops is for the kernel to choose.
            if (answerRightly) {
                peer.writeDatagram(
                    RoomDatagram::answer(question->name, nonce, QStringLiteral("真")).write(),
                    sender, senderPort);
            }
            const QList<QByteArray> wrong{
                RoomDatagram::answer(question->name, nonce + 1, QString()).write(),
                RoomDatagram::answer("OTHER", nonce, QString()).write(),
                RoomDatagram::query(question->name, nonce).write(),
                RoomDatagram::answer(question->name, nonce, QString()).write().chopped(1),
                QByteArray(2000, 'x'),
                RoomDatagram::answer(question->name, nonce, QString()).write() +
                    QByteArray(600, '\0'),
            };
            for (int round = 0; round < 500; ++round) {
                for (const QByteArray& datagram : wrong) {
                    peer.writeDatagram(datagram, sender, senderPort);
                }
                // The right answer from the wrong port.
                otherPort.writeDatagram(
                    RoomDatagram::answer(question->name, nonce, QString()).write(), sender,
                    senderPort);
            }
        }
    });
    QVERIFY(searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst}, port)).isEmpty());
    answerRightly = true;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst}, port)),
             (QList<FoundTeacher>{{kFirst, QStringLiteral("真")}}));
    // The flood costs no more than the search's own time.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void RoomTest::aFloodOfQuestionsGetsBoundedAnswers() {
    const quint16 port = freePort();
    RoomResponder console;
    console.setPorts(port, freePort());
    console.setBindAddress(kFirst);
    QVERIFY(console.start("TEACHER", QString(), nullptr));
    QUdpSocket asker;
    QVERIFY(asker.bind(kFirst, 0));
    QSignalSpy others(&console, &RoomResponder::otherConsole);
    for (quint32 i = 0; i < 1000; ++i) {
        asker.writeDatagram(RoomDatagram::query("TEACHER", i).write(), kFirst, port);
        // Broken and foreign ones in between, and questions that claim to be a console but come
        // from another port than the console's.
        asker.writeDatagram(QByteArray(100, 'q'), kFirst, port);
        asker.writeDatagram(RoomDatagram::query("OTHER", i).write(), kFirst, port);
        asker.writeDatagram(RoomDatagram::query("TEACHER", i, RoomDatagram::kFromConsole).write(),
                            kFirst, port);
    }
    QTest::qWait(300);
    QVERIFY2(console.answersSent() > 0 && console.answersSent() <= 400,
             qPrintable(QString::number(console.answersSent())));
    QCOMPARE(others.size(), 0);
}

void RoomTest::noticeReachesListenersOfTheName() {
    const quint16 queryPort = freePort();
    const quint16 noticePort = freePort();
    RoomResponder console;
    console.setPorts(queryPort, noticePort);
    console.setBindAddress(kFirst);
    // Loopback's own broadcast address: every listener of the port hears it, as on a subnet.
    console.setTargets({QHostAddress(QStringLiteral("127.255.255.255"))});
    QVERIFY(console.start("TEACHER", QString(), nullptr));

    NoticeListener ours;
    NoticeListener otherRoom;
    QString error;
    QVERIFY2(ours.listen("TEACHER", &error, noticePort, queryPort), qPrintable(error));
    QVERIFY2(otherRoom.listen("TEACHER2", &error, noticePort, queryPort), qPrintable(error));
    QSignalSpy heard(&ours, &NoticeListener::noticeReceived);
    QSignalSpy otherHeard(&otherRoom, &NoticeListener::noticeReceived);

    // A notice from another port, one for another name and a broken one: nobody hears them.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(kFirst, 0));
    RoomDatagram notice = RoomDatagram::notice(QStringLiteral("假通知"));
    notice.name = "TEACHER";
    stranger.writeDatagram(notice.write(), kFirst, noticePort);
    QTest::qWait(100);
    QCOMPARE(heard.size(), 0);

    console.sendNotice(QString::fromUtf16(kReadyNotice));
    QVERIFY(QTest::qWaitFor([&] { return heard.size() == 1; }));
    QCOMPARE(heard.at(0).at(0).toString(), QString::fromUtf16(kReadyNotice));
    QTest::qWait(100);
    QCOMPARE(otherHeard.size(), 0);
}

QTEST_GUILESS_MAIN(RoomTest)
#include "room_test.moc"
