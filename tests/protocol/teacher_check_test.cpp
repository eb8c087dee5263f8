// SPDX-License-Identifier: GPL-3.0-or-later
// dazi-classroom's check before class against a stand-in teacher and the room's answering on
// loopback: the teacher is found as a student finds it (the name service first, then the room's
// question), every console that answers for the name is checked, and the check speaks Chinese.

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#include "check.h"
#include "fakes.h"
#include "protocol/room_discovery.h"
#include "teacher_stand_in.h"
#include "temporary_program_folder.h"

using namespace dazi;
using namespace dazi::test;

namespace {

const QHostAddress kFirst(QStringLiteral("127.0.0.1"));
const QHostAddress kSecond(QStringLiteral("127.0.0.2"));
// A name no name service is asked for: the tests give the name service's answer themselves.
const QString kName = QStringLiteral("dazi-check");

quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

QByteArray sampleOf(int lines) {
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        text += gbk("第") + QByteArray::number(i) + gbk("行春眠不觉晓") + "\r\n";
    }
    return text;
}

}  // namespace

class TeacherCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void findsTheTeacherAsAStudentDoes_data();
    void findsTheTeacherAsAStudentDoes();
};

void TeacherCheckTest::findsTheTeacherAsAStudentDoes_data() {
    QTest::addColumn<bool>("nameServiceKnows");
    QTest::addColumn<int>("consoles");
    QTest::addColumn<bool>("samplePortsOpen");
    QTest::addColumn<int>("status");
    QTest::newRow("no DNS entry, the room answers") << false << 1 << true << 0;
    QTest::newRow("no DNS entry, sample ports closed") << false << 1 << false << 1;
    QTest::newRow("no DNS entry, nobody answers") << false << 0 << true << 2;
    QTest::newRow("the name service knows it") << true << 1 << true << 0;
    QTest::newRow("two rooms of one name") << false << 2 << true << 1;
}

void TeacherCheckTest::findsTheTeacherAsAStudentDoes() {
    QFETCH(bool, nameServiceKnows);
    QFETCH(int, consoles);
    QFETCH(bool, samplePortsOpen);
    QFETCH(int, status);
    TemporaryProgramFolder folder;
    QVERIFY(folder.isValid());
    // The fakes switch the room's datagrams off; here they stay on loopback, so they may be on.
    protocol::roomNetwork().enabled = true;

    // The teacher's six ports on 127.0.0.1; the second room's machine, 127.0.0.2, has none open.
    writeBytes(QStringLiteral("fayang.txt"), sampleOf(10));
    TeacherStandIn teacher;
    classroom::Endpoints ports;
    const quint16 closed = TeacherStandIn::closedPort();
    std::array<int, 3> sampleSlots{};
    std::array<int, 3> reportSlots{};
    for (size_t i = 0; i < 3; ++i) {
        sampleSlots[i] = teacher.addSample(folder.file(QStringLiteral("fayang.txt")));
        reportSlots[i] = teacher.addReport();
    }
    teacher.startServing();
    for (size_t i = 0; i < 3; ++i) {
        ports.samplePorts[i] = samplePortsOpen ? teacher.port(sampleSlots[i]) : closed;
        ports.reportPorts[i] = teacher.port(reportSlots[i]);
    }

    // The consoles answering for the name, each on its own loopback address, on one query port.
    const quint16 queryPort = freeUdpPort();
    std::vector<std::unique_ptr<protocol::RoomResponder>> rooms;
    const QList<QHostAddress> addresses{kFirst, kSecond};
    const QStringList roomNames{QStringLiteral("三楼机房"), QStringLiteral("四楼机房")};
    for (int n = 0; n < consoles; ++n) {
        auto console = std::make_unique<protocol::RoomResponder>();
        console->setPorts(queryPort, freeUdpPort());
        console->setBindAddress(addresses.at(n));
        QString error;
        QVERIFY2(console->start(protocol::comparedName(kName), roomNames.at(n), &error),
                 qPrintable(error));
        rooms.push_back(std::move(console));
    }

    classroom::TeacherSearch search;
    search.nameService = [&](const QString& host) -> std::optional<QHostAddress> {
        if (host == kName && nameServiceKnows) {
            return kFirst;
        }
        return std::nullopt;
    };
    search.room.enabled = true;
    search.room.targets = addresses;
    search.room.queryPort = queryPort;
    search.room.waitMs = 500;
    search.room.multicastDns = false;

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    QCOMPARE(classroom::runCheck(kName, ports, search, 3000, 10000, out, err), status);
    out.flush();
    err.flush();

    if (consoles == 0) {
        QVERIFY(outText.isEmpty());
        QVERIFY2(errText.contains(QStringLiteral("网络上找不到计算机“dazi-check”")),
                 qPrintable(errText));
        return;
    }
    QVERIFY2(errText.isEmpty(), qPrintable(errText));
    // Asked on the network only when the name service did not know the name.
    QCOMPARE(rooms.front()->questionsHeard(), nameServiceKnows ? 0 : 1);
    QCOMPARE(outText.contains(QStringLiteral("名称服务不知道“dazi-check”")), !nameServiceKnows);
    const QString first = nameServiceKnows ? QStringLiteral("dazi-check（127.0.0.1）")
                                           : QStringLiteral("dazi-check（127.0.0.1，三楼机房）");
    QVERIFY2(outText.contains(QStringLiteral("正在检查教师机 ") + first), qPrintable(outText));
    QCOMPARE(outText.count(QStringLiteral("应答了“ceshi”：测试正在进行")), 3);
    QCOMPARE(
        outText.count(
            QStringLiteral("应答了“fayang.txt”，发来样文 %1 字节，10 行").arg(sampleOf(10).size())),
        samplePortsOpen ? 3 : 0);
    QCOMPARE(outText.count(QStringLiteral("6 个端口中有 6 个应答：可以开始测试。")),
             samplePortsOpen ? 1 : 0);
    if (!samplePortsOpen) {
        QCOMPARE(outText.count(QStringLiteral("  样文  没有应答：")), 3);
    }
    if (consoles == 2) {
        QVERIFY2(outText.contains(QStringLiteral("本地网络上应答的教师机有 2 台")),
                 qPrintable(outText));
        QVERIFY2(
            outText.contains(QStringLiteral("正在检查教师机 dazi-check（127.0.0.2，四楼机房）")),
            qPrintable(outText));
        QVERIFY2(outText.contains(QStringLiteral("6 个端口中有 0 个应答。")), qPrintable(outText));
    }
    // Nothing in the output is English.
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{4,}"));
    for (const QString& line : outText.split(u'\n')) {
        QVERIFY2(!line.contains(words) || line.contains(QStringLiteral("fayang.txt")) ||
                     line.contains(QStringLiteral("ceshi")) || line.contains(kName),
                 qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TeacherCheckTest)
#include "teacher_check_test.moc"
