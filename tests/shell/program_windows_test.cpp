// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <functional>

#include "fakes.h"
#include "platform/program_version.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "shell/about_window.h"
#include "shell/main_window.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "teacher/console/teacher_window.h"
#include "temporary_program_folder.h"
#include "test_program.h"

using namespace dazi;
using namespace dazi::test;

// Drives the whole program through a TestProgram and checks which of its windows are visible after
// each button, key or menu command. Boxes, opened addresses and requests to end the program go to
// the fakes held by folder_, so a test reads them back as lists and counts, and the test process
// runs on. init() makes a new program folder for each test, and the test then builds its own
// TestProgram on top of it. That order matters, since creating the windows already reads and
// writes files in the folder.
class ProgramWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test and each data row, so text files, locks and recorded boxes of one run
    // are gone in the next.
    void init() {
        folder_ = std::make_unique<TemporaryProgramFolder>();
        QVERIFY(folder_->isValid());
        // Three short GBK lines are enough here: startShowsOnlyTheMainWindow() compares the copy
        // made from this file byte for byte.
        writeBytes(QStringLiteral("default.txt"), gbk("第一行\r\n第二行\r\n第三行\r\n"));
        QDir().mkpath(QStringLiteral("qv30cj/cj"));
    }
    // The test's local TestProgram has been destroyed by now, so the windows go before the folder
    // and the fakes they use.
    void cleanup() { folder_.reset(); }

    void startShowsOnlyTheMainWindow() {
        TestProgram windows;
        // Creating the windows already puts the default practice text in place.
        QCOMPARE(readBytes(QStringLiteral("yangwen.txt")),
                 readBytes(QStringLiteral("default.txt")));
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        QCOMPARE(visibleWindows(windows), QList<QWidget*>{windows.mainWindow()});
        // Waited for and not read at once, because the title is set when the window is activated,
        // which can come after it is exposed.
        QTRY_COMPARE(windows.mainWindow()->windowTitle(), QStringLiteral("欢迎使用!"));
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0, 255, 255));
        QCOMPARE(QApplication::applicationName(), QStringLiteral("打字"));

        auto* menu = windows.mainWindow()->findChild<QMenu*>(QStringLiteral("N5"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral(" 系 统"));
        QStringList captions;
        for (QAction* action : menu->actions()) {
            // Joining name and caption lets one comparison check the order, the names and the
            // texts of the whole menu. A separator would show up as a bare "=" and fail it.
            captions << action->objectName() + QLatin1Char('=') + action->text();
        }
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("N6=启动教师机（测试模式）"),
                              QStringLiteral("N8=关于..."), QStringLiteral("N9=帮助(？)")}));
    }

    // The target is a key of byNumber in the test itself. Two commands, the practice button and
    // the Enter key, lead to the same window, 4.
    void commandShowsExactlyOneWindow_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("target");
        QTest::newRow("student button") << QStringLiteral("BitBtn1") << 5;
        QTest::newRow("practice button") << QStringLiteral("BitBtn2") << 4;
        QTest::newRow("enter key") << QStringLiteral("Enter") << 4;
        QTest::newRow("teacher menu") << QStringLiteral("N6") << 7;
        QTest::newRow("about menu") << QStringLiteral("N8") << 6;
    }
    void commandShowsExactlyOneWindow() {
        QFETCH(QString, command);
        QFETCH(int, target);
        TestProgram windows;
        windows.show();
        // One row sends a key, and Qt matches a window's shortcuts only while that window is
        // active, so waiting for exposure would not be enough.
        QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
        if (command == QLatin1String("Enter")) {
            QTest::keyClick(windows.mainWindow(), Qt::Key_Return);
        } else if (command.startsWith(QLatin1String("BitBtn"))) {
            QTest::mouseClick(windows.mainWindow()->findChild<QToolButton*>(command),
                              Qt::LeftButton);
        } else {
            // Triggers the action without opening the menu, so no popup is left on the screen to
            // disturb the check.
            windows.mainWindow()->findChild<QAction*>(command)->trigger();
        }
        const QMap<int, QWidget*> byNumber{{4, windows.textChoiceWindow()},
                                           {5, windows.signInWindow()},
                                           {6, windows.aboutWindow()},
                                           {7, windows.teacherConsole()}};
        // Comparing the whole list also proves that the main window has gone: "BitBtn1" has target
        // 5 and expects the sign-in window alone. A number that is not in the map gives a null
        // pointer, which no visible window equals, so a mistyped row fails.
        QCOMPARE(visibleWindows(windows), QList<QWidget*>{byNumber.value(target)});
        // Opening the teacher console (7) may show boxes on its way; every other command must open
        // its window without one.
        QVERIFY(folder_->fakes.dialogs.shown.isEmpty() || target == 7);
    }

    void aboutWindowReturnsAndLogoOpensAddress() {
        TestProgram windows;
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        windows.mainWindow()->N8Click();
        auto* logo = windows.aboutWindow()->findChild<QLabel*>(QStringLiteral("Image1"));
        QTest::mouseClick(logo, Qt::LeftButton);
        // The logo opens the project's page, a file that is there: in a build tree the
        // sources' README.
        QCOMPARE(folder_->fakes.desktop.opened.size(), 1);
        const QUrl page(folder_->fakes.desktop.opened[0]);
        QVERIFY2(page.isLocalFile() && QFileInfo(page.toLocalFile()).isFile(),
                 qPrintable(page.toString()));
        QCOMPARE(page.fileName(), QStringLiteral("README.md"));
        // Spoils the title on purpose. Without this the last check would pass on the title left
        // from the first activation, and would not show that returning activates the window again.
        windows.mainWindow()->setWindowTitle(QStringLiteral("changed"));
        auto* close = windows.aboutWindow()->findChild<QLabel*>(QStringLiteral("Label8"));
        QCOMPARE(close->text(), QStringLiteral("×"));
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(visibleWindows(windows), QList<QWidget*>{windows.mainWindow()});
        // Returning runs the main window's activation again.
        QTRY_COMPARE(windows.mainWindow()->windowTitle(), QStringLiteral("欢迎使用!"));
    }

    // Every window that shows the version shows the build's, each in its caption's own form.
    void windowsShowTheBuildsVersion() {
        const QString version = QStringLiteral(DAZI_PROJECT_VERSION);
        // Checked before the captions, so that a failure further down points to a caption and not
        // to programVersion().
        QCOMPARE(programVersion(), version);
        TestProgram windows;
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        // Gives "<no Label5>" for a label that is not there, so a renamed label fails with a
        // readable text and not with a crash on a null pointer.
        auto text = [](QWidget* window, const char* name) {
            auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
        };
        QCOMPARE(text(windows.mainWindow(), "Label5"), QStringLiteral("v") + version);
        QCOMPARE(text(windows.aboutWindow(), "Label9"),
                 QStringLiteral(" 打字测试(QV) ") + version + QStringLiteral("   "));
        QCOMPARE(text(windows.aboutWindow(), "Label3"), QStringLiteral("版本：") + version);
        QCOMPARE(text(windows.practiceWindow(), "Label3"),
                 QStringLiteral("打字测试(QV)") + version);
        QCOMPARE(windows.sittingWindow()->windowTitle(),
                 QStringLiteral("打字测试（QV）") + version + QStringLiteral("  "));
        // The console's title is read only after the menu has opened it, unlike the captions
        // above, which are checked on windows that were never shown.
        windows.mainWindow()->findChild<QAction*>(QStringLiteral("N6"))->trigger();
        QTRY_VERIFY(windows.teacherConsole()->isVisible());
        // Only the beginning of the title is fixed, so whatever the console adds after it does not
        // matter here.
        QTRY_VERIFY2(windows.teacherConsole()->windowTitle().startsWith(
                         QStringLiteral("打字测试（ＱＶ）v") + fullWidthVersion(version) +
                         QStringLiteral("　 教师机")),
                     qPrintable(windows.teacherConsole()->windowTitle()));
    }

    // The about window states what the program is and under which licence, and nothing made up:
    // no placeholder address, no rights reserved.
    void aboutWindowStatesTheLicence() {
        TestProgram windows;
        windows.show();
        windows.mainWindow()->N8Click();
        QVERIFY(QTest::qWaitForWindowExposed(windows.aboutWindow()));
        // Captions and tool tips are gathered into one text, so a statement counts as made in
        // either place, and a placeholder is found in either too.
        QStringList texts;
        for (auto* label : windows.aboutWindow()->findChildren<QLabel*>()) {
            texts << label->text() + label->toolTip();
        }
        const QString all = texts.join(QLatin1Char('\n'));
        for (const QString& stated :
             {QStringLiteral("打字（dazi）"), QStringLiteral("许可证：GPL-3.0-or-later"),
              QStringLiteral("版本：") + programVersion(), AboutInfo::projectPage()}) {
            QVERIFY2(all.contains(stated), qPrintable(stated + QLatin1String(" not in:\n") + all));
        }
        for (const QString& placeholder :
             {QStringLiteral("example"), QStringLiteral("保留一切权利"), QStringLiteral("示例")}) {
            QVERIFY2(!all.contains(placeholder), qPrintable(all));
        }
        // Every line fits on the window's card (the close mark sits on its corner).
        for (auto* label : windows.aboutWindow()->findChildren<QLabel*>()) {
            if (!label->text().isEmpty() && label->objectName() != QLatin1String("Label8")) {
                // QRect::right() is the last column inside the label, x + width - 1: a label at x
                // 20 that is 313 wide ends at 332 and passes, one that is 314 wide ends at 333 and
                // fails.
                QVERIFY2(label->geometry().right() <= 332, qPrintable(label->text()));
            }
        }
    }

    void helpFile_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("present") << true;
        QTest::newRow("missing") << false;
    }
    // The two rows differ only in whether help.chm exists when the command runs; the box depends
    // on that, the call to the viewer does not.
    void helpFile() {
        QFETCH(bool, present);
        if (present) {
            // No whole help file is needed: these four bytes are enough to keep the box away.
            writeBytes(QStringLiteral("help.chm"), "ITSF");
        }
        TestProgram windows;
        windows.show();
        windows.mainWindow()->findChild<QAction*>(QStringLiteral("N9"))->trigger();
        if (present) {
            QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
        } else {
            QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
            QCOMPARE(folder_->fakes.dialogs.shown[0].caption, QStringLiteral("系统错误报告"));
            QCOMPARE(folder_->fakes.dialogs.shown[0].text,
                     QStringLiteral("该帮助文件被破坏或被删除，\r无法运行。"));
            QCOMPARE(folder_->fakes.dialogs.shown[0].buttons, Dialogs::Buttons::Ok);
        }
        // The file is handed to its viewer either way; the main window stays as it was.
        QCOMPARE(folder_->fakes.desktop.opened, QStringList{QStringLiteral("help.chm")});
        QCOMPARE(visibleWindows(windows), QList<QWidget*>{windows.mainWindow()});
    }

    // The temporary folder has no pictures: the buttons say what they do in words.
    void missingPictureShowsTheCaption() {
        TestProgram windows;
        windows.show();
        auto* test = windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn1"));
        auto* practice = windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn2"));
        QCOMPARE(test->text(), QStringLiteral("打字测试"));
        QCOMPARE(practice->text(), QStringLiteral("打字练习"));
        QCOMPARE(test->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    }

    // One program per folder and role: another one's teacher console ends this program with a
    // box that names it; practice still runs beside a test.
    void roleHeldByAnotherProgramEndsThisOne() {
        // The locks are named by role and lie in the program folder. Both are declared before
        // TestProgram and stay held until the test returns, so the role cannot become free
        // halfway.
        QLockFile other(QDir::current().absoluteFilePath(QStringLiteral(".dazi-teacher.lock")));
        // Another QLockFile of this process stands for the other program.
        QVERIFY(other.tryLock(0));
        // The student role is held as well, so that practice opening at the end shows it needs
        // neither of the two locks.
        QLockFile test(QDir::current().absoluteFilePath(QStringLiteral(".dazi-student.lock")));
        QVERIFY(test.tryLock(0));
        TestProgram windows;
        windows.show();
        windows.mainWindow()->findChild<QAction*>(QStringLiteral("N6"))->trigger();
        // The fake only counts the request, which is why the same program can still be used for
        // practice below.
        QCOMPARE(folder_->fakes.programEnd.calls, 1);
        QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
        const QString text = folder_->fakes.dialogs.shown[0].text;
        // QLockFile writes the holder's process id into the file. The holder here is this very
        // process, so its own id must stand in the box.
        QVERIFY2(text.contains(QStringLiteral("已经有一个打字的教师机在运行")) &&
                     text.contains(QString::number(QCoreApplication::applicationPid())),
                 qPrintable(text));
        // Looks for the console by its type among the windows on screen, so it holds whether or
        // not a console was created.
        for (QWidget* window : visibleWindows(windows)) {
            QVERIFY(!qobject_cast<TForm7*>(window));
        }

        windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn2"))->click();
        QTRY_VERIFY(windows.textChoiceWindow()->isVisible());
        // Still the one request from the teacher menu: opening practice has not added a second.
        QCOMPARE(folder_->fakes.programEnd.calls, 1);
    }

    // A lock left by a program that crashed does not keep the role.
    void staleLockIsTakenOver() {
        // A process that ends at once and has been waited for stands for the crashed program.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId();
        // QProcess gives 0 as the id when no process is running, and 0 cannot stand for a dead
        // holder, so 999999 is written then. The lines follow QLockFile's own layout: process id,
        // program name, host name. The host must be this machine's, because QLockFile can tell
        // only of a local process whether it still lives.
        writeBytes(QStringLiteral(".dazi-teacher.lock"),
                   QByteArray::number(deadPid > 0 ? deadPid : 999999) + "\ndazi\n" +
                       QSysInfo::machineHostName().toUtf8() + "\n");
        TestProgram windows;
        windows.show();
        windows.mainWindow()->findChild<QAction*>(QStringLiteral("N6"))->trigger();
        // The pointer is tested first, so the wait also covers the time before a console exists.
        QTRY_VERIFY(windows.teacherConsole() && windows.teacherConsole()->isVisible());
        // Had the lock been respected, the program would have been asked to end once, as in
        // roleHeldByAnotherProgramEndsThisOne().
        QCOMPARE(folder_->fakes.programEnd.calls, 0);
    }

    void closingMainWindowEndsProgram() {
        TestProgram windows;
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        windows.mainWindow()->close();
        // Exactly one request: closing the window must not ask a second time on its way out.
        QCOMPARE(folder_->fakes.programEnd.calls, 1);
    }

  private:
    // Looks only at the windows the program created, so other top-level widgets, such as a tool
    // tip, do not count. Comparing the result with a list of one window therefore means that
    // window and no other.
    static QList<QWidget*> visibleWindows(const TestProgram& windows) {
        QList<QWidget*> visible;
        for (QWidget* w : windows.createdWindows()) {
            if (w->isVisible()) {
                visible.append(w);
            }
        }
        return visible;
    }

    // Owns the program folder and, through it, the fakes; it is empty between cleanup() and the
    // next init().
    std::unique_ptr<TemporaryProgramFolder> folder_;
};

QTEST_MAIN(ProgramWindowsTest)
#include "program_windows_test.moc"
