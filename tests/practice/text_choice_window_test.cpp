// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "practice/practice_session.h"
#include "practice/text_choice_window.h"
#include "temporary_program_folder.h"

using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::writeBytes;

namespace {

// A click on the button's round indicator, which every caption length leaves in place.
void click(QRadioButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Records the order in which windows are shown and hidden.
class VisibilityLog : public QObject {
  public:
    QStringList events;

  protected:
    // Returning false lets each event go on to its widget, so logging does not change what the
    // widgets do. An entry is the object's name and what happened to it, for example "Form4
    // hidden".
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            events.append(watched->objectName() +
                          (event->type() == QEvent::Show ? " shown" : " hidden"));
        }
        return false;
    }
};

}  // namespace

// Works the text choice window inside a temporary program folder. Outcomes are read from
// yangwen.txt, from what the fakes recorded of dialogs and program ends, and from the visibility
// of windows. Each test starts with a fresh folder, session and window, the default text already
// copied.
class TextChoiceWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void creationCopiesTheDefault();
    void pickFromTheTextFolder();
    void pickOutsideTheTextFolderEndsTheProgram_data();
    void pickOutsideTheTextFolderEndsTheProgram();
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void switchingBackCopiesTheDefaultAgain();
    void okAndCancelHideThenShow_data();
    void okAndCancelHideThenShow();

  private:
    QString path(const QString& relative) const { return program_.absoluteFilePath(relative); }
    QRadioButton* radio(const char* name) const { return window_->findChild<QRadioButton*>(name); }
    void pick(const QString& answer);

    std::unique_ptr<dazi::test::TemporaryProgramFolder> folder_;
    // path() builds absolute paths from this, so reading a file for a check does not depend on the
    // current folder, which some tests check as well.
    QDir program_;
    std::unique_ptr<dazi::PracticeSession> session_;
    std::unique_ptr<dazi::TForm4> window_;
};

void TextChoiceWindowTest::init() {
    // The program folder sits one level down, so that its parent holds no text either.
    folder_ = std::make_unique<dazi::test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    program_ = QDir(folder_->program());
    // The files go in before the window is made, because its creation already copies default.txt
    // to yangwen.txt. The texts all differ, so the content of yangwen.txt tells which one was
    // copied.
    writeBytes(path("default.txt"), gbk("缺省的样文\r\n第二行\r\n"));
    writeBytes(path("qvsource/练习一.txt"), gbk("练习的样文\r\n"));
    writeBytes(path("qvsource/deeper/练习二.txt"), gbk("更深的样文\r\n"));
    writeBytes(path("练习三.txt"), gbk("程序文件夹里的样文\r\n"));
    session_ = std::make_unique<dazi::PracticeSession>();
    window_ = std::make_unique<dazi::TForm4>(*session_);
    window_->show();
}

void TextChoiceWindowTest::cleanup() {
    // Taken down in the reverse order of init(): the window was given a reference to the session,
    // and both worked inside the folder.
    window_.reset();
    session_.reset();
    folder_.reset();
}

// The answer is queued for the fake open dialog before the click, because the dialog comes up
// during the click. An empty answer stands for a cancelled dialog.
void TextChoiceWindowTest::pick(const QString& answer) {
    folder_->fakes.dialogs.openAnswers.append(answer);
    click(radio("RadioButton2"));
}

void TextChoiceWindowTest::creationCopiesTheDefault() {
    QCOMPARE(readBytes(path("yangwen.txt")), readBytes(path("default.txt")));
    QVERIFY(radio("RadioButton1")->isChecked());
    QCOMPARE(radio("RadioButton1")->text(), QString("使用系统缺省的样文"));
    QCOMPARE(radio("RadioButton2")->text(), QString(" 选择样文"));
    QCOMPARE(window_->findChild<QPushButton*>("Button7")->text(), QString("确 定"));
    QCOMPARE(window_->findChild<QPushButton*>("Button8")->text(), QString("取消"));
    QCOMPARE(window_->findChild<QLabel*>("Label1")->text(), QString("   确定之后需稍等······"));
}

void TextChoiceWindowTest::pickFromTheTextFolder() {
    pick(path("qvsource/练习一.txt"));

    QCOMPARE(readBytes(path("yangwen.txt")), gbk("练习的样文\r\n"));
    // After a pick from qvsource the current folder has to be the program folder, not the folder
    // of the picked file.
    QCOMPARE(QDir::current(), program_);
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    QCOMPARE(folder_->fakes.dialogs.openCalls.size(), 1);
    const auto& call = folder_->fakes.dialogs.openCalls.at(0);
    QCOMPARE(call.title, QString("请选择名称以“练习”开头的文章"));
    QCOMPARE(QDir(call.directory), QDir(path("qvsource")));
    QCOMPARE(call.filter, QString("*.txt (*.txt)"));
}

void TextChoiceWindowTest::pickOutsideTheTextFolderEndsTheProgram_data() {
    QTest::addColumn<QString>("chosen");
    // One file lies above qvsource and one below it. Both count as outside, since a text has to
    // lie directly in that folder.
    QTest::newRow("the program folder itself") << "练习三.txt";
    QTest::newRow("a folder inside the text folder") << "qvsource/deeper/练习二.txt";
}

void TextChoiceWindowTest::pickOutsideTheTextFolderEndsTheProgram() {
    QFETCH(QString, chosen);
    // Read before the pick, to show at the end that the refused text was not copied over the
    // current one.
    const QByteArray before = readBytes(path("yangwen.txt"));

    pick(path(chosen));

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    const auto& box = folder_->fakes.dialogs.shown.at(0);
    QCOMPARE(box.caption, QString("系统错误报告"));
    QCOMPARE(box.text,
             QString("样文必须在指定的QVSOURCE 文件夹中选择，\r无法继续运行,必须重启QV系统。"));
    QCOMPARE(box.icon, dazi::Dialogs::Icon::None);
    QCOMPARE(box.buttons, dazi::Dialogs::Buttons::Ok);
    // The fake counts the request to end the program in place of ending it, so the checks that
    // follow can run.
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    // Nothing written, neither beside the program folder nor in it.
    QVERIFY(!QFile::exists(QDir(folder_->root()).filePath("yangwen.txt")));
    QVERIFY(!QFile::exists(path("qvsource/yangwen.txt")));
    QCOMPARE(readBytes(path("yangwen.txt")), before);
}

void TextChoiceWindowTest::cancelledDialogChangesNothing_data() {
    QTest::addColumn<bool>("pickedBefore");
    QTest::newRow("first use") << false;
    QTest::newRow("after a pick") << true;
}

void TextChoiceWindowTest::cancelledDialogChangesNothing() {
    QFETCH(bool, pickedBefore);
    if (pickedBefore) {
        pick(path("qvsource/练习一.txt"));
        // Going back to the default makes the next click on RadioButton2 a real change of choice.
        // This click copies default.txt, so the marker "kept" has to be written after it; a copy
        // made during the cancelled pick would then overwrite the marker and be noticed.
        click(radio("RadioButton1"));
        writeBytes(path("yangwen.txt"), "kept");
    }

    pick(QString());

    QCOMPARE(readBytes(path("yangwen.txt")),
             pickedBefore ? QByteArray("kept") : readBytes(path("default.txt")));
    QCOMPARE(QDir::current(), program_);
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QCOMPARE(folder_->fakes.programEnd.calls, 0);
    // The dialog opens at the file chosen last.
    QCOMPARE(folder_->fakes.dialogs.openCalls.constLast().fileName,
             pickedBefore ? path("qvsource/练习一.txt") : QString());
}

void TextChoiceWindowTest::switchingBackCopiesTheDefaultAgain() {
    pick(path("qvsource/练习一.txt"));
    QCOMPARE(readBytes(path("yangwen.txt")), gbk("练习的样文\r\n"));

    click(radio("RadioButton1"));
    QVERIFY(radio("RadioButton1")->isChecked());
    QCOMPARE(readBytes(path("yangwen.txt")), readBytes(path("default.txt")));

    // Clicking the button that is already checked does nothing.
    writeBytes(path("yangwen.txt"), "untouched");
    click(radio("RadioButton1"));
    QCOMPARE(readBytes(path("yangwen.txt")), QByteArray("untouched"));
    // Still the one dialog from the first pick: neither click on RadioButton1 asked for a file.
    QCOMPARE(folder_->fakes.dialogs.openCalls.size(), 1);
}

void TextChoiceWindowTest::okAndCancelHideThenShow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::newRow("OK leads to the practice") << "Button7"
                                              << "Form8";
    QTest::newRow("Cancel leads back to the main window") << "Button8"
                                                          << "Form1";
}

void TextChoiceWindowTest::okAndCancelHideThenShow() {
    QFETCH(QString, button);
    QFETCH(QString, target);
    // Two plain widgets take the places of the main window and the practice window. They are
    // connected straight to the choice's signals, so each is shown while its signal is being
    // emitted and the log holds the true order.
    QWidget main;
    main.setObjectName("Form1");
    QWidget practice;
    practice.setObjectName("Form8");
    connect(window_.get(), &dazi::TForm4::backRequested, &main, &QWidget::show);
    connect(window_.get(), &dazi::TForm4::practiceTextChosen, &practice, &QWidget::show);
    pick(path("qvsource/练习一.txt"));
    window_->show();
    // The filter is installed after pick() and show(), so the log holds just what the button
    // causes. The hiding has to come first: for Button7 the entries are "Form4 hidden", then
    // "Form8 shown".
    VisibilityLog log;
    for (QWidget* widget : {static_cast<QWidget*>(window_.get()), &main, &practice}) {
        widget->installEventFilter(&log);
    }

    QTest::mouseClick(window_->findChild<QPushButton*>(qPrintable(button)), Qt::LeftButton);

    QCOMPARE(log.events, (QStringList{"Form4 hidden", target + " shown"}));
    QVERIFY(!window_->isVisible());
    // Cancel leaves the picked text in place; nothing is copied by either button.
    QCOMPARE(readBytes(path("yangwen.txt")), gbk("练习的样文\r\n"));
}

QTEST_MAIN(TextChoiceWindowTest)
#include "text_choice_window_test.moc"
