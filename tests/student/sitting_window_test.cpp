// SPDX-License-Identifier: GPL-3.0-or-later
// The test window against a teacher stand-in on loopback: the start of a test, the clock and its
// reports, the teacher's end word and the close request.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "fakes.h"
#include "platform/gbk.h"
#include "platform/program_version.h"
#include "platform/settings.h"
#include "protocol/student_client.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "student_fixture.h"
#include "teacher_stand_in.h"
#include "temporary_program_folder.h"
#include "typing/typing_page.h"
#include "typing_keys.h"

using namespace dazi;
using namespace dazi::test;

namespace {

// Drives a real TForm2 and StudentSession, with the teacher played on loopback and the dialogs,
// speaker, random draws and program end replaced by fakes. A test begins with a signed-in window
// whose ports all refuse; serveTeacher() opens the one pair that the fixed draw picks, and showing
// the window starts the fetch of the sample. Most tests then call the clock's handler themselves,
// since the thirtieth tick sends a report and the teacher's answer to it can end the run. The
// outcome is read from the recorded boxes, the labels, the reports received and the files
// denglu.txt and shouyang.txt.
const char kShortMessage[] = "信息：教师机发来的样文行数少于8行，系统无法继续，请报告。";

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, and once per row where there
// is a _data slot, so each run gets its own folder, session and window.
class TestWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startLoadsSampleAndStartsClock();
    void signInLeadsToRunningTest();
    void typedBytesGoIntoTheReport();
    void endWordShowsMessageAndEnds();
    void closeQuestion_data();
    void closeQuestion();
    void endWordWhileCloseQuestionOpen();
    void unreachableTeacher();
    void shortSampleRunsDegraded_data();
    void shortSampleRunsDegraded();
    void longSampleKeeps200Lines();
    void unreadableSignInEndsStart();
    void examModeCountsEveryWindowLoss();

  private:
    // Starts a stand-in with one sample server and one report server and points the run's
    // endpoints at them; the sample port is drawn first, then every tick draws report port 2.
    void serveTeacher(const QByteArray& sample, TeacherStandIn::Script reportScript = {});
    // Shows the window and waits until its start is over (clock running or a message shown).
    void startTest();
    QTimer* timer() const { return session_->sitting().clock(); }
    QString label(const char* name) const {
        return form_->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // Calls the clock's handler directly, so thirty seconds of test time pass at once. The real
    // clock can add ticks of its own whenever the event loop runs, so tests that count exactly
    // stop it first.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            form_->Timer1Timer();
        }
    }

    // Declared in the order they are built: form_ refers to *session_, and the fakes live in
    // folder_. Destruction in reverse order then never leaves the window with a dead session, and
    // cleanup() keeps the same order.
    std::unique_ptr<TemporaryProgramFolder> folder_;
    std::unique_ptr<TeacherStandIn> teacher_;
    std::unique_ptr<StudentSession> session_;
    std::unique_ptr<TForm2> form_;
    int reportSlot_ = -1;
};

void TestWindowTest::init() {
    folder_ = std::make_unique<TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    // The window's default endpoints: the teacher host of the settings.
    Settings::setTeacherHostName(QStringLiteral("127.0.0.1"));
    writeBytes(QStringLiteral("denglu.txt"), gbk("xm张三    三年级2班\r\n"));
    session_ = std::make_unique<StudentSession>();
    form_ = std::make_unique<TForm2>(*session_);
    auto& endpoints = session_->sitting().endpoints();
    QCOMPARE(endpoints.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(endpoints.samplePorts[0], quint16(2001));
    QCOMPARE(endpoints.reportPorts[2], quint16(2051));
    // From here on a start without serveTeacher() is refused at once, and no test depends on what
    // may be listening on the default ports.
    const quint16 closed = TeacherStandIn::closedPort();
    endpoints.samplePorts = {closed, closed, closed};
    endpoints.reportPorts = {closed, closed, closed};
}

void TestWindowTest::cleanup() {
    // The window goes first because it was built on a reference to the session; the folder goes
    // last because its fakes must outlast both.
    form_.reset();
    session_.reset();
    teacher_.reset();
    folder_.reset();
}

// Must run before the window is shown, since the start draws its port then. Only index 1 of each
// port array is replaced, so a draw other than 2 would meet a refusing port and the test would
// fail.
void TestWindowTest::serveTeacher(const QByteArray& sample, TeacherStandIn::Script reportScript) {
    teacher_ = std::make_unique<TeacherStandIn>();
    reportSlot_ = serveOnSecondPorts(*teacher_, sample, std::move(reportScript),
                                     session_->sitting().endpoints());
    folder_->fakes.random.draws = {2};
}

void TestWindowTest::startTest() {
    form_->show();
    // Either outcome ends the wait, because a failed start shows a box and may leave the clock
    // stopped. A box recorded earlier would end it at once, so the list of shown boxes has to be
    // empty on entry.
    QTRY_VERIFY_WITH_TIMEOUT(timer()->isActive() || !folder_->fakes.dialogs.shown.isEmpty(), 10000);
}

void TestWindowTest::startLoadsSampleAndStartsClock() {
    serveTeacher(sampleOf(10));
    startTest();

    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("打字测试（QV）") + programVersion() + QStringLiteral("  "));
    QVERIFY(form_->windowState() & Qt::WindowMaximized);
    QVERIFY(!Settings::examMode());
    // Exam mode: the same window fills the screen.
    Settings::setExamMode(true);
    {
        // The full-screen state is there after construction alone. The second window is never
        // shown, so it starts no fetch and the draw counted below stays the first window's.
        StudentSession other;
        TForm2 exam(other);
        QVERIFY(exam.windowState() & Qt::WindowFullScreen);
    }
    Settings::setExamMode(false);
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sampleOf(10));
    QCOMPARE(label("Label1"), QStringLiteral("张三    三年级2班"));
    // Label5 holds the first and Label19 the eighth of the lines visible together. With 10 lines
    // the top line can be 1, 2 or 3, hence a scroll maximum of 10 - 8 + 1 = 3.
    QCOMPARE(label("Label5"), QStringLiteral("第1行春眠不觉晓"));
    QCOMPARE(label("Label19"), QStringLiteral("第8行春眠不觉晓"));
    QCOMPARE(form_->page()->scrollBar()->maximum(), 3);
    QCOMPARE(timer()->interval(), 1000);
    QVERIFY(!form_->sampleUnusable());
    // One draw, for the sample port; the first tick, which would draw a report port, has not come
    // yet.
    QCOMPARE(folder_->fakes.random.calls, 1);

    // The clock runs on its own.
    QTRY_COMPARE_WITH_TIMEOUT(label("Label23"), QStringLiteral("时间过了 1 秒"), 5000);
}

void TestWindowTest::signInLeadsToRunningTest() {
    // form_ was built in init() while 张三 was signed in. That it shows 李四 below proves that the
    // sign-in is read when the window is shown, not when it is constructed.
    QFile::remove(QStringLiteral("denglu.txt"));
    serveTeacher(sampleOf(8));
    QWidget mainWindow;
    TForm5 signIn(*session_);
    connect(&signIn, &TForm5::signInConfirmed, form_.get(), &QWidget::show);
    connect(&signIn, &TForm5::backRequested, &mainWindow, &QWidget::show);

    signIn.show();
    QTest::mouseClick(signIn.findChild<QCheckBox*>(QStringLiteral("CheckBox1")), Qt::LeftButton);
    typeKeys(signIn.findChild<QLineEdit*>(QStringLiteral("Edit1")), QStringLiteral("李四"));
    typeKeys(signIn.findChild<QLineEdit*>(QStringLiteral("Edit2")), QStringLiteral("一班"));
    // Without this entry the fake would fall back to its own answer, which is a refusal for a box
    // that offers a choice.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};
    QTest::mouseClick(signIn.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);

    // Waits for the clock alone: startTest() would show the window itself and would also be
    // satisfied by any box the sign-in had recorded.
    QTRY_VERIFY_WITH_TIMEOUT(timer()->isActive(), 10000);
    QVERIFY(!signIn.isVisible());
    QCOMPARE(label("Label1"), QStringLiteral("李四    一班"));
    QCOMPARE(form_->loginLine(), gbk("xm李四    一班"));
    QCOMPARE(form_->page()->scrollBar()->maximum(), 1);
}

void TestWindowTest::typedBytesGoIntoTheReport() {
    serveTeacher(sampleOf(8));
    startTest();
    // From here only ticks() moves the time, so the counts of 29 and 30 below are exact.
    timer()->stop();

    // Line 1 typed with its last Chinese character wrong: 13 of 16 bytes right.
    typeKeys(form_->page()->input(1), QStringLiteral("第1行春眠不觉晚"));
    // Counted in GBK bytes: the six right Chinese characters give 12 and the digit gives 1, which
    // makes 13.
    QCOMPARE(form_->page()->CorrectTotal(), 13);

    // One tick short of a report, to show that the counter reaches 29 without being reset early.
    ticks(29);
    QCOMPARE(label("Label23"), QStringLiteral("时间过了 29 秒"));
    QCOMPARE(form_->reportTick(), 29);
    ticks(1);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 1, 5000);
    // 13 × 60 / 30 = 26 per minute, 13 as Chinese characters.
    QCOMPARE(teacher_->received()[0].line,
             gbk("张三    三年级2班 13个字符/30秒,速度:26字符／分钟。（计算成汉字：13个/分钟。）"));
    // The report counter starts again at 0 while the elapsed time shown goes on to 30; they are
    // separate counts.
    QCOMPARE(form_->reportTick(), 0);
    QCOMPARE(label("Label23"), QStringLiteral("时间过了 30 秒"));
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
}

void TestWindowTest::endWordShowsMessageAndEnds() {
    serveTeacher(sampleOf(8));
    teacher_->setStateWord("jieshuok");
    startTest();
    // Begins as true so that the check below can pass only if the box really opened and the clock
    // was stopped by then.
    bool clockRanDuringMessage = true;
    folder_->fakes.dialogs.whileOpen = [&](const FakeDialogs::Shown&) {
        clockRanDuringMessage = timer()->isActive();
    };

    ticks(30);

    // Nothing here waits: the report, the teacher's answer, the message and the program end all
    // have to be done when the thirtieth tick returns. The program end is a fake, so the test can
    // go on and look at the files.
    QVERIFY(!clockRanDuringMessage);
    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{QString::fromUtf8(kEndMessage)});
    QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("打字"));
    QCOMPARE(folder_->fakes.speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 480}}));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));
    // The teacher's end word removes the sample but keeps the sign-in, whereas a student who
    // confirms closing loses both, as closeQuestion() checks.
    QVERIFY(QFile::exists(QStringLiteral("denglu.txt")));
}

void TestWindowTest::closeQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes ends the test") << true;
    QTest::newRow("No goes on") << false;
}

void TestWindowTest::closeQuestion() {
    QFETCH(bool, yes);
    serveTeacher(sampleOf(8));
    startTest();
    folder_->fakes.dialogs.answers = {yes ? Dialogs::Answer::Yes : Dialogs::Answer::No};

    QCOMPARE(form_->close(), yes);

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    const auto& box = folder_->fakes.dialogs.shown[0];
    QCOMPARE(box.caption, QStringLiteral("请确认"));
    QCOMPARE(box.text, QStringLiteral("张三    :\r\r  你是否真的结束测试？"));
    QCOMPARE(box.buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(folder_->fakes.programEnd.calls, yes ? 1 : 0);
    QCOMPARE(QFile::exists(QStringLiteral("denglu.txt")), !yes);
    QCOMPARE(QFile::exists(QStringLiteral("shouyang.txt")), !yes);
    if (!yes) {
        QVERIFY(form_->isVisible());
        QVERIFY(timer()->isActive());
    }
}

void TestWindowTest::endWordWhileCloseQuestionOpen() {
    serveTeacher(sampleOf(8));
    startTest();
    timer()->stop();
    teacher_->setStateWord("jieshuok");
    // The question keeps the clock going; the report due meanwhile ends the program.
    folder_->fakes.dialogs.whileOpen = [this](const FakeDialogs::Shown& box) {
        // The end message opened by the thirtieth tick calls this function again; the caption test
        // keeps that inner call from ticking once more.
        if (box.caption == u"请确认") {
            ticks(30);
        }
    };
    // The fake takes an answer only after whileOpen returns, so the inner box is served first: Ok
    // goes to the end message and No to the question. Boxes are recorded on opening, though, so
    // the question is text 0 and the end message text 1.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::No};
    form_->close();
    QCOMPARE(folder_->fakes.dialogs.texts().value(1), QString::fromUtf8(kEndMessage));
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));
}

void TestWindowTest::unreachableTeacher() {
    startTest();  // every sample port refuses

    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{QString::fromUtf8(kNoTeacherMessage)});
    QCOMPARE(folder_->fakes.speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 480}}));
    QVERIFY(form_->sampleUnusable());
    QVERIFY(!timer()->isActive());
    QCOMPARE(label("Label1"), QStringLiteral("张三    三年级2班"));

    // Typing in a page that never started stores and counts nothing that matters, and does not
    // crash.
    typeKeys(form_->page()->input(1), QStringLiteral("abc"));

    // Emptied so that the check after close() sees only boxes opened by closing.
    folder_->fakes.dialogs.shown.clear();
    QVERIFY(form_->close());
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());  // no question
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
}

void TestWindowTest::shortSampleRunsDegraded_data() {
    QTest::addColumn<QByteArray>("sample");
    // Seven is the largest count that is still too short; signInLeadsToRunningTest() covers eight,
    // the smallest that works.
    QTest::newRow("7 lines") << sampleOf(7);
    QTest::newRow("empty") << QByteArray();
}

void TestWindowTest::shortSampleRunsDegraded() {
    QFETCH(QByteArray, sample);
    serveTeacher(sample);
    startTest();

    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{QString::fromUtf8(kShortMessage)});
    QVERIFY(form_->sampleUnusable());
    // Unlike an unreachable teacher, a short sample leaves the clock running, since the reports
    // depend on it.
    QVERIFY(timer()->isActive());
    QVERIFY(form_->page()->sampleLabel(1)->isHidden());
    QVERIFY(form_->page()->markerLabel(8)->isHidden());

    // Reports still go out, and the end word still ends the run.
    timer()->stop();
    teacher_->setStateWord("jieshuok");
    folder_->fakes.dialogs.shown.clear();
    ticks(30);
    QTRY_COMPARE_WITH_TIMEOUT(teacher_->received().size(), 1, 5000);
    QCOMPARE(folder_->fakes.programEnd.calls, 1);

    // Closing asks nothing.
    folder_->fakes.dialogs.shown.clear();
    form_->close();
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
}

void TestWindowTest::longSampleKeeps200Lines() {
    serveTeacher(sampleOf(230));
    startTest();
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QCOMPARE(form_->page()->LineCount(), 200);
    // Follows from the 200 lines kept, not the 230 served: 200 - 8 + 1 = 193.
    QCOMPARE(form_->page()->scrollBar()->maximum(), 193);
    QCOMPARE(form_->page()->SampleLine(200), gbk("第200行春眠不觉晓"));
}

void TestWindowTest::unreadableSignInEndsStart() {
    QFile::remove(QStringLiteral("denglu.txt"));
    QVERIFY(QDir().mkdir(QStringLiteral("denglu.txt")));  // exists, cannot be read
    // The teacher is up and has a good sample, so a missing shouyang.txt can only come from the
    // sign-in failure.
    serveTeacher(sampleOf(8));
    startTest();
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QCOMPARE(folder_->fakes.dialogs.shown[0].icon, Dialogs::Icon::Critical);
    QVERIFY(!timer()->isActive());
    QVERIFY(!QFile::exists(QStringLiteral("shouyang.txt")));  // no fetch
}

// In exam mode the test window going inactive is a focus loss even when another window of the
// program takes its place, and counts once however the window system says it; a modal box of the
// program's own (an alert) is none. Outside exam mode only the program as a whole going
// inactive counts.
void TestWindowTest::examModeCountsEveryWindowLoss() {
    for (const bool exam : {false, true}) {
        // Has to come before the window is built, as the page's way of counting is already fixed
        // when it is checked right after construction.
        Settings::setExamMode(exam);
        StudentSession session;
        TForm2 form(session);
        QCOMPARE(form.page()->countsEveryWindowLoss(), exam);
        // No teacher: the start fails with a message, and only the counting is looked at.
        const quint16 closed = TeacherStandIn::closedPort();
        session.sitting().endpoints().samplePorts = {closed, closed, closed};
        session.sitting().endpoints().reportPorts = {closed, closed, closed};
        const auto losses = [&session] { return session.page().keystrokeCounts().focusLosses; };
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form, 10000));
        // Taken once the window is active, so that focus changes during the start and its message
        // do not enter the comparison.
        const qint64 before = losses();

        QMessageBox alert(QMessageBox::Information, QStringLiteral("信息"), QStringLiteral("提示"),
                          QMessageBox::Ok, &form);
        alert.setModal(true);
        alert.show();
        alert.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&alert, 10000));
        alert.hide();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form, 10000));
        QCOMPARE(losses(), before);

        QWidget other;
        other.setWindowTitle(QStringLiteral("别的窗口"));
        other.resize(200, 100);
        other.setAttribute(Qt::WA_ShowWithoutActivating);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other, 10000));
        // The program as a whole stays active here, so only exam mode counts the change: before +
        // 1 with it, before without.
        QCOMPARE(losses(), before + (exam ? 1 : 0));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form, 10000));
        // Coming back must not add a second loss for the same absence.
        QCOMPARE(losses(), before + (exam ? 1 : 0));
        const protocol::EvidenceLine line =
            StudentSession::evidenceOf(session.page().keystrokeCounts(), Settings::examMode());
        QCOMPARE(line.examMode, exam);
        QCOMPARE(line.focusLosses, before + (exam ? 1 : 0));
    }
    Settings::setExamMode(false);
}

QTEST_MAIN(TestWindowTest)
#include "sitting_window_test.moc"
