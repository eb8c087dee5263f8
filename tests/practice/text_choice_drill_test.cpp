// SPDX-License-Identifier: GPL-3.0-or-later
// The practice text choice's additions: the weak-character drill as a third choice, the name each
// choice gives the practice text in the history, and the request for the practice record.
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_session.h"
#include "practice/text_choice_window.h"

using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::writeBytes;

namespace {

// Clicks the three choices of the text choice window and checks the file yangwen.txt, the name
// given to the session and the dialogs shown. init() builds a small program folder, makes it
// current and then creates a session and a window working on it, so each test starts with the
// default text chosen. okName() confirms a choice and returns the name the session then carries,
// which several tests compare after their clicks.
void click(QRadioButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

}  // namespace

class TextChoiceDrillTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void drillBecomesThePracticeText();
    void drillThatCannotBeMadeKeepsTheText();
    void eachChoiceNamesItsText();
    void recordButtonAsksForTheRecord();

  private:
    QRadioButton* radio(const char* name) const { return window_->findChild<QRadioButton*>(name); }
    QString okName();

    std::unique_ptr<dazi::test::FakeServices> fakes_;
    std::unique_ptr<QTemporaryDir> root_;
    QString savedCurrent_;
    std::unique_ptr<dazi::PracticeSession> session_;
    std::unique_ptr<dazi::TForm4> window_;
};

void TextChoiceDrillTest::init() {
    fakes_ = std::make_unique<dazi::test::FakeServices>();
    root_ = std::make_unique<QTemporaryDir>();
    const QDir program(root_->filePath("program"));
    writeBytes(program.filePath("default.txt"), gbk("缺省的样文\r\n"));
    writeBytes(program.filePath("qvsource/练习一.txt"), gbk("练习的样文\r\n"));
    writeBytes(program.filePath("wbhelp.txt"), gbk("的 r\r\n中 k\r\n国 l\r\n人 w\r\n"));
    writeBytes(program.filePath("wbwords.txt"), gbk("中国\r\n国人\r\n"));
    savedCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(program.path()));
    session_ = std::make_unique<dazi::PracticeSession>();
    window_ = std::make_unique<dazi::TForm4>(*session_);
    window_->show();
}

void TextChoiceDrillTest::cleanup() {
    // The window goes before the session it was built on, and the old current folder is put back
    // before the temporary one is deleted.
    window_.reset();
    session_.reset();
    QDir::setCurrent(savedCurrent_);
    root_.reset();
    fakes_.reset();
}

// Confirms the choice as it stands. The name is emptied first so that one left from an earlier
// call cannot pass for a new one, and the window is shown again because OK hides it. Unless the
// signal came exactly once the result is a null string, which matches none of the names expected.
QString TextChoiceDrillTest::okName() {
    session_->setTextName(QString());
    QSignalSpy chosen(window_.get(), &dazi::TForm4::practiceTextChosen);
    QTest::mouseClick(window_->findChild<QPushButton*>("Button7"), Qt::LeftButton);
    window_->show();
    return chosen.size() == 1 ? session_->run().textName() : QString();
}

void TextChoiceDrillTest::drillBecomesThePracticeText() {
    {
        // The inner block ends the life of this history object before the click makes the drill.
        dazi::PracticeHistory history(dazi::programFile(dazi::program_files::kPracticeHistory));
        QVERIFY(history.open());
        const qint64 run = history.startRun(QDateTime::currentDateTimeUtc(), "default.txt");
        // One line with 图 in place of 国 makes 国 the weak character, so the drill begins with 国
        // twice, followed by 中国, a word from wbwords.txt that contains it.
        QVERIFY(history.recordLine(run, 1, dazi::lineMistakes(gbk("国"), gbk("图")), {}));
    }
    QCOMPARE(radio("RadioButton3")->text(), QString("薄弱字练习"));
    click(radio("RadioButton3"));
    QVERIFY(radio("RadioButton3")->isChecked());
    QCOMPARE(fakes_->dialogs.shown.size(), 0);
    const QByteArray text = readBytes("yangwen.txt");
    QVERIFY(text.startsWith(gbk("国国中国")));
    QCOMPARE(text.count('\n'), 8);
    QCOMPARE(okName(), QString("薄弱字练习"));
}

void TextChoiceDrillTest::drillThatCannotBeMadeKeepsTheText() {
    QVERIFY(QFile::remove("wbhelp.txt"));
    click(radio("RadioButton3"));
    QCOMPARE(fakes_->dialogs.shown.size(), 1);
    QVERIFY(fakes_->dialogs.shown.at(0).text.contains("wbhelp.txt"));
    // The failed drill leaves the default text that was there since the window was made, and OK
    // still gives its name.
    QCOMPARE(readBytes("yangwen.txt"), readBytes("default.txt"));
    QCOMPARE(okName(), QString("default.txt"));
}

void TextChoiceDrillTest::eachChoiceNamesItsText() {
    QCOMPARE(okName(), QString("default.txt"));
    // The fake dialog takes its answer from this list, so the path has to be there before the
    // click that opens it.
    fakes_->dialogs.openAnswers.append(QDir::current().absoluteFilePath("qvsource/练习一.txt"));
    click(radio("RadioButton2"));
    QCOMPARE(okName(), QString("练习一.txt"));
    click(radio("RadioButton3"));
    QCOMPARE(okName(), QString("薄弱字练习"));
    click(radio("RadioButton1"));
    QCOMPARE(okName(), QString("default.txt"));
}

void TextChoiceDrillTest::recordButtonAsksForTheRecord() {
    QSignalSpy asked(window_.get(), &dazi::TForm4::practiceRecordRequested);
    QTest::mouseClick(window_->findChild<QPushButton*>("RecordButton"), Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QVERIFY(window_->isVisible());
}

QTEST_MAIN(TextChoiceDrillTest)
#include "text_choice_drill_test.moc"
