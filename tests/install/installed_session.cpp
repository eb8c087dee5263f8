// SPDX-License-Identifier: GPL-3.0-or-later
// A student's session in a program folder that the installed program laid out: the shell test
// of the installation runs this as the same unprivileged user, with the folder as the current
// directory. Practice opens the default text; signing in writes the sign-in record there.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "fakes.h"
#include "platform/text_lines.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "shell/main_window.h"
#include "student/sign_in_window.h"
#include "student/student_session.h"
#include "test_program.h"
#include "typing/typing_page.h"
#include "typing_keys.h"

using namespace dazi;
using namespace dazi::test;

// Walks through the real windows by clicking buttons found by object name, while FakeServices
// takes the place of the message boxes. The files are named relative to the current directory, so
// initTestCase must have entered the program folder first.
class InstalledSession : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString folder = qEnvironmentVariable("DAZI_SESSION_FOLDER");
        // An unset variable and an empty one both stop the run here, before anything is read from
        // or written to the wrong folder.
        QVERIFY2(!folder.isEmpty(), "DAZI_SESSION_FOLDER names the program folder");
        QVERIFY(QDir::setCurrent(folder));
    }

    void practiceOpensTheDefaultText() {
        FakeServices fakes;
        // Read with the page's own line limit, so that the count compared below also holds for a
        // file longer than the page can take.
        const auto expected = readLines(QStringLiteral("default.txt"), TypingPage::kMaxLines);
        QVERIFY(expected && !expected->isEmpty());
        TestProgram windows;
        windows.show();
        // Each click leads to the next window: the main window's button to the text choice, and
        // that window's button to practice. The tests wait for each to become visible before using
        // it.
        windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn2"))->click();
        QTRY_VERIFY(windows.textChoiceWindow()->isVisible());
        windows.textChoiceWindow()->findChild<QPushButton*>(QStringLiteral("Button7"))->click();
        QTRY_VERIFY(windows.practiceWindow()->isVisible());
        QTRY_COMPARE(windows.practiceWindow()->page()->LineCount(), int(expected->size()));
        // A problem with the laid-out files that is reported in a box would show up here, with its
        // text.
        QVERIFY2(fakes.dialogs.shown.isEmpty(), qPrintable(fakes.dialogs.texts().join(u'|')));
    }

    void signInWritesTheRecord() {
        FakeServices fakes;
        // Set before the form is used, so that a box it shows finds its answer ready.
        fakes.dialogs.answers = {Dialogs::Answer::Ok};
        // Two bare widgets take the place of the windows that follow; being shown is the trace
        // that a signal was emitted.
        QWidget main;
        QWidget test;
        StudentSession session;
        TForm5 form(session);
        QObject::connect(&form, &TForm5::signInConfirmed, &test, &QWidget::show);
        QObject::connect(&form, &TForm5::backRequested, &main, &QWidget::show);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->click();
        typeKeys(form.findChild<QLineEdit*>(QStringLiteral("Edit1")), QStringLiteral("张三"));
        typeKeys(form.findChild<QLineEdit*>(QStringLiteral("Edit2")), QStringLiteral("一班"));
        form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        // The record is "xm", the name, four spaces, the class and CR LF. In GBK a Chinese
        // character takes two bytes, so this one is 2 + 4 + 4 + 4 + 2 = 16 bytes.
        QCOMPARE(readBytes(QStringLiteral("denglu.txt")), gbk("xm张三    一班\r\n"));
        // Visible only if the form emitted signInConfirmed.
        QVERIFY(test.isVisible());
    }
};

QTEST_MAIN(InstalledSession)
#include "installed_session.moc"
