// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "exchange_client.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/program_version.h"
#include "platform/settings.h"
#include "protocol/exchanges.h"
#include "teacher/console/teacher_window.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::report;
using dazi::test::runAll;
using dazi::test::sampleOf;
using dazi::test::Student;
using dazi::test::writeBytes;

namespace {

// The guide texts, indexed by step: entry 0 is expected on a newly made window, and each completed
// step moves Label1 to the next entry, up to entry 8 after the summary has been saved. A step that
// fails or is cancelled must leave its entry unchanged, so the tests compare the guide together
// with the enabled buttons.
const QString kGuide[9] = {
    QStringLiteral("清除以往的考试成绩文件。"),
    QStringLiteral("  选择作为样文的文章，只能在指定的文件夹中选择。（每行不能超过红线）"),
    QStringLiteral(
        "文章不满意,可再次选择,也可以修改。确定之后,单击“保存样文”。注意:每行不能超过红线。"),
    QStringLiteral("单击“开始测试”，将启动教师机作为服务器。"),
    QStringLiteral("教师机已启动，测试过程中本程序不要退出或重启。30秒后将显示学生的成绩。"),
    QStringLiteral("“结束测试”指令，约30秒后生效。等学生机全部结束测试后，您才能汇总成绩"),
    QStringLiteral("成绩已汇总！"),
    QStringLiteral("您可对显示的汇总成绩，在下面进行整理，然后存盘。"),
    QStringLiteral("文件已保存。在退出之前您也可以用写字板查看一下该文件的内容。"),
};

const QString kEndQuestion =
    QStringLiteral("学生机收到此信息后，将会结束测试。您真的要结束测试吗？");
// The breaks inside the box texts are lone CRs. The tests compare the whole string, so changing
// them to LF would fail leaveQuestion and endQuestion.
const QString kLeaveQuestion = QStringLiteral(
    "若已开始测试，请先确定已结束测试和汇总成绩，\r否则，将导致无成绩回收。\r"
    "您真的要退出这个教师机服务程序吗？");

}  // namespace

// Drives the teacher's console through real button clicks and real local sockets, while dialogs,
// speaker, computer name and program end are replaced by fakes that record calls and return
// scripted answers. A test usually makes the window, brings it to a step with toSaved or
// toStarted, scripts the answers, clicks, and then checks buttons, guide, memo and the files on
// disk. Answers have to be scripted before the click that opens the box.
class TeacherWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void walksEveryStep();
    void captionNamesTheTeacherHost();
    void startCountsTheSampleLines_data();
    void startCountsTheSampleLines();
    void portInUseStopsTheStart();
    void endQuestion();
    void leaveQuestion_data();
    void leaveQuestion();
    void clearRemovesTheLastTest();
    void chooseFolder_data();
    void chooseFolder();
    void wrongComputerNameEnds();
    void cancelledFirstChoiceKeepsTheStep();
    void typingBeforeClearChangesNothing();
    void saveWritesCrLf();
    void consoleShowsABoundedView();
    void unstoredReportIsShownInTheConsole();
    void historyFailureIsShownInTheConsole();
    void snapshots();
    void failedSnapshotKeepsTheLog();
    void summaryDisplaySave();
    void summaryWithoutScores();
    void cancelledFirstSaveWritesDzcj();
    void nextTestWithoutRestart();

  private:
    // The window at a given step, reached by clicking.
    test::Console makeWindow();
    void toSaved(TForm7& window, const QByteArray& sample);
    void toStarted(TForm7& window);
    // Needs a window that has been started, because the reports travel over the first report port.
    // The check macros inside return from this helper alone, so by default a caller runs on after
    // a failure here.
    void logLines(TForm7& window, const QList<QByteArray>& lines);

    // Returns null when no child has this name, and most callers click the result at once, so
    // renaming a button in the window crashes these tests instead of failing a comparison.
    static QPushButton* button(TForm7& window, const char* name) {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static QPlainTextEdit* memo(TForm7& window) {
        return window.findChild<QPlainTextEdit*>(QStringLiteral("memo1"));
    }
    static QString guide(TForm7& window) {
        return window.findChild<QLabel*>(QStringLiteral("Label1"))->text();
    }
    // Gives the step's buttons in a fixed order, which the comparisons rely on. The next-test
    // button is not among them: nextTestWithoutRestart finds it enabled while this list holds
    // BitBtn1 alone.
    static QStringList enabledButtons(TForm7& window) {
        return test::consoleEnabledButtons(window);
    }

    // Owns the temporary folders and the fakes for one test. It lives until cleanup, so it
    // outlasts the window and the other locals of the test function.
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
    QString program_;
    QString home_;
    // Filled by makeWindow, so it must not be read before that call. Entries 0 to 2 are the sample
    // ports and 3 to 5 the report ports; entry i belongs to the server named IdTCPServer(i+1), so
    // ports_[3] is IdTCPServer4.
    teacher::TeacherServers::Ports ports_{};
};

// Qt Test runs this before each test function and again for each data row, so no row sees the
// files or the fakes of the one before. The tests' relative paths count from the program folder,
// which is the current folder once this has run.
void TeacherWindowTest::init() {
    // <tmp>/prog is the program folder, <tmp>/home the home folder; <tmp> itself holds no file.
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    program_ = folder_->program();
    home_ = folder_->home();
    QVERIFY(QDir().mkpath(QStringLiteral("qvsource")));
    writeBytes(program_ + QStringLiteral("/default.txt"), gbk("练习\r\n"));
    // The host name is a setting of the process, not of the folder, so it is set again here;
    // wrongComputerNameEnds loads settings of its own.
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
}

void TeacherWindowTest::cleanup() {
    // Destroys the old folder before the next init. Without this, the assignment there would build
    // the new folder while the old one still existed.
    folder_.reset();
}

test::Console TeacherWindowTest::makeWindow() {
    // Passing the address lets makeConsole report the ports this window uses, so the tests never
    // assume fixed port numbers.
    return test::makeConsole(&ports_);
}

void TeacherWindowTest::toSaved(TForm7& window, const QByteArray& sample) {
    // Leaves the window at step 3: the sample is in fayang.txt and Button2 is the next button to
    // press.
    test::consoleToSaved(window, sample);
}

void TeacherWindowTest::toStarted(TForm7& window) {
    // Eight lines is the smallest sample the start accepts, as startCountsTheSampleLines shows
    // with 7 refused and 8 started.
    test::consoleToStarted(window, sampleOf(8));
}

// Sends the reports one after another and waits until the log shows each: a report is stored
// and logged only after its answer.
void TeacherWindowTest::logLines(TForm7& window, const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        // Counted before the report is sent, because the memo may change while the answer is
        // awaited. The growing count works only while the memo is below its line limit; once full,
        // it drops an old line for each new one and the wait would time out.
        const qsizetype before = memo(window)->toPlainText().count(u'\n');
        QVERIFY(report(ports_[3], line).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(memo(window)->toPlainText().count(u'\n') > before, 10000);
        // The memo must end in exactly this line, so the helper suits short lines without a CR.
        // Long lines are cut in the memo and a CR is shown as a mark. An empty report passes as a
        // bare line break.
        QVERIFY(memo(window)->toPlainText().endsWith(fromGbk(line) + u'\n'));
    }
}

// ---- The steps ----

void TeacherWindowTest::walksEveryStep() {
    auto window = makeWindow();
    TForm7& w = *window;
    auto* panel1 = w.findChild<QWidget*>(QStringLiteral("Panel1"));
    // The clock and the servers are the session's, under the window's names.
    auto* timer1 = window.sitting().findChild<QTimer*>(QStringLiteral("Timer1"));
    // Two minutes in milliseconds. The snapshot names follow from it: the third tick is minute 6
    // and writes ceshicj6.txt. The tests call Timer1Timer themselves rather than wait.
    QCOMPARE(timer1->interval(), 120000);
    for (int i = 1; i <= 6; ++i) {
        auto* server =
            window.sitting().findChild<QTcpServer*>(QStringLiteral("IdTCPServer%1").arg(i));
        // Checked before use, since findChild gives null for a name that does not exist and the
        // next line dereferences the pointer.
        QVERIFY(server);
        QVERIFY(!server->isListening());
    }

    // 0: as created.
    QCOMPARE(enabledButtons(w), (QStringList{"Button6", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[0]);
    QVERIFY(panel1->isVisibleTo(&w));

    // 1: clear.
    button(w, "Button6")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button1", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[1]);

    // 2: choose; the text ends without a line break.
    const QByteArray text = sampleOf(9) + gbk("最后一行");
    // The missing last break matters: the saved file and the sample each student receives are
    // compared with these bytes, so a break added on the way would fail.
    writeBytes(QStringLiteral("qvsource/测试一.txt"), text);
    folder_->fakes.dialogs.openAnswers = {
        QDir::current().absoluteFilePath(QStringLiteral("qvsource/测试一.txt"))};
    button(w, "Button1")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button1", "BitBtn2", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[2]);

    // 3: save.
    button(w, "BitBtn2")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button2", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[3]);
    QVERIFY(!panel1->isVisibleTo(&w));
    QVERIFY(memo(w)->toPlainText().isEmpty());
    // The memo was emptied by the save, so the text is now checked in the file, which is also what
    // the start reads.
    QCOMPARE(readBytes(QStringLiteral("fayang.txt")), text);

    // 4: start. A student fetches the sample on every sample port and reports.
    button(w, "Button2")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button3", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[4]);
    QVERIFY(timer1->isActive());
    QVERIFY(memo(w)->isReadOnly());
    QCOMPARE(memo(w)->font().pointSize(), 12);
    QCOMPARE(memo(w)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.testStateWord(), QByteArray("ceshi"));
    // One student for each sample port. The first sends an empty line and the other two a line
    // starting with xm and the student's name; all three must get the reply fayang.txt followed by
    // the same sample.
    std::vector<std::unique_ptr<Student>> fetches;
    for (int i = 0; i < 3; ++i) {
        fetches.push_back(std::make_unique<Student>());
        fetches.back()->kind = Student::Kind::Sample;
        fetches.back()->port = ports_[i];
        fetches.back()->line = i == 0 ? QByteArray() : gbk("xm张三    三年级2班");
    }
    QVERIFY(runAll(fetches));
    for (const auto& fetch : fetches) {
        QCOMPARE(fetch->reply, std::optional<QByteArray>("fayang.txt"));
        QCOMPARE(fetch->sample, text);
    }
    const QByteArray line =
        gbk("张三    三年级2班 120个字符/60秒,速度:120字符／分钟。（计算成汉字：60个/分钟。）");
    QCOMPARE(report(ports_[4], line), std::optional<QByteArray>("ceshi"));
    // The student has the answer before the report is stored and logged, so the memo is polled
    // instead of read once.
    QTRY_COMPARE_WITH_TIMEOUT(
        memo(w)->toPlainText(),
        QString::fromUtf8(
            "张三    三年级2班 120个字符/60秒,速度:120字符／分钟。（计算成汉字：60个/分钟。）\n"),
        10000);
    // Read after the wait above, because the answer alone does not mean the file exists. The file
    // name keeps the padding: 张三 is four GBK bytes and four spaces make it eight. The stored line
    // gains a CRLF.
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/张三    .txt")), line + "\r\n");

    // 5: end.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};
    button(w, "Button3")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button4", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[5]);
    // The same student reports again on another port. Both reports share one score file, so the
    // summary below expects the line once, not twice.
    QCOMPARE(report(ports_[5], line), std::optional<QByteArray>("jieshuok"));

    // 6: summary; the report after the end was stored as well.
    button(w, "Button4")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button7", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[6]);
    QCOMPARE(readBytes(QStringLiteral("name.txt")), line + "\r\n");

    // 7: display.
    button(w, "Button7")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button5", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[7]);

    // 8: save.
    const QString saved = QDir(home_).filePath(QStringLiteral("成绩.txt"));
    folder_->fakes.dialogs.saveAnswers = {saved};
    button(w, "Button5")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"BitBtn1"}));
    QCOMPARE(guide(w), kGuide[8]);
    QCOMPARE(readBytes(saved), line + "\r\n");
    // Ending the test and saving the summary do not stop the snapshot clock. It is the return to
    // the first step that does, as nextTestWithoutRestart checks.
    QVERIFY(timer1->isActive());
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    QCOMPARE(folder_->fakes.dialogs.unscripted, 1);  // only the information box after the end
}

void TeacherWindowTest::captionNamesTheTeacherHost() {
    auto window = makeWindow();
    window->show();
    // Polled, since the title need not be complete at the moment show returns.
    QTRY_COMPARE(window->windowTitle(),
                 QStringLiteral("打字测试（ＱＶ）v") + fullWidthVersion() +
                     QStringLiteral("　 教师机（注意：教师机的计算机名应设为teacher ）"));
}

// ---- Starting and ending the test ----

void TeacherWindowTest::startCountsTheSampleLines_data() {
    // The rows stand on both sides of the limits: 7 is refused, 8 to 200 start, 201 is refused. An
    // empty file and a missing one both get the message for too few lines.
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QString>("message");  // empty: the test starts
    const QString tooFew =
        QStringLiteral("信息：所选的样文行数少于8行或文件无效，\r  系统无法继续，请重新选择。");
    const QString tooMany =
        QStringLiteral("信息：所选的样文行数多于200行或文件无效，\r  系统无法继续，请重新选择。");
    QTest::newRow("7 lines") << sampleOf(7) << tooFew;
    QTest::newRow("8 lines") << sampleOf(8) << QString();
    // Cutting two bytes removes the last CRLF. The text after the seventh break still counts as a
    // line, so this sample has 8 and starts.
    QTest::newRow("8 lines, last without a break") << sampleOf(8).chopped(2) << QString();
    // A bare LF ends a line as well as CRLF does, so files from other systems are counted
    // correctly.
    QTest::newRow("8 lines of LF only") << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n") << QString();
    QTest::newRow("200 lines") << sampleOf(200) << QString();
    QTest::newRow("201 lines") << sampleOf(201) << tooMany;
    QTest::newRow("empty") << QByteArray() << tooFew;
    // The word is a marker for the test body, which saves it as an ordinary sample and then
    // deletes the file.
    QTest::newRow("missing") << QByteArray("missing") << tooFew;
}

void TeacherWindowTest::startCountsTheSampleLines() {
    QFETCH(QByteArray, sample);
    QFETCH(QString, message);
    auto window = makeWindow();
    toSaved(*window, sample);
    if (sample == "missing") {
        // Deleted after the save and before the start, to show that the start counts the lines in
        // the file on disk and not those of an earlier text in memory.
        QVERIFY(QFile::remove(QStringLiteral("fayang.txt")));
    }

    button(*window, "Button2")->click();

    if (message.isEmpty()) {
        QCOMPARE(folder_->fakes.programEnd.calls, 0);
        QCOMPARE(window->testStateWord(), QByteArray("ceshi"));
        QCOMPARE(enabledButtons(*window), (QStringList{"Button3", "BitBtn1"}));
        QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
        // Counting must not rewrite the sample: the rows with LF breaks or without a last break
        // have to stay byte for byte the same.
        QCOMPARE(readBytes(QStringLiteral("fayang.txt")), sample);
        return;
    }
    // A refusal gives one beep, one box and one request to end the program. The request goes to a
    // fake that counts it, so the test goes on and can look at what is left.
    QCOMPARE(folder_->fakes.speaker.beeps, (QList<test::FakeSpeaker::Beep>{{2000, 480}}));
    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{message});
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("打字"));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    // The refused sample is removed, and no server has begun to listen, so no student can fetch a
    // text the start has turned down.
    QVERIFY(!QFileInfo::exists(QStringLiteral("fayang.txt")));
    QVERIFY(
        !window.sitting().findChild<QTcpServer*>(QStringLiteral("IdTCPServer1"))->isListening());
}

void TeacherWindowTest::portInUseStopsTheStart() {
    auto window = makeWindow();
    QTcpServer squatter;
    // Takes the fourth port before the start does. The window has to be made first, because ports_
    // is filled there.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, ports_[3]));
    toSaved(*window, sampleOf(10));

    button(*window, "Button2")->click();

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QVERIFY2(folder_->fakes.dialogs.shown[0].text.contains(QString::number(ports_[3])),
             qPrintable(folder_->fakes.dialogs.shown[0].text));
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    // The state word is already set although the start failed, so the word by itself does not tell
    // whether the test is running; the buttons and the clock do.
    QCOMPARE(window->testStateWord(), QByteArray("ceshi"));
    // The servers start in order and the start stops at the first failure: 1 to 3 listen, 4 finds
    // its port taken, and 5 and 6 do not listen.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(window.sitting()
                     .findChild<QTcpServer*>(QStringLiteral("IdTCPServer%1").arg(i + 1))
                     ->isListening(),
                 i < 3);
    }
    // The step has not moved: Button2 can be pressed again, the clock is stopped and the memo can
    // still be edited.
    QCOMPARE(enabledButtons(*window), (QStringList{"Button2", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[3]);
    QVERIFY(!window.sitting().findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
    QVERIFY(!memo(*window)->isReadOnly());

    // Once the port is free, the button starts the rest; the first three listen on.
    squatter.close();
    button(*window, "Button2")->click();
    // Still the one box from the first attempt. The second press must accept the three servers
    // that already listen instead of reporting their ports as taken.
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(enabledButtons(*window), (QStringList{"Button3", "BitBtn1"}));
    QCOMPARE(report(ports_[3], "a"), std::optional<QByteArray>("ceshi"));
}

void TeacherWindowTest::endQuestion() {
    auto window = makeWindow();
    toStarted(*window);

    // Leaving refused while the test runs changes nothing.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Cancel};
    window->close();
    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{kLeaveQuestion});
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    QCOMPARE(report(ports_[3], "a"), std::optional<QByteArray>("ceshi"));

    // Cancel: the test goes on.
    folder_->fakes.dialogs.shown.clear();
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Cancel};
    button(*window, "Button3")->click();
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("请确认"));
    QCOMPARE(folder_->fakes.dialogs.shown[0].text, kEndQuestion);
    QCOMPARE(folder_->fakes.dialogs.shown[0].buttons, Dialogs::Buttons::OkCancel);
    QCOMPARE(window->testStateWord(), QByteArray("ceshi"));
    QCOMPARE(enabledButtons(*window), (QStringList{"Button3", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[4]);
    for (int i = 3; i < 6; ++i) {
        QCOMPARE(report(ports_[i], "b"), std::optional<QByteArray>("ceshi"));
    }

    // OK: the word changes at once; Button4 waits until the information box is closed.
    folder_->fakes.dialogs.shown.clear();
    // Two answers, for the question and for the information box after it. With both scripted, the
    // unscripted count stays at 0 to the end.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::Ok};
    std::optional<QByteArray> replyWhileOpen;
    QStringList buttonsWhileOpen;
    // Runs while a fake box is open, for the question too, hence the test on the text. The values
    // are kept in locals and compared later, because a failed check macro in here would return
    // from the lambda and not from the test.
    folder_->fakes.dialogs.whileOpen = [&](const test::FakeDialogs::Shown& box) {
        if (box.text == QStringLiteral("结束测试的命令已发出，请稍候。")) {
            buttonsWhileOpen = enabledButtons(*window);
            replyWhileOpen = report(ports_[3], "c");
        }
    };
    button(*window, "Button3")->click();
    // The callback refers to locals of this function, while the fakes live until cleanup, so it
    // must be taken away before the function returns.
    folder_->fakes.dialogs.whileOpen = nullptr;
    QCOMPARE(folder_->fakes.dialogs.texts(),
             (QStringList{kEndQuestion, QStringLiteral("结束测试的命令已发出，请稍候。")}));
    QCOMPARE(folder_->fakes.dialogs.shown[1].caption, QStringLiteral("打字"));
    // While the information box is open no step button is enabled, yet a report already gets
    // jieshuok: the word changes before the box and Button4 comes after it.
    QCOMPARE(buttonsWhileOpen, QStringList{"BitBtn1"});
    QCOMPARE(replyWhileOpen, std::optional<QByteArray>("jieshuok"));
    QCOMPARE(enabledButtons(*window), (QStringList{"Button4", "BitBtn1"}));
    for (int i = 3; i < 6; ++i) {
        QCOMPARE(report(ports_[i], "d"), std::optional<QByteArray>("jieshuok"));
    }
    // Reports after the end are still stored and logged.
    QTRY_COMPARE_WITH_TIMEOUT(memo(*window)->toPlainText().count(u'd'), 3, 10000);
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/d.txt")), QByteArray("d\r\n"));
    QCOMPARE(folder_->fakes.dialogs.unscripted, 0);
}

// The exit button and the window's close box must behave alike, so both run with both answers.
void TeacherWindowTest::leaveQuestion_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("ok");
    QTest::newRow("退出, OK") << false << true;
    QTest::newRow("退出, Cancel") << false << false;
    QTest::newRow("close box, OK") << true << true;
    QTest::newRow("close box, Cancel") << true << false;
}

void TeacherWindowTest::leaveQuestion() {
    QFETCH(bool, closeBox);
    QFETCH(bool, ok);
    // The first list is deleted when the teacher confirms leaving, the second must survive:
    // scores, snapshots and the default text may still be needed. The copy of the summary in the
    // home folder also stays.
    const QStringList leftBehind = {"name.txt", "fayang.txt", "clear.bat", "cj.bat"};
    const QStringList kept = {"qv30cj/cj/a.txt", "qv30cj/ceshicj6.txt", "default.txt"};
    for (const QString& file : leftBehind + kept) {
        writeBytes(file, "x");
    }
    writeBytes(home_ + QStringLiteral("/ceshicj.txt"), "x");
    auto window = makeWindow();
    window->show();
    folder_->fakes.dialogs.answers = {ok ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel};

    if (closeBox) {
        window->close();
    } else {
        button(*window, "BitBtn1")->click();
    }

    // Exactly one box. The exit button also ends in closing the window, and the question must not
    // come a second time on that way.
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("请确认"));
    QCOMPARE(folder_->fakes.dialogs.shown[0].text, kLeaveQuestion);
    QCOMPARE(folder_->fakes.dialogs.shown[0].buttons, Dialogs::Buttons::OkCancel);
    QCOMPARE(folder_->fakes.programEnd.calls, ok ? 1 : 0);
    for (const QString& file : leftBehind) {
        // Present after Cancel, gone after OK. A refused leave must not delete anything, because
        // the teacher goes on working with these files.
        QCOMPARE(QFileInfo::exists(file), !ok);
    }
    for (const QString& file : kept) {
        QVERIFY(QFileInfo::exists(file));
    }
    QVERIFY(QFileInfo::exists(home_ + QStringLiteral("/ceshicj.txt")));
    if (!ok) {
        QVERIFY(window->isVisible());
        QCOMPARE(enabledButtons(*window), (QStringList{"Button6", "BitBtn1"}));
    }
}

// ---- The sample text ----

void TeacherWindowTest::clearRemovesTheLastTest() {
    const QString homeCopy = home_ + QStringLiteral("/ceshicj.txt");
    // One file of each kind a past test can leave, including .txt, the score file of an empty
    // report, and the copy in the home folder.
    for (const QString& file :
         {QStringLiteral("name.txt"), QStringLiteral("fayang.txt"),
          QStringLiteral("qv30cj/cj/张三    .txt"), QStringLiteral("qv30cj/cj/.txt"),
          QStringLiteral("qv30cj/ceshicj6.txt"), QStringLiteral("qv30cj/ceshicj200.txt"),
          homeCopy}) {
        writeBytes(file, "old");
    }
    // This file and the text in qvsource must survive: the clear step takes the .txt files of the
    // score folders and not whatever else lies there.
    writeBytes(QStringLiteral("qv30cj/notes.doc"), "kept");
    writeBytes(QStringLiteral("qvsource/测试一.txt"), "kept");
    auto window = makeWindow();

    button(*window, "Button6")->click();

    // Compared byte for byte, including the space before each CRLF. The batch text does not name
    // fayang.txt or the home copy, but the checks below expect both to be gone as well.
    QCOMPARE(
        readBytes(QStringLiteral("clear.bat")),
        QByteArray("del .\\qv30cj\\cj\\*.txt \r\ndel .\\qv30cj\\*.txt \r\ndel .\\name.txt \r\n"));
    // Hidden entries are asked for because a file called .txt begins with a dot. On Unix QDir
    // leaves such names out by default, and a score file that was left over would go unnoticed.
    QVERIFY(QDir(QStringLiteral("qv30cj/cj"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files), QStringList{"notes.doc"});
    QCOMPARE(QDir().entryList(QDir::Files), (QStringList{"clear.bat", "default.txt"}));
    QVERIFY(!QFileInfo::exists(homeCopy));
    QVERIFY(QFileInfo::exists(QStringLiteral("qvsource/测试一.txt")));
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
}

// The rule is about depth, not about the name: a folder directly below the program folder is
// accepted, whatever it is called, while the program folder itself and a folder two levels down
// are refused.
void TeacherWindowTest::chooseFolder_data() {
    QTest::addColumn<QString>("folder");  // below the program folder
    QTest::addColumn<bool>("accepted");
    QTest::newRow("qvsource") << QStringLiteral("qvsource") << true;
    QTest::newRow("another folder below") << QStringLiteral("mine") << true;
    QTest::newRow("the program folder") << QStringLiteral(".") << false;
    QTest::newRow("two levels down") << QStringLiteral("qvsource/old") << false;
}

void TeacherWindowTest::chooseFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, accepted);
    // Lines broken every way a file may break them; the copy keeps the bytes.
    const QByteArray text = gbk("一行\r\n二行\n三行\r四行");
    const QString chosen = QDir(program_).filePath(folder + QStringLiteral("/测试.txt"));
    writeBytes(chosen, text);
    auto window = makeWindow();
    button(*window, "Button6")->click();
    // Cleaned because the row for the program folder would otherwise give a path containing "/./".
    folder_->fakes.dialogs.openAnswers = {QDir::cleanPath(chosen)};

    button(*window, "Button1")->click();

    QCOMPARE(folder_->fakes.dialogs.openCalls.size(), 1);
    const auto& call = folder_->fakes.dialogs.openCalls[0];
    QCOMPARE(call.title, QStringLiteral("请选择名称以“测试”开头的文章,它将发给测试者对照输入"));
    QCOMPARE(call.filter, QStringLiteral("*.txt"));
    QCOMPARE(QDir::cleanPath(call.directory), QDir(program_).filePath(QStringLiteral("qvsource")));
    if (accepted) {
        // Choosing a file must leave the current folder alone, since the relative paths of all
        // later steps count from it.
        QCOMPARE(QDir::currentPath(), program_);
        QCOMPARE(readBytes(program_ + QStringLiteral("/fayang.txt")), text);
        QCOMPARE(memo(*window)->toPlainText(), QStringLiteral("一行\n二行\n三行\n四行"));
        QCOMPARE(enabledButtons(*window), (QStringList{"Button1", "BitBtn2", "BitBtn1"}));
        QCOMPARE(folder_->fakes.programEnd.calls, 0);
        QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
        return;
    }
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("系统错误报告"));
    QCOMPARE(
        folder_->fakes.dialogs.shown[0].text,
        QStringLiteral("样文必须在指定的QVSOURCE 文件夹中选择，\r无法继续运行,必须重启QV系统。"));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QVERIFY(memo(*window)->toPlainText().isEmpty());
    // Looks one level above each refused folder too: the root is the parent of the program folder,
    // and qvsource the parent of qvsource/old. A copy made before the refusal would be found in
    // one of them.
    for (const QString& where :
         {folder_->root(), program_, program_ + QStringLiteral("/qvsource")}) {
        QVERIFY2(!QFileInfo::exists(where + QStringLiteral("/fayang.txt")), qPrintable(where));
    }
}

void TeacherWindowTest::wrongComputerNameEnds() {
    // The system holds the name in capital letters; the same name in small letters is another.
    folder_->fakes.computerName.value = "teacher";
    writeBytes(QStringLiteral("qvsource/测试.txt"), "x");
    // The name is the machine's setting, which the message points to.
    const QString machineIni = home_ + QStringLiteral("/etc-dazi.ini");
    writeBytes(machineIni, "TeacherHostName=Teacher\n");
    // Loads the host name from a machine file so that the settings know where the value came from;
    // the message must give that path.
    Settings::load({}, QStringLiteral("dazi.ini"), machineIni);
    auto window = makeWindow();
    button(*window, "Button6")->click();

    button(*window, "Button1")->click();

    QCOMPARE(folder_->fakes.dialogs.texts(),
             QStringList{QStringLiteral("您的计算机名不是teacher，教师机服务器程序不能启动。\r\r"
                                        "学生机要找的教师机计算机名（TeacherHostName）是 teacher，"
                                        "本机的计算机名是 teacher。\r"
                                        "TeacherHostName 设置在 %1 中。")
                             .arg(machineIni)});
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("打字"));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    // The name is checked before the file dialog opens, so the teacher is not asked to choose a
    // text that could not be used.
    QVERIFY(folder_->fakes.dialogs.openCalls.isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("fayang.txt")));
}

void TeacherWindowTest::cancelledFirstChoiceKeepsTheStep() {
    auto window = makeWindow();
    button(*window, "Button6")->click();
    // An empty string stands for a cancelled dialog, both here and in saveAnswers.
    folder_->fakes.dialogs.openAnswers = {QString()};

    button(*window, "Button1")->click();

    // Nothing was copied, and the clear step has deleted fayang.txt: loading it fails.
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QVERIFY(folder_->fakes.dialogs.shown[0].text.contains(QStringLiteral("fayang.txt")));
    // A failed load is reported in a box but does not end the program, unlike a file from the
    // wrong folder. The teacher can press Button1 again.
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    QCOMPARE(QDir::currentPath(), program_);
    QCOMPARE(enabledButtons(*window), (QStringList{"Button1", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[1]);
}

void TeacherWindowTest::typingBeforeClearChangesNothing() {
    auto window = makeWindow();
    memo(*window)->setPlainText(QStringLiteral("早"));
    QCOMPARE(enabledButtons(*window), (QStringList{"Button6", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[0]);

    button(*window, "Button6")->click();
    // After the clear, typing is enough to reach step 2, so a sample can be written by hand
    // without choosing a file. Before the clear, the same edit leaves the step alone.
    memo(*window)->insertPlainText(QStringLiteral("春"));
    QCOMPARE(enabledButtons(*window), (QStringList{"Button1", "BitBtn2", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[2]);
}

void TeacherWindowTest::saveWritesCrLf() {
    // An LF, a CR and a final LF, none of them a CRLF. The save has to turn all of them into CRLF.
    writeBytes(QStringLiteral("qvsource/测试.txt"), gbk("春眠不觉晓\n处处闻啼鸟\r夜来风雨声\n"));
    auto window = makeWindow();
    button(*window, "Button6")->click();
    folder_->fakes.dialogs.openAnswers = {
        QDir(program_).filePath(QStringLiteral("qvsource/测试.txt"))};
    button(*window, "Button1")->click();
    // Inserted text goes to the cursor, so it is moved to the end first. The loaded text ends in a
    // break, and the typed words therefore become a fourth line.
    memo(*window)->moveCursor(QTextCursor::End);
    memo(*window)->insertPlainText(QStringLiteral("花落知多少"));  // typed, no break at the end

    // A sample that cannot be written leaves everything as it was.
    QVERIFY(QFile::remove(QStringLiteral("fayang.txt")));
    // A folder with the sample's name makes the write fail on any system, without changing
    // permissions. The memo must keep its text, as it now holds the only copy of the typed line.
    QVERIFY(QDir().mkdir(QStringLiteral("fayang.txt")));
    button(*window, "BitBtn2")->click();
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(enabledButtons(*window), (QStringList{"Button1", "BitBtn2", "BitBtn1"}));
    QVERIFY(
        window->findChild<QWidget*>(QStringLiteral("Panel1"))->isVisibleTo(window.window.get()));
    QVERIFY(!memo(*window)->toPlainText().isEmpty());

    QVERIFY(QDir().rmdir(QStringLiteral("fayang.txt")));
    button(*window, "BitBtn2")->click();
    // Three breaks between four lines and none after the last: the save changes the kind of break
    // but does not add one.
    QCOMPARE(readBytes(QStringLiteral("fayang.txt")),
             gbk("春眠不觉晓\r\n处处闻啼鸟\r\n夜来风雨声\r\n花落知多少"));
    QVERIFY(memo(*window)->toPlainText().isEmpty());
    QCOMPARE(enabledButtons(*window), (QStringList{"Button2", "BitBtn1"}));
}

// ---- Reports and the log ----

// The console is a bounded view of the log: the newest lines, each cut short, a CR inside a
// line shown as a mark; the snapshot has every line whole.
void TeacherWindowTest::consoleShowsABoundedView() {
    auto window = makeWindow();
    toStarted(*window);
    teacher::TeacherSitting& test = window.sitting();
    QSignalSpy logged(&test, &teacher::TeacherSitting::logLine);
    // Exactly the longest line allowed. The prefix takes 13 GBK bytes: two names of two characters
    // at 2 bytes each make 8, then four spaces and one more space.
    const QByteArray longLine =
        gbk("王五    三班 ") + QByteArray(protocol::kMaxLineLength - 13, 'z');
    const QByteArray crLine = gbk("赵六    三班 a\rb");
    QByteArray expected;
    // Ten more than the memo holds, so the oldest lines must drop out. The long line comes first
    // and is dropped; the line with the CR comes last and stays visible.
    const int count = TForm7::kConsoleLines + 10;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = i == 0           ? longLine
                                : i == count - 1 ? crLine
                                                 : "s" + QByteArray::number(i);
        // Handed to the sitting directly instead of over a socket, which keeps the many reports
        // quick. The signal count below tells when all of them have been logged.
        test.takeReport(line);
        expected += line + "\r\n";
    }
    QTRY_COMPARE_WITH_TIMEOUT(logged.size(), count, 30000);

    // The newest lines, the last one ending in the line break the memo adds.
    QCOMPARE(memo(*window)->document()->blockCount(), TForm7::kConsoleLines);
    // The text ends in a break, so the last piece of the split is empty: the newest report is at
    // size - 2 and the one before it at size - 3.
    const QStringList shown = memo(*window)->toPlainText().split(u'\n');
    QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("赵六    三班 a\u240Db"));
    QCOMPARE(shown.at(shown.size() - 3), QStringLiteral("s%1").arg(count - 2));
    // Holds only if the long line has left the memo, since each remaining line is far shorter than
    // 32 characters.
    QVERIFY(memo(*window)->toPlainText().size() < TForm7::kConsoleLines * 32);

    for (int tick = 1; tick <= 3; ++tick) {
        window->Timer1Timer();
    }
    // The snapshot contains all the reports, including those the memo has dropped, with the long
    // line whole and the CR unchanged. It must come from the log and not from the shortened view.
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), expected);
    QVERIFY(memo(*window)->toPlainText().isEmpty());

    // A long line is shown cut between two characters, with its length.
    test.takeReport(longLine);
    QTRY_COMPARE(logged.size(), count + 1);
    const QString cut = memo(*window)->toPlainText();
    QVERIFY2(cut.startsWith(QStringLiteral("王五    三班 zzz")) &&
                 cut.size() < TForm7::kConsoleLineBytes + 40 &&
                 cut.contains(QString::number(longLine.size())),
             qPrintable(cut.left(400)));
}

// A report answered but not stored: the console says whose score is missing and why, and the
// line is logged like any other.
void TeacherWindowTest::unstoredReportIsShownInTheConsole() {
    auto window = makeWindow();
    toStarted(*window);
    const QByteArray line = gbk("李四    二班 30个字符");
    // A folder where the student's score file belongs: the store fails, the answer does not.
    QVERIFY(QDir().mkpath(teacher::scoreFilePath(teacher::scoreKey(line))));
    QSignalSpy failed(window.sitting().servers(), &teacher::TeacherServers::storeFailed);
    QCOMPARE(report(ports_[3], line), std::optional<QByteArray>("ceshi"));
    QTRY_COMPARE(failed.size(), 1);
    // The second argument of the signal is the reason; the notice in the memo must repeat it.
    const QString reason = failed[0][1].toString();
    QTRY_VERIFY(memo(*window)->toPlainText().contains(reason));
    const QStringList shown = memo(*window)->toPlainText().split(u'\n');
    // The report, the notice, and the empty piece after the last break.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], fromGbk(line));
    QCOMPARE(shown[1], teacher::storeFailureNotice(line, reason));
    QVERIFY(shown[1].contains(QStringLiteral("李四")));
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());

    for (int tick = 1; tick <= 3; ++tick) {
        window->Timer1Timer();
    }
    // The notice is for the teacher's eyes and stays out of the log, so the snapshot holds the
    // report alone.
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), line + "\r\n");
}

// The result history cannot be written (a folder stands where its file belongs): the console
// says so for the report it could not keep, and the report is logged all the same.
void TeacherWindowTest::historyFailureIsShownInTheConsole() {
    // Put in place before the window is made, because the start of a test already writes to the
    // history.
    QVERIFY(QDir().mkpath(programFile(program_files::kResultHistory)));
    auto window = makeWindow();
    toStarted(*window);
    // The start's own failure is said first; the report's is the one looked for.
    QVERIFY(window.session->history().waitForWrites());
    QSignalSpy failed(&window.session->history(), &teacher::ResultHistory::writeFailed);
    const QByteArray line = gbk("李四    二班 30个字符");
    QVERIFY(report(ports_[3], line).has_value());
    QTRY_VERIFY(!failed.isEmpty());
    const QString message = failed.last()[0].toString();
    QVERIFY(!message.isEmpty());
    QTRY_VERIFY(memo(*window)->toPlainText().contains(message));
    QVERIFY(memo(*window)->toPlainText().contains(fromGbk(line)));
}

void TeacherWindowTest::snapshots() {
    auto window = makeWindow();
    toStarted(*window);
    logLines(*window, {gbk("张三    一班 1"), gbk("李四    一班 2")});

    // The file number is the tick times two minutes. Tick 3 writes 6, tick 5 writes 10 and tick 8
    // writes 16; the ticks between them write nothing.
    window->Timer1Timer();
    window->Timer1Timer();
    // No snapshot yet; the result history's file lies beside them.
    QVERIFY(
        QDir(QStringLiteral("qv30cj")).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    window->Timer1Timer();
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")),
             gbk("张三    一班 1\r\n李四    一班 2\r\n"));
    QVERIFY(memo(*window)->toPlainText().isEmpty());

    // A tick without a report since the last snapshot writes an empty file.
    window->Timer1Timer();
    window->Timer1Timer();
    QVERIFY(QFileInfo::exists(QStringLiteral("qv30cj/ceshicj10.txt")));
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")), QByteArray());

    // An earlier file of the same name is replaced.
    writeBytes(QStringLiteral("qv30cj/ceshicj16.txt"), "old old old");
    logLines(*window, {"w"});
    for (int tick = 6; tick <= 8; ++tick) {
        window->Timer1Timer();
    }
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj16.txt")), QByteArray("w\r\n"));
    // Three files after eight ticks, which also shows that ticks 6 and 7 wrote none.
    QCOMPARE(
        QDir(QStringLiteral("qv30cj")).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 3);
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 0);
}

void TeacherWindowTest::failedSnapshotKeepsTheLog() {
    auto window = makeWindow();
    toStarted(*window);
    logLines(*window, {"a", "b"});
    QVERIFY(QDir().mkdir(QStringLiteral("qv30cj/ceshicj6.txt")));  // cannot be written

    for (int tick = 1; tick <= 3; ++tick) {
        window->Timer1Timer();
    }
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QVERIFY(folder_->fakes.dialogs.shown[0].text.contains(QStringLiteral("ceshicj6.txt")));
    // The log is emptied only after a successful write. The two lines stay in the memo and go into
    // the next snapshot, ceshicj10.txt, together with the line that follows.
    QCOMPARE(memo(*window)->toPlainText(), QStringLiteral("a\nb\n"));

    logLines(*window, {"c"});
    window->Timer1Timer();
    window->Timer1Timer();
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")), QByteArray("a\r\nb\r\nc\r\n"));
    QVERIFY(memo(*window)->toPlainText().isEmpty());
}

// ---- Summary, display, save ----

void TeacherWindowTest::summaryDisplaySave() {
    auto window = makeWindow();
    toStarted(*window);
    // Placed straight in the score folder: the summary collects the files it finds there, not the
    // reports received in this sitting.
    writeBytes(QStringLiteral("qv30cj/cj/b.txt"), "b 2\r\n");
    logLines(*window, {"a 1", ""});  // the empty report is stored as ".txt"
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::Ok};
    button(*window, "Button3")->click();

    button(*window, "Button4")->click();
    QCOMPARE(readBytes(QStringLiteral("cj.bat")),
             QByteArray("copy .\\qv30cj\\cj\\*.txt name.txt\r\n"));
    // The files are joined in name order. The empty report comes first and gives the bare CRLF at
    // the start.
    const QByteArray summary = "\r\na 1\r\nb 2\r\n";
    QCOMPARE(readBytes(QStringLiteral("name.txt")), summary);
    QVERIFY(memo(*window)->toPlainText().isEmpty());

    // A report after the summary is not in name.txt but follows it in the memo.
    logLines(*window, {"late"});
    // Displaying replaces the memo's text, so the line logged just before is no longer shown. The
    // summary also goes to the home folder, byte for byte.
    button(*window, "Button7")->click();
    QVERIFY(!memo(*window)->isReadOnly());
    QCOMPARE(memo(*window)->font().pointSize(), 12);
    QCOMPARE(memo(*window)->toPlainText(), QStringLiteral("\na 1\nb 2\n"));
    QCOMPARE(readBytes(home_ + QStringLiteral("/ceshicj.txt")), summary);
    memo(*window)->moveCursor(QTextCursor::End);
    // Leaves the last line unfinished on purpose. The next report must begin on a line of its own
    // and not run on after the teacher's words.
    memo(*window)->insertPlainText(QStringLiteral("整理"));  // the teacher's edit, no break after
    logLines(*window, {"later"});
    QCOMPARE(memo(*window)->toPlainText(), QStringLiteral("\na 1\nb 2\n整理\nlater\n"));

    const QString saved = QDir(home_).filePath(QStringLiteral("dzcj.txt"));
    // The first path cannot be written: the error box appears and the step stays at 7, so the same
    // button can be tried again with the second path.
    folder_->fakes.dialogs.saveAnswers = {QStringLiteral("/no/such/folder/x.txt"), saved};
    button(*window, "Button5")->click();
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 3);  // the end's two boxes, then the error
    QCOMPARE(enabledButtons(*window), (QStringList{"Button5", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[7]);
    button(*window, "Button5")->click();
    // The saved file is the memo as edited, turned back into GBK with CRLF breaks, and includes
    // the report that came in after the display.
    QCOMPARE(readBytes(saved), gbk("\r\na 1\r\nb 2\r\n整理\r\nlater\r\n"));
    QCOMPARE(guide(*window), kGuide[8]);
    const auto& call = folder_->fakes.dialogs.saveCalls[0];
    QCOMPARE(call.title, QStringLiteral("保存汇总以后的成绩"));
    QCOMPARE(call.filter, QStringLiteral("*.txt"));
    QCOMPARE(call.directory, home_);
    QCOMPARE(call.fileName, QStringLiteral("dzcj"));
    QCOMPARE(call.defaultSuffix, QStringLiteral("txt"));

    // A snapshot tick after the display writes the text shown, edits included.
    for (int tick = 1; tick <= 3; ++tick) {
        window->Timer1Timer();
    }
    // From the display on, the snapshot follows the memo and not the received bytes, so the
    // teacher's edits are in it. Writing it empties the memo, as before.
    QCOMPARE(readBytes(QStringLiteral("qv30cj/ceshicj6.txt")), readBytes(saved));
    QVERIFY(memo(*window)->toPlainText().isEmpty());
}

void TeacherWindowTest::summaryWithoutScores() {
    auto window = makeWindow();
    toStarted(*window);
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::Ok};
    button(*window, "Button3")->click();
    button(*window, "Button4")->click();
    // Without a score file there is nothing to join, and no empty name.txt is made. Its absence is
    // how the missing scores show up at the next step.
    QVERIFY(!QFileInfo::exists(QStringLiteral("name.txt")));

    folder_->fakes.dialogs.shown.clear();
    button(*window, "Button7")->click();
    QCOMPARE(folder_->fakes.dialogs.texts(),
             QStringList{QStringLiteral("信息：没有回收成绩，成绩文件不存在。")});
    QVERIFY(!QFileInfo::exists(home_ + QStringLiteral("/ceshicj.txt")));
    // The step moves on all the same, so the teacher can still save and is not held at a display
    // that has nothing to show.
    QCOMPARE(enabledButtons(*window), (QStringList{"Button5", "BitBtn1"}));
    QCOMPARE(guide(*window), kGuide[7]);
}

void TeacherWindowTest::cancelledFirstSaveWritesDzcj() {
    auto window = makeWindow();
    toStarted(*window);
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::Ok};
    button(*window, "Button3")->click();
    // Written after the end and before Button4, in time to be collected.
    writeBytes(QStringLiteral("qv30cj/cj/王五    .txt"), gbk("王五    二班 5\r\n"));
    button(*window, "Button4")->click();
    button(*window, "Button7")->click();
    folder_->fakes.dialogs.saveAnswers = {QString()};

    button(*window, "Button5")->click();

    // Cancelling the first save still writes the summary, under the suggested name without a
    // suffix in the program folder, and the step counts as done.
    QCOMPARE(readBytes(program_ + QStringLiteral("/dzcj")), gbk("王五    二班 5\r\n"));
    QCOMPARE(guide(*window), kGuide[8]);
    QCOMPARE(enabledButtons(*window), QStringList{"BitBtn1"});
}

// After the summary is saved, "下一场测试" takes the console back to its first step: nobody is
// answered until the next start, and the next class's test runs through every step like the
// first, in the same program, as a test of its own in the history.
void TeacherWindowTest::nextTestWithoutRestart() {
    auto window = makeWindow();
    TForm7& w = *window;
    QPushButton* next = button(w, "nextTestButton");
    QVERIFY(next && !next->isVisibleTo(&w));
    // The name is padded to eight bytes like a real report, so its score file is "first   .txt".
    // The second class is checked for that file being gone.
    const QByteArray first = "first   1";
    toStarted(w);
    logLines(w, {first});
    QVERIFY(!next->isVisibleTo(&w));
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};
    button(w, "Button3")->click();
    button(w, "Button4")->click();
    button(w, "Button7")->click();
    // Hidden until the summary is saved: going back to the first step leads to a clear, which
    // deletes the scores.
    QVERIFY(!next->isVisibleTo(&w));
    folder_->fakes.dialogs.saveAnswers = {QDir(home_).filePath(QStringLiteral("一班.txt"))};
    button(w, "Button5")->click();
    QCOMPARE(enabledButtons(w), (QStringList{"BitBtn1"}));
    QVERIFY(next->isVisibleTo(&w) && next->isEnabled());
    // Its caption whole, beside the board's button and the server's line.
    QVERIFY(next->fontMetrics().horizontalAdvance(next->text()) <= next->width() - 6);
    QVERIFY(!next->geometry().intersects(button(w, "boardButton")->geometry()));
    // Compares positions inside the window, so a longer caption or a moved neighbour fails here
    // before anyone sees the overlap.
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("syncLabel"))->geometry().right() < next->x());

    next->click();
    QCOMPARE(enabledButtons(w), (QStringList{"Button6", "BitBtn1"}));
    QCOMPARE(guide(w), kGuide[0]);
    QVERIFY(!next->isVisibleTo(&w));
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("Panel1"))->isVisibleTo(&w));
    QVERIFY(!memo(w)->isReadOnly());
    QVERIFY(memo(w)->toPlainText().isEmpty());
    // Empty as on a console that has not been started, so nothing of the finished test's end word
    // is left for the next one.
    QCOMPARE(w.testStateWord(), QByteArray());
    QVERIFY(!window.sitting().snapshotClock()->isActive());
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(!window.sitting()
                     .findChild<QTcpServer*>(QStringLiteral("IdTCPServer%1").arg(i))
                     ->isListening());
    }
    // No value means that no answer came. This matters between two tests: a late student must not
    // get the old word or land in the next class's scores.
    QVERIFY(!report(ports_[3], "between 1").has_value());

    // The next class: clear, sample, start, and its reports come as before.
    const QByteArray second = "second  2";
    toStarted(w);
    QCOMPARE(enabledButtons(w), (QStringList{"Button3", "BitBtn1"}));
    // The clear step inside toStarted has removed the first class's files; otherwise its scores
    // would enter the second summary.
    QVERIFY(!QFileInfo::exists(QStringLiteral("qv30cj/cj/first   .txt")));
    logLines(w, {second});
    QCOMPARE(memo(w)->toPlainText(), QStringLiteral("second  2\n"));
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/second  .txt")), second + "\r\n");
    teacher::ResultHistory& history = window.session->history();
    // The history is written in the background, so the check is repeated until both tests and the
    // new report are there. The newest test comes first in the list: index 0 is the second class.
    QTRY_VERIFY_WITH_TIMEOUT(history.waitForWrites() && history.tests().size() == 2 &&
                                 history.reports(history.tests()[0].id).size() == 1,
                             10000);
    QCOMPARE(history.reports(history.tests()[0].id)[0].line, second);
    QCOMPARE(history.reports(history.tests()[1].id)[0].line, first);
    // Flushed so that pending reports are counted. One row means that the first class's student is
    // no longer on the board.
    window.session->board().flush();
    QCOMPARE(window.session->board().rowCount(), 1);
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TeacherWindowTest)
#include "teacher_window_test.moc"
