// SPDX-License-Identifier: GPL-3.0-or-later
// The student's test run (StudentSitting) without windows, against a teacher stand-in on loopback:
// the start, the clock and its reports, the teacher's end word, the close and the degraded runs.

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "fakes.h"
#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "student/sign_in_record.h"
#include "student/student_sitting.h"
#include "student_fixture.h"
#include "teacher_stand_in.h"
#include "temporary_program_folder.h"
#include "tmpfs_mount.h"

using namespace dazi;
using namespace dazi::test;

// Runs StudentSitting against a scripted teacher on loopback and checks the stage it reaches, the
// signals it emits, the files it leaves and what the teacher receives. After init, the sample and
// report ports refuse connections and the run's signals are collected in lists. A test then opens
// the ports it needs, before start, because start fetches the sample before it returns. Seconds
// are driven by calling tick directly, and the thirtieth tick sends a report and handles the
// answer before it returns. The random draw is fixed at 2, so the run begins with the second port.
class TestRunTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void scoreReportLine_data();
    void scoreReportLine();
    void signInRecord();

    void startFetchesAndStartsClock();
    void reportGoesOutOnThe30thTick_data();
    void reportGoesOutOnThe30thTick();
    void replyDecidesWhetherTestEnds_data();
    void replyDecidesWhetherTestEnds();
    void tickRunsNestedInSlowReport();
    void closeNeedsQuestionOnlyWithUsableSample();
    void unreachableTeacher();
    void leftoverSampleIsNeverUsed_data();
    void leftoverSampleIsNeverUsed();
    void unwritableSampleSaysSo_data();
    void unwritableSampleSaysSo();
    void shortSampleRunsDegraded_data();
    void shortSampleRunsDegraded();
    void longSampleKeeps200Lines();
    void unreadableFilesHaltTheStart_data();
    void unreadableFilesHaltTheStart();
    void evidenceFollowsEveryReport();
    void typingLogGoesWithTheLastEvidence();
    void teacherPickedOnlyWhenKnownOrAlone_data();
    void teacherPickedOnlyWhenKnownOrAlone();
    void lastUsedTeacherIsKeptPerName();

  private:
    // One sample server and one report server; the sample port is drawn first, then every tick
    // draws report port 2.
    void serveTeacher(const QByteArray& sample, TeacherStandIn::Script reportScript = {});
    // No real time passes between these calls. A tick on which a report is due blocks until the
    // exchange with the teacher is over, so its outcome can be checked right after the loop.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            test_->tick();
        }
    }

    std::unique_ptr<TemporaryProgramFolder> folder_;
    std::unique_ptr<TeacherStandIn> teacher_;
    std::unique_ptr<StudentSitting> test_;
    int reportSlot_ = -1;
    // Read by the run through the source set in init, so a test changes what the next report says
    // by assigning here between ticks.
    qint32 correctTotal_ = 0;

    // What the run asked its window to show.
    struct Alert {
        QString text;
        // Taken while the signal is being emitted. It shows whether the clock had stopped before
        // the message appeared, which a check after the run could not tell.
        bool clockRunning;
    };
    QList<Alert> alerts_;
    QStringList fileErrors_;
    QStringList studentShown_;
    // One entry for each sampleLoaded signal, so an empty list means that no sample was handed
    // over at all, not that the sample was empty.
    QList<QList<QByteArray>> samples_;
};

void TestRunTest::init() {
    folder_ = std::make_unique<TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    // The default sign-in: "xm", the name, four blanks, the class and CR LF. Tests that need
    // another record, or none, replace or remove this file before start.
    writeBytes(QStringLiteral("denglu.txt"), gbk("xm张三    三年级2班\r\n"));
    protocol::StudentEndpoints endpoints{QStringLiteral("127.0.0.1")};
    // Connections to a closed port are refused at once, so a test that serves no teacher fails
    // quickly instead of waiting for timeouts.
    const quint16 closed = TeacherStandIn::closedPort();
    endpoints.samplePorts = {closed, closed, closed};
    endpoints.reportPorts = {closed, closed, closed};
    // From here on tests change ports through test_->endpoints(), not through the local variable.
    test_ = std::make_unique<StudentSitting>(endpoints);
    correctTotal_ = 0;
    // The lambda reads the member each time it is asked, so it does not freeze the 0 assigned
    // above.
    test_->setCorrectTotalSource([this] { return correctTotal_; });
    alerts_.clear();
    fileErrors_.clear();
    studentShown_.clear();
    samples_.clear();
    connect(test_.get(), &StudentSitting::alert, this, [this](const QString& text) {
        alerts_.append({text, test_->clock()->isActive()});
    });
    connect(test_.get(), &StudentSitting::fileFailed, this,
            [this](const QString& error) { fileErrors_.append(error); });
    connect(test_.get(), &StudentSitting::studentShown, this,
            [this](const QString& text) { studentShown_.append(text); });
    connect(test_.get(), &StudentSitting::sampleLoaded, this,
            [this](const QList<QByteArray>& lines) { samples_.append(lines); });
}

void TestRunTest::cleanup() {
    // The run goes first, so its clock can no longer tick once the teacher and the folder are
    // gone.
    test_.reset();
    teacher_.reset();
    folder_.reset();
}

void TestRunTest::serveTeacher(const QByteArray& sample, TeacherStandIn::Script reportScript) {
    teacher_ = std::make_unique<TeacherStandIn>();
    reportSlot_ =
        serveOnSecondPorts(*teacher_, sample, std::move(reportScript), test_->endpoints());
    // The run counts ports from 1 and the arrays from 0, so a draw of 2 means samplePorts[1] and
    // reportPorts[1], the pair just opened.
    folder_->fakes.random.draws = {2};
}

void TestRunTest::scoreReportLine_data() {
    QTest::addColumn<QByteArray>("person");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("hanzi");
    QTest::addColumn<QByteArray>("line");
    // The speeds are handed in ready computed; scoreReport only lays them out. The 120 characters
    // in 60 seconds are 120 per minute, or 60 Chinese characters at two typed characters each. The
    // line holds both an ASCII slash and the full-width one, whose GBK bytes are A3 AF.
    QTest::newRow("the example") << gbk("张三    三年级2班") << 120 << 60 << 120 << 60
                                 << gbk("张三    三年级2班 120个字符/60秒,速度:120字符／分钟。（"
                                        "计算成汉字：60个/分钟。）");
    // Without a person the line keeps the blank that would have followed the name, so it starts
    // with " 0".
    QTest::newRow("nothing typed, no sign-in")
        << QByteArray() << 0 << 30 << 0 << 0
        << gbk(" 0个字符/30秒,速度:0字符／分钟。（计算成汉字：0个/分钟。）");
}

void TestRunTest::scoreReportLine() {
    QFETCH(QByteArray, person);
    QFETCH(int, total);
    QFETCH(int, seconds);
    QFETCH(int, chars);
    QFETCH(int, hanzi);
    QFETCH(QByteArray, line);
    QCOMPARE(protocol::scoreReport(person, total, seconds, chars, hanzi), line);
    // The punctuation bytes that the teacher's summary relies on.
    QVERIFY(line.contains("/") && line.contains("\xa3\xaf") && line.contains(",") &&
            line.contains(":"));
}

// This test has the same name as the function it checks. Inside the class the plain name would
// find the method, so the calls need the dazi:: prefix.
void TestRunTest::signInRecord() {
    // Exactly as typed, blanks and all; "?" for what GBK cannot hold.
    QCOMPARE(dazi::signInRecord(QStringLiteral(" 李 四"), QStringLiteral("一班 ")),
             gbk("xm 李 四    一班 \r\n"));
    // The emoji takes two UTF-16 units in a QString but must give a single question mark, so the
    // conversion works by whole characters.
    QCOMPARE(dazi::signInRecord(QStringLiteral("A😀"), QStringLiteral("1")),
             QByteArray("xmA?    1\r\n"));
    QCOMPARE(signInQuestion(QStringLiteral("李四"), QStringLiteral("一班")),
             QStringLiteral("你的姓名是：李四\r班级是：一班"));

    // A record replaces the earlier one whole; one that cannot be written is no sign-in.
    writeBytes(QStringLiteral("denglu.txt"), "xmold    old\r\nsecond line\r\n");
    QString error;
    QVERIFY(saveSignInRecord(QStringLiteral("李四"), QStringLiteral("一班"), &error));
    QCOMPARE(readBytes(QStringLiteral("denglu.txt")), gbk("xm李四    一班\r\n"));
    // The file has to go first, because mkdir cannot create a folder where a file of that name
    // exists. With the folder in place, saving must fail and name the file in its error.
    QVERIFY(QFile::remove(QStringLiteral("denglu.txt")));
    QVERIFY(QDir().mkdir(QStringLiteral("denglu.txt")));
    QVERIFY(!saveSignInRecord(QStringLiteral("李四"), QStringLiteral("一班"), &error));
    QVERIFY(error.contains(QStringLiteral("denglu.txt")));
}

void TestRunTest::startFetchesAndStartsClock() {
    serveTeacher(sampleOf(10));
    QList<StudentSitting::Stage> stages;
    // Connected before start, since the stages change while start is running and would be missed
    // afterwards.
    connect(test_.get(), &StudentSitting::stageChanged, this,
            [&](StudentSitting::Stage stage) { stages.append(stage); });

    test_->start();

    // The outer parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    QCOMPARE(stages, (QList<StudentSitting::Stage>{StudentSitting::Stage::Fetching,
                                                   StudentSitting::Stage::Running}));
    QVERIFY(alerts_.isEmpty() && fileErrors_.isEmpty());
    // The sample is stored byte for byte as the teacher sent it.
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sampleOf(10));
    QCOMPARE(studentShown_, QStringList{QStringLiteral("张三    三年级2班")});
    // The login line keeps the "xm" prefix and loses only its line end, while the text shown to
    // the student drops the prefix too.
    QCOMPARE(test_->loginLine(), gbk("xm张三    三年级2班"));
    QCOMPARE(samples_.size(), 1);
    QCOMPARE(samples_[0].size(), 10);
    QCOMPARE(samples_[0][0], gbk("第1行春眠不觉晓"));
    QVERIFY(test_->clock()->isActive());
    QCOMPARE(test_->clock()->interval(), 1000);
    QCOMPARE(test_->clock()->objectName(), QStringLiteral("Timer1"));
    QVERIFY(!test_->sampleUnusable());
    QVERIFY(test_->closeNeedsQuestion());
    // One draw and one connection: the drawn port served the sample at the first attempt, so no
    // other port was tried.
    QCOMPARE(folder_->fakes.random.calls, 1);
    QCOMPARE(teacher_->accepted().size(), 1);

    // The clock runs on its own.
    QSignalSpy elapsed(test_.get(), &StudentSitting::elapsedChanged);
    // The interval is one second; the longer limit only allows for a slow machine. The first tick
    // cannot be missed, because no events are processed between start and the creation of the spy.
    QTRY_COMPARE_WITH_TIMEOUT(elapsed.size(), 1, 5000);
    QCOMPARE(elapsed[0][0].value<qint32>(), 1);
}

void TestRunTest::reportGoesOutOnThe30thTick_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("person");
    QTest::newRow("signed in") << gbk("xm张三    三年级2班\r\n") << gbk("张三    三年级2班");
    QTest::newRow("no sign-in record") << QByteArray() << QByteArray();
    // The name has 11 characters, so the person takes 22 + 4 + 9 = 35 bytes in GBK. Cut at 33, the
    // shown text loses exactly the final 班, which is two bytes. The report still carries all 35
    // bytes.
    QTest::newRow("shown cut at 33 bytes") << gbk("xm欧阳一二三四五六七八九    三年级2班\r\n")
                                           << gbk("欧阳一二三四五六七八九    三年级2班");
}

void TestRunTest::reportGoesOutOnThe30thTick() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, person);
    // init has already written a record, so the case without one must delete it.
    if (record.isEmpty()) {
        QFile::remove(QStringLiteral("denglu.txt"));
    } else {
        writeBytes(QStringLiteral("denglu.txt"), record);
    }
    serveTeacher(sampleOf(8));
    test_->start();
    // With the real clock stopped, only the explicit ticks count and the seconds in the reports
    // are exact.
    test_->clock()->stop();
    // value(0) gives an empty string when nothing was shown, so the row without a record passes
    // whether the run emits an empty text or no signal.
    QCOMPARE(studentShown_.value(0).toUtf8(), fromGbk(person.left(33)).toUtf8());
    QSignalSpy reported(test_.get(), &StudentSitting::reported);

    correctTotal_ = 13;
    ticks(29);
    QCOMPARE(test_->elapsedSeconds(), 29);
    QCOMPARE(test_->reportTick(), 29);
    QVERIFY(reported.isEmpty());
    ticks(1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 1, 5000);
    // 13 × 60 / 30 = 26 per minute, 13 as Chinese characters.
    const QByteArray first =
        person + gbk(" 13个字符/30秒,速度:26字符／分钟。（计算成汉字：13个/分钟。）");
    QCOMPARE(teacher_->received()[0].line, first);
    QCOMPARE(teacher_->received()[0].port, teacher_->port(reportSlot_));
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0][0].toByteArray(), first);
    QCOMPARE(reported[0][1].toByteArray(), QByteArray("ceshi"));
    // Only the count towards the next report starts again; the elapsed seconds run on, which is
    // why the second report below says 60.
    QCOMPARE(test_->reportTick(), 0);
    QCOMPARE(test_->correctTotal(), 13);
    QCOMPARE(folder_->fakes.random.calls, 1 + 30);  // the sample, then one draw every tick
    QVERIFY(alerts_.isEmpty());

    // No report before the 30th tick: the next one to arrive says 60 seconds.
    ticks(29);
    QCOMPARE(test_->reportTick(), 29);
    QCOMPARE(teacher_->received().size(), 1);
    ticks(1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 2, 5000);
    // 13 per minute, 6.5 as Chinese characters rounds to the even 6.
    QVERIFY(teacher_->received()[1].line.endsWith(
        gbk(" 13个字符/60秒,速度:13字符／分钟。（计算成汉字：6个/分钟。）")));
}

// The end word must match exactly once the line end is removed: capitals or a trailing blank make
// it a different word. An empty, missing or undecodable answer lets the test go on.
void TestRunTest::replyDecidesWhetherTestEnds_data() {
    QTest::addColumn<QByteArray>("raw");  // the teacher's raw answer; "-" refuses the report
    QTest::addColumn<bool>("ends");
    QTest::newRow("jieshuok CR LF") << QByteArray("jieshuok\r\n") << true;
    QTest::newRow("jieshuok LF") << QByteArray("jieshuok\n") << true;
    QTest::newRow("ceshi") << QByteArray("ceshi\r\n") << false;
    QTest::newRow("empty reply") << QByteArray("\r\n") << false;
    QTest::newRow("no reply, closed") << QByteArray() << false;
    QTest::newRow("capitals") << QByteArray("JIESHUOK\r\n") << false;
    QTest::newRow("trailing blank") << QByteArray("jieshuok \r\n") << false;
    QTest::newRow("not GBK") << QByteArray("\xff\xfe\r\n") << false;
    QTest::newRow("report port closed") << QByteArray("-") << false;
}

void TestRunTest::replyDecidesWhetherTestEnds() {
    QFETCH(QByteArray, raw);
    QFETCH(bool, ends);
    serveTeacher(sampleOf(8), TeacherStandIn::replyWith(raw));
    if (raw == "-") {
        // This must follow serveTeacher, which sets the same entry. The report server still runs,
        // but the run now meets a closed port instead.
        test_->endpoints().reportPorts[1] = TeacherStandIn::closedPort();
    }
    // The clock is left running here, because whether it is still active afterwards separates a
    // test that ended from one that goes on.
    test_->start();

    ticks(30);

    if (ends) {
        QCOMPARE(alerts_.size(), 1);
        QCOMPARE(alerts_[0].text, QString::fromUtf8(kEndMessage));
        // The clock had already stopped when the end message was emitted, so no tick can run while
        // the message is open.
        QVERIFY(!alerts_[0].clockRunning);
        QCOMPARE(test_->stage(), StudentSitting::Stage::Ended);
        QCOMPARE(folder_->fakes.programEnd.calls, 1);
        // The teacher's end removes the sample but leaves the sign-in record. Closing by the
        // student removes both; see closeNeedsQuestionOnlyWithUsableSample.
        QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));
        QVERIFY(QFile::exists(QStringLiteral("denglu.txt")));
    } else {
        QVERIFY(alerts_.isEmpty());
        QCOMPARE(folder_->fakes.programEnd.calls, 0);
        QVERIFY(test_->clock()->isActive());
        QCOMPARE(test_->stage(), StudentSitting::Stage::Running);
        // The count starts again even if the report never got through. A failed report is
        // therefore not repeated on the next tick; the next attempt comes thirty ticks later.
        QCOMPARE(test_->reportTick(), 0);
        QVERIFY(QFile::exists(QStringLiteral("shouyang.txt")));
        ticks(1);
        QCOMPARE(test_->elapsedSeconds(), 31);
    }
}

void TestRunTest::tickRunsNestedInSlowReport() {
    serveTeacher(sampleOf(8));
    // At one tick every 50 ms, a wait of 1500 ms has room for about 30 nested ticks. The check for
    // more than 35 elapsed seconds needs only six of them, which leaves a margin for a slow
    // machine.
    teacher_->setReplyDelayMs(1500);
    test_->start();
    QTimer* clock = test_->clock();
    // The first 29 ticks run with the clock stopped, so the report falls due on exactly the tick
    // called by hand below.
    clock->stop();
    ticks(29);

    // The clock runs fast while the 30th tick waits for the slow answer.
    clock->start(50);
    const qint64 before = teacher_->received().size();
    // This call returns only after the delayed answer. Meanwhile the run processes events, which
    // lets the fast clock call tick again inside it.
    ticks(1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), before + 1, 5000);
    clock->stop();
    QCoreApplication::processEvents();  // ticks already queued
    QVERIFY2(test_->elapsedSeconds() > 35, "no tick ran while the report waited");
    QCOMPARE(teacher_->received().size(), 1);  // the nested ticks sent nothing
    // The line carries the seconds at which the report fell due, not the later count reached while
    // waiting for the answer.
    QVERIFY(teacher_->received()[0].line.contains(gbk("个字符/30秒")));

    // The next report is due 30 ticks after this one finished.
    teacher_->setReplyDelayMs(0);
    // Some fast ticks may have run between the end of the report and the stop of the clock. If
    // three did, 26 more bring the count to 29, one short of the next report.
    ticks(29 - test_->reportTick());
    QCOMPARE(test_->reportTick(), 29);
    QCOMPARE(teacher_->received().size(), 1);
    // The number of nested ticks varies from run to run, so the expected seconds are derived. With
    // 28 nested ticks, 30 + 28 + 29 = 87 have passed and the report must say 88.
    const qint32 dueAt = test_->elapsedSeconds() + 1;
    ticks(1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 2, 5000);
    QVERIFY(teacher_->received()[1].line.contains(gbk("个字符/") + QByteArray::number(dueAt) +
                                                  gbk("秒")));
}

// For this record the eight quoted bytes are 张三, four bytes, and the four blanks after it. A name
// of four Chinese characters would fill them and leave no room for a blank.
void TestRunTest::closeNeedsQuestionOnlyWithUsableSample() {
    serveTeacher(sampleOf(8));
    test_->start();
    QVERIFY(test_->closeNeedsQuestion());
    // Bytes 3 to 10 of the sign-in line: the name and what follows it, 8 bytes at most.
    QCOMPARE(test_->closeQuestion(), QStringLiteral("张三    :\r\r  你是否真的结束测试？"));
    // Building the question ends nothing; the program ends only with endByStudent.
    QCOMPARE(folder_->fakes.programEnd.calls, 0);

    test_->endByStudent();
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QCOMPARE(test_->stage(), StudentSitting::Stage::Ended);
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
    QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));
}

void TestRunTest::unreachableTeacher() {
    test_->start();  // every sample port refuses

    QCOMPARE(alerts_.size(), 1);
    QCOMPARE(alerts_[0].text, QString::fromUtf8(kNoTeacherMessage));
    QCOMPARE(test_->stage(), StudentSitting::Stage::Failed);
    QVERIFY(test_->sampleUnusable());
    QVERIFY(!test_->clock()->isActive());
    QVERIFY(samples_.isEmpty());
    // The student's name is shown although the fetch failed, so showing it does not depend on a
    // sample.
    QCOMPARE(studentShown_, QStringList{QStringLiteral("张三    三年级2班")});

    // Closing asks nothing and removes both files.
    QVERIFY(!test_->closeNeedsQuestion());
    test_->endByStudent();
    // The count is one only now, so the failed start had not ended the program by itself.
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
}

// A sample left by an earlier run is never taken for today's: when the fetch fails, the student
// is told the teacher could not be reached, and the old text is gone.
void TestRunTest::leftoverSampleIsNeverUsed_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("every port refuses") << false;
    QTest::newRow("every port resets during the sample") << true;
}

void TestRunTest::leftoverSampleIsNeverUsed() {
    QFETCH(bool, reset);
    // Nine lines are enough for a normal run, so if the old file were accepted the stage would be
    // Running and the checks below would fail.
    writeBytes(QStringLiteral("shouyang.txt"), sampleOf(9));
    if (reset) {
        teacher_ = std::make_unique<TeacherStandIn>();
        // The server sends the file name line and the first 100 bytes of a sample, then resets the
        // connection. A partly received text must count as a failed attempt.
        const int slot = teacher_->addScripted(
            TeacherStandIn::resetAfter("fayang.txt\r\n" + sampleOf(10).left(100)));
        teacher_->startServing();
        // The same server stands behind all three ports, so accepted() counts the attempts of the
        // whole rotation.
        test_->endpoints().samplePorts = {teacher_->port(slot), teacher_->port(slot),
                                          teacher_->port(slot)};
    }
    test_->start();
    QCOMPARE(alerts_.size(), 1);
    QCOMPARE(alerts_[0].text, QString::fromUtf8(kNoTeacherMessage));
    QVERIFY(fileErrors_.isEmpty());
    QCOMPARE(test_->stage(), StudentSitting::Stage::Failed);
    QVERIFY(!test_->clock()->isActive());
    QVERIFY(samples_.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));
    if (reset) {
        // Four or more connections to three ports show that the run goes past one full round
        // before it gives up.
        QTRY_VERIFY_WITH_TIMEOUT(teacher_->accepted().size() >= 4, 5000);
    }
}

// A sample that arrives but cannot be written is said to be so, with the reason: the teacher was
// there, so the student is not told to wait for it.
void TestRunTest::unwritableSampleSaysSo_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("a folder in its place") << false;
    QTest::newRow("a full disk") << true;
}

void TestRunTest::unwritableSampleSaysSo() {
    QFETCH(bool, fullDisk);
    serveTeacher(sampleOf(8));
    std::unique_ptr<TmpfsMount> disk;
    // The files are opened relative to the current folder, so the full disk is tested by moving
    // there, and the way back has to be remembered.
    const QString programFolder = QDir::currentPath();
    QString reason;
    if (fullDisk) {
        // The disk is kept small so that it can be filled quickly.
        disk = std::make_unique<TmpfsMount>(256 * 1024);
        // Where such a disk cannot be mounted, the row is skipped with the reason instead of
        // failing.
        if (!disk->isValid()) {
            QSKIP(qPrintable(disk->reason()));
        }
        // The record is copied before the disk is filled, since there would be no room for it
        // afterwards. Without it the run would lack its sign-in.
        QVERIFY(QFile::copy(QStringLiteral("denglu.txt"), disk->path() + "/denglu.txt"));
        QVERIFY(QDir::setCurrent(disk->path()));
        QVERIFY(disk->fill() > 0);
        // The wording of the system's message depends on the locale, so it is looked up instead of
        // being written into the test.
        reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    } else {
        QVERIFY(QDir().mkdir(QStringLiteral("shouyang.txt")));
    }
    test_->start();
    // The folder is changed back before the first check, because a failed check returns at once
    // and would leave later code on the small disk.
    QDir::setCurrent(programFolder);

    QVERIFY(alerts_.isEmpty());
    QCOMPARE(fileErrors_.size(), 1);
    QVERIFY2(fileErrors_[0].contains(QStringLiteral("无法写入")) &&
                 fileErrors_[0].contains(QStringLiteral("shouyang.txt")) &&
                 fileErrors_[0].contains(reason),
             qPrintable(fileErrors_[0]));
    QCOMPARE(test_->stage(), StudentSitting::Stage::Failed);
    QVERIFY(test_->sampleUnusable());
    QVERIFY(!test_->clock()->isActive());
    QVERIFY(samples_.isEmpty());
    // No attempt counted as done, so the rotation went on to its end (port 2 of 2, 3, 1, 2, 3
    // serves).
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->accepted().size(), 2, 5000);
    // Closing asks nothing.
    QVERIFY(!test_->closeNeedsQuestion());
}

void TestRunTest::shortSampleRunsDegraded_data() {
    QTest::addColumn<QByteArray>("sample");
    // Seven lines are one too few: the tests that serve eight get a normal run.
    QTest::newRow("7 lines") << sampleOf(7);
    QTest::newRow("empty") << QByteArray();
}

void TestRunTest::shortSampleRunsDegraded() {
    QFETCH(QByteArray, sample);
    serveTeacher(sample);
    test_->start();

    // The page tells the student; the run itself says nothing.
    QVERIFY(alerts_.isEmpty());
    // Degraded differs from Failed in that the sample did arrive and the clock runs, so the
    // teacher still gets reports.
    QCOMPARE(test_->stage(), StudentSitting::Stage::Degraded);
    QVERIFY(test_->sampleUnusable());
    QVERIFY(test_->clock()->isActive());
    QCOMPARE(samples_.size(), 1);
    QVERIFY(samples_[0].size() < StudentSitting::kRows);

    // Reports still go out, and the end word still ends the run.
    test_->clock()->stop();
    // The word is changed after start and before the thirtieth tick, so the first report already
    // receives the end word.
    teacher_->setStateWord("jieshuok");
    ticks(30);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 1, 5000);
    QCOMPARE(alerts_.size(), 1);
    QCOMPARE(alerts_[0].text, QString::fromUtf8(kEndMessage));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);

    // Closing asks nothing.
    QVERIFY(!test_->closeNeedsQuestion());
    // The teacher's end left the sign-in record in place; this later close is what removes it.
    test_->endByStudent();
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
}

void TestRunTest::longSampleKeeps200Lines() {
    serveTeacher(sampleOf(230));
    test_->start();
    QCOMPARE(samples_.size(), 1);
    // The first 200 lines are kept and the last 30 dropped. A sample that is too long is no fault,
    // so the stage is still Running.
    QCOMPARE(samples_[0].size(), 200);
    QCOMPARE(samples_[0].last(), gbk("第200行春眠不觉晓"));
    QCOMPARE(test_->stage(), StudentSitting::Stage::Running);
}

// A file that exists but cannot be read is reported, and the start stops there. (A sample that
// cannot be read could not be written either: see unwritableSampleSaysSo.)
void TestRunTest::unreadableFilesHaltTheStart_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("attempts");  // that reached the one sample server
    // No connection is expected, because the sign-in record is read before the teacher is
    // contacted.
    QTest::newRow("sign-in record") << QStringLiteral("denglu.txt") << 0;
}

void TestRunTest::unreadableFilesHaltTheStart() {
    QFETCH(QString, file);
    QFETCH(int, attempts);
    // init wrote this file, and a folder cannot be created until it is gone.
    QFile::remove(file);
    QVERIFY(QDir().mkdir(file));  // exists, cannot be read
    serveTeacher(sampleOf(8));
    test_->start();
    QCOMPARE(fileErrors_.size(), 1);
    QVERIFY(fileErrors_[0].contains(file));
    QVERIFY(alerts_.isEmpty());
    // Halted is kept apart from Failed, which stands for a sample that could not be fetched or
    // stored.
    QCOMPARE(test_->stage(), StudentSitting::Stage::Halted);
    QVERIFY(!test_->clock()->isActive());
    QVERIFY(samples_.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->accepted().size(), attempts, 5000);
}

// After each report, answered or not, the machine sends its evidence with the report's seconds;
// a teacher without the evidence exchange changes nothing for the test.
void TestRunTest::evidenceFollowsEveryReport() {
    teacher_ = std::make_unique<TeacherStandIn>();
    // The teacher's file lies in a subfolder, apart from the shouyang.txt that the student's run
    // writes in the current folder.
    writeBytes(QStringLiteral("teacher/fayang.txt"), sampleOf(8));
    const int sampleSlot =
        teacher_->addSample(QDir::current().filePath(QStringLiteral("teacher/fayang.txt")));
    reportSlot_ = teacher_->addReport();
    const int evidenceSlot = teacher_->addScripted([](QTcpSocket& socket) {
        // The empty body is intended: the wait itself does the work. The loop ends with a complete
        // line, or when five seconds pass without data or the connection closes; then nothing is
        // returned as received.
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
        }
        std::optional<QByteArray> line;
        if (socket.canReadLine()) {
            line = socket.readLine().trimmed();
        }
        socket.disconnectFromHost();
        return line;
    });
    teacher_->startServing();
    test_->endpoints().samplePorts[1] = teacher_->port(sampleSlot);
    test_->endpoints().reportPorts[1] = teacher_->port(reportSlot_);
    test_->endpoints().evidencePort = teacher_->port(evidenceSlot);
    folder_->fakes.random.draws = {2};
    int asked = 0;
    test_->setEvidenceSource([&asked] {
        protocol::EvidenceLine line;
        // The number rises with each request, so 100 and 101 below show that the source is asked
        // once per report.
        line.keysPressed = 100 + asked++;
        line.charactersCommitted = 40;
        return std::optional<protocol::EvidenceLine>(line);
    });
    test_->start();
    test_->clock()->stop();
    correctTotal_ = 20;
    ticks(60);
    // Sixty ticks make two reports, each followed by one evidence line: four lines in all.
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 4, 5000);
    QList<protocol::EvidenceLine> evidence;
    for (const TeacherStandIn::Received& received : teacher_->received()) {
        // Reports and evidence arrive in one list, and only the port tells them apart.
        if (received.port == teacher_->port(evidenceSlot)) {
            const std::optional<protocol::EvidenceLine> line =
                protocol::EvidenceLine::parse(received.line);
            QVERIFY2(line, received.line.constData());
            evidence.append(*line);
        }
    }
    QCOMPARE(evidence.size(), 2);
    // The source set neither the person nor the seconds; the run fills them in before it sends the
    // line.
    QCOMPARE(evidence[0].person, gbk("张三    三年级2班"));
    QCOMPARE(evidence[0].elapsedSeconds, 30);
    QCOMPARE(evidence[0].keysPressed, 100);
    QCOMPARE(evidence[1].elapsedSeconds, 60);
    QCOMPARE(evidence[1].keysPressed, 101);

    // Nothing listens there any more: the reports go on as before.
    test_->endpoints().evidencePort = TeacherStandIn::closedPort();
    ticks(30);
    // Only one line is added to the four, the report itself, since the evidence now meets a closed
    // port.
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 5, 5000);
    QCOMPARE(test_->stage(), StudentSitting::Stage::Running);
}

// The teacher's end word: the evidence after that last report carries the whole typing log on the
// same connection, unasked; the evidence before it carries none.
void TestRunTest::typingLogGoesWithTheLastEvidence() {
    teacher_ = std::make_unique<TeacherStandIn>();
    writeBytes(QStringLiteral("teacher/fayang.txt"), sampleOf(8));
    const int sampleSlot =
        teacher_->addSample(QDir::current().filePath(QStringLiteral("teacher/fayang.txt")));
    reportSlot_ = teacher_->addReport();
    // A teacher of the exchange with logs: answers the line and reads a log if one follows.
    const int evidenceSlot = teacher_->addScripted([](QTcpSocket& socket) {
        // Gives an empty array if no full line arrives, which is how the script notices that the
        // student closed the connection without sending a log.
        const auto readLine = [&socket] {
            while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
            }
            return socket.canReadLine() ? socket.readLine().trimmed() : QByteArray();
        };
        const QByteArray line = readLine();
        socket.write("dazi-evidence-ok\r\n");
        socket.waitForBytesWritten(5000);
        const QByteArray header = readLine();
        QByteArray log;
        // An empty or malformed header does not parse, so the log is read only when one was
        // announced.
        if (const auto parsed = protocol::TypingLogHeader::parse(header)) {
            // Bytes already buffered are checked first, because waitForReadyRead waits for new
            // data and would stall when the rest of the log has already arrived.
            while (log.size() < parsed->bytes &&
                   (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000))) {
                // The read is limited to what is still missing, so nothing beyond the announced
                // length is taken as part of the log.
                log += socket.read(parsed->bytes - log.size());
            }
        }
        socket.disconnectFromHost();
        // The three parts are joined into one entry and split again below. This works because the
        // log consists only of the letter L and so contains no separator.
        return std::optional<QByteArray>(line + '|' + header + '|' + log);
    });
    teacher_->startServing();
    test_->endpoints().samplePorts[1] = teacher_->port(sampleSlot);
    test_->endpoints().reportPorts[1] = teacher_->port(reportSlot_);
    test_->endpoints().evidencePort = teacher_->port(evidenceSlot);
    folder_->fakes.random.draws = {2};
    test_->setEvidenceSource(
        [] { return std::optional<protocol::EvidenceLine>(protocol::EvidenceLine{}); });
    // The log is far larger than a single read is likely to deliver, so it has to be put together
    // from several pieces.
    const QByteArray log(300'000, 'L');
    test_->setTypingLogSource([&log] { return log; });
    test_->start();
    test_->clock()->stop();
    ticks(30);
    // Changed between the two reports: the first gets the ordinary answer, the second the end
    // word, and only the evidence after the second may carry the log.
    teacher_->setStateWord("jieshuok");
    ticks(30);
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 4, 5000);
    QList<QList<QByteArray>> exchanges;
    for (const TeacherStandIn::Received& received : teacher_->received()) {
        if (received.port == teacher_->port(evidenceSlot)) {
            exchanges.append(received.line.split('|'));
        }
    }
    QCOMPARE(exchanges.size(), 2);
    QVERIFY(protocol::EvidenceLine::parse(exchanges[0][0]));
    // The first exchange was closed without a header, so no log was announced.
    QCOMPARE(exchanges[0][1], QByteArray());
    const std::optional<protocol::TypingLogHeader> header =
        protocol::TypingLogHeader::parse(exchanges[1][1]);
    QVERIFY(header);
    QCOMPARE(header->person, gbk("张三    三年级2班"));
    QCOMPARE(header->elapsedSeconds, 60);
    // The announced length must equal the real one, since the teacher relies on it to know where
    // the log ends.
    QCOMPARE(header->bytes, log.size());
    QCOMPARE(exchanges[1][2], log);
}

// Which teacher machine a student takes without a question: the only one that answered, unless the
// one used last stayed silent; then even one answer is the student's choice, with a warning.
void TestRunTest::teacherPickedOnlyWhenKnownOrAlone_data() {
    QTest::addColumn<QStringList>("answered");
    QTest::addColumn<QString>("lastUsed");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<bool>("warn");
    const QString a = QStringLiteral("10.77.0.3");
    const QString b = QStringLiteral("10.77.0.9");
    const QString c = QStringLiteral("10.77.0.20");
    // An index of -1 means that no teacher is taken automatically. With ask also false there is
    // nothing to choose from, even if a teacher was used before.
    QTest::newRow("nobody") << QStringList{} << QString() << -1 << false << false;
    QTest::newRow("nobody, one used before") << QStringList{} << c << -1 << false << false;
    QTest::newRow("one, first time") << QStringList{a} << QString() << 0 << false << false;
    QTest::newRow("one, the one used") << QStringList{a} << a << 0 << false << false;
    QTest::newRow("one new, the used one silent") << QStringList{a} << c << -1 << true << true;
    QTest::newRow("two, first time") << QStringList{a, b} << QString() << -1 << true << false;
    // With two answers the student is asked even though the teacher used last is among them. Its
    // presence only removes the warning.
    QTest::newRow("two, one the used") << QStringList{a, b} << b << -1 << true << false;
    QTest::newRow("two new, the used one silent") << QStringList{a, b} << c << -1 << true << true;
}

void TestRunTest::teacherPickedOnlyWhenKnownOrAlone() {
    QFETCH(QStringList, answered);
    QFETCH(QString, lastUsed);
    QFETCH(int, index);
    QFETCH(bool, ask);
    QFETCH(bool, warn);
    QList<protocol::FoundTeacher> found;
    for (const QString& address : answered) {
        // The found teachers all carry the same room name, so only their addresses can decide the
        // pick.
        found.append({QHostAddress(address), QStringLiteral("三楼机房")});
    }
    // A null address stands for a student who has not used any teacher yet.
    const QHostAddress last = lastUsed.isEmpty() ? QHostAddress() : QHostAddress(lastUsed);
    QCOMPARE(StudentSitting::pickTeacher(found, last),
             (StudentSitting::TeacherPick{index, ask, warn}));
    // The address of the silent teacher is passed only when a warning is due, and a null address
    // must give the question without the warning.
    const QString question = test_->teacherChoiceText(found.size(), warn ? last : QHostAddress());
    QCOMPARE(question.contains(QStringLiteral("可能是别人冒充的")), warn);
    QVERIFY(question.endsWith(QStringLiteral("请选择你所在机房的教师机：")));
}

void TestRunTest::lastUsedTeacherIsKeptPerName() {
    // Without a file there is no last teacher, and the result is a null address, not an error.
    QVERIFY(StudentSitting::lastUsedTeacher(QStringLiteral("teacher")).isNull());
    writeBytes(QStringLiteral("jiaoshiji.txt"), "TEACHER\t10.77.0.3\n");
    // The file has the name in capitals and the lookup uses small letters, so the case of the name
    // does not matter.
    QCOMPARE(StudentSitting::lastUsedTeacher(QStringLiteral("teacher")),
             QHostAddress(QStringLiteral("10.77.0.3")));
    // The whole name must match: "teacher2" only begins with the stored name and finds nothing.
    QVERIFY(StudentSitting::lastUsedTeacher(QStringLiteral("teacher2")).isNull());
    // Name and address must be separated by a tab. With a blank instead, the line yields no
    // address.
    writeBytes(QStringLiteral("jiaoshiji.txt"), "TEACHER 10.77.0.3\n");
    QVERIFY(StudentSitting::lastUsedTeacher(QStringLiteral("teacher")).isNull());
}

// The run needs an event loop for its timer and sockets but no windows, so this macro creates a
// QCoreApplication and the test works without a display.
QTEST_GUILESS_MAIN(TestRunTest)
#include "sitting_test.moc"
