// SPDX-License-Identifier: GPL-3.0-or-later
// A flood of the longest report lines beside honest students, against the teacher's whole session
// (servers, score files, log, board and history) on loopback: what waits between the network
// thread and the owner's thread stays bounded, the owner's thread takes the lines in slices, the
// students are answered, and every line is still logged whole while the board and the history
// keep a bounded part of it.

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "exchange_client.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "protocol/exchanges.h"
#include "protocol/score_report_line.h"
#include "report_flood_client.h"
#include "teacher/console/teacher_session.h"
#include "teacher/servers/score_files.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::test::blockingReport;
using dazi::test::floodLine;
using dazi::test::gbk;
using teacher::TeacherServers;
using teacher::TeacherSession;
using Step = teacher::TeacherSitting::Step;

namespace {

QByteArray honestLine(int student, int round) {
    const QByteArray person =
        gbk("学生") + QByteArray::number(student).rightJustified(2, '0') + gbk("    一班");
    return protocol::scoreReport(person, 60 * (round + 1), 30 * (round + 1), 120, 60);
}

}  // namespace

class ReportFloodTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void recordedLine_data();
    void recordedLine();
    void floodBesideHonestStudents();

  private:
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

void ReportFloodTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
}

void ReportFloodTest::cleanup() {
    folder_.reset();
}

void ReportFloodTest::recordedLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("reads");  // whether the line reads as a report
    const QByteArray longPerson = gbk("张三    一班") + QByteArray(3000, 'x');
    QTest::newRow("a real report") << honestLine(1, 1) << true;
    QTest::newRow("at the bound")
        << QByteArray(teacher::kRecordedLineBytes, 'a').replace(0, 8, "name    ") << false;
    QTest::newRow("the longest report") << floodLine(1, 7) << true;
    QTest::newRow("a long person") << protocol::scoreReport(longPerson, 1, 2, 3, 4) << true;
    // Cut between characters: 2 * 600 bytes of "汉" do not split at the bound.
    QTest::newRow("characters across the bound")
        << protocol::scoreReport(toGbk(QString(600, QChar(0x6C49))), 5, 6, 7, 8) << true;
    QTest::newRow("no report") << QByteArray(5000, 'z') << false;
    QTest::newRow("figures cut off") << floodLine(2, 3).chopped(4) << false;
}

// A line up to the bound is kept as it is; a longer one keeps its first bytes, cut between
// characters, and, when it reads as a report, the same figures.
void ReportFloodTest::recordedLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, reads);
    const QByteArray kept = teacher::recordedLine(line);
    if (line.size() <= teacher::kRecordedLineBytes) {
        QCOMPARE(kept, line);
        return;
    }
    QVERIFY(kept.size() <= teacher::kRecordedLineBytes);
    QVERIFY(kept.size() >= teacher::kRecordedLineBytes - 1);
    QCOMPARE(teacher::scoreKey(kept), teacher::scoreKey(line));
    const auto before = protocol::ScoreReportLine::parse(line);
    const auto after = protocol::ScoreReportLine::parse(kept);
    QCOMPARE(before.has_value(), reads);
    QCOMPARE(after.has_value(), reads);
    if (reads) {
        QVERIFY(before->person.startsWith(after->person));
        QCOMPARE(after->correctBytes, before->correctBytes);
        QCOMPARE(after->elapsedSeconds, before->elapsedSeconds);
        QCOMPARE(after->charsPerMinute, before->charsPerMinute);
        QCOMPARE(after->hanziPerMinute, before->hanziPerMinute);
        // Whole characters only: the person decodes without a stray lead byte at its end.
        QVERIFY(!fromGbk(after->person).contains(QChar::ReplacementCharacter));
    } else {
        QVERIFY(line.startsWith(kept));
    }
}

// Four clients send the longest lines as fast as the teacher takes them, while the owner's
// thread is first held (as a long repaint or a busy disk would hold it) and then runs. Eight
// honest students report meanwhile. What waits for the owner's thread never passes its bound,
// the owner's thread takes no more than a slice in one turn of its loop, every student is
// answered, the log keeps every line whole up to its bound and counts the rest (said once), and
// the history keeps each flood line cut short with its figures.
void ReportFloodTest::floodBesideHonestStudents() {
    teacher::TeacherServers::Ports ports{};
    auto session = test::makeTeacherSession(&ports);
    test::advanceTeacherSitting(session->sitting(), Step::Started, test::sampleOf(8),
                                folder_->home() + QStringLiteral("/dzcj.txt"));
    QVERIFY(!QTest::currentTestFailed());
    TeacherServers& servers = *session->sitting().servers();
    const quint16 port = ports[3];
    QSignalSpy cut(session.get(), &TeacherSession::longLineCut);
    QSignalSpy keeping(&session->sitting(), &teacher::TeacherSitting::keepingNotice);

    // The reports the owner's thread takes between two runs of a marker that queues itself
    // again each time: the most it took in one turn of its loop.
    int sinceMarker = 0;
    int mostInOneTurn = 0;
    QObject markers;
    connect(&servers, &TeacherServers::reportStored, &markers,
            [&] { mostInOneTurn = std::max(mostInOneTurn, ++sinceMarker); });
    std::function<void()> marker = [&] {
        sinceMarker = 0;
        QMetaObject::invokeMethod(&markers, marker, Qt::QueuedConnection);
    };

    constexpr int kFloodClients = 4;
    constexpr int kFloodLines = 400;  // each: 25 MiB a client, far over any bound
    constexpr int kStudents = 8;
    constexpr int kRounds = 3;
    std::atomic<int> floodAnswered{0};
    std::atomic<int> honestAnswered{0};
    std::atomic<int> threadsDone{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kFloodClients; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < kFloodLines; ++i) {
                if (blockingReport(port, floodLine(c, i)) == QByteArray("ceshi")) {
                    ++floodAnswered;
                }
            }
            ++threadsDone;
        });
    }
    for (int s = 0; s < kStudents; ++s) {
        threads.emplace_back([&, s] {
            for (int round = 0; round < kRounds; ++round) {
                if (blockingReport(port, honestLine(s, round)) == QByteArray("ceshi")) {
                    ++honestAnswered;
                }
                QThread::msleep(200);
            }
            ++threadsDone;
        });
    }

    // Held: the owner's thread runs no event while the flood goes on, until no more answers
    // come (the servers wait for it) or the flood is over.
    for (int last = -1; floodAnswered.load() != last && threadsDone.load() < kFloodClients;) {
        last = floodAnswered.load();
        QThread::msleep(2000);
    }
    const TeacherServers::HandOverLoad held = servers.handOverLoad();
    QVERIFY2(held.bytes <= TeacherServers::kHandOverBytes + protocol::kMaxLineLength,
             qPrintable(QStringLiteral("%1 bytes wait for the owner's thread").arg(held.bytes)));

    // Running again: everything comes through, a slice at a time.
    marker();
    const int threadCount = static_cast<int>(threads.size());
    QTRY_VERIFY_WITH_TIMEOUT(threadsDone.load() == threadCount, 240000);
    for (std::thread& thread : threads) {
        thread.join();
    }
    QCOMPARE(honestAnswered.load(), kStudents * kRounds);
    QCOMPARE(floodAnswered.load(), kFloodClients * kFloodLines);
    const int answered = kStudents * kRounds + kFloodClients * kFloodLines;
    // Every line reached the log, the ones past its bound counted; the spill and the snapshots
    // stay within the bound.
    const teacher::ScoreLog& log = session->sitting().log();
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(log.lineCount() + log.linesOverBound()), answered,
                              60000);
    QVERIFY(QFileInfo(log.spillPath()).size() <= log.spillLimit());

    const TeacherServers::HandOverLoad peak = servers.handOverPeak();
    QVERIFY2(peak.bytes <= TeacherServers::kHandOverBytes + protocol::kMaxLineLength,
             qPrintable(QStringLiteral("peak %1 bytes").arg(peak.bytes)));
    QVERIFY(peak.lines <= TeacherServers::kHandOverLines + 1);
    QVERIFY2(mostInOneTurn <= TeacherServers::kDeliverLines,
             qPrintable(QStringLiteral("%1 reports in one turn").arg(mostInOneTurn)));
    QCOMPARE(servers.handOverLoad().lines, 0);

    // The log holds whole lines, each with its CR LF, up to its bound, which the flood fills; the
    // rest are counted, and the console is told once.
    const qint64 spilled = QFile(log.spillPath()).size();
    QVERIFY2(
        spilled <= log.spillLimit() && spilled > log.spillLimit() - protocol::kMaxLineLength - 2,
        qPrintable(QStringLiteral("%1 bytes spilled").arg(spilled)));
    QVERIFY(log.linesOverBound() > 0);
    const auto logBoundNotices =
        std::count_if(keeping.begin(), keeping.end(), [](const auto& args) {
            return args[0].toString().contains(QStringLiteral("记录日志已达上限"));
        });
    QCOMPARE(logBoundNotices, 1);

    // The history: every report, the flood's cut short with their figures, the students' whole;
    // said once.
    const auto kept = [&session] {
        const QList<results::PastTest> tests = session->history().tests();
        return tests.isEmpty() ? QList<results::PastReport>()
                               : session->history().reports(tests[0].id);
    };
    QTRY_COMPARE_WITH_TIMEOUT(kept().size(), answered, 60000);
    int honestKept = 0;
    for (const results::PastReport& report : kept()) {
        QVERIFY(report.line.size() <= teacher::kRecordedLineBytes);
        QVERIFY(report.figures.has_value());
        if (report.line.startsWith("flood")) {
            QCOMPARE(report.figures->elapsedSeconds, 30);
            QVERIFY(report.figures->correctBytes >= 100);
        } else {
            ++honestKept;
        }
    }
    QCOMPARE(honestKept, kStudents * kRounds);
    QCOMPARE(cut.size(), 1);
    QCOMPARE(cut[0][0].value<qsizetype>(), protocol::kMaxLineLength);
}

QTEST_GUILESS_MAIN(ReportFloodTest)
#include "report_flood_test.moc"
