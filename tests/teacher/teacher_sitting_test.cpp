// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's test without its window: the steps, the state word, the score log and its
// snapshots, the files each step writes and what happens when one cannot be written.

#include <sys/mount.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "exchange_client.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "protocol/exchanges.h"
#include "teacher/console/teacher_sitting.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::teacher::StoreOutcome;
using dazi::teacher::TeacherSitting;
using Step = dazi::teacher::TeacherSitting::Step;
using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::writeBytes;

Q_DECLARE_METATYPE(dazi::teacher::TeacherSitting::StartOutcome)
Q_DECLARE_METATYPE(dazi::teacher::StoreOutcome)

class TeacherModelTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void stepTable_data();
    void stepTable();
    void stepsGoForwardOnly();
    void startCountsTheSampleLines_data();
    void startCountsTheSampleLines();
    void failedWriteTakesNoStep_data();
    void failedWriteTakesNoStep();

    void snapshotsKeepTheBytesOfEveryLine();
    void failedSnapshotKeepsTheLog();
    void unstoredReportIsLoggedAndTold();
    void longLinesStayOnDiskNotInMemory();
    void unwritableSpillHoldsUpToTheBound();
    void fullDiskKeepsTheLogUntilThereIsRoom_data();
    void fullDiskKeepsTheLogUntilThereIsRoom();
    void summaryTakesLateLinesUpToItsBound();
    void logStopsAtItsBoundAndSaysSoOnce();
    void leaveDeletesTheRunsFiles();
    void clearRemovesTheLastTestsFiles();

    void reportsAtOnceOnAllPorts();
    void overlongReportEndsOnlyItsConnection();

  private:
    std::unique_ptr<TeacherSitting> makeTest();
    // Drives the test from where it is to the given step, as the teacher's clicks would.
    void advance(TeacherSitting& test, Step to);
    // Hands lines to the log as the servers do, and waits until they are in.
    void logLines(TeacherSitting& test, const QList<QByteArray>& lines,
                  StoreOutcome outcome = StoreOutcome::Stored);
    void ticks(TeacherSitting& test, int count) {
        for (int i = 0; i < count; ++i) {
            test.snapshotClockTick();
        }
    }

    std::unique_ptr<test::TemporaryProgramFolder> folder_;
    teacher::TeacherServers::Ports ports_{};
};

void TeacherModelTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    QVERIFY(QDir().mkpath(QStringLiteral("qvsource")));
    writeBytes(QStringLiteral("default.txt"), gbk("练习\r\n"));
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
}

void TeacherModelTest::cleanup() {
    folder_.reset();
}

std::unique_ptr<TeacherSitting> TeacherModelTest::makeTest() {
    return test::makeTeacherSitting(&ports_);
}

void TeacherModelTest::advance(TeacherSitting& test, Step to) {
    test::advanceTeacherSitting(test, to, test::sampleOf(8),
                                folder_->home() + QStringLiteral("/dzcj.txt"));
}

void TeacherModelTest::logLines(TeacherSitting& test, const QList<QByteArray>& lines,
                                StoreOutcome outcome) {
    QSignalSpy logged(&test, &TeacherSitting::logLine);
    for (const QByteArray& line : lines) {
        test.takeReport(line, outcome);
    }
    QTRY_COMPARE(logged.size(), lines.size());
}

// ---- The steps ----

void TeacherModelTest::stepTable_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("serving");  // the servers listen and the snapshot clock runs
    QTest::newRow("start") << Step::Start << QByteArray() << false;
    QTest::newRow("cleared") << Step::Cleared << QByteArray() << false;
    QTest::newRow("chosen") << Step::Chosen << QByteArray() << false;
    QTest::newRow("saved") << Step::Saved << QByteArray() << false;
    QTest::newRow("started") << Step::Started << QByteArray("ceshi") << true;
    QTest::newRow("ended") << Step::Ended << QByteArray("jieshuok") << true;
    QTest::newRow("summed") << Step::Summed << QByteArray("jieshuok") << true;
    QTest::newRow("shown") << Step::Shown << QByteArray("jieshuok") << true;
    QTest::newRow("stored") << Step::Stored << QByteArray("jieshuok") << true;
}

void TeacherModelTest::stepTable() {
    QFETCH(Step, step);
    QFETCH(QByteArray, word);
    QFETCH(bool, serving);
    auto test = makeTest();
    QSignalSpy steps(test.get(), &TeacherSitting::stepChanged);
    QSignalSpy words(test.get(), &TeacherSitting::stateWordChanged);

    advance(*test, step);

    QCOMPARE(test->step(), step);
    QCOMPARE(test->stateWord(), word);
    // Every step on the way was announced once, in order.
    QCOMPARE(steps.size(), static_cast<qsizetype>(step));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps[i][0].value<Step>(), static_cast<Step>(i + 1));
    }
    QList<QByteArray> announced;
    for (const QList<QVariant>& change : words) {
        announced.append(change[0].toByteArray());
    }
    QList<QByteArray> expectedWords;
    if (step >= Step::Started) {
        expectedWords.append("ceshi");
    }
    if (step >= Step::Ended) {
        expectedWords.append("jieshuok");
    }
    QCOMPARE(announced, expectedWords);
    QCOMPARE(test->snapshotClock()->isActive(), serving);
    QCOMPARE(test->snapshotClock()->interval(), 120000);
    for (int i = 0; i < teacher::TeacherServers::kCount; ++i) {
        QCOMPARE(test->servers()->server(i)->isListening(), serving);
    }
    if (serving) {
        QCOMPARE(test::report(ports_[3], "a"), std::optional<QByteArray>(word));
    }
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
}

void TeacherModelTest::stepsGoForwardOnly() {
    auto test = makeTest();
    QSignalSpy steps(test.get(), &TeacherSitting::stepChanged);
    // An edit before the clear is none, and there is nothing to save yet.
    test->sampleEdited();
    QString error;
    QVERIFY(!test->saveSample("x", &error));
    QVERIFY(steps.isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("fayang.txt")));

    // Edits while preparing may come any number of times; after the save none counts.
    advance(*test, Step::Cleared);
    test->sampleEdited();
    test->sampleEdited();
    QCOMPARE(test->step(), Step::Chosen);
    advance(*test, Step::Saved);
    test->sampleEdited();
    QVERIFY(!test->saveSample("y", &error));
    QCOMPARE(test->step(), Step::Saved);

    // No step is taken twice or before its time.
    QVERIFY(!test->clearLastTest(&error));
    QVERIFY(!test->sumUp(&error));
    test->endTest();
    QCOMPARE(test->stateWord(), QByteArray());
    QCOMPARE(test->step(), Step::Saved);
    QVERIFY(!QFileInfo::exists(QStringLiteral("cj.bat")));

    // A declined end keeps the test running.
    advance(*test, Step::Started);
    QCOMPARE(test->startTest(&error), TeacherSitting::StartOutcome::NotDue);
    test->keepRunning();
    QCOMPARE(test->stateWord(), QByteArray("ceshi"));
    QCOMPARE(test->step(), Step::Started);
}

void TeacherModelTest::startCountsTheSampleLines_data() {
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<TeacherSitting::StartOutcome>("outcome");
    using Outcome = TeacherSitting::StartOutcome;
    QTest::newRow("7 lines") << test::sampleOf(7) << Outcome::TooFewLines;
    QTest::newRow("8 lines") << test::sampleOf(8) << Outcome::Started;
    QTest::newRow("200 lines, last without a break")
        << test::sampleOf(200).chopped(2) << Outcome::Started;
    QTest::newRow("201 lines") << test::sampleOf(201) << Outcome::TooManyLines;
    QTest::newRow("missing") << QByteArray() << Outcome::TooFewLines;
}

void TeacherModelTest::startCountsTheSampleLines() {
    QFETCH(QByteArray, sample);
    QFETCH(TeacherSitting::StartOutcome, outcome);
    auto test = makeTest();
    advance(*test, Step::Chosen);
    QString error;
    if (!sample.isEmpty()) {
        QVERIFY(test->saveSample(sample, &error));
    } else {
        QVERIFY(test->saveSample("x", &error));
        QVERIFY(QFile::remove(QStringLiteral("fayang.txt")));
    }

    QCOMPARE(test->startTest(&error), outcome);

    const bool started = outcome == TeacherSitting::StartOutcome::Started;
    QCOMPARE(test->step(), started ? Step::Started : Step::Saved);
    QCOMPARE(test->stateWord(), started ? QByteArray("ceshi") : QByteArray());
    QCOMPARE(test->servers()->server(0)->isListening(), started);
    if (!started) {
        test->discardSample();
        QVERIFY(!QFileInfo::exists(QStringLiteral("fayang.txt")));
    }
}

// Every file a step writes, with a folder standing where the file should be: the step reports
// the file, is not taken, and what it would have emptied is kept.
void TeacherModelTest::failedWriteTakesNoStep_data() {
    QTest::addColumn<Step>("from");
    QTest::addColumn<QString>("blocked");
    QTest::newRow("clear.bat") << Step::Start << QStringLiteral("clear.bat");
    QTest::newRow("fayang.txt") << Step::Chosen << QStringLiteral("fayang.txt");
    QTest::newRow("cj.bat") << Step::Ended << QStringLiteral("cj.bat");
    QTest::newRow("name.txt") << Step::Ended << QStringLiteral("name.txt");
    QTest::newRow("the saved summary") << Step::Shown << QStringLiteral("dzcj.txt");
}

void TeacherModelTest::failedWriteTakesNoStep() {
    QFETCH(Step, from);
    QFETCH(QString, blocked);
    auto test = makeTest();
    advance(*test, from);
    if (from >= Step::Started) {
        logLines(*test, {"a       1"});
    }
    writeBytes(QStringLiteral("qv30cj/cj/a       .txt"), "a       1\r\n");
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
    QSignalSpy steps(test.get(), &TeacherSitting::stepChanged);
    QSignalSpy cleared(test.get(), &TeacherSitting::logCleared);

    QString error;
    bool done = true;
    switch (from) {
        case Step::Start:
            done = test->clearLastTest(&error);
            break;
        case Step::Chosen:
            done = test->saveSample(test::sampleOf(8), &error);
            break;
        case Step::Ended:
            done = test->sumUp(&error);
            break;
        case Step::Shown:
            done = test->storeSummary(blocked, "a       1\r\n", &error);
            break;
        default:
            QFAIL("no such row");
    }

    QVERIFY(!done);
    QVERIFY2(error.contains(blocked), qPrintable(error));
    QCOMPARE(test->step(), from);
    QVERIFY(steps.isEmpty());
    QVERIFY(cleared.isEmpty());
    QVERIFY(QFileInfo(blocked).isDir());
    if (from == Step::Ended) {
        // The log was not emptied: the next snapshot still has the line.
        QCOMPARE(test->log().lineCount(), 1);
        ticks(*test, 3);
        QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), QByteArray("a       1\r\n"));
    }
}

// ---- The score log ----

void TeacherModelTest::snapshotsKeepTheBytesOfEveryLine() {
    auto test = makeTest();
    advance(*test, Step::Started);
    QSignalSpy written(test.get(), &TeacherSitting::snapshotWritten);
    QSignalSpy cleared(test.get(), &TeacherSitting::logCleared);
    // Bytes that are no GBK text and a lone CR inside a line are kept as they came.
    const QList<QByteArray> lines = {gbk("张三    一班 1"), QByteArray("bad\x80\xff  x", 9),
                                     QByteArray("cr      a\rb"), QByteArray()};
    logLines(*test, lines);

    ticks(*test, 2);
    QVERIFY(written.isEmpty());
    QCOMPARE(test->log().lineCount(), 4);
    ticks(*test, 1);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")),
             lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n\r\n");
    QCOMPARE(written.size(), 1);
    QCOMPARE(cleared.size(), 1);
    QVERIFY(test->log().isEmpty());

    // A tick with nothing logged since the last snapshot writes an empty file, and an earlier
    // file of a snapshot's name is replaced.
    writeBytes(QStringLiteral("qv30cj/ceshicj10.txt"), "old old old");
    ticks(*test, 2);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")), QByteArray());
    logLines(*test, {"w"});
    ticks(*test, 3);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj16.txt")), QByteArray("w\r\n"));
    // The snapshots are all the folder shows.
    QCOMPARE(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files),
             (QStringList{"ceshicj10.txt", "ceshicj16.txt", "ceshicj6.txt"}));
    QCOMPARE(test->snapshotTick(), 8);
}

void TeacherModelTest::failedSnapshotKeepsTheLog() {
    auto test = makeTest();
    advance(*test, Step::Started);
    logLines(*test, {"a", "b"});
    QVERIFY(QDir().mkdir(QStringLiteral("qv30cj/ceshicj6.txt")));
    QSignalSpy failed(test.get(), &TeacherSitting::snapshotFailed);
    QSignalSpy cleared(test.get(), &TeacherSitting::logCleared);

    ticks(*test, 3);
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed[0][0].toString().contains(QStringLiteral("ceshicj6.txt")));
    QVERIFY(cleared.isEmpty());
    QCOMPARE(test->log().lineCount(), 2);

    logLines(*test, {"c"});
    ticks(*test, 2);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")), QByteArray("a\r\nb\r\nc\r\n"));
    QCOMPARE(cleared.size(), 1);

    // Without the snapshots' folder the log waits in memory, and is written once it is back.
    QVERIFY(QDir(QStringLiteral("qv30cj")).removeRecursively());
    logLines(*test, {"d"});
    ticks(*test, 3);
    QCOMPARE(failed.size(), 2);
    QVERIFY(failed[1][0].toString().contains(QStringLiteral("ceshicj16.txt")));
    QVERIFY(QDir().mkdir(QStringLiteral("qv30cj")));
    logLines(*test, {"e"});
    ticks(*test, 2);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj20.txt")), QByteArray("d\r\ne\r\n"));
}

void TeacherModelTest::unstoredReportIsLoggedAndTold() {
    auto test = makeTest();
    advance(*test, Step::Started);
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    const QByteArray line = gbk("李四    二班 30个字符");

    // A key that names no file is no student's: not logged. A line whose score file could not
    // be written is logged like any other.
    test->takeReport("//dazi-c heck", StoreOutcome::Refused);
    logLines(*test, {line}, StoreOutcome::Failed);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged[0][0].toByteArray(), line);

    const QString notice = teacher::storeFailureNotice(line, QStringLiteral("no room"));
    QVERIFY2(notice.contains(QStringLiteral("李四")) && notice.contains(QStringLiteral("no room")),
             qPrintable(notice));
    // The line whose file could not be written reaches the snapshot like any other.
    ticks(*test, 3);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), line + "\r\n");
}

// Lines as long as a server accepts, far more of them than the bound: memory holds none of
// them, and the snapshot, a rename, has every one whole.
void TeacherModelTest::longLinesStayOnDiskNotInMemory() {
    auto test = makeTest();
    advance(*test, Step::Started);
    constexpr int kLines = 200;  // 12.5 MiB of lines
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    qsizetype mostHeld = 0;
    connect(test.get(), &TeacherSitting::logLine, this,
            [&] { mostHeld = std::max(mostHeld, test->log().heldBytes()); });
    for (int i = 0; i < kLines; ++i) {
        QByteArray line(protocol::kMaxLineLength, static_cast<char>('a' + i % 26));
        line.replace(0, 8, QByteArray::number(10000000 + i));
        test->takeReport(line);
    }
    QTRY_COMPARE(logged.size(), kLines);
    QCOMPARE(mostHeld, 0);
    QVERIFY(test->log().heldBytes() <= teacher::ScoreLog::kHeldBytes);

    ticks(*test, 3);
    const QByteArray snapshot = readBytes(QStringLiteral("qv30cj/ceshicj6.txt"));
    QCOMPARE(snapshot.size(), kLines * (protocol::kMaxLineLength + 2));
    for (int i = 0; i < kLines; ++i) {
        const QByteArray line =
            snapshot.mid(i * (protocol::kMaxLineLength + 2), protocol::kMaxLineLength + 2);
        QCOMPARE(line.left(8), QByteArray::number(10000000 + i));
        QVERIFY(line.endsWith("\r\n"));
        QCOMPARE(line.count(static_cast<char>('a' + i % 26)), protocol::kMaxLineLength - 8);
    }
}

// While the spill file cannot be written (here a folder stands in its place, as a full disk
// would refuse it), lines wait in memory up to the bound; beyond it a line is lost and said so.
void TeacherModelTest::unwritableSpillHoldsUpToTheBound() {
    auto test = makeTest();
    advance(*test, Step::Started);
    QVERIFY(QDir().mkpath(test->log().spillPath() + QStringLiteral("/inside")));
    QSignalSpy lost(test.get(), &TeacherSitting::logLineLost);
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    const QByteArray line(protocol::kMaxLineLength, 'x');
    const int fit = static_cast<int>(teacher::ScoreLog::kHeldBytes / (line.size() + 2));
    for (int i = 0; i < fit + 3; ++i) {
        test->takeReport(line);
    }
    QTRY_COMPARE(logged.size() + lost.size(), fit + 3);
    QCOMPARE(logged.size(), fit);
    QCOMPARE(lost.size(), 3);
    QVERIFY(test->log().heldBytes() <= teacher::ScoreLog::kHeldBytes);

    ticks(*test, 3);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")).size(), fit * (line.size() + 2));
    QCOMPARE(test->log().heldBytes(), 0);
}

// A real full file system under the snapshots' folder: the lines the disk refuses wait in
// memory, the snapshot fails and keeps them all, and once there is room again the next snapshot
// has every line in order.
void TeacherModelTest::fullDiskKeepsTheLogUntilThereIsRoom_data() {
    QTest::addColumn<bool>("wholeDisk");
    QTest::newRow("room for some lines") << false;
    QTest::newRow("no room from the start") << true;
}

void TeacherModelTest::fullDiskKeepsTheLogUntilThereIsRoom() {
    const QByteArray folder =
        QFile::encodeName(QDir(folder_->program()).filePath(QStringLiteral("qv30cj")));
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP("cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN)");
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{folder};
    QVERIFY(QDir().mkpath(QStringLiteral("qv30cj/cj")));
    QFETCH(bool, wholeDisk);
    auto test = makeTest();
    advance(*test, Step::Started);
    // Most of the room taken by something else, or all of it: then no line reaches the disk,
    // and the snapshot writes what memory holds.
    {
        QFile filler(QStringLiteral("qv30cj/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'f');
        qint64 filled = 0;
        while ((wholeDisk || filled < 48 * 1024) && filler.write(block) == block.size()) {
            filled += block.size();
        }
        while (wholeDisk && filler.write("f", 1) == 1) {
            ++filled;
        }
    }
    QSignalSpy failed(test.get(), &TeacherSitting::snapshotFailed);

    QList<QByteArray> lines;
    QByteArray expected;
    for (int i = 0; i < 40; ++i) {
        lines.append(QByteArray::number(10000000 + i) + QByteArray(1000, 'r'));
        expected += lines.back() + "\r\n";
    }
    logLines(*test, lines);
    QVERIFY2(test->log().heldBytes() > 0, "the disk took every line: make the filler larger");
    QCOMPARE(test->log().lineCount(), 40);

    ticks(*test, 3);
    QCOMPARE(failed.size(), 1);
    // The box names the file and the system's reason.
    const QString message = failed[0][0].toString();
    QVERIFY2(message.contains(QStringLiteral("ceshicj6.txt")) &&
                 message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(message));
    QCOMPARE(test->log().lineCount(), 40);

    QVERIFY(QFile::remove(QStringLiteral("qv30cj/filler")));
    ticks(*test, 2);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")), expected);
    QVERIFY(test->log().isEmpty());
    QCOMPARE(test->log().heldBytes(), 0);
    test.reset();
}

void TeacherModelTest::summaryTakesLateLinesUpToItsBound() {
    auto test = makeTest();
    advance(*test, Step::Summed);
    logLines(*test, {"before the display"});
    QByteArray edited = "summary\r\n";
    test->setSummaryEditor([&] { return edited; });
    advance(*test, Step::Shown);
    QCOMPARE(test->log().lineCount(), 0);

    QSignalSpy late(test.get(), &TeacherSitting::summaryLine);
    const QByteArray line(protocol::kMaxLineLength, 'z');
    const int fit = static_cast<int>(TeacherSitting::kSummaryLateBytes / (line.size() + 2));
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    for (int i = 0; i < fit + 2; ++i) {
        test->takeReport(line);
    }
    QTRY_COMPARE(logged.size(), fit + 2);
    QCOMPARE(late.size(), fit);
    QCOMPARE(test->log().lineCount(), 2);

    // The editor holds the lines it took; the snapshot adds those it did not.
    for (int i = 0; i < fit; ++i) {
        edited += line + "\r\n";
    }
    ticks(*test, 3);
    QByteArray expected = edited;
    expected += line + "\r\n" + line + "\r\n";
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), expected);
    QCOMPARE(test->log().lineCount(), 0);
}

// A test puts so many bytes into the log, its spill file and its snapshots together; past that,
// lines are counted, the teacher is told once, and the count is given again at the summary.
// The score files are not touched by the bound.
void TeacherModelTest::logStopsAtItsBoundAndSaysSoOnce() {
    auto test = makeTest();
    test->log().setSpillLimit(100);  // four lines of 20 bytes with their CR LF
    advance(*test, Step::Started);
    QSignalSpy notices(test.get(), &TeacherSitting::keepingNotice);
    QSignalSpy lost(test.get(), &TeacherSitting::logLineLost);
    const QByteArray line(20, 'a');
    logLines(*test, {line, line, line});
    ticks(*test, 3);  // the snapshot does not renew the bound
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")).size(), 3 * 22);
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    for (int i = 0; i < 6; ++i) {
        test->takeReport(line);
    }
    QCOMPARE(logged.size(), 1);
    QCOMPARE(test->log().lineCount(), 1);
    QCOMPARE(test->log().linesOverBound(), 5);
    QCOMPARE(QFileInfo(test->log().spillPath()).size(), 22);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0][0].toString().contains(QStringLiteral("记录日志已达上限")),
             qPrintable(notices[0][0].toString()));
    QCOMPARE(lost.size(), 0);

    test->endTest();
    QString error;
    QVERIFY(test->sumUp(&error));
    QCOMPARE(notices.size(), 2);
    QVERIFY2(notices[1][0].toString().contains(QStringLiteral("5 行")),
             qPrintable(notices[1][0].toString()));
}

void TeacherModelTest::leaveDeletesTheRunsFiles() {
    auto test = makeTest();
    advance(*test, Step::Summed);
    logLines(*test, {"a"});
    for (const char* file : {"fayang.txt", "clear.bat", "cj.bat"}) {
        QVERIFY(QFileInfo::exists(QString::fromLatin1(file)));
    }
    QVERIFY(QFileInfo::exists(test->log().spillPath()));
    writeBytes(QStringLiteral("name.txt"), "x");
    writeBytes(QStringLiteral("qv30cj/ceshicj6.txt"), "x");

    test->leave();

    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"default.txt"});
    // The journal stays, marked as left on purpose: the next start only makes good what it
    // holds, and offers no test to go on with.
    QCOMPARE(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".report-journal", "ceshicj6.txt"}));
    const auto journal = teacher::ReportJournal::read(QStringLiteral("qv30cj/.report-journal"));
    QVERIFY(journal && journal->closed);
}

void TeacherModelTest::clearRemovesTheLastTestsFiles() {
    // What the last test left, a new score file a stopped teacher never put in place among it,
    // and files of the teacher's own that are none of these.
    writeBytes(QStringLiteral("qv30cj/cj/a       .txt"), "a       1\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/b       .txt.5e2f01c.new"), "b       1\r\n");
    writeBytes(QStringLiteral("qv30cj/ceshicj6.txt"), "a       1\r\n");
    writeBytes(QStringLiteral("name.txt"), "a       1\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/notes.doc"), "x");
    writeBytes(QStringLiteral("qv30cj/cj/plan.new"), "x");
    auto test = makeTest();

    QString error;
    QVERIFY2(test->clearLastTest(&error), qPrintable(error));

    QCOMPARE(test->step(), Step::Cleared);
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"notes.doc", "plan.new"}));
    QCOMPARE(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QFileInfo::exists(QStringLiteral("name.txt")));
}

// ---- Reports from the servers ----

void TeacherModelTest::reportsAtOnceOnAllPorts() {
    auto test = makeTest();
    advance(*test, Step::Started);
    QList<QByteArray> logged;
    connect(test.get(), &TeacherSitting::logLine, this,
            [&](const QByteArray& line) { logged.append(line); });
    std::vector<std::unique_ptr<test::Student>> students;
    QSet<QByteArray> lines;
    for (int i = 0; i < 45; ++i) {
        auto student = std::make_unique<test::Student>();
        student->port = ports_[3 + i % 3];
        student->line = gbk("学生") + QByteArray::number(10 + i) + "  " + gbk("四年级1班 ") +
                        QByteArray::number(i * 7) + gbk("个字符/30秒");
        lines.insert(student->line);
        students.push_back(std::move(student));
    }
    // The third tick of the clock falls among the arrivals: every line must land in the
    // snapshot or in the log after it.
    QTimer::singleShot(0, test.get(), [&] { ticks(*test, 2); });
    QTimer::singleShot(30, test.get(), [&] { ticks(*test, 1); });
    QVERIFY(test::runAll(students));

    for (const auto& student : students) {
        QCOMPARE(student->reply, std::optional<QByteArray>("ceshi"));
    }
    QTRY_COMPARE(test->snapshotTick(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 45, 10000);
    QCOMPARE(QSet<QByteArray>(logged.begin(), logged.end()), lines);
    const QStringList stored = QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files);
    QCOMPARE(stored.size(), 45);
    for (const QByteArray& line : std::as_const(lines)) {
        QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/") + fromGbk(line.left(8)) +
                           QStringLiteral(".txt")),
                 line + "\r\n");
    }
    // The snapshot and the log after it hold every line once, in the order of arrival.
    const qsizetype inSnapshot = readBytes(QStringLiteral("qv30cj/ceshicj6.txt")).count('\n');
    QCOMPARE(inSnapshot + test->log().lineCount(), 45);
    ticks(*test, 2);
    QByteArray all = readBytes(QStringLiteral("qv30cj/ceshicj6.txt")) +
                     readBytes(QStringLiteral("qv30cj/ceshicj10.txt"));
    QByteArray expected;
    for (const QByteArray& line : std::as_const(logged)) {
        expected += line + "\r\n";
    }
    QCOMPARE(all, expected);
}

void TeacherModelTest::overlongReportEndsOnlyItsConnection() {
    // A peer that connects and never sends keeps its own connection waiting, no other; the
    // test still closes down while it waits.
    QTcpSocket silent;
    auto test = makeTest();
    advance(*test, Step::Started);
    silent.connectToHost(QHostAddress::LocalHost, ports_[3]);
    QVERIFY(silent.waitForConnected(5000));
    QSignalSpy logged(test.get(), &TeacherSitting::logLine);
    std::vector<std::unique_ptr<test::Student>> students;
    for (const QByteArray& line :
         {QByteArray(protocol::kMaxLineLength + 1, 'x'), QByteArray("short   ok"),
          QByteArray(protocol::kMaxLineLength, 'y')}) {
        students.push_back(std::make_unique<test::Student>());
        students.back()->port = ports_[3];
        students.back()->line = line;
    }
    QVERIFY(test::runAll(students));

    QCOMPARE(students[0]->reply, std::nullopt);
    QCOMPARE(students[1]->reply, std::optional<QByteArray>("ceshi"));
    QCOMPARE(students[2]->reply, std::optional<QByteArray>("ceshi"));
    QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 2, 10000);
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files),
             (QStringList{"short   .txt", "yyyyyyyy.txt"}));
}

QTEST_GUILESS_MAIN(TeacherModelTest)
#include "teacher_sitting_test.moc"
