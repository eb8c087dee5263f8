// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows share one practice session: the text choice names the practice text to
// it, the practice window shows it, and the text choice opens the practice record and the course,
// whose progress the record shows.
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "fakes.h"
#include "practice/course_window.h"
#include "practice/practice_history_writer.h"
#include "practice/practice_record_window.h"
#include "practice/practice_session.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "shell/main_window.h"
#include "test_program.h"

using dazi::test::gbk;
using dazi::test::writeBytes;

// Clicks through the program's windows as a user would and checks which of them come up, how many
// exist and what they show. Each test makes its own TestProgram, takes windows and the practice
// session from it, and finds the windows opened from the text choice among the choice's children.
// init() has to come first: it makes a fresh temporary folder the current one and puts two small
// text files there. Two of the tests wait on the event loop for windows that are prepared in
// advance.
class PracticeWiringTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void recordOpensFromTheTextChoice();
    void courseOpensFromTheTextChoice();
    void recordShowsTheCourse();
    void practiceWindowMadeWhileTheTextIsChosen();
    void courseWindowMadeWhileTheTextIsChosen();
    void practiceRunKnowsItsText();

  private:
    std::unique_ptr<dazi::test::FakeServices> fakes_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString saved_;
};

void PracticeWiringTest::init() {
    fakes_ = std::make_unique<dazi::test::FakeServices>();
    folder_ = std::make_unique<QTemporaryDir>();
    saved_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    // Written by relative name, so the files land in the temporary folder just because it is
    // already the current one. No pinyin.txt is written, which the course tests count on.
    writeBytes("default.txt", gbk("第一行\r\n第二行\r\n第三行\r\n"));
    writeBytes("wbhelp.txt", gbk("第 tx\r\n一 g\r\n行 tf\r\n"));
}

void PracticeWiringTest::cleanup() {
    // The temporary folder is left before it is removed: some systems refuse to delete a current
    // directory, and later tests would start from a path that is gone.
    QDir::setCurrent(saved_);
    folder_.reset();
    fakes_.reset();
}

void PracticeWiringTest::recordOpensFromTheTextChoice() {
    dazi::TestProgram windows;
    dazi::TForm4* choice = windows.textChoiceWindow();
    choice->show();
    QTest::mouseClick(choice->findChild<QPushButton*>("RecordButton"), Qt::LeftButton);
    auto* record = choice->findChild<dazi::PracticeRecordWindow*>();
    QVERIFY(record);
    QVERIFY(record->isVisible());
    QVERIFY(choice->isVisible());
    // Asked again: the same window.
    record->hide();
    QTest::mouseClick(choice->findChild<QPushButton*>("RecordButton"), Qt::LeftButton);
    QCOMPARE(choice->findChildren<dazi::PracticeRecordWindow*>().size(), 1);
    QVERIFY(record->isVisible());
}

void PracticeWiringTest::courseOpensFromTheTextChoice() {
    dazi::TestProgram windows;
    dazi::TForm4* choice = windows.textChoiceWindow();
    choice->show();
    QTest::mouseClick(choice->findChild<QPushButton*>("CourseButton"), Qt::LeftButton);
    auto* course = choice->findChild<dazi::CourseWindow*>();
    QVERIFY(course);
    QVERIFY(course->isVisible());
    QVERIFY(choice->isVisible());
    // Three stages; the folder has no pinyin table, and the window says so.
    QCOMPARE(course->lessonList()->topLevelItemCount(), 3);
    QVERIFY2(course->resultLabel()->text().contains(QStringLiteral("pinyin.txt")),
             qPrintable(course->resultLabel()->text()));
    QVERIFY(course->startLesson(0));
    QVERIFY(!course->startLesson(1));
    course->hide();
    QTest::mouseClick(choice->findChild<QPushButton*>("CourseButton"), Qt::LeftButton);
    QCOMPARE(choice->findChildren<dazi::CourseWindow*>().size(), 1);
}

void PracticeWiringTest::recordShowsTheCourse() {
    dazi::TestProgram windows;
    dazi::PracticeHistoryWriter& writer = windows.practiceSession().historyWriter();
    // A failed attempt is written before a passed one for the same lesson: 40 characters a minute
    // at 90 percent, then 90 at 98. The table has to show the lesson as passed, with 2 attempts
    // and the speed 90, and the charts have to keep both attempts in that order.
    for (const bool passed : {false, true}) {
        dazi::CourseAttemptRecord attempt;
        attempt.lesson = dazi::courseLessons().first().id;
        attempt.started = QDateTime::currentDateTimeUtc();
        attempt.figures.charsPerMinute = passed ? 90 : 40;
        attempt.figures.accuracy = passed ? 98 : 90;
        attempt.passed = passed;
        writer.writeCourseAttempt(attempt, {});
    }
    // The writer gets up to ten seconds to finish before the record window is opened; opened
    // earlier, the window could read a history without these attempts.
    QVERIFY(writer.waitForWritten(10000));
    dazi::TForm4* choice = windows.textChoiceWindow();
    choice->show();
    QTest::mouseClick(choice->findChild<QPushButton*>("RecordButton"), Qt::LeftButton);
    auto* record = choice->findChild<dazi::PracticeRecordWindow*>();
    QVERIFY(record);
    record->tabs()->setCurrentIndex(1);
    QTableWidget* lessons = record->courseLessonsTable();
    QVERIFY(lessons);
    QCOMPARE(lessons->item(0, 2)->text(), QStringLiteral("已通过"));
    QCOMPARE(lessons->item(0, 3)->text(), QStringLiteral("2"));
    QCOMPARE(lessons->item(0, 4)->text(), QStringLiteral("90 字/分"));
    // The pass in row 0 opens row 1, which has no pass itself, so row 2 stays locked.
    QCOMPARE(lessons->item(1, 2)->text(), QStringLiteral("未通过"));
    QCOMPARE(lessons->item(2, 2)->text(), QStringLiteral("未解锁"));
    QCOMPARE(record->courseSpeedSeries()->count(), 2);
    QCOMPARE(record->courseAccuracySeries()->at(1).y(), 98.0);
}

void PracticeWiringTest::practiceWindowMadeWhileTheTextIsChosen() {
    dazi::TestProgram windows;
    windows.show();
    QTest::mouseClick(windows.mainWindow()->findChild<QToolButton*>("BitBtn2"), Qt::LeftButton);
    // Looks through the windows that already exist and gives null while no TForm8 is among them,
    // so the test sees when the window is made without asking the program for it.
    const auto madePracticeWindow = [&windows]() -> dazi::TForm8* {
        for (QWidget* window : windows.createdWindows()) {
            if (auto* practice = qobject_cast<dazi::TForm8*>(window)) {
                return practice;
            }
        }
        return nullptr;
    };
    // Nothing has been made directly after the click; QTRY_VERIFY below runs the event loop until
    // the window turns up or the time is out.
    QVERIFY(!madePracticeWindow());
    // Made and prepared out of sight shortly after the choice comes up, before "确 定".
    QTRY_VERIFY(madePracticeWindow());
    QVERIFY(!madePracticeWindow()->isVisible());
    QVERIFY(windows.textChoiceWindow()->isVisible());
    QTest::mouseClick(windows.textChoiceWindow()->findChild<QPushButton*>("Button7"),
                      Qt::LeftButton);
    QTRY_VERIFY(madePracticeWindow()->isVisible());
    // The program hands out the very window prepared earlier, so confirming the choice did not put
    // a second one in its place.
    QCOMPARE(windows.practiceWindow(), madePracticeWindow());
}

void PracticeWiringTest::courseWindowMadeWhileTheTextIsChosen() {
    dazi::TestProgram windows;
    windows.show();
    QTest::mouseClick(windows.mainWindow()->findChild<QToolButton*>("BitBtn2"), Qt::LeftButton);
    dazi::TForm4* choice = windows.textChoiceWindow();
    // Made and prepared out of sight after the practice window, before "打字课程": the lessons
    // listed and the missing table said.
    QTRY_VERIFY(choice->findChild<dazi::CourseWindow*>());
    auto* course = choice->findChild<dazi::CourseWindow*>();
    QVERIFY(!course->isVisible());
    QCOMPARE(course->lessonList()->topLevelItemCount(), 3);
    QVERIFY(course->resultLabel()->text().contains(QStringLiteral("pinyin.txt")));
    // The first child of the first stage. Its pointer is kept so that the check after the click
    // can tell the prepared list from one filled anew.
    QTreeWidgetItem* firstLesson = course->lessonList()->topLevelItem(0)->child(0);
    QCOMPARE(course->lessonList()->currentItem(), firstLesson);
    QTest::mouseClick(choice->findChild<QPushButton*>("CourseButton"), Qt::LeftButton);
    QVERIFY(course->isVisible());
    QCOMPARE(choice->findChildren<dazi::CourseWindow*>().size(), 1);
    // The list shown is the one prepared; a lesson started moves the selection with it.
    QCOMPARE(course->lessonList()->topLevelItem(0)->child(0), firstLesson);
    QVERIFY(course->startLesson(0));
    course->hide();
    QTest::mouseClick(choice->findChild<QPushButton*>("CourseButton"), Qt::LeftButton);
    // The item's user data holds the lesson's index, the number that startLesson() takes, so 0
    // means that the started lesson is the selected one when the window comes back.
    QCOMPARE(course->lessonList()->currentItem()->data(0, Qt::UserRole).toInt(), 0);
}

void PracticeWiringTest::practiceRunKnowsItsText() {
    dazi::TestProgram windows;
    dazi::TForm4* choice = windows.textChoiceWindow();
    choice->show();
    // A click without a position goes to the middle of the widget, which may lie beyond the
    // caption and not toggle the button; this point lies near the left edge.
    QTest::mouseClick(choice->findChild<QRadioButton*>("RadioButton3"), Qt::LeftButton, {},
                      QPoint(8, 11));
    QVERIFY(choice->findChild<QRadioButton*>("RadioButton3")->isChecked());
    QTest::mouseClick(choice->findChild<QPushButton*>("Button7"), Qt::LeftButton);
    QCOMPARE(windows.practiceSession().run().textName(), QString("薄弱字练习"));
    QCOMPARE(&windows.practiceWindow()->session(), &windows.practiceSession());
}

QTEST_MAIN(PracticeWiringTest)
#include "practice_wiring_test.moc"
