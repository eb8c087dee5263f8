// SPDX-License-Identifier: GPL-3.0-or-later
// The room's datagrams on loopback only: the datagram written and read, signed and unsigned, the
// student's search against teacher consoles and against peers that answer wrongly, two consoles
// of one name, the notice, strangers and copies in a room with a key, and floods.

#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include "protocol/room_datagram.h"
#include "protocol/room_discovery.h"

using namespace dazi::protocol;

namespace {

const QHostAddress kFirst(QStringLiteral("127.0.0.1"));
const QHostAddress kSecond(QStringLiteral("127.0.0.2"));
const QByteArray kKey("c2VjcmV0IG9mIHRoZSByb29t");

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A datagram as a holder of the key sends it, sentAgoMs before now.
QByteArray signedBy(const QByteArray& key, RoomDatagram datagram, qint64 sentAgoMs = 0) {
    datagram.sentAtMs = nowMs() - sentAgoMs;
    return datagram.write(key);
}

RoomDatagram teacherNotice(const QString& text) {
    RoomDatagram notice = RoomDatagram::notice(text);
    notice.name = "TEACHER";
    return notice;
}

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
    void signedDatagramsNeedTheirKey_data();
    void signedDatagramsNeedTheirKey();
    void replayGuardTakesEachOnceWithinTheWindow();
    void keyedSearchHearsNoStrangerAndNoCopy();
    void keyedConsoleAnswersNoStrangerAndNoCopy();
    void keyedNoticeHasNoStrangerAndNoCopy();
    void aFloodFromOneAddressLeavesTheOthersTheirAnswers();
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
    // A room without a key writes the bytes it always wrote.
    const QByteArray empty = withLength("");
    QCOMPARE(RoomDatagram::answer(teacher, 0x07070707, QString()).write(QByteArray()),
             header(1, 'A') + withLength("TEACHER") + empty + empty);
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

void RoomTest::signedDatagramsNeedTheirKey_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("readKey");
    QTest::addColumn<bool>("read");
    RoomDatagram answer = RoomDatagram::answer("TEACHER", 0x01020304, QStringLiteral("三楼机房"));
    answer.sentAtMs = 1'700'000'000'123;
    const QByteArray good = answer.write(kKey);
    QCOMPARE(good.size(), answer.write().size() + 8 + kRoomMacSize);
    // Where the nonce, the time and the room's name lie in the signed layout.
    const qsizetype nonceAt = 11;
    const qsizetype timeAt = 15;
    const qsizetype roomAt = 23 + 2 + 7 + 2;
    const auto flipped = [&](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    QTest::newRow("signed, its key") << good << kKey << true;
    QTest::newRow("signed, another key") << good << QByteArray("another key") << false;
    QTest::newRow("signed, read without a key") << good << QByteArray() << false;
    QTest::newRow("unsigned, read with a key") << answer.write() << kKey << false;
    QTest::newRow("nonce changed") << flipped(nonceAt) << kKey << false;
    QTest::newRow("time changed") << flipped(timeAt + 7) << kKey << false;
    QTest::newRow("room changed") << flipped(roomAt) << kKey << false;
    QTest::newRow("code changed") << flipped(good.size() - 1) << kKey << false;
    QTest::newRow("code cut") << good.chopped(1) << kKey << false;
    QTest::newRow("byte after the code") << good + 'x' << kKey << false;
    QTest::newRow("no code at all") << good.chopped(kRoomMacSize) << kKey << false;
}

void RoomTest::signedDatagramsNeedTheirKey() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, readKey);
    QFETCH(bool, read);
    const auto datagram = RoomDatagram::read(bytes, readKey);
    QCOMPARE(datagram.has_value(), read);
    if (read) {
        QCOMPARE(datagram->kind, RoomDatagram::Kind::Answer);
        QCOMPARE(datagram->nonce, 0x01020304u);
        QCOMPARE(datagram->sentAtMs, 1'700'000'000'123);
        QCOMPARE(datagram->room, QStringLiteral("三楼机房"));
        QCOMPARE(datagram->mac, bytes.right(kRoomMacSize));
    }
}

void RoomTest::replayGuardTakesEachOnceWithinTheWindow() {
    const qint64 now = 1'700'000'000'000;
    const auto heardAt = [&](qint64 sentAt, quint32 nonce) {
        RoomDatagram query = RoomDatagram::query("TEACHER", nonce);
        query.sentAtMs = sentAt;
        return *RoomDatagram::read(query.write(kKey), kKey);
    };
    ReplayGuard guard(60'000, 3);
    QVERIFY(guard.admit(heardAt(now, 1), now));
    QVERIFY(!guard.admit(heardAt(now, 1), now + 10));  // the same again
    QVERIFY(guard.admit(heardAt(now, 2), now));        // another question of that moment
    QVERIFY(!guard.admit(heardAt(now - 60'001, 3), now));
    QVERIFY(!guard.admit(heardAt(now + 60'001, 3), now));
    QVERIFY(guard.admit(heardAt(now - 59'000, 3), now));
    // Still refused once the window has moved past it; what is forgotten is past the window.
    QVERIFY(!guard.admit(heardAt(now, 1), now + 59'000));
    QVERIFY(guard.admit(heardAt(now + 1000, 4), now + 59'000));
    QVERIFY(!guard.admit(heardAt(now + 1000, 4), now + 59'000));
    // Unsigned datagrams carry no code to remember.
    QVERIFY(!guard.admit(*RoomDatagram::read(RoomDatagram::query("TEACHER", 5).write()), now));
}

void RoomTest::keyedSearchHearsNoStrangerAndNoCopy() {
    // The console's port on the first address; a stranger on the same port of the second, which
    // answers every question as it can without the key: unsigned, signed with a guess, and with a
    // copy of the true answer (as overheard) sent from its own address.
    const quint16 port = freePort();
    QUdpSocket trueConsole;
    QVERIFY(trueConsole.bind(kFirst, port));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(kSecond, port));
    int questions = 0;
    for (QUdpSocket* socket : {&trueConsole, &stranger}) {
        connect(socket, &QUdpSocket::readyRead, socket, [&, socket] {
            while (socket->hasPendingDatagrams()) {
                QHostAddress sender;
                quint16 senderPort = 0;
                const auto bytes = takeRoomDatagram(*socket, &sender, &senderPort);
                const auto question = bytes ? RoomDatagram::read(*bytes, kKey) : std::nullopt;
                if (!question || socket != &stranger) {
                    continue;
                }
                ++questions;
                const RoomDatagram answer =
                    RoomDatagram::answer(question->name, question->nonce, QStringLiteral("假"));
                const QByteArray genuine = signedBy(
                    kKey,
                    RoomDatagram::answer(question->name, question->nonce, QStringLiteral("真")));
                trueConsole.writeDatagram(genuine, sender, senderPort);
                stranger.writeDatagram(answer.write(), sender, senderPort);
                stranger.writeDatagram(signedBy("guess", answer), sender, senderPort);
                stranger.writeDatagram(genuine, sender, senderPort);
            }
        });
    }
    LocalSearch search = searchOn({kFirst, kSecond}, port);
    search.key = kKey;
    QCOMPARE(searchLocalNetwork(QStringLiteral("teacher"), search),
             (QList<FoundTeacher>{{kFirst, QStringLiteral("真")}}));
    QCOMPARE(questions, 1);
}

void RoomTest::keyedConsoleAnswersNoStrangerAndNoCopy() {
    const quint16 port = freePort();
    RoomResponder console;
    console.setPorts(port, freePort());
    console.setBindAddress(kFirst);
    console.setKey(kKey);
    QVERIFY(console.start("TEACHER", QStringLiteral("一号机房"), nullptr));
    LocalSearch search = searchOn({kFirst}, port);
    search.key = kKey;
    QCOMPARE(searchLocalNetwork(QStringLiteral("teacher"), search),
             (QList<FoundTeacher>{{kFirst, QStringLiteral("一号机房")}}));
    QCOMPARE(console.answersSent(), 1);

    // Questions unsigned, signed with another key, too old, and one signed question twice.
    QUdpSocket asker;
    QVERIFY(asker.bind(kSecond, 0));
    int answers = 0;
    connect(&asker, &QUdpSocket::readyRead, &asker, [&] {
        while (asker.hasPendingDatagrams()) {
            asker.readDatagram(nullptr, 0);
            ++answers;
        }
    });
    const QByteArray question = signedBy(kKey, RoomDatagram::query("TEACHER", 41));
    for (const QByteArray& bytes :
         {RoomDatagram::query("TEACHER", 40).write(),
          signedBy("another key", RoomDatagram::query("TEACHER", 40)),
          signedBy(kKey, RoomDatagram::query("TEACHER", 40), kSignedWindowMs + 60'000), question,
          question}) {
        asker.writeDatagram(bytes, kFirst, port);
    }
    QVERIFY(QTest::qWaitFor([&] { return answers == 1; }));
    QTest::qWait(200);
    QCOMPARE(answers, 1);
    QCOMPARE(console.answersSent(), 2);
    // A search without the key finds nobody in a room with one.
    search.key.clear();
    QVERIFY(searchLocalNetwork(QStringLiteral("teacher"), search).isEmpty());
    QCOMPARE(console.answersSent(), 2);
}

void RoomTest::keyedNoticeHasNoStrangerAndNoCopy() {
    const quint16 queryPort = freePort();
    const quint16 noticePort = freePort();
    const QHostAddress everyone(QStringLiteral("127.255.255.255"));
    RoomResponder console;
    console.setPorts(queryPort, noticePort);
    console.setBindAddress(kFirst);
    console.setTargets({everyone});
    console.setKey(kKey);
    QVERIFY(console.start("TEACHER", QString(), nullptr));

    NoticeListener student;
    student.setKey(kKey);
    QString error;
    QVERIFY2(student.listen("TEACHER", &error, noticePort, queryPort), qPrintable(error));
    QSignalSpy heard(&student, &NoticeListener::noticeReceived);
    // Another machine of the room overhears the true notice.
    QUdpSocket overhearing;
    QVERIFY(overhearing.bind(QHostAddress::AnyIPv4, noticePort,
                             QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));

    console.sendNotice(QString::fromUtf16(kReadyNotice));
    QVERIFY(
        QTest::qWaitFor([&] { return heard.size() == 1 && overhearing.hasPendingDatagrams(); }));
    QCOMPARE(heard.at(0).at(0).toString(), QString::fromUtf16(kReadyNotice));
    QByteArray copy(overhearing.pendingDatagramSize(), Qt::Uninitialized);
    overhearing.readDatagram(copy.data(), copy.size());

    // A stranger on the query port of another address: its own notices, unsigned and with a
    // guessed key, an old one signed with the key, and the copy of the true one.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(kSecond, queryPort));
    for (const QByteArray& bytes :
         {teacherNotice(QStringLiteral("假通知")).write(),
          signedBy("guess", teacherNotice(QStringLiteral("假通知"))),
          signedBy(kKey, teacherNotice(QStringLiteral("旧通知")), kSignedWindowMs + 60'000),
          copy}) {
        stranger.writeDatagram(bytes, everyone, noticePort);
    }
    // A signed notice sent afterwards comes through: the ones before it were heard and dropped.
    stranger.writeDatagram(signedBy(kKey, teacherNotice(QStringLiteral("最后"))), everyone,
                           noticePort);
    QVERIFY(QTest::qWaitFor([&] { return heard.size() == 2; }));
    QCOMPARE(heard.at(1).at(0).toString(), QStringLiteral("最后"));
}

void RoomTest::aFloodFromOneAddressLeavesTheOthersTheirAnswers() {
    // A machine on the second address floods the console with questions, in bursts each time the
    // event loop runs, from before the honest student asks until after its search is over.
    const quint16 port = freePort();
    RoomResponder console;
    console.setPorts(port, freePort());
    console.setBindAddress(kFirst);
    QVERIFY(console.start("TEACHER", QStringLiteral("一号机房"), nullptr));
    QUdpSocket flooder;
    QVERIFY(flooder.bind(kSecond, 0));
    quint32 sent = 0;
    QTimer flood;
    flood.setInterval(5);
    connect(&flood, &QTimer::timeout, &flooder, [&] {
        for (int i = 0; i < 30; ++i) {
            flooder.writeDatagram(RoomDatagram::query("TEACHER", ++sent).write(), kFirst, port);
        }
    });
    flood.start();
    QTest::qWait(1200);
    const int heardBefore = console.questionsHeard();
    QVERIFY2(heardBefore > 300, qPrintable(QString::number(heardBefore)));
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(searchLocalNetwork(QStringLiteral("teacher"), searchOn({kFirst}, port)),
                 (QList<FoundTeacher>{{kFirst, QStringLiteral("一号机房")}}));
    }
    flood.stop();
    QVERIFY(console.questionsHeard() > heardBefore);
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
