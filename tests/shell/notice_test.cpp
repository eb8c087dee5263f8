// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's ready notice as the student program's windows take it, sent by a real console's
// room answering on loopback: the box belongs to a shown window and never ends the program; a
// test under way ignores it, whichever room sent it; a student whose fetch failed waits and
// starts by itself once its own teacher is ready, also while the message is still open.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include "fakes.h"
#include "platform/production.h"
#include "platform/settings.h"
#include "protocol/room_discovery.h"
#include "shell/main_window.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "teacher_stand_in.h"
#include "temporary_program_folder.h"
#include "test_program.h"

using namespace dazi;
using namespace dazi::test;

namespace {

const QHostAddress kOwnTeacher(QStringLiteral("127.0.0.1"));
const QHostAddress kOtherRoom(QStringLiteral("127.0.0.2"));
const QString kNotice = QString::fromUtf16(protocol::kReadyNotice);
const QString kNotReady =
    QStringLiteral("教师主机还未启动或未连接成功，请先退出系统，然后等待通知！");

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

// Qt's own boxes, as the program shows them, except that the sign-in's confirmation is answered
// OK at once. Every text shown is kept.
class QtBoxes final : public Dialogs {
  public:
    explicit QtBoxes(Dialogs* qt) : qt_(qt) {}
    QStringList shown;
    Answer message(QWidget* parent, Icon icon, const QString& caption, const QString& text,
                   Buttons buttons) override {
        shown.append(text);
        if (buttons == Buttons::OkCancel) {
            return Answer::Ok;
        }
        return qt_->message(parent, icon, caption, text, buttons);
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&,
                     const QString&) override {
        return {};
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&, const QString&,
                     const QString&) override {
        return {};
    }

  private:
    Dialogs* qt_;
};

// The box of that text that is open, if any.
QMessageBox* openBox(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

}  // namespace

class NoticeTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void noticeBoxNeverEndsTheProgram_data();
    void noticeBoxNeverEndsTheProgram();
    void aTestUnderWayIgnoresEveryNotice();
    void earlyStudentWaitsForItsOwnTeacher_data();
    void earlyStudentWaitsForItsOwnTeacher();
    void noticeWhileTheMessageIsOpenStartsTheTest();

  private:
    // Shows the sign-in window from the main window, ticked and filled in.
    void openSignIn();
    // Signs in, which opens the test window and starts its fetch.
    void submit();
    // Qt's boxes in the place of the scripted ones.
    void useQtBoxes();
    // A console of the teacher's name on that loopback address sends its notice; returns once
    // the student program has heard it.
    void noticeFrom(const QHostAddress& address);
    // The stand-in teacher serves the sample on the ports the student draws.
    void teacherStarts();
    StudentSitting::Stage stage() { return program_->studentSession().sitting().stage(); }

    std::unique_ptr<TemporaryProgramFolder> folder_;
    protocol::RoomNetwork savedNetwork_;
    std::unique_ptr<QtBoxes> qtBoxes_;
    std::unique_ptr<TestProgram> program_;
    std::unique_ptr<TeacherStandIn> teacher_;
};

void NoticeTest::init() {
    folder_ = std::make_unique<TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    // The room on loopback ports of its own, and a teacher named by its address: nothing leaves
    // this machine, and no name service is asked.
    Settings::setTeacherHostName(kOwnTeacher.toString());
    savedNetwork_ = protocol::roomNetwork();
    protocol::roomNetwork() = {true, {kOwnTeacher}, freeUdpPort(), freeUdpPort()};
    program_ = std::make_unique<TestProgram>();
    program_->show();
    QVERIFY(QTest::qWaitForWindowExposed(program_->mainWindow()));
}

void NoticeTest::cleanup() {
    program_.reset();
    teacher_.reset();
    qtBoxes_.reset();
    protocol::roomNetwork() = savedNetwork_;
    folder_.reset();
}

void NoticeTest::useQtBoxes() {
    installProductionServices();
    qtBoxes_ = std::make_unique<QtBoxes>(services().dialogs);
    services().dialogs = qtBoxes_.get();
    services().speaker = &folder_->fakes.speaker;
    services().desktop = &folder_->fakes.desktop;
}

void NoticeTest::openSignIn() {
    QTest::mouseClick(program_->mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn1")),
                      Qt::LeftButton);
    TForm5* signIn = program_->signInWindow();
    QVERIFY(signIn->isVisible());
    QVERIFY(program_->noticeListener().isListening());
    signIn->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->click();
    signIn->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("张三"));
    signIn->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("三年级2班"));
}

void NoticeTest::submit() {
    // The sign-in's confirmation.
    folder_->fakes.dialogs.answers.append(Dialogs::Answer::Ok);
    program_->signInWindow()->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    QVERIFY(program_->sittingWindow()->isVisible());
}

void NoticeTest::noticeFrom(const QHostAddress& address) {
    QSignalSpy heard(&program_->noticeListener(), &protocol::NoticeListener::noticeReceived);
    protocol::RoomResponder console;
    console.setPorts(protocol::roomNetwork().queryPort, protocol::roomNetwork().noticePort);
    console.setTargets({kOwnTeacher});
    console.setBindAddress(address);
    QString error;
    QVERIFY2(console.start(protocol::comparedName(Settings::teacherHostName()), QString(), &error),
             qPrintable(error));
    console.sendNotice(kNotice);
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, 10000);
    QCOMPARE(heard.at(0).at(1).value<QHostAddress>(), address);
}

void NoticeTest::teacherStarts() {
    writeBytes(QStringLiteral("teacher/fayang.txt"), sampleOf(10));
    teacher_ = std::make_unique<TeacherStandIn>();
    const int sample = teacher_->addSample(folder_->file(QStringLiteral("teacher/fayang.txt")));
    const int report = teacher_->addReport();
    teacher_->startServing();
    auto& endpoints = program_->studentSession().sitting().endpoints();
    endpoints.samplePorts[1] = teacher_->port(sample);
    endpoints.reportPorts[1] = teacher_->port(report);
}

void NoticeTest::noticeBoxNeverEndsTheProgram_data() {
    QTest::addColumn<bool>("otherProgramInFront");
    QTest::newRow("sign-in in front") << false;
    QTest::newRow("another program in front") << true;
}

// The sign-in window is a tool window and the main window is hidden: a box of no window would be
// the program's last window, and closing it would end the program.
void NoticeTest::noticeBoxNeverEndsTheProgram() {
    QFETCH(bool, otherProgramInFront);
    useQtBoxes();
    openSignIn();
    TForm5* signIn = program_->signInWindow();
    if (otherProgramInFront) {
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!QApplication::activeWindow());
    }

    bool lastWindowClosed = false;
    QWidget* owner = nullptr;
    bool boxSeen = false;
    const auto connection =
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] { lastWindowClosed = true; });
    // In the application's own loop, where closing the last window would end it.
    QTimer::singleShot(0, this, [&] { noticeFrom(kOwnTeacher); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (QMessageBox* box = openBox(kNotice)) {
            boxSeen = true;
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        } else if (boxSeen) {
            QCoreApplication::exit(7);
        }
    });
    poll.start(20);
    QTimer::singleShot(60000, this, [] { QCoreApplication::exit(1); });
    const int code = QApplication::exec();
    disconnect(connection);

    QCOMPARE(code, 7);
    QVERIFY(boxSeen);
    QVERIFY(!lastWindowClosed);
    QCOMPARE(owner, signIn);
    QVERIFY(signIn->isVisible());
    QCOMPARE(qtBoxes_->shown, QStringList{kNotice});
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
}

// Two rooms on one network whose teachers bear one name: neither notice reaches a student whose
// test has its sample, though one came before the sign-in.
void NoticeTest::aTestUnderWayIgnoresEveryNotice() {
    openSignIn();
    noticeFrom(kOwnTeacher);
    QCOMPARE(folder_->fakes.dialogs.texts(), QStringList{kNotice});

    teacherStarts();
    folder_->fakes.random.draws = {2};
    submit();
    QTRY_COMPARE_WITH_TIMEOUT(stage(), StudentSitting::Stage::Running, 10000);
    const qsizetype fetches = teacher_->accepted().size();
    noticeFrom(kOtherRoom);
    noticeFrom(kOwnTeacher);
    QCOMPARE(stage(), StudentSitting::Stage::Running);
    QVERIFY(program_->studentSession().sitting().clock()->isActive());
    QCOMPARE(teacher_->accepted().size(), fetches);
    QCOMPARE(folder_->fakes.dialogs.texts(),
             (QStringList{kNotice, StudentSession::signInQuestion(QStringLiteral("张三"),
                                                                  QStringLiteral("三年级2班"))}));
}

void NoticeTest::earlyStudentWaitsForItsOwnTeacher_data() {
    QTest::addColumn<bool>("ownTeacher");
    QTest::newRow("its own teacher's notice") << true;
    QTest::newRow("another room's notice") << false;
}

// A student signs in before the teacher has started: the fetch fails and the message says so.
// The student waits in the test window; only the notice of the teacher it asked for fetches the
// sample again and starts the test. Closing while waiting still ends the program unasked.
void NoticeTest::earlyStudentWaitsForItsOwnTeacher() {
    QFETCH(bool, ownTeacher);
    const quint16 closed = TeacherStandIn::closedPort();
    openSignIn();
    auto& endpoints = program_->studentSession().sitting().endpoints();
    endpoints.samplePorts = {closed, closed, closed};
    endpoints.reportPorts = {closed, closed, closed};
    folder_->fakes.random.draws = {3};
    submit();
    QTRY_COMPARE_WITH_TIMEOUT(stage(), StudentSitting::Stage::Failed, 20000);
    QVERIFY(folder_->fakes.dialogs.texts().endsWith(kNotReady));
    const qsizetype boxes = folder_->fakes.dialogs.shown.size();

    folder_->fakes.random.draws = {2};
    teacherStarts();
    noticeFrom(ownTeacher ? kOwnTeacher : kOtherRoom);
    if (ownTeacher) {
        QTRY_COMPARE_WITH_TIMEOUT(stage(), StudentSitting::Stage::Running, 10000);
        QVERIFY(program_->studentSession().sitting().clock()->isActive());
        QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sampleOf(10));
        // No box for the notice, nor any other.
        QCOMPARE(folder_->fakes.dialogs.shown.size(), boxes);
        return;
    }
    // A fetch that should not be would start from here.
    QCoreApplication::processEvents();
    QCOMPARE(stage(), StudentSitting::Stage::Failed);
    QVERIFY(teacher_->accepted().isEmpty());
    program_->sittingWindow()->close();
    QCOMPARE(folder_->fakes.dialogs.shown.size(), boxes);
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
}

// The student has not yet pressed OK on the message when the teacher is ready: the message goes
// by itself and the test starts.
void NoticeTest::noticeWhileTheMessageIsOpenStartsTheTest() {
    useQtBoxes();
    const quint16 closed = TeacherStandIn::closedPort();
    openSignIn();
    auto& endpoints = program_->studentSession().sitting().endpoints();
    endpoints.samplePorts = {closed, closed, closed};
    folder_->fakes.random.draws = {3};
    // The message is open in the window's start, inside the sign-in's click: the teacher comes
    // while it is open.
    bool noticeSent = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!noticeSent && openBox(kNotReady)) {
            noticeSent = true;
            folder_->fakes.random.draws = {2};
            teacherStarts();
            noticeFrom(kOwnTeacher);
        }
    });
    poll.start(20);
    submit();
    QTRY_VERIFY_WITH_TIMEOUT(noticeSent, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(stage(), StudentSitting::Stage::Running, 10000);
    QVERIFY(!openBox(kNotReady));
    QCOMPARE(readBytes(QStringLiteral("shouyang.txt")), sampleOf(10));
    QCOMPARE(qtBoxes_->shown.count(kNotReady), 1);
    QVERIFY(!qtBoxes_->shown.contains(kNotice));
}

QTEST_MAIN(NoticeTest)
#include "notice_test.moc"
