// SPDX-License-Identifier: GPL-3.0-or-later
// The practice run without its window: the opening's decisions, the clock's figures and the code
// hints that follow the page's model.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "practice/practice_run.h"
#include "temporary_program_folder.h"
#include "typing/typing_model.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::writeBytes;

// Drives a practice run directly through its page model, with no window and no real clock. The
// tests write the code table and the text into a temporary program folder, then call open() and
// look at where it stopped, what it loaded and which hints it found. Changes of a row on the page
// reach the run through the model it was given, and the tests watch the resulting hint and its
// signal. Time passes by calling tick(), so the speeds can be worked out exactly. The page has to
// be there before the run and outlive it.
class PracticeRunTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void opening_data();
    void opening();
    void clock_data();
    void clock();
    void hintsFollowThePage();
    void tableReadAgainWhenItChanges();

  private:
    // The order of these three members matters: the run holds a bare pointer to the page, and
    // members are destroyed from the last to the first.
    std::unique_ptr<dazi::test::TemporaryProgramFolder> folder_;
    std::unique_ptr<TypingModel> page_;
    std::unique_ptr<PracticeRun> run_;
};

// The folder comes first so that the files a test writes land in it; the run comes last because it
// takes the page's pointer.
void PracticeRunTest::init() {
    folder_ = std::make_unique<dazi::test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    page_ = std::make_unique<TypingModel>(3);
    run_ = std::make_unique<PracticeRun>(page_.get());
}

// Takes things down in the reverse of init(): the run lets go of the page before the page is
// deleted.
void PracticeRunTest::cleanup() {
    run_.reset();
    page_.reset();
    folder_.reset();
}

void PracticeRunTest::opening_data() {
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("text");  // "none": no text file; "dir": a folder in its place
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("lineCount");

    // Three line ends make four lines: the last one counts although nothing ends it.
    QTest::newRow("table and text")
        << true << "a\r\nb\r\nc\r\nd" << int(PracticeRun::OpeningStop::None) << 4;
    QTest::newRow("an empty text opens; the page pads it when it starts")
        << true << "" << int(PracticeRun::OpeningStop::None) << 0;
    // The text exists here, yet the page keeps 0 lines, which shows that opening stopped at the
    // table.
    QTest::newRow("no table: nothing else is looked at")
        << false << "a" << int(PracticeRun::OpeningStop::TableUnreadable) << 0;
    QTest::newRow("no text") << true << "none" << int(PracticeRun::OpeningStop::TextMissing) << 0;
    QTest::newRow("text unreadable")
        << true << "dir" << int(PracticeRun::OpeningStop::TextUnreadable) << 0;
}

// Puts the files in place first, since open() decides by what it finds at that moment.
void PracticeRunTest::opening() {
    QFETCH(bool, table);
    QFETCH(QString, text);
    QFETCH(int, stop);
    if (table) {
        writeBytes(QStringLiteral("wbhelp.txt"), gbk(QStringLiteral("中 khk\r\n国 lgyi\r\n")));
    }
    if (text == QLatin1String("dir")) {
        // A folder under the text's name exists but cannot be read as a file, which tells an
        // unreadable text from a missing one.
        QVERIFY(QDir().mkdir(QStringLiteral("yangwen.txt")));
    } else if (text != QLatin1String("none")) {
        writeBytes(QStringLiteral("yangwen.txt"), text.toLatin1());
    }
    const PracticeRun::Opening opening = run_->open();
    QCOMPARE(int(opening.stop), stop);
    QVERIFY(run_->HintsOn());
    // A missing text is a stop of its own without an error message, while a missing table counts
    // as unreadable and brings one.
    const bool fileError = opening.stop == PracticeRun::OpeningStop::TableUnreadable ||
                           opening.stop == PracticeRun::OpeningStop::TextUnreadable;
    QCOMPARE(!opening.error.isEmpty(), fileError);
    // The table is read before the text, so its two lines are there even when the text stops the
    // opening.
    QCOMPARE(run_->HintLines().size(), table ? 2 : 0);
    QTEST(page_->LineCount(), "lineCount");
}

void PracticeRunTest::tableReadAgainWhenItChanges() {
    const QString table = QStringLiteral("wbhelp.txt");
    writeBytes(QStringLiteral("yangwen.txt"), gbk(QStringLiteral("中国")));
    writeBytes(table, gbk(QStringLiteral("中 khk\r\n国 lgyi\r\n")));
    // prepare() reads the table ahead of open(), so there is an earlier reading that a changed
    // file must replace.
    run_->prepare();
    QCOMPARE(run_->HintLines().size(), 2);
    // The same size and a later time of change: another table, read again at the opening.
    writeBytes(table, gbk(QStringLiteral("中 kh1\r\n国 lgy1\r\n")));
    // ReadWrite opens the file without emptying it, so only the time changes. Two quick writes
    // could get the same time stamp, so it is moved 5 seconds ahead.
    QFile file(table);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                             QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(run_->open().stop, PracticeRun::OpeningStop::None);
    QCOMPARE(run_->HintLines().first(), gbk(QStringLiteral("中 kh1")));
    // A longer table.
    writeBytes(table, gbk(QStringLiteral("中 khk\r\n国 lgyi\r\n人 w\r\n")));
    QCOMPARE(run_->open().stop, PracticeRun::OpeningStop::None);
    QCOMPARE(run_->HintLines().size(), 3);
    // A table gone is an error, whatever was read before.
    QVERIFY(QFile::remove(table));
    QCOMPARE(run_->open().stop, PracticeRun::OpeningStop::TableUnreadable);
}

// The speed is bytes × 60 / seconds, a half going to the even number: 3 × 60 / 120 = 1.5 gives 2,
// but 0.5 gives 0. The 汉字 speed is half of the rounded figure, so 2 gives 1 and 60 gives 30.
void PracticeRunTest::clock_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("hanzi");

    QTest::newRow("nothing typed, first tick") << "" << 1 << 0 << 0;
    QTest::newRow("3 bytes after 120 s: 1.5 to 2, then 1") << "abc" << 120 << 2 << 1;
    QTest::newRow("1 byte after 120 s: 0.5 to 0") << "a" << 120 << 0 << 0;
    QTest::newRow("7 bytes after 7 s") << "abcdefg" << 7 << 60 << 30;
}

void PracticeRunTest::clock() {
    QFETCH(QString, typed);
    QFETCH(int, seconds);
    page_->setSampleLines({"abcdefg", "x", "y"});
    page_->StartPage();
    // Rows count from 1. The text is put in before the first tick, so all the seconds are measured
    // against it.
    page_->RowChanged(1, typed);
    QSignalSpy ticked(run_.get(), &PracticeRun::ticked);
    for (int i = 0; i < seconds; ++i) {
        // Each call stands for one second and emits ticked() once, so 120 s need no waiting.
        run_->tick();
    }
    QCOMPARE(ticked.count(), seconds);
    QCOMPARE(run_->ElapsedSeconds(), seconds);
    QTEST(run_->speeds().charsPerMinute, "speed");
    QTEST(run_->speeds().hanziPerMinute, "hanzi");
}

// Every change on the page asks for the next character's hint while hints are on; the first
// table line of the key is shown, and a key without a line keeps the hint shown.
void PracticeRunTest::hintsFollowThePage() {
    // 中 has two lines; as the next character it shows khk, the first of them, while the list of
    // the text's hints holds both.
    writeBytes(QStringLiteral("wbhelp.txt"),
               gbk(QStringLiteral("国 lgyi\r\n中 khk\r\n中 second\r\n")));
    writeBytes(QStringLiteral("yangwen.txt"), gbk(QStringLiteral("中国\r\n人\r\n中\r\n")));
    QCOMPARE(int(run_->open().stop), int(PracticeRun::OpeningStop::None));
    page_->StartPage();
    // 中 once at its start, 国, the window straddling them; 中 again in line 3.
    QCOMPARE(run_->TextHints(),
             (QList<QByteArray>{gbk(QStringLiteral("中 khk")), gbk(QStringLiteral("中 second")),
                                gbk(QStringLiteral("国 lgyi")), gbk(QStringLiteral("中 khk")),
                                gbk(QStringLiteral("中 second"))}));
    // The spy starts after StartPage(), so it counts just the changes made by the rows below.
    QSignalSpy shown(run_.get(), &PracticeRun::hintChanged);
    page_->RowChanged(1, QStringLiteral("中"));
    QCOMPARE(run_->hint(), gbk(QStringLiteral("国 lgyi")));
    // With the row empty again, the next character is 中 once more, so the hint goes back.
    page_->RowChanged(1, QString());
    QCOMPARE(run_->hint(), gbk(QStringLiteral("中 khk")));
    page_->RowChanged(2, QString());  // 人 has no line: the hint stays
    QCOMPARE(run_->hint(), gbk(QStringLiteral("中 khk")));
    // Two changes for three edits: the hint that stayed sent no signal.
    QCOMPARE(shown.count(), 2);
    run_->setHintsOn(false);
    // The same edit moved the hint to 国 before; with hints off, neither the hint nor the count of
    // signals changes.
    page_->RowChanged(1, QStringLiteral("中"));
    QCOMPARE(run_->hint(), gbk(QStringLiteral("中 khk")));
    QCOMPARE(shown.count(), 2);
}

// No widgets are used, so a core application without a GUI is enough for the signals.
QTEST_GUILESS_MAIN(PracticeRunTest)
#include "practice_run_test.moc"
