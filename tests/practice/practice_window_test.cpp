// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <memory>

#include "fakes.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "temporary_program_folder.h"
#include "typing/typing_page.h"

using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::writeBytes;

namespace {

using Lines = QList<QByteArray>;

// The code table of these tests: 中 has two lines, 人 none, 泄 is what straddles 中国.
QByteArray hintTable() {
    // The second 中 line lets a test show that the first match wins, and 人 is left out so that a
    // failed look-up can be seen. In GBK 中 is D6 D0 and 国 is B9 FA, so the middle two bytes of 中国
    // are D0 B9, which is 泄. The opening test counts these six lines, so adding or removing one
    // changes its expected figure.
    return gbk(
        "中 khk kh k\r\n国 lgyi lgy l\r\n中 second\r\n的 rqyy rqy r\r\n泄 iann\r\n"
        "一 ggll g\r\n");
}

// Numbering starts at 1 to match the page's rows, and the last line also ends in a line break. A
// count of 0 gives an empty text.
QByteArray joinLines(int count, const char* prefix) {
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        text += prefix + QByteArray::number(i) + "\r\n";
    }
    return text;
}

// What an input method does when the user picks a character: commit it into the box.
void commit(QLineEdit* edit, const QString& text) {
    // The event carries no composing text, only the committed string. sendEvent delivers it before
    // returning, so the page has already reacted when the caller checks a label, and the event can
    // live on the stack.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

}  // namespace

// Drives the practice window through its widgets and reads the results from its labels, the page,
// the fakes and the history file. QTest runs each private slot as a test, feeds it the rows of the
// slot with the same name plus _data, and wraps each row in init and cleanup. No state therefore
// passes from one row to the next. A test writes its practice text first and then calls open,
// because the opening is what reads the files.
class PracticeWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void missingHintTableStopsTheOpening();
    void missingPracticeTextTurnsBackToTheChoice();
    void clockFigures_data();
    void clockFigures();
    void hintOfTheNextCharacter_data();
    void hintOfTheNextCharacter();
    void advanceShowsHintOfTheNewLastRow();
    void hintsOffAndOn();
    void everyWayOutEndsTheProgram_data();
    void everyWayOutEndsTheProgram();
    void wayOutKeepsTheRowInProgress_data();
    void wayOutKeepsTheRowInProgress();
    void okOfTheChoiceOpensThePractice();
    void historyThatCannotBeKeptIsSaid();
    void historyLockedAtTheWayOutIsSaid();

  private:
    // Opens the practice window as the choice window's OK does: shown, then its activation.
    void open();
    // Looks the label up by object name at any depth and gives null if there is none.
    QLabel* label(const char* name) const { return window_->findChild<QLabel*>(name); }
    // Rows count from 1 to 3, as on the page itself.
    QLineEdit* edit(int k) const { return window_->page()->input(k); }
    QTimer* timer() const { return window_->findChild<QTimer*>("Timer1"); }

    // The window is built on a reference to the session, so it is declared after it and would be
    // destroyed before it even without cleanup.
    std::unique_ptr<dazi::test::TemporaryProgramFolder> folder_;
    std::unique_ptr<QWidget> choice_;
    std::unique_ptr<dazi::PracticeSession> session_;
    std::unique_ptr<dazi::TForm8> window_;
};

void PracticeWindowTest::init() {
    folder_ = std::make_unique<dazi::test::TemporaryProgramFolder>();
    // A failed check here makes QTest skip the test function, so no test runs without its folder.
    QVERIFY(folder_->isValid());
    writeBytes("wbhelp.txt", hintTable());
    // A plain widget is enough here: its visibility tells the tests whether the window asked for
    // the text choice.
    choice_ = std::make_unique<QWidget>();
    session_ = std::make_unique<dazi::PracticeSession>();
    window_ = std::make_unique<dazi::TForm8>(*session_);
    // Stands in for the text choice, which the program shows when the practice asks for it.
    connect(window_.get(), &dazi::TForm8::textChoiceRequested, choice_.get(), &QWidget::show);
}

void PracticeWindowTest::cleanup() {
    // Reverse order of creation: the window goes before the session it refers to, and the folder
    // with its fakes goes last.
    window_.reset();
    session_.reset();
    choice_.reset();
    folder_.reset();
}

void PracticeWindowTest::open() {
    // Calling the activation directly makes the opening finish before this returns, so tests can
    // check its outcome at once without waiting for the window system.
    window_->show();
    window_->FormActivate();
}

void PracticeWindowTest::opening_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lineCount");
    // The pager holds the line shown in the top row. With three rows its last useful position is
    // the line count less 2, so 10 lines give 8 and exactly 3 lines give 1.
    QTest::addColumn<int>("pagerMaximum");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("ten lines") << joinLines(10, "line ") << 10 << 8
                               << QStringList{"line 1", "line 2", "line 3"};
    QTest::newRow("exactly three") << joinLines(3, "x") << 3 << 1 << QStringList{"x1", "x2", "x3"};
    // The breaks here are a bare CR, a bare LF and a CR LF pair. The LF ends 人 and the pair that
    // follows ends an empty third line, which must be kept; the unterminated 第四行 still counts as
    // the fourth.
    QTest::newRow("every line-break form, no break at the end")
        << gbk("中国\r人\n\r\n第四行") << 4 << 2 << QStringList{"中国", "人", ""};
    QTest::newRow("more than 200 lines keeps the first 200")
        << joinLines(250, "n") << 200 << 198 << QStringList{"n1", "n2", "n3"};
}

void PracticeWindowTest::opening() {
    QFETCH(QByteArray, text);
    QFETCH(int, lineCount);
    QFETCH(int, pagerMaximum);
    QFETCH(QStringList, rows);
    writeBytes("yangwen.txt", text);

    open();

    dazi::TypingPage* page = window_->page();
    QCOMPARE(page->LineCount(), lineCount);
    QCOMPARE(page->scrollBar()->minimum(), 1);
    QCOMPARE(page->scrollBar()->maximum(), pagerMaximum);
    // Page rows count from 1 while the expected list counts from 0.
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(page->sampleLabel(k)->text(), rows.at(k - 1));
        QVERIFY(!page->sampleLabel(k)->isHidden());
    }
    QVERIFY(timer()->isActive());
    QCOMPARE(timer()->interval(), 1000);
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    QVERIFY(folder_->fakes.speaker.beeps.isEmpty());
    QVERIFY(window_->HintsOn());
    // All six table lines are held, the repeated 中 included.
    QCOMPARE(window_->HintLines().size(), 6);
}

// The practice text is present with five lines, so a line count of 0 shows that the opening stops
// at the code table before it takes in the text. Unlike a missing text, this leaves the practice
// window on screen and does not go back to the choice.
void PracticeWindowTest::missingHintTableStopsTheOpening() {
    QFile::remove("wbhelp.txt");
    writeBytes("yangwen.txt", joinLines(5, "a"));

    open();

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QVERIFY(folder_->fakes.dialogs.shown.at(0).text.contains("wbhelp.txt"));
    QVERIFY(!timer()->isActive());
    QCOMPARE(window_->page()->LineCount(), 0);
    QCOMPARE(window_->page()->sampleLabel(1)->text(), QString());
    QVERIFY(window_->isVisible());
    QVERIFY(!choice_->isVisible());
}

void PracticeWindowTest::missingPracticeTextTurnsBackToTheChoice() {
    // No yangwen.txt has been written at this point, while the code table from init is there.
    open();

    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    const auto& box = folder_->fakes.dialogs.shown.at(0);
    QCOMPARE(box.caption, QString("系统错误报告"));
    QCOMPARE(box.text, QString("系统运行所必须的程序不存在，\r无法继续运行,请重启本打字系统。"));
    QCOMPARE(box.icon, dazi::Dialogs::Icon::None);
    QCOMPARE(box.buttons, dazi::Dialogs::Buttons::Ok);
    QVERIFY(choice_->isVisible());
    QVERIFY(!window_->isVisible());
    QVERIFY(!timer()->isActive());
    QCOMPARE(window_->page()->LineCount(), 0);

    // Once the text is back, the next OK runs the whole opening, the code table included.
    writeBytes("wbhelp.txt", gbk("中 khk\r\n"));
    // The table now has one line instead of six, so HintLines shows whether it was read again.
    // TextHints gets one entry for each occurrence of 中, and nothing for b and c, which the table
    // lacks.
    writeBytes("yangwen.txt", gbk("中中\r\nb\r\nc\r\n"));
    choice_->hide();
    open();
    // Still the one box from the first attempt: the second opening raised none.
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
    QVERIFY(timer()->isActive());
    QCOMPARE(window_->page()->LineCount(), 3);
    QCOMPARE(window_->HintLines(), Lines{gbk("中 khk")});
    QCOMPARE(window_->TextHints(), (Lines{gbk("中 khk"), gbk("中 khk")}));
}

void PracticeWindowTest::clockFigures_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("correctBytes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("hanzi");
    QTest::addColumn<bool>("degraded");

    // The first line is longer than the 63 bytes typed at most, so no row here is completed, and
    // three lines keep the page out of its degraded state.
    const QByteArray normal = QByteArray(100, 'a') + "\r\nb\r\nc\r\n";
    QTest::newRow("first tick, nothing typed") << normal << 0 << 1 << 0 << 0 << false;
    // Speed is correct bytes × 60 / seconds, and a tie goes to the even neighbour: 3 × 60 / 120 =
    // 1.5 becomes 2, while 1 × 60 / 24 = 2.5 also becomes 2. Rounding halves upwards would fail
    // the rows expecting 0, 2 and 4.
    QTest::newRow("1.5 to 2, then 1") << normal << 3 << 120 << 2 << 1 << false;
    QTest::newRow("0.5 to 0") << normal << 1 << 120 << 0 << 0 << false;
    QTest::newRow("7 bytes in 7 s") << normal << 7 << 7 << 60 << 30 << false;
    QTest::newRow("2.5 to 2") << normal << 1 << 24 << 2 << 1 << false;
    QTest::newRow("4.5 to 4") << normal << 3 << 40 << 4 << 2 << false;
    QTest::newRow("7.5 to 8") << normal << 5 << 40 << 8 << 4 << false;
    // With 60 seconds the speed equals the byte count, so these rows test the halving alone. It
    // rounds ties to even as well: 61 / 2 = 30.5 gives 30, and 63 / 2 = 31.5 gives 32.
    QTest::newRow("speed 61 gives 30") << normal << 61 << 60 << 61 << 30 << false;
    QTest::newRow("speed 63 gives 32") << normal << 63 << 60 << 63 << 32 << false;
    QTest::newRow("speed 1 gives 0") << normal << 1 << 60 << 1 << 0 << false;
    QTest::newRow("speed 3 gives 2") << normal << 3 << 60 << 3 << 2 << false;
    QTest::newRow("speed 5 gives 2") << normal << 5 << 60 << 5 << 2 << false;
    QTest::newRow("speed 7 gives 4") << normal << 7 << 60 << 7 << 4 << false;
    // A short text runs degraded: rows hidden, typing still counted against the hidden lines.
    QTest::newRow("empty text, degraded") << QByteArray() << 0 << 1 << 0 << 0 << true;
    QTest::newRow("two lines, degraded, still counted")
        << QByteArray("aaaa\r\nb") << 4 << 60 << 4 << 2 << true;
}

void PracticeWindowTest::clockFigures() {
    QFETCH(QByteArray, text);
    QFETCH(int, correctBytes);
    QFETCH(int, seconds);
    QFETCH(int, speed);
    QFETCH(int, hanzi);
    QFETCH(bool, degraded);
    writeBytes("yangwen.txt", text);
    open();

    // Each a matches the sample and adds one correct byte. A count of 0 makes an empty string and
    // sends no key.
    QTest::keyClicks(edit(1), QString(correctBytes, QLatin1Char('a')));
    QCOMPARE(window_->page()->CorrectTotal(), correctBytes);
    // Each direct call stands for one second, so a row of 120 seconds takes no real waiting.
    for (int i = 0; i < seconds; ++i) {
        window_->Timer1Timer();
    }
    QCOMPARE(window_->ElapsedSeconds(), seconds);
    QCOMPARE(label("Label11")->text(), QString("时间过了 %1 秒").arg(seconds));
    QCOMPARE(label("Label12")->text(), QString("速度: %1 个字符/分钟").arg(speed));
    QCOMPARE(label("Label13")->text(), QString("计算成汉字: %1 个/分钟").arg(hanzi));
    QVERIFY(timer()->isActive());
    if (degraded) {
        // Both short texts, the empty one and the one with two lines, come out as three lines,
        // which also gives the pager maximum of 1 below.
        QCOMPARE(window_->page()->LineCount(), 3);
        // value(0) yields a default beep when none was recorded, so a missing beep fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(folder_->fakes.speaker.beeps.value(0), (dazi::test::FakeSpeaker::Beep{2000, 480}));
        QCOMPARE(folder_->fakes.dialogs.texts(),
                 QStringList{"信息：样文的行数少于3行，系统无法继续。"});
        QVERIFY(window_->page()->sampleLabel(1)->isHidden());
        QVERIFY(window_->page()->markerLabel(3)->isHidden());
        QVERIFY(!edit(1)->isHidden());
        QCOMPARE(window_->page()->scrollBar()->maximum(), 1);
    }
}

void PracticeWindowTest::hintOfTheNextCharacter_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("typing");  // commits in turn; "\b" is a Backspace
    QTest::addColumn<QString>("hint");

    // The look-up key is the pair of bytes that follows what has been typed. After 中 in 中国 those
    // are the bytes of 国.
    QTest::newRow("next character") << gbk("中国") << QStringList{"中"} << "国 lgyi lgy l";
    QTest::newRow("a character with two lines shows its first")
        << gbk("国中") << QStringList{"国"} << "中 khk kh k";
    QTest::newRow("next character missing keeps the last hint")
        << gbk("国中人") << QStringList{"国", "中"} << "中 khk kh k";
    QTest::newRow("row typed to its end keeps the hint of its last character")
        << gbk("中国") << QStringList{"中", "国"} << "国 lgyi lgy l";
    QTest::newRow("emptying the box asks for the first character")
        << gbk("的中") << QStringList{"的", "\b"} << "的 rqyy rqy r";
    // One byte typed for a Chinese character: the key straddles 中 and 国.
    QTest::newRow("a one-byte character shifts the key")
        << gbk("中国") << QStringList{"a"} << "泄 iann";
    QTest::newRow("nothing typed yet, nothing shown") << gbk("中国") << QStringList{} << "";
}

void PracticeWindowTest::hintOfTheNextCharacter() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, typing);
    QFETCH(QString, hint);
    // The two extra lines bring the text to three, the least that runs normally.
    writeBytes("yangwen.txt", line + "\r\nb\r\nc\r\n");
    open();

    for (const QString& step : typing) {
        // Backspace has to arrive as a key press, since a commit of "\b" would be inserted as
        // text. In the row with 的中, the first step shows 中 and the Backspace takes the hint back
        // to 的.
        if (step == "\b") {
            QTest::keyClick(edit(1), Qt::Key_Backspace);
        } else {
            commit(edit(1), step);
        }
    }
    QCOMPARE(label("Label2")->text(), hint);
}

void PracticeWindowTest::advanceShowsHintOfTheNewLastRow() {
    // Four lines leave one below the page to move to, and the single-character lines let one
    // commit complete a row.
    writeBytes("yangwen.txt", gbk("一\r\n一\r\n一\r\n的中\r\n"));
    open();
    commit(edit(1), "一");
    commit(edit(2), "一");
    commit(edit(3), "一");  // completes the last row: the page moves down one line

    QCOMPARE(window_->page()->TopLine(), 2);
    QCOMPARE(window_->page()->sampleLabel(3)->text(), QString("的中"));
    QCOMPARE(edit(3)->text(), QString());
    QCOMPARE(label("Label2")->text(), QString("的 rqyy rqy r"));
}

void PracticeWindowTest::hintsOffAndOn() {
    writeBytes("yangwen.txt", gbk("中国的一\r\nb\r\nc\r\n"));
    open();
    auto* box = window_->findChild<QCheckBox*>("CheckBox1");
    QCOMPARE(box->text(), QString("五笔编码提示(仅供参考)"));
    QVERIFY(box->isChecked());
    commit(edit(1), "中");
    QCOMPARE(label("Label2")->text(), QString("国 lgyi lgy l"));

    // Switching off hides the label but leaves its text, which is why the text can still be
    // compared below.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!window_->HintsOn());
    QVERIFY(label("Label2")->isHidden());
    commit(edit(1), "国");  // no look-up while the hints are off
    // With the hints on, this commit would have moved the label on to 的.
    QCOMPARE(label("Label2")->text(), QString("国 lgyi lgy l"));

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(window_->HintsOn());
    QVERIFY(!label("Label2")->isHidden());
    // Switching back on shows the old text again and does not look anything up by itself.
    QCOMPARE(label("Label2")->text(), QString("国 lgyi lgy l"));
    commit(edit(1), "的");  // the next change looks up again
    QCOMPARE(label("Label2")->text(), QString("一 ggll g"));
}

void PracticeWindowTest::everyWayOutEndsTheProgram_data() {
    QTest::addColumn<bool>("button");
    // False means the opening stopped at a missing code table, the case in which the window stays
    // visible and its exit button can still be clicked.
    QTest::addColumn<bool>("opened");
    QTest::newRow("exit button, running") << true << true;
    QTest::newRow("close request, running") << false << true;
    QTest::newRow("exit button, opening stopped") << true << false;
}

void PracticeWindowTest::everyWayOutEndsTheProgram() {
    QFETCH(bool, button);
    QFETCH(bool, opened);
    writeBytes("yangwen.txt", joinLines(3, "z"));
    if (!opened) {
        QFile::remove("wbhelp.txt");
    }
    open();
    // A copy taken after the opening, to prove below that leaving does not alter the practice
    // text.
    writeBytes("yangwen.txt.before", readBytes("yangwen.txt"));
    // A stopped opening has already put up one box, so the way out is measured against this count
    // and not against zero.
    const int boxes = int(folder_->fakes.dialogs.shown.size());

    if (button) {
        auto* exit = window_->findChild<QPushButton*>("BitBtn1");
        QCOMPARE(exit->text(), QString("退出练习"));
        QTest::mouseClick(exit, Qt::LeftButton);
    } else {
        window_->close();
    }
    // The fake records the end of the program and lets the test go on. Exactly one call shows that
    // a single way out does not end the program twice.
    QCOMPARE(folder_->fakes.programEnd.calls, 1);
    QCOMPARE(folder_->fakes.programEnd.lastCode, 0);
    QCOMPARE(folder_->fakes.dialogs.shown.size(), boxes);  // no question first
    QCOMPARE(readBytes("yangwen.txt"), readBytes("yangwen.txt.before"));
}

// addColumn and QFETCH carry the list as a Qt metatype, so the declaration must stand at global
// scope before their first use with this type.
Q_DECLARE_METATYPE(QList<dazi::PracticeMistake>)

void PracticeWindowTest::wayOutKeepsTheRowInProgress_data() {
    QTest::addColumn<bool>("button");
    QTest::addColumn<QStringList>("rows");
    // The line whose mistakes are looked up, counted from 1.
    QTest::addColumn<int>("line");
    // A mistake holds the position, the expected character and the typed one. The position counts
    // bytes from 1: 春 fills bytes 1 and 2, so a wrong second character is at 3.
    QTest::addColumn<QList<dazi::PracticeMistake>>("mistakes");
    // Only right characters count, two bytes each: 春 alone gives 2, and two full lines of 8 plus 花
    // give 18.
    QTest::addColumn<int>("correctBytes");

    // Half a line and no line completed: the run is entered with it.
    QTest::newRow("short run, exit button")
        << true << QStringList{"春大"} << 1
        << QList<dazi::PracticeMistake>{{3, gbk("天"), gbk("大")}} << 2;
    QTest::newRow("short run, close request")
        << false << QStringList{"春大"} << 1
        << QList<dazi::PracticeMistake>{{3, gbk("天"), gbk("大")}} << 2;
    // The last row of a run whose other lines were written as they were completed.
    QTest::newRow("last row") << true << QStringList{"春天来了", "小草绿了", "花子"} << 3
                              << QList<dazi::PracticeMistake>{{3, gbk("儿"), gbk("子")}} << 18;
}

void PracticeWindowTest::wayOutKeepsTheRowInProgress() {
    QFETCH(bool, button);
    QFETCH(QStringList, rows);
    QFETCH(int, line);
    QFETCH(QList<dazi::PracticeMistake>, mistakes);
    QFETCH(int, correctBytes);
    writeBytes("yangwen.txt", gbk("春天来了\r\n小草绿了\r\n花儿开了\r\n"));
    open();
    for (int k = 1; k <= rows.size(); ++k) {
        // The whole row goes in as one commit, so a single change must find both the right and the
        // wrong characters.
        commit(edit(k), rows.at(k - 1));
    }
    // Two ticks make the elapsed time 2 seconds, the figure expected in the stored run.
    window_->Timer1Timer();
    window_->Timer1Timer();

    if (button) {
        QTest::mouseClick(window_->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    } else {
        window_->close();
    }
    QCOMPARE(folder_->fakes.programEnd.calls, 1);

    // A second history object reads the file, so the checks see what was really stored by the time
    // the way out returned.
    dazi::PracticeHistory history(
        folder_->file(dazi::programFile(dazi::program_files::kPracticeHistory)));
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    const QList<dazi::PracticeRunRecord> runs = history.runs();
    // A single run, even when its lines were written at different moments.
    QCOMPARE(runs.size(), 1);
    QCOMPARE(history.mistakes(runs.at(0).id, line), mistakes);
    // The figures are those of the way out.
    QCOMPARE(runs.at(0).figures.seconds, 2);
    QCOMPARE(runs.at(0).figures.correctBytes, correctBytes);
}

void PracticeWindowTest::okOfTheChoiceOpensThePractice() {
    writeBytes("default.txt", gbk("中国\r\n第二行\r\n第三行\r\n第四行\r\n"));
    // The chooser shares the window's session, which links the text picked here to the practice.
    dazi::TForm4 chooser(*session_);
    // Only show is connected, so the window has to start its own opening. No test code calls
    // FormActivate here, hence the wait for the timer below.
    connect(&chooser, &dazi::TForm4::practiceTextChosen, window_.get(), &QWidget::show);
    chooser.show();

    QTest::mouseClick(chooser.findChild<QPushButton*>("Button7"), Qt::LeftButton);
    QVERIFY(!chooser.isVisible());
    QVERIFY(window_->isVisible());
    QTRY_VERIFY(timer()->isActive());  // the opening runs once the window is on screen
    QCOMPARE(window_->page()->sampleLabel(1)->text(), QString("中国"));
    QCOMPARE(window_->page()->LineCount(), 4);

    commit(edit(1), "中");
    // One correct character of two bytes leaves two blanks in the marker row.
    QCOMPARE(window_->page()->markerLabel(1)->text(), QString("  "));
    QCOMPARE(label("Label2")->text(), QString("国 lgyi lgy l"));
    window_->Timer1Timer();
    // Two correct bytes after one tick: 2 × 60 / 1 = 120.
    QCOMPARE(label("Label12")->text(), QString("速度: 120 个字符/分钟"));
}

// The practice goes on, and the window's bottom line says the run is not kept, with the reason as
// its tip. (A folder in the history's place: the tests may run as root, who can write any file.)
void PracticeWindowTest::historyThatCannotBeKeptIsSaid() {
    // A folder with the history's file name cannot be opened as a database.
    QVERIFY(QDir().mkpath(QStringLiteral("practice.sqlite")));
    writeBytes("yangwen.txt", gbk("中国\r\nb\r\nc\r\n"));
    open();
    QLabel* notice = label("HistoryNotice");
    QVERIFY(notice);
    // Nothing is said at the opening; the notice comes once there is something to record.
    QVERIFY(notice->text().isEmpty());
    commit(edit(1), QStringLiteral("中国"));
    // Polls while events are processed, so the notice may appear some time after the commit
    // returns.
    QTRY_COMPARE(notice->text(), QStringLiteral("本次练习未能记入练习记录。"));
    QVERIFY(notice->toolTip().contains(QStringLiteral("practice.sqlite")));
    QVERIFY(folder_->fakes.dialogs.shown.isEmpty());
    // Below the beep box and beside the hint panel, clear of every other control.
    for (const char* name : {"CheckBox1", "CheckBox2", "Panel1", "BitBtn1"}) {
        auto* other = window_->findChild<QWidget*>(name);
        QVERIFY2(other, name);
        // Other controls may sit inside panels, so their positions are mapped to the window before
        // they are compared with the notice's geometry.
        const QRect inWindow(other->mapTo(window_.get(), QPoint(0, 0)), other->size());
        QVERIFY2(!notice->geometry().intersects(inWindow), name);
    }
}

// Another program holds the history locked when the user leaves: the way out waits a bounded
// time, then says in a box that the run could not all be kept, and the program still ends.
void PracticeWindowTest::historyLockedAtTheWayOutIsSaid() {
    const QString path = folder_->file(dazi::programFile(dazi::program_files::kPracticeHistory));
    {
        // Creates the history file before it is locked. The block closes this object first,
        // leaving the locker as the one other user of the file.
        dazi::PracticeHistory made(path);
        QVERIFY(made.open());
    }
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
        locker.setDatabaseName(path);
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        // Takes SQLite's write lock at once, without waiting for a first write. Other connections
        // can still read but cannot write until the COMMIT.
        QVERIFY(lock.exec("BEGIN IMMEDIATE"));
        writeBytes("yangwen.txt", gbk("春天来了\r\n小草绿了\r\n花儿开了\r\n"));
        open();
        // A full row with its last character wrong, then half a row, so both a completed line and
        // one in progress are waiting to be kept.
        commit(edit(1), QStringLiteral("春天来子"));
        commit(edit(2), QStringLiteral("小草"));
        QTest::mouseClick(window_->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        QCOMPARE(folder_->fakes.programEnd.calls, 1);
        // One box for the whole run, not one for each line that could not be written.
        QCOMPARE(folder_->fakes.dialogs.shown.size(), 1);
        QVERIFY2(folder_->fakes.dialogs.shown.at(0).text.contains(
                     QStringLiteral("本次练习未能全部记入练习记录")),
                 qPrintable(folder_->fakes.dialogs.shown.at(0).text));
        QVERIFY(lock.exec("COMMIT"));
        locker.close();
    }
    // The inner block has ended by now, so the connection object and its query are gone. Qt warns
    // about a connection still in use if either is alive when it is removed.
    QSqlDatabase::removeDatabase("locker");
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(PracticeWindowTest)
#include "practice_window_test.moc"
