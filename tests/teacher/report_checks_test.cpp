// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's checks of the reports: each forged or impossible case raises its flag, and
// honest students, one by one or a whole simulated room, raise none.

#include <QRandomGenerator>
#include <QTest>

#include "fakes.h"
#include "protocol/score_report_line.h"
#include "teacher/trust/report_checks.h"
#include "typing/speed.h"

using namespace dazi;
using dazi::test::gbk;
using teacher::TrustLedger;

namespace {

// One thing the servers saw: a fetch of the sample (text is the sign-in line) or a report.
struct Seen {
    // Chooses the ledger call in flagsTheLastReport: sampleFetched when true, reportArrived when
    // false.
    bool fetch = false;
    QByteArray text;
    // Kept as text so that a row can write the same address in two ways; it becomes a QHostAddress
    // when the row is played.
    QString address;
    // Milliseconds on the row's own time line, in which the fetches are mostly at 0. No real clock
    // is read.
    qint64 atMs = 0;
};

// The ledger knows a student by the first 8 bytes. 张三 is 4 bytes in GBK and the four spaces fill
// the rest, so the class stays outside the key.
QByteArray person(const char* name, const char* className = "三年级2班") {
    return gbk(name) + "    " + gbk(className);
}

// Seconds may be fractions: 55.5 becomes 55500 ms. The sign-in line is the person with "xm" in
// front.
Seen fetch(const QByteArray& who, const char* address, double atSeconds) {
    return {true, "xm" + who, QString::fromLatin1(address), qint64(atSeconds * 1000)};
}

// A report as a student machine writes it.
Seen report(const QByteArray& who, qint32 correct, qint32 elapsed, const char* address,
            double atSeconds) {
    // The speeds come from the program's own rule, so a report made here does not fail the
    // arithmetic check: 60 bytes in 30 s give 120 and 60. Rows that need wrong speeds use
    // rawReport.
    const Speeds speeds = computeSpeeds(correct, elapsed);
    return {
        false,
        protocol::scoreReport(who, correct, elapsed, speeds.charsPerMinute, speeds.hanziPerMinute),
        QString::fromLatin1(address), qint64(atSeconds * 1000)};
}

// Takes the line as it stands, for speeds that do not follow from the figures and for lines that
// are no report at all.
Seen rawReport(const QByteArray& line, const char* address, double atSeconds) {
    return {false, line, QString::fromLatin1(address), qint64(atSeconds * 1000)};
}

// A sample of 20 lines of 32 characters: 1280 correct bytes at most.
QByteArray sample() {
    QByteArray text;
    for (int i = 0; i < 20; ++i) {
        // 32 characters of two bytes make 64 bytes a line, and 20 lines make 1280. The line end is
        // not counted.
        text += gbk("天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳") + "\r\n";
    }
    return text;
}

}  // namespace

// Lets Qt Test carry the vector in a data column. It has to stand outside any namespace and after
// Seen is complete.
Q_DECLARE_METATYPE(std::vector<Seen>)

class ReportChecksTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs a test once for each row that the slot of the same name ending in _data adds.
    void flagsTheLastReport_data();
    void flagsTheLastReport();
    void reasonsNameTheFigures();
    void mostCorrectBytesLeavesOutLineEnds();
    void honestRoomRaisesNoFlag_data();
    void honestRoomRaisesNoFlag();
    void startingATestForgetsTheLastOne();
    void aContinuedTestTakesTheFirstReportForTheFetch();
    void evidenceAgainstItsReport_data();
    void evidenceAgainstItsReport();
    void evidenceMissingWhereTheRoomSendsIt();
    void timeAwayFromTheTestWindow_data();
    void timeAwayFromTheTestWindow();
};

// Each row is a history and the exact flags of its last report. What comes before only sets the
// scene, and flags raised by earlier reports are not looked at.
void ReportChecksTest::flagsTheLastReport_data() {
    QTest::addColumn<std::vector<Seen>>("seen");
    QTest::addColumn<quint32>("flags");

    const QByteArray zhang = person("张三");
    const QByteArray li = person("李四");
    using namespace results;

    // The reports come 1 and 2 s later than their own seconds say, as the clock starts late and
    // connecting takes time.
    QTest::newRow("honest student")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 130, 60, "10.0.0.5", 62)}
        << 0u;
    // The last report comes from neither the fetching address nor the earlier report's. It follows
    // 9 s after that one, claims 60 s when 40 have passed, and gains 540 bytes. Each of these
    // raises its own flag.
    QTest::newRow("forged from another address for a signed-in student")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 600, 60, "10.0.0.9", 40)}
        << quint32(kOtherAddress | kTwoAddresses | kTooSoon | kSecondsDoNotMatch | kInhumanPace);
    // There is no earlier report to differ from, so kTwoAddresses stays out.
    QTest::newRow("first report from another address")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.9", 31)}
        << quint32(kOtherAddress);
    QTest::newRow("a machine that fetched as another student")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), fetch(li, "10.0.0.6", 0),
                             report(zhang, 60, 30, "10.0.0.6", 31)}
        << quint32(kOtherAddress | kAddressForOthers);
    // Without a fetch of this student there is no address or time to compare with, so only the
    // missing fetch is flagged.
    QTest::newRow("a key that fetched nothing")
        << std::vector<Seen>{fetch(li, "10.0.0.6", 0), report(zhang, 60, 30, "10.0.0.7", 31)}
        << quint32(kNoSampleFetched);
    // 60 s claimed at second 5 raises no time flag, because there is no fetch to count from. The
    // size and the pace are judged without one.
    QTest::newRow("one line sent to an empty room")
        << std::vector<Seen>{report(zhang, 9999, 60, "10.0.0.7", 5)}
        << quint32(kNoSampleFetched | kMoreThanSample | kInhumanPace);
    // 120 bytes in 60 s give 120 and 60. The line says 240 and 120, while its origin, time and
    // pace are in order.
    QTest::newRow("speeds that do not follow")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0),
                             rawReport(protocol::scoreReport(zhang, 120, 60, 240, 120), "10.0.0.5",
                                       61)}
        << quint32(kSpeedsDoNotFollow);
    // 3 bytes in 40 s are 4.5 a minute, which goes to 4 and not 5; the characters, 2.25, go to 2.
    // Rounding halves up would flag an honest report.
    QTest::newRow("halves go to the even neighbour")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0),
                             rawReport(protocol::scoreReport(zhang, 3, 40, 4, 2), "10.0.0.5", 41)}
        << 0u;
    // One byte over the 1280 of the sample. Spread over 300 s the pace is slow, so nothing else is
    // raised.
    QTest::newRow("more correct bytes than the sample")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 1281, 300, "10.0.0.5", 301)}
        << quint32(kMoreThanSample);
    QTest::newRow("the whole sample is not too much")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 1280, 300, "10.0.0.5", 301)}
        << 0u;
    // The claim is 59 s ahead of the time since the fetch.
    QTest::newRow("60 seconds a second after the fetch")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 100, 60, "10.0.0.5", 1)}
        << quint32(kSecondsDoNotMatch);
    // 60 s claimed after 55.5 is 4.5 s ahead and still accepted.
    QTest::newRow("seconds just inside the tolerance ahead")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 100, 60, "10.0.0.5", 55.5)}
        << 0u;
    // The check works the other way too: 30 s claimed after 120 is 90 s behind.
    QTest::newRow("far fewer seconds than since the fetch")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 120)}
        << quint32(kSecondsDoNotMatch);
    // The seconds fall from 60 to 30 although 31 s passed between the two reports, so it is not a
    // matter of coming too soon.
    QTest::newRow("seconds going back without a new fetch")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 100, 60, "10.0.0.5", 62),
                             report(zhang, 60, 30, "10.0.0.5", 93)}
        << quint32(kSecondsDoNotMatch);
    // The second fetch starts the count anew: 30 s claimed at 71 are measured from 40. The fall
    // from 60 correct bytes to 50 is no fault either.
    QTest::newRow("a student who started again")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             fetch(zhang, "10.0.0.5", 40), report(zhang, 50, 30, "10.0.0.5", 71)}
        << 0u;
    // 35 s claimed at second 36 agree with the fetch; only the 5 s between the reports are too
    // few.
    QTest::newRow("reports too close together")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 70, 35, "10.0.0.5", 36)}
        << quint32(kTooSoon);
    // A gap of 64 s with 63 more seconds claimed. The 190 bytes gained are spread over the whole
    // gap, so the missing report does no harm.
    QTest::newRow("a report lost between two")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 250, 93, "10.0.0.5", 95)}
        << 0u;
    // 940 bytes in 30 s are about 31 a second. The total of 1000 is still below the sample's 1280,
    // so only the gain gives it away.
    QTest::newRow("too many bytes gained between two reports")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 60, 30, "10.0.0.5", 31),
                             report(zhang, 1000, 60, "10.0.0.5", 62)}
        << quint32(kInhumanPace);
    // 400 bytes in 30 s are 800 a minute, or 400 characters of two bytes. The limit itself belongs
    // to the allowed side.
    QTest::newRow("the pace limit itself is human")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0), report(zhang, 400, 30, "10.0.0.5", 31)}
        << 0u;
    // The address fetched for both students, so having fetched for another does not count against
    // it. The later call has the earlier time, which is harmless because the two reports are of
    // different students.
    QTest::newRow("a room behind one address")
        << std::vector<Seen>{fetch(zhang, "192.168.1.1", 0), fetch(li, "192.168.1.1", 1),
                             report(li, 60, 30, "192.168.1.1", 32),
                             report(zhang, 60, 30, "192.168.1.1", 31)}
        << 0u;
    // Both spellings mean the same IPv4 address and have to compare as equal.
    QTest::newRow("an IPv4 address written as IPv6")
        << std::vector<Seen>{fetch(zhang, "::ffff:10.0.0.5", 0),
                             report(zhang, 60, 30, "10.0.0.5", 31)}
        << 0u;
    // 李 and four spaces are 6 bytes, fewer than the 8 of a full key. The fetch and the report must
    // still find each other.
    QTest::newRow("a name shorter than the key")
        << std::vector<Seen>{fetch(gbk("李") + "    ", "10.0.0.5", 0),
                             report(gbk("李") + "    ", 6, 30, "10.0.0.5", 31)}
        << 0u;
    // There are no figures to check, but the name can still be read and its address compared with
    // the fetch.
    QTest::newRow("a line that is no report is still checked for its origin")
        << std::vector<Seen>{fetch(zhang, "10.0.0.5", 0),
                             rawReport(zhang + " hello", "10.0.0.8", 31)}
        << quint32(kOtherAddress);
}

void ReportChecksTest::flagsTheLastReport() {
    QFETCH(std::vector<Seen>, seen);
    QFETCH(quint32, flags);
    TrustLedger ledger;
    ledger.startTest(sample());
    // Each report overwrites the note, so the last one's remains. A row without a report would
    // fail on note.checked.
    results::TrustNote note;
    for (const Seen& each : seen) {
        if (each.fetch) {
            ledger.sampleFetched(each.text, QHostAddress(each.address), each.atMs);
        } else {
            note = ledger.reportArrived(each.text, QHostAddress(each.address), each.atMs);
        }
    }
    QVERIFY(note.checked);
    QCOMPARE(note.flags, flags);
    QCOMPARE(note.reasons.isEmpty(), flags == 0);
    // Flags, reasons and the cell's text must agree: no reason without a flag, and "否：" only when
    // something was flagged.
    QCOMPARE(results::trustCellText(note).startsWith(QStringLiteral("否：")), flags != 0);
}

void ReportChecksTest::reasonsNameTheFigures() {
    TrustLedger ledger;
    ledger.startTest(sample());
    const QByteArray zhang = person("张三");
    ledger.sampleFetched("xm" + zhang, QHostAddress(QStringLiteral("10.0.0.5")), 0);
    // One report with three faults: another address, speeds twice what 120 bytes in 60 s give, and
    // 60 s claimed 1 s after the fetch.
    const results::TrustNote note =
        ledger.reportArrived(protocol::scoreReport(zhang, 120, 60, 240, 120),
                             QHostAddress(QStringLiteral("10.0.0.9")), 1000);
    QCOMPARE(note.reasons,
             QStringList({QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的"),
                          QStringLiteral("120 个字符/60 秒应是每分钟 120 字符（60 个汉字），"
                                         "报告的却是 240（120）"),
                          QStringLiteral("报告说已过了 60 秒，取样文以来却只过了 1 秒")}));
    // The cell names the kinds of fault in the order of the reasons, without their figures.
    QCOMPARE(results::trustCellText(note), QStringLiteral("否：来源、算术、时间"));
    // Joining the reasons to one text and splitting it again must give the same list, although the
    // reasons hold commas and brackets of their own.
    QCOMPARE(results::TrustNote::splitReasons(note.reasonText()), note.reasons);
    // A note that was never checked shows a dash, to be told apart from one that was checked and
    // found in order.
    QCOMPARE(results::trustCellText({}), QStringLiteral("—"));
}

void ReportChecksTest::mostCorrectBytesLeavesOutLineEnds() {
    // Both kinds of line end are left out, and the last line counts without one: 2 + 2 + 2.
    QCOMPARE(TrustLedger::mostCorrectBytes("ab\r\ncd\nef"), 6);
    QCOMPARE(TrustLedger::mostCorrectBytes(""), 0);
    QCOMPARE(TrustLedger::mostCorrectBytes(sample()), 1280);
}

void ReportChecksTest::honestRoomRaisesNoFlag_data() {
    QTest::addColumn<QString>("address");  // empty: each machine its own
    QTest::newRow("a machine each") << QString();
    // With 300 students behind one address, no check of addresses may take them for one another.
    QTest::newRow("the room behind one address") << QStringLiteral("192.168.7.1");
}

// Simulated student machines as they really behave: fetched within 10 s of each other, the
// clock starting a moment after the sample came, every report 30 ticks after the last one's
// answer (the ticks during an exchange counted in), connections that take up to 3 s, a lost
// report now and then, and typists from 30 to 240 characters a minute.
void ReportChecksTest::honestRoomRaisesNoFlag() {
    QFETCH(QString, address);
    constexpr int kStudents = 300;
    constexpr int kReports = 24;
    // A fixed seed makes every run the same, so a failure can be repeated.
    QRandomGenerator random(20261219);
    TrustLedger ledger;
    QByteArray text;
    for (int i = 0; i < 200; ++i) {
        // 200 lines of 60 bytes hold 12000, the cap put on the correct bytes further down.
        text += QByteArray(60, 'x') + "\r\n";
    }
    ledger.startTest(text);

    struct Machine {
        QByteArray who;
        QString address;
        // When the machine's own clock began, on the same time line as the fetches. Its reports
        // are timed from here.
        qint64 clockStartMs;
        double bytesPerSecond;
        // The seconds as the machine counts and reports them.
        qint32 elapsed = 0;
        qint64 arrivalMs = 0;
        qint64 answerMs = 0;
    };
    std::vector<Machine> machines;
    for (int i = 0; i < kStudents; ++i) {
        Machine machine;
        // The name is 学 and five digits, 7 bytes, so the number lies wholly within the 8-byte key
        // and no two students share one.
        machine.who = gbk("学") + QByteArray::number(10000 + i) + "    " + gbk("一班");
        machine.address = address.isEmpty()
                              ? QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 2)
                              : address;
        const qint64 fetchMs = random.bounded(10000);
        ledger.sampleFetched("xm" + machine.who, QHostAddress(machine.address), fetchMs);
        // The clock starts 100 to 999 ms after the fetch, so the claimed seconds run a little
        // behind the ledger's.
        machine.clockStartMs = fetchMs + 100 + random.bounded(900);
        // 30 to 240 characters a minute at two bytes each, by the second: the fastest typist makes
        // 8 bytes a second.
        machine.bytesPerSecond = (30 + random.bounded(211)) * 2 / 60.0;
        machines.push_back(machine);
    }
    int flagged = 0;
    // All machines report in each round, so the ledger has to keep 300 students apart. Times rise
    // for each machine, but not from one machine to the next.
    for (int round = 0; round < kReports; ++round) {
        for (Machine& machine : machines) {
            // The next report goes at the tick 30 ticks after the last answer came.
            const qint32 ticksDuringExchange =
                round == 0 ? 0 : static_cast<qint32>((machine.answerMs - machine.arrivalMs) / 1000);
            machine.elapsed += 30 + ticksDuringExchange;
            const qint64 sentMs = machine.clockStartMs + qint64(machine.elapsed) * 1000;
            const qint64 connectMs = random.bounded(3000);
            // Connecting takes up to 3 s, so reports sent 30 s apart may arrive only about 27 s
            // apart and must not count as too soon.
            machine.arrivalMs = sentMs + connectMs;
            machine.answerMs = machine.arrivalMs + random.bounded(200);
            // About one report in twenty is lost. The seconds have already moved on, so the next
            // report spans the gap.
            if (random.bounded(20) == 0) {
                continue;  // lost: the connection was refused
            }
            // The cap keeps the count within the sample. The fastest typist has about 5760 bytes
            // after 24 rounds of 30 s, well below it.
            const qint32 correct =
                std::min(static_cast<qint32>(machine.bytesPerSecond * machine.elapsed), 12000);
            // Only the text of this report is used; the address and arrival time go to the ledger
            // directly.
            const Seen seen = report(machine.who, correct, machine.elapsed, "", 0);
            const results::TrustNote note =
                ledger.reportArrived(seen.text, QHostAddress(machine.address), machine.arrivalMs);
            if (note.suspicious()) {
                // Every flagged report is counted, but only the first four print their reasons.
                if (++flagged < 5) {
                    qWarning().noquote() << note.reasons.join(u'\n');
                }
            }
        }
    }
    QCOMPARE(flagged, 0);
}

// A test taken up again after the teacher program was killed: the fetches were the old
// program's, so a name's first report stands for its fetch, and the checks go on from there.
void ReportChecksTest::aContinuedTestTakesTheFirstReportForTheFetch() {
    TrustLedger ledger;
    ledger.startTest(sample());
    // Called after startTest, which forgets the fetches; from here a student without one is not
    // flagged for that.
    ledger.continueTest();
    const QByteArray zhang = person("张三");
    const QHostAddress machine(QStringLiteral("10.0.0.5"));
    // 150 s claimed at second 1 would not match a fetch. Here the report sets the starting point
    // instead.
    QCOMPARE(ledger.reportArrived(report(zhang, 300, 150, "", 0).text, machine, 1000).flags, 0u);
    // 30 s more on both the student's clock and the ledger's, so the count goes on from the first
    // report.
    QCOMPARE(ledger.reportArrived(report(zhang, 360, 180, "", 0).text, machine, 31000).flags, 0u);
    // The first report's address stands for the fetching one too, so a change of machine raises
    // both address flags.
    QCOMPARE(ledger
                 .reportArrived(report(zhang, 420, 210, "", 0).text,
                                QHostAddress(QStringLiteral("10.0.0.9")), 61000)
                 .flags,
             quint32(results::kOtherAddress | results::kTwoAddresses));
}

void ReportChecksTest::startingATestForgetsTheLastOne() {
    TrustLedger ledger;
    const QByteArray zhang = person("张三");
    ledger.startTest(sample());
    ledger.sampleFetched("xm" + zhang, QHostAddress(QStringLiteral("10.0.0.5")), 0);
    QCOMPARE(ledger
                 .reportArrived(protocol::scoreReport(zhang, 60, 30, 120, 60),
                                QHostAddress(QStringLiteral("10.0.0.5")), 31000)
                 .flags,
             0u);
    // The fetch is forgotten with the old test: the same line from the same address now counts as
    // sent without a sample.
    ledger.startTest(sample());
    QCOMPARE(ledger
                 .reportArrived(protocol::scoreReport(zhang, 60, 30, 120, 60),
                                QHostAddress(QStringLiteral("10.0.0.5")), 100000)
                 .flags,
             quint32(results::kNoSampleFetched));
}

namespace {

// Evidence that agrees with itself, so a test changes only the figure it is about. The time away
// and exam mode keep their defaults.
protocol::EvidenceLine evidenceOf(const QByteArray& who, qint32 elapsed, qint64 keys,
                                  qint64 committed) {
    protocol::EvidenceLine line;
    line.person = who;
    line.elapsedSeconds = elapsed;
    line.keysPressed = keys;
    line.charactersCommitted = committed;
    // As if an input method had committed two characters at a time.
    line.imeCommits = committed / 2;
    line.largestCommit = 4;
    line.elapsedMs = qint64(elapsed) * 1000;
    return line;
}

}  // namespace

// The evidence belongs to a report at 30 s from 10.0.0.5. Characters count as two bytes when they
// are set against the correct bytes.
void ReportChecksTest::evidenceAgainstItsReport_data() {
    QTest::addColumn<qint32>("correct");  // of the report at 30 s
    QTest::addColumn<qint64>("keys");
    QTest::addColumn<qint64>("committed");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<quint32>("flags");
    using namespace results;
    // 52 characters allow 104 correct bytes, and 130 keys for them are 2.5 a character.
    QTest::newRow("honest Wubi") << 100 << qint64(130) << qint64(52) << "10.0.0.5" << true << 0u;
    // The limit itself: 52 characters are exactly 104 bytes, so equality is no contradiction.
    QTest::newRow("every correct byte committed")
        << 104 << qint64(130) << qint64(52) << "10.0.0.5" << true << 0u;
    // 400 correct bytes cannot come from 52 committed characters, which make 104.
    QTest::newRow("more correct bytes than committed")
        << 400 << qint64(130) << qint64(52) << "10.0.0.5" << true << quint32(kEvidenceContradicts);
    // 20 keys for 60 characters are a third of a key each. The 120 bytes they make cover the 100
    // correct ones, so only the keys are flagged.
    QTest::newRow("码长 far below an input method's")
        << 100 << qint64(20) << qint64(60) << "10.0.0.5" << true << quint32(kFewKeysPerCharacter);
    // A tenth of a key for each character would be lower still, but 20 characters are too few to
    // judge by.
    QTest::newRow("few characters say nothing of 码长")
        << 40 << qint64(2) << qint64(20) << "10.0.0.5" << true << 0u;
    // These figures would contradict the report, but they come from an address other than the
    // report's and must not be held against the student.
    QTest::newRow("evidence from another machine is dropped")
        << 400 << qint64(0) << qint64(0) << "10.0.0.9" << false << 0u;
}

// A report, then its evidence: what contradicts the report is flagged at once for the board, and
// again with the student's next report, which takes it into the history.
void ReportChecksTest::evidenceAgainstItsReport() {
    QFETCH(qint32, correct);
    QFETCH(qint64, keys);
    QFETCH(qint64, committed);
    QFETCH(QString, from);
    QFETCH(bool, taken);
    QFETCH(quint32, flags);
    TrustLedger ledger;
    ledger.startTest(sample());
    const QByteArray zhang = person("张三");
    const QHostAddress machine(QStringLiteral("10.0.0.5"));
    ledger.sampleFetched("xm" + zhang, machine, 0);
    // The table's largest count, 400 bytes in 30 s, is still within the pace limit, so the report
    // alone raises nothing.
    QCOMPARE(ledger.reportArrived(report(zhang, correct, 30, "", 0).text, machine, 31000).flags,
             correct > 800 ? quint32(results::kInhumanPace) : 0u);
    results::TrustNote note;
    QByteArray key;
    QCOMPARE(ledger.evidenceArrived(evidenceOf(zhang, 30, keys, committed), QHostAddress(from),
                                    &note, &key),
             taken);
    // For dropped evidence the refusal is the whole result; note and key are not looked at.
    if (!taken) {
        return;
    }
    // The key names the student whose report the evidence was matched to: the first 8 bytes of the
    // person, without the class.
    QCOMPARE(key, zhang.left(8));
    QCOMPARE(note.flags, flags);
    QVERIFY(note.evidence.present);
    QCOMPARE(note.evidence.keysPressed, keys);
    const results::TrustNote next =
        ledger.reportArrived(report(zhang, correct + 60, 60, "", 0).text, machine, 62000);
    // Compared under a mask: the flags of the evidence must be among the next report's, which may
    // have more of its own.
    QCOMPARE(next.flags & flags, flags);
    // No new evidence came in between, so the next report carries the last one's.
    QCOMPARE(next.evidence, note.evidence);
}

void ReportChecksTest::evidenceMissingWhereTheRoomSendsIt() {
    TrustLedger ledger;
    ledger.startTest(sample());
    // This student's address lies apart from the others', so that only the missing evidence can be
    // held against the machine.
    const QByteArray silent = person("沉默");
    ledger.sampleFetched("xm" + silent, QHostAddress(QStringLiteral("10.0.1.1")), 0);
    std::vector<QByteArray> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(person(i == 0 ? "甲" : i == 1 ? "乙" : "丙"));
        ledger.sampleFetched("xm" + others.back(),
                             QHostAddress(QStringLiteral("10.0.0.%1").arg(i + 2)), 0);
    }
    int taken = 0;
    // One round of the room: the three others report, with or without evidence, and then the
    // silent student, whose note is returned. The order matters, because by then the ledger must
    // have seen that the room sends evidence.
    const auto round = [&](qint32 elapsed, bool othersSend) {
        for (int i = 0; i < 3; ++i) {
            const QHostAddress address(QStringLiteral("10.0.0.%1").arg(i + 2));
            ledger.reportArrived(report(others[i], elapsed, elapsed, "", 0).text, address,
                                 elapsed * 1000 + 1000);
            if (othersSend) {
                // Counts the evidence accepted. At 90 s it is 180 keys and 45 characters, or 90
                // bytes, which just covers the 90 correct ones.
                taken +=
                    ledger.evidenceArrived(evidenceOf(others[i], elapsed, elapsed * 2, elapsed / 2),
                                           address, nullptr, nullptr);
            }
        }
        return ledger.reportArrived(report(silent, elapsed, elapsed, "", 0).text,
                                    QHostAddress(QStringLiteral("10.0.1.1")),
                                    elapsed * 1000 + 1000);
    };
    // A room where nobody sends evidence (student programs without it) raises nothing.
    QCOMPARE(round(30, false).flags, 0u);
    // A second round without evidence shows that being silent repeatedly is not enough while the
    // whole room is.
    QCOMPARE(round(60, false).flags, 0u);
    // Once the others send theirs, the one machine without is flagged.
    QCOMPARE(round(90, true).flags, quint32(results::kEvidenceMissing));
    // All three pieces of evidence were accepted, so the flag rests on evidence the ledger really
    // took.
    QCOMPARE(taken, 3);
}

void ReportChecksTest::timeAwayFromTheTestWindow_data() {
    QTest::addColumn<qint64>("losses");
    QTest::addColumn<qint64>("msAway");
    QTest::addColumn<bool>("exam");
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("reason");
    using namespace results;
    QTest::newRow("never left") << qint64(0) << qint64(0) << false << qint64(30000) << 0u
                                << QString();
    // Two losses of 3 s together stay below the limit; the number of losses alone does not count
    // outside exam mode.
    QTest::newRow("a click beside the window")
        << qint64(2) << qint64(3000) << false << qint64(30000) << 0u << QString();
    // Exactly 30 s is still allowed; only more than the limit is flagged.
    QTest::newRow("the limit itself")
        << qint64(1) << qint64(30000) << false << qint64(30000) << 0u << QString();
    // 30600 ms are over the limit, and the reason gives them rounded, as 31 s.
    QTest::newRow("over the limit")
        << qint64(3) << qint64(30600) << false << qint64(30000) << quint32(kLongAway)
        << QStringLiteral("离开测试窗口 3 次，共 31 秒，超过了 30 秒");
    // The comparison is made in milliseconds: 400 is more than 0, although the reason shows both
    // as 0 s.
    QTest::newRow("a limit of 0: any time away")
        << qint64(1) << qint64(400) << false << qint64(0) << quint32(kLongAway)
        << QStringLiteral("离开测试窗口 1 次，共 0 秒，超过了 0 秒");
    // In exam mode one loss is enough, and 400 ms is flagged in spite of the limit of 30 s.
    QTest::newRow("exam mode, one short loss")
        << qint64(1) << qint64(400) << true << qint64(30000) << quint32(kLeftExamWindow)
        << QStringLiteral("考试模式下离开了测试窗口 1 次，共 0 秒");
    // Over the limit as well, but exam mode's flag stands alone, so the same absence is not
    // reported twice.
    QTest::newRow("exam mode, a long time away")
        << qint64(2) << qint64(45000) << true << qint64(30000) << quint32(kLeftExamWindow)
        << QStringLiteral("考试模式下离开了测试窗口 2 次，共 45 秒");
    QTest::newRow("exam mode, never left")
        << qint64(0) << qint64(0) << true << qint64(30000) << 0u << QString();
}

// The time a student spent away from the test window, as the evidence says: flagged above the
// limit, or at any loss in exam mode, on the board at once and with the next report; the figures
// go with the evidence either way.
void ReportChecksTest::timeAwayFromTheTestWindow() {
    QFETCH(qint64, losses);
    QFETCH(qint64, msAway);
    QFETCH(bool, exam);
    QFETCH(qint64, limitMs);
    QFETCH(quint32, flags);
    QFETCH(QString, reason);
    teacher::TrustLimits limits;
    // The limits are handed over when the ledger is made, so they are set before it.
    limits.awayLimitMs = limitMs;
    TrustLedger ledger(limits);
    ledger.startTest(sample());
    const QByteArray zhang = person("张三");
    const QHostAddress machine(QStringLiteral("10.0.0.5"));
    ledger.sampleFetched("xm" + zhang, machine, 0);
    QCOMPARE(ledger.reportArrived(report(zhang, 100, 30, "", 0).text, machine, 31000).flags, 0u);
    // 130 keys and 52 characters agree with the 100 correct bytes, so only the time away can raise
    // a flag.
    protocol::EvidenceLine line = evidenceOf(zhang, 30, 130, 52);
    line.focusLosses = losses;
    line.msAway = msAway;
    line.examMode = exam;
    results::TrustNote note;
    // The key is not wanted here, and a null pointer may stand in its place.
    QVERIFY(ledger.evidenceArrived(line, machine, &note, nullptr));
    QCOMPARE(note.flags, flags);
    QCOMPARE(note.reasons, reason.isEmpty() ? QStringList() : QStringList{reason});
    QCOMPARE(note.evidence.focusLosses, losses);
    QCOMPARE(note.evidence.msAway, msAway);
    QCOMPARE(note.evidence.examMode, exam);
    if (flags != 0) {
        // Both flags for time away have the same short word in the cell; the reason tells them
        // apart.
        QCOMPARE(results::trustCellText(note), QStringLiteral("否：离开"));
    }
    const results::TrustNote next =
        ledger.reportArrived(report(zhang, 160, 60, "", 0).text, machine, 62000);
    // Compared exactly this time: the next report is honest, so it may have only the flag carried
    // over from the evidence.
    QCOMPARE(next.flags, flags);
    QCOMPARE(next.evidence, note.evidence);
    // As the history keeps it, and as it kept it before the time away was counted.
    QCOMPARE(results::TypingEvidence::fromText(note.evidence.text()), note.evidence);
    // The older form has four numbers. It is still read, with no losses and no exam mode.
    const results::TypingEvidence older = results::TypingEvidence::fromText("130 52 3 30000");
    QVERIFY(older.present);
    QCOMPARE(older.keysPressed, 130);
    QCOMPARE(older.focusLosses, 0);
    QVERIFY(!older.examMode);
    // Five numbers fit neither form, so the text counts as no evidence rather than being read in
    // part.
    QVERIFY(!results::TypingEvidence::fromText("130 52 3 30000 1").present);
}

// The ledger needs no windows, so the test runs without a display.
QTEST_GUILESS_MAIN(ReportChecksTest)
#include "report_checks_test.moc"
