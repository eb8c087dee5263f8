// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in window, driven through its controls.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "fakes.h"
#include "student/sign_in_window.h"
#include "student/student_session.h"
#include "temporary_program_folder.h"
#include "typing_keys.h"

using namespace dazi;
using namespace dazi::test;

// Drives the sign-in window with simulated clicks and key presses, then checks its controls, the
// recorded dialogs and denglu.txt in the current folder. The test framework runs init before each
// test and cleanup after it, so no state passes between tests. Two plain widgets take the places
// of the main and test windows and are shown by the form's signals, so their visibility tells
// which request was emitted. A test calls showForm first, because the focus checks need an active
// window, and ticks the box before typing. Dialog answers are queued before the submit button is
// clicked.
class SignInTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void tickingTheBoxExpandsForGood();
    void submitEnabledExactlyWhileBothFilled();
    void enterInNameMovesToClass();
    void confirmedSignInWritesRecordAndOpensTest();
    void cancelWritesAndOpensNothing();
    void writeFailureKeepsTheWindow();
    void closeReturnsToMainAndKeepsState();

  private:
    template <typename T>
    T* child(const char* name) {
        auto* widget = form_->findChild<T*>(QString::fromLatin1(name));
        // A missing control ends the whole test program. QVERIFY cannot be used here because it
        // returns without a value, and a null pointer would only crash later at the caller.
        if (!widget) {
            qFatal("no control %s", name);
        }
        return widget;
    }
    void showForm();
    void expandAndFill(const QString& name, const QString& klass);

    std::unique_ptr<TemporaryProgramFolder> folder_;
    std::unique_ptr<QWidget> main_;
    std::unique_ptr<QWidget> test_;
    std::unique_ptr<StudentSession> session_;
    std::unique_ptr<TForm5> form_;
};

void SignInTest::init() {
    folder_ = std::make_unique<TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    main_ = std::make_unique<QWidget>();
    test_ = std::make_unique<QWidget>();
    session_ = std::make_unique<StudentSession>();
    // The form is built on this test's own session, so both are renewed together and a name typed
    // in one test cannot show up in the next.
    form_ = std::make_unique<TForm5>(*session_);
    // Stand-ins for the windows the program shows on the sign-in window's requests.
    connect(form_.get(), &TForm5::signInConfirmed, test_.get(), &QWidget::show);
    connect(form_.get(), &TForm5::backRequested, main_.get(), &QWidget::show);
}

void SignInTest::cleanup() {
    // Teardown reverses the order in init: the form goes before the session it was given, and the
    // folder goes last.
    form_.reset();
    session_.reset();
    test_.reset();
    main_.reset();
    folder_.reset();
}

// A failed QVERIFY here leaves only this helper. The test that called it runs on, although it is
// already marked as failed.
void SignInTest::showForm() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// The box is ticked first because that expands the window to the part with the two fields.
void SignInTest::expandAndFill(const QString& name, const QString& klass) {
    QTest::mouseClick(child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    typeKeys(child<QLineEdit>("Edit1"), name);
    typeKeys(child<QLineEdit>("Edit2"), klass);
}

void SignInTest::tickingTheBoxExpandsForGood() {
    showForm();
    // size() leaves out the window frame, while the expanded height below is compared with
    // frameGeometry(), which includes it. The two figures are therefore not on the same scale.
    QCOMPARE(form_->size(), QSize(467, 204));
    QCOMPARE(form_->windowTitle(), QStringLiteral("打字测试----登录    （学生机）"));
    auto* box = child<QCheckBox>("CheckBox1");
    QCOMPARE(box->text(), QStringLiteral("我已阅读以上内容"));
    QVERIFY(!child<QPushButton>("BitBtn1")->isEnabled());

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(form_->frameGeometry().height(), TForm5::kExpandedOuterHeight);
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());
    QVERIFY(child<QLineEdit>("Edit1")->hasFocus());

    QTest::mouseClick(box, Qt::LeftButton);  // a disabled box cannot be unticked
    QVERIFY(box->isChecked());
    QCOMPARE(form_->frameGeometry().height(), TForm5::kExpandedOuterHeight);
}

void SignInTest::submitEnabledExactlyWhileBothFilled() {
    showForm();
    QTest::mouseClick(child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    auto* name = child<QLineEdit>("Edit1");
    auto* klass = child<QLineEdit>("Edit2");
    auto* submit = child<QPushButton>("BitBtn1");

    typeKeys(name, QStringLiteral("张三"));
    QVERIFY(!submit->isEnabled());
    typeKeys(klass, QStringLiteral("1"));
    QVERIFY(submit->isEnabled());
    name->setFocus();
    // The name holds two characters. The first Backspace leaves 张, so the button stays enabled;
    // the second empties the field and disables it.
    QTest::keyClick(name, Qt::Key_Backspace);
    QVERIFY(submit->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    QVERIFY(!submit->isEnabled());
    typeKeys(name, QStringLiteral(" "));  // blanks count as filled
    QVERIFY(submit->isEnabled());
    klass->setFocus();
    // The name still holds its blank, so only the emptied class can be what disables the button
    // here.
    QTest::keyClick(klass, Qt::Key_Backspace);
    QVERIFY(!submit->isEnabled());
}

void SignInTest::enterInNameMovesToClass() {
    showForm();
    QTest::mouseClick(child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    auto* name = child<QLineEdit>("Edit1");
    typeKeys(name, QStringLiteral("李四"));
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(child<QLineEdit>("Edit2")->hasFocus());
    QCOMPARE(name->text(), QStringLiteral("李四"));
    // No dialog means that Enter only moved the focus and did not submit.
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
}

void SignInTest::confirmedSignInWritesRecordAndOpensTest() {
    // An earlier, longer record is replaced whole.
    writeBytes(QStringLiteral("denglu.txt"), "xmold name    old class\r\nsecond line\r\n");
    showForm();
    expandAndFill(QStringLiteral("张 三"), QStringLiteral("三年级2班"));
    // The answer must be in place before the click, because the confirmation runs inside it.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};

    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);

    // Exactly one box: the question, with no error message after it.
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    const auto& box = folder_->fakes.dialogs.shown[0];
    QCOMPARE(box.caption, QStringLiteral("请确认！"));
    QCOMPARE(box.text, QStringLiteral("你的姓名是：张 三\r班级是：三年级2班"));
    QCOMPARE(box.buttons, Dialogs::Buttons::OkCancel);
    // The whole file is compared, so a leftover of the longer old record would fail here. The
    // blank inside the name is kept; four blanks separate name and class.
    QCOMPARE(readBytes(QStringLiteral("denglu.txt")),
             QByteArray("xm") + gbk("张 三") + "    " + gbk("三年级2班") + "\r\n");
    QVERIFY(test_->isVisible());
    QVERIFY(!form_->isVisible());
}

void SignInTest::cancelWritesAndOpensNothing() {
    showForm();
    expandAndFill(QStringLiteral("王五"), QStringLiteral("二班"));
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Cancel};
    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));
    QVERIFY(form_->isVisible());
    QVERIFY(!test_->isVisible());
    QVERIFY(child<QPushButton>("BitBtn1")->isEnabled());
}

void SignInTest::writeFailureKeepsTheWindow() {
    // A folder of that name makes opening the file for writing fail.
    QVERIFY(QDir().mkdir(QStringLiteral("denglu.txt")));  // a record that cannot be written
    showForm();
    expandAndFill(QStringLiteral("王五"), QStringLiteral("二班"));
    // The first answer confirms the question, the second dismisses the error message.
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok, Dialogs::Answer::Ok};
    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 2);
    QCOMPARE(folder_->fakes.dialogs.shown[1].icon, Dialogs::Icon::Critical);
    QVERIFY(folder_->fakes.dialogs.shown[1].text.contains(QStringLiteral("denglu.txt")));
    QVERIFY(form_->isVisible());
    QVERIFY(!test_->isVisible());
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("王五"));
    QVERIFY(child<QPushButton>("BitBtn1")->isEnabled());

    // Once the obstacle is gone, submitting again works.
    QVERIFY(QDir().rmdir(QStringLiteral("denglu.txt")));
    folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};
    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
    QVERIFY(test_->isVisible());
}

void SignInTest::closeReturnsToMainAndKeepsState() {
    showForm();
    expandAndFill(QStringLiteral("赵六"), QStringLiteral("三班"));
    // close() returns true only if the window accepted the close event.
    QVERIFY(form_->close());
    QVERIFY(main_->isVisible());
    QVERIFY(!form_->isVisible());
    QVERIFY(!QFile::exists(QStringLiteral("denglu.txt")));

    // The same form object is shown again, so the box, both texts and the expanded height must
    // have survived the close.
    showForm();
    QCOMPARE(form_->frameGeometry().height(), TForm5::kExpandedOuterHeight);
    QVERIFY(child<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!child<QCheckBox>("CheckBox1")->isEnabled());
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("赵六"));
    QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("三班"));
    QVERIFY(child<QPushButton>("BitBtn1")->isEnabled());
}

// Widgets need a full QApplication, which this macro creates. The moc file is included because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SignInTest)
#include "sign_in_test.moc"
