// SPDX-License-Identifier: GPL-3.0-or-later
// The practice record: its model on a table of runs, and the window's clearing of the history
// behind a question.
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_record.h"
#include "practice/practice_record_window.h"
#include "practice/practice_session.h"

using dazi::programFile;
namespace program_files = dazi::program_files;
using dazi::PracticeFigures;
using dazi::PracticeHistory;
using dazi::PracticeRecord;
using dazi::test::gbk;

// Checks the practice record from the stored runs up to the window that shows them. Most of the
// tests with stored data write a history file first, let go of that history object, and then read
// the same file through a record or a window, so what is compared has gone through storage. The
// pure calculations, duration text and chart points, are called directly on tables of values. The
// fixture gives each test row a temporary folder as current directory, holding a small code table.
Q_DECLARE_METATYPE(QList<PracticeRecord::WrongCharacter>)

namespace {

// One row becomes one run with a single recorded line. The two texts are compared to find the
// mistakes: 中国人 typed as 中图入 counts against 国 and 人.
struct RunRow {
    int seconds;
    int hanziPerMinute;
    const char* sample;
    const char* typed;
};

}  // namespace

// QFETCH and addColumn need the metatype. The macro has to stand at global scope, after the type
// is complete, so it cannot move into the unnamed namespace above.
Q_DECLARE_METATYPE(QList<RunRow>)

class PracticeRecordTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void model_data();
    void model();
    void durationText_data();
    void durationText();
    void chartPoints_data();
    void chartPoints();
    void windowClearsAfterTheQuestion();
    void manyRunsAreDrawnAsMeans();

  private:
    void writeRuns(const QList<RunRow>& runs);

    // Held by pointer so that init() can make a new folder per test row and cleanup() can delete
    // it at a known moment.
    std::unique_ptr<QTemporaryDir> folder_;
    // The directory to go back to before folder_ is deleted.
    QString saved_;
};

// Qt Test calls this before every data row, not once per test function, so rows cannot see each
// other's runs. The old directory has to be read before setCurrent() replaces it.
void PracticeRecordTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    saved_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    // 国 has two lines so that the choice of the first one can be seen, and 家 has none, which the
    // row without codes depends on.
    dazi::test::writeBytes("wbhelp.txt",
                           gbk("中 khk kh k\r\n国 lgyi lgy l\r\n国 second line\r\n人 w\r\n"));
}

// Runs after a failed test too. The folder is left before it is deleted, because some systems
// refuse to remove a process's current directory.
void PracticeRecordTest::cleanup() {
    QDir::setCurrent(saved_);
    folder_.reset();
}

// Stores the rows as runs in the order given. The history object ends with this method, before the
// caller opens its own. A QVERIFY that fails here returns from this helper alone; the calling test
// is marked as failed but goes on.
void PracticeRecordTest::writeRuns(const QList<RunRow>& runs) {
    PracticeHistory history(programFile(program_files::kPracticeHistory));
    QVERIFY(history.open());
    QDateTime start(QDate(2026, 5, 4), QTime(9, 0), Qt::UTC);
    for (const RunRow& row : runs) {
        const qint64 run = history.startRun(start, "default.txt");
        // The third figure is twice the fourth, so a row with 20 汉字 a minute is stored with 40.
        QVERIFY(history.recordLine(
            run, 1, dazi::lineMistakes(gbk(row.sample), gbk(row.typed)),
            PracticeFigures{row.seconds, 0, row.hanziPerMinute * 2, row.hanziPerMinute}));
        // A day between starts keeps the runs distinct and in the order of the rows.
        start = start.addDays(1);
    }
}

// In the row with two runs, 国 is missed in both and 人 in the first, giving counts 2 and 1 with the
// larger first. The speeds keep the order of the runs, and the seconds add up: 65 + 125 = 190.
void PracticeRecordTest::model_data() {
    QTest::addColumn<QList<RunRow>>("runs");
    QTest::addColumn<QList<qint32>>("speeds");
    QTest::addColumn<qint64>("totalSeconds");
    QTest::addColumn<QList<PracticeRecord::WrongCharacter>>("wrong");

    QTest::newRow("no runs") << QList<RunRow>{} << QList<qint32>{} << qint64(0)
                             << QList<PracticeRecord::WrongCharacter>{};
    // The codes are the first line of the table for the character; a character the table lacks
    // is listed without codes.
    QTest::newRow("two runs") << QList<RunRow>{{65, 20, "中国人", "中图入"},
                                               {125, 31, "国家", "图家"}}
                              << QList<qint32>{20, 31} << qint64(190)
                              << QList<PracticeRecord::WrongCharacter>{{gbk("国"), "lgyi lgy l", 2},
                                                                       {gbk("人"), "w", 1}};
    QTest::newRow("a character without codes")
        << QList<RunRow>{{10, 5, "家", "加"}} << QList<qint32>{5} << qint64(10)
        << QList<PracticeRecord::WrongCharacter>{{gbk("家"), "", 1}};
}

// The history handed to the record is not opened here, so load() has to succeed on it as
// constructed, also when the file holds no run.
void PracticeRecordTest::model() {
    QFETCH(QList<RunRow>, runs);
    QFETCH(QList<qint32>, speeds);
    QFETCH(qint64, totalSeconds);
    QFETCH(QList<PracticeRecord::WrongCharacter>, wrong);
    writeRuns(runs);

    PracticeHistory history(programFile(program_files::kPracticeHistory));
    PracticeRecord record(&history, "wbhelp.txt");
    QString error;
    QVERIFY2(record.load(&error), qPrintable(error));
    QCOMPARE(record.speeds(), speeds);
    QCOMPARE(record.totalSeconds(), totalSeconds);
    QCOMPARE(record.wrongCharacters(), wrong);
}

// Leading units that are zero are left out, but a zero between or after larger units stays: 125 s
// is 2 × 60 + 5, and 10805 s keeps its 0 分 between hours and seconds.
void PracticeRecordTest::durationText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << QString("0 秒");
    QTest::newRow("seconds") << qint64(59) << QString("59 秒");
    QTest::newRow("minutes") << qint64(125) << QString("2 分 5 秒");
    QTest::newRow("hours") << qint64(3 * 3600 + 5) << QString("3 小时 0 分 5 秒");
}

void PracticeRecordTest::durationText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(PracticeRecord::durationText(seconds), text);
}

// The fakes come first so that the question is answered by script, and the runs are written before
// the session and window that read them.
void PracticeRecordTest::windowClearsAfterTheQuestion() {
    dazi::test::FakeServices fakes;
    writeRuns({{60, 12, "中国", "中图"}, {60, 20, "人", "入"}});
    dazi::PracticeSession session;
    dazi::PracticeRecordWindow window(session);
    window.show();
    auto* table = window.findChild<QTableWidget*>("WrongCharacters");
    QCOMPARE(table->rowCount(), 2);
    // 国 and 人 are missed once each; 人 is expected in the first row of this tie.
    QCOMPARE(table->item(0, 0)->text(), QString("人"));
    QCOMPARE(table->item(0, 1)->text(), QString("w"));
    // Two runs of 60 s make 120 s.
    QVERIFY(window.findChild<QLabel*>("SummaryLabel")->text().contains("2 分 0 秒"));
    const QList<QAbstractSeries*> chartSeries =
        window.findChild<QChartView*>("SpeedChart")->chart()->series();
    QCOMPARE(chartSeries.size(), 1);
    auto* series = qobject_cast<QLineSeries*>(chartSeries.first());
    // The cast gives null for another kind of series, so this has to pass before the pointer is
    // used.
    QVERIFY(series);
    // Index 1 is the second run: x is the run's number counted from 1, y its speed.
    QCOMPARE(series->at(1), QPointF(2, 20));
    QCOMPARE(series->count(), 2);

    // Cancelled: nothing is lost.
    fakes.dialogs.answers = {dazi::Dialogs::Answer::Cancel};
    // The answer is set before the click because the question is asked and answered within it; the
    // count is compared straight afterwards without waiting.
    QTest::mouseClick(window.findChild<QPushButton*>("ClearButton"), Qt::LeftButton);
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QCOMPARE(fakes.dialogs.shown.at(0).caption, QString("请确认"));
    QCOMPARE(window.record().runCount(), 2);

    fakes.dialogs.answers = {dazi::Dialogs::Answer::Ok};
    QTest::mouseClick(window.findChild<QPushButton*>("ClearButton"), Qt::LeftButton);
    // The list of shown dialogs grows over both clicks, hence 2 and not 1.
    QCOMPARE(fakes.dialogs.shown.size(), 2);
    // Cleared by the history's writer, after whatever it still had to write.
    QTRY_COMPARE(window.record().runCount(), 0);
    QCOMPARE(table->rowCount(), 0);
    // The series found at the start is emptied in place, so the pointer taken before the clearing
    // still serves.
    QCOMPARE(series->count(), 0);
    QVERIFY(!window.findChild<QPushButton*>("ClearButton")->isEnabled());
    // A second history object reads the file itself, so the check does not rest on what the window
    // holds in memory.
    PracticeHistory history(programFile(program_files::kPracticeHistory));
    QVERIFY(history.open());
    QVERIFY(history.runs().isEmpty());
}

// The chart of many runs: groups of consecutive runs whose sizes differ by one at most, each at
// the mean of its run numbers and of its speeds; the runs and their mean speed are kept.
void PracticeRecordTest::chartPoints_data() {
    QTest::addColumn<QList<qint32>>("speeds");
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<QPointF>>("expected");

    QTest::newRow("no runs") << QList<qint32>{} << 3 << QList<QPointF>{};
    QTest::newRow("fewer runs than points: every run")
        << QList<qint32>{10, 20} << 3 << QList<QPointF>{{1, 10}, {2, 20}};
    QTest::newRow("as many") << QList<qint32>{10, 20, 30} << 3
                             << QList<QPointF>{{1, 10}, {2, 20}, {3, 30}};
    // The first pair lies at x = (1 + 2) / 2 = 1.5 and y = (10 + 20) / 2 = 15; the last shows that
    // a mean may be a fraction, (0 + 1) / 2 = 0.5.
    QTest::newRow("twice as many: pairs") << QList<qint32>{10, 20, 30, 50, 0, 1} << 3
                                          << QList<QPointF>{{1.5, 15}, {3.5, 40}, {5.5, 0.5}};
    // With boundaries at k × 5 / 3 in whole numbers, 0, 1, 3 and 5, the groups hold 1, 2 and 2
    // runs. The second is runs 2 and 3, so x = 2.5 and y = 25.
    QTest::newRow("uneven: groups of 1 and 2")
        << QList<qint32>{10, 20, 30, 40, 50} << 3 << QList<QPointF>{{1, 10}, {2.5, 25}, {4.5, 45}};
    QTest::newRow("one point") << QList<qint32>{1, 2, 3, 4} << 1 << QList<QPointF>{{2.5, 2.5}};
}

void PracticeRecordTest::chartPoints() {
    QFETCH(QList<qint32>, speeds);
    QFETCH(int, points);
    QFETCH(QList<QPointF>, expected);
    QCOMPARE(PracticeRecord::chartPoints(speeds, points), expected);
}

// 1000 runs at 1, 2, …, 1000 汉字/分钟: the chart has as many points as it has room for, their
// mean is the runs' mean, and a click shows every run.
void PracticeRecordTest::manyRunsAreDrawnAsMeans() {
    dazi::test::FakeServices fakes;
    {
        // The block ends this history before the session below starts on the file.
        PracticeHistory history(programFile(program_files::kPracticeHistory));
        QVERIFY(history.open());
        const QDateTime start(QDate(2026, 5, 4), QTime(9, 0), Qt::UTC);
        for (int k = 1; k <= 1000; ++k) {
            // Run number 0 starts a new run with each call, so 1000 calls leave 1000 runs; the
            // result is the run's number and must be positive.
            QVERIFY(history.recordLines(0, start.addSecs(k), "default.txt", {},
                                        PracticeFigures{60, 0, 2 * k, k}) > 0);
        }
    }
    dazi::PracticeSession session;
    dazi::PracticeRecordWindow window(session);
    window.show();
    auto* series = qobject_cast<QLineSeries*>(
        window.findChild<QChartView*>("SpeedChart")->chart()->series().first());
    QCOMPARE(series->count(), PracticeRecord::kChartPoints);
    // Groups of 6 and 7 runs: each mean weighted by its group's size gives back every run.
    qreal sum = 0;
    for (int group = 0; group < PracticeRecord::kChartPoints; ++group) {
        // The same whole-number boundaries as in chartPoints(): neighbouring groups share one, so
        // the sizes add up to exactly 1000.
        const int size = (group + 1) * 1000 / PracticeRecord::kChartPoints -
                         group * 1000 / PracticeRecord::kChartPoints;
        QVERIFY(size == 6 || size == 7);
        sum += series->at(group).y() * size;
    }
    // 1 + 2 + … + 1000 = 1000 × 1001 / 2 = 500500. Rounding takes up the small errors left by
    // means over 7 runs.
    QCOMPARE(qRound(sum), 500500);
    // The first group is runs 1 to 6: 21 / 6 = 3.5, for the numbers and for the speeds alike.
    QCOMPARE(series->at(0).x(), 3.5);
    QCOMPARE(series->at(0).y(), 3.5);

    auto* all = window.findChild<QPushButton*>("AllRunsButton");
    QVERIFY(all->isEnabled());
    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(series->count(), 1000);
    QCOMPARE(series->at(999), QPointF(1000, 1000));
    // The button is a toggle: a second click brings the means back.
    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(series->count(), PracticeRecord::kChartPoints);
}

// The window tests need the QApplication this main creates. The .moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PracticeRecordTest)
#include "practice_record_test.moc"
