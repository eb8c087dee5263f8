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

Q_DECLARE_METATYPE(QList<PracticeRecord::WrongCharacter>)

namespace {

struct RunRow {
    int seconds;
    int hanziPerMinute;
    const char* sample;
    const char* typed;
};

}  // namespace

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
    void windowClearsAfterTheQuestion();

  private:
    void writeRuns(const QList<RunRow>& runs);

    std::unique_ptr<QTemporaryDir> folder_;
    QString saved_;
};

void PracticeRecordTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    saved_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    dazi::test::writeBytes("wbhelp.txt",
                           gbk("中 khk kh k\r\n国 lgyi lgy l\r\n国 second line\r\n人 w\r\n"));
}

void PracticeRecordTest::cleanup() {
    QDir::setCurrent(saved_);
    folder_.reset();
}

void PracticeRecordTest::writeRuns(const QList<RunRow>& runs) {
    PracticeHistory history(programFile(program_files::kPracticeHistory));
    QVERIFY(history.open());
    QDateTime start(QDate(2026, 5, 4), QTime(9, 0), Qt::UTC);
    for (const RunRow& row : runs) {
        const qint64 run = history.startRun(start, "default.txt");
        QVERIFY(history.recordLine(
            run, 1, dazi::lineMistakes(gbk(row.sample), gbk(row.typed)),
            PracticeFigures{row.seconds, 0, row.hanziPerMinute * 2, row.hanziPerMinute}));
        start = start.addDays(1);
    }
}

void PracticeRecordTest::model_data() {
    QTest::addColumn<QList<RunRow>>("runs");
    QTest::addColumn<QList<int>>("speeds");
    QTest::addColumn<qint64>("totalSeconds");
    QTest::addColumn<QList<PracticeRecord::WrongCharacter>>("wrong");

    QTest::newRow("no runs") << QList<RunRow>{} << QList<int>{} << qint64(0)
                             << QList<PracticeRecord::WrongCharacter>{};
    // The codes are the first line of the table for the character; a character the table lacks
    // is listed without codes.
    QTest::newRow("two runs") << QList<RunRow>{{65, 20, "中国人", "中图入"},
                                               {125, 31, "国家", "图家"}}
                              << QList<int>{20, 31} << qint64(190)
                              << QList<PracticeRecord::WrongCharacter>{{gbk("国"), "lgyi lgy l", 2},
                                                                       {gbk("人"), "w", 1}};
    QTest::newRow("a character without codes")
        << QList<RunRow>{{10, 5, "家", "加"}} << QList<int>{5} << qint64(10)
        << QList<PracticeRecord::WrongCharacter>{{gbk("家"), "", 1}};
}

void PracticeRecordTest::model() {
    QFETCH(QList<RunRow>, runs);
    QFETCH(QList<int>, speeds);
    QFETCH(qint64, totalSeconds);
    QFETCH(QList<PracticeRecord::WrongCharacter>, wrong);
    writeRuns(runs);

    PracticeHistory history(programFile(program_files::kPracticeHistory));
    PracticeRecord record(&history, "wbhelp.txt");
    QString error;
    QVERIFY2(record.load(&error), qPrintable(error));
    QList<int> shown;
    for (const dazi::PracticeRunRecord& run : record.runs()) {
        shown.append(run.figures.hanziPerMinute);
    }
    QCOMPARE(shown, speeds);
    QCOMPARE(record.totalSeconds(), totalSeconds);
    QCOMPARE(record.wrongCharacters(), wrong);
}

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

void PracticeRecordTest::windowClearsAfterTheQuestion() {
    dazi::test::FakeServices fakes;
    writeRuns({{60, 12, "中国", "中图"}, {60, 20, "人", "入"}});
    dazi::PracticeSession session;
    dazi::PracticeRecordWindow window(session);
    window.show();
    auto* table = window.findChild<QTableWidget*>("WrongCharacters");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QString("人"));
    QCOMPARE(table->item(0, 1)->text(), QString("w"));
    QVERIFY(window.findChild<QLabel*>("SummaryLabel")->text().contains("2 分 0 秒"));
    const QList<QAbstractSeries*> chartSeries =
        window.findChild<QChartView*>("SpeedChart")->chart()->series();
    QCOMPARE(chartSeries.size(), 1);
    auto* series = qobject_cast<QLineSeries*>(chartSeries.first());
    QVERIFY(series);
    QCOMPARE(series->at(1), QPointF(2, 20));
    QCOMPARE(series->count(), 2);

    // Cancelled: nothing is lost.
    fakes.dialogs.answers = {dazi::Dialogs::Answer::Cancel};
    QTest::mouseClick(window.findChild<QPushButton*>("ClearButton"), Qt::LeftButton);
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QCOMPARE(fakes.dialogs.shown.at(0).caption, QString("请确认"));
    QCOMPARE(window.record().runs().size(), 2);

    fakes.dialogs.answers = {dazi::Dialogs::Answer::Ok};
    QTest::mouseClick(window.findChild<QPushButton*>("ClearButton"), Qt::LeftButton);
    QCOMPARE(fakes.dialogs.shown.size(), 2);
    QVERIFY(window.record().runs().isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(series->count(), 0);
    QVERIFY(!window.findChild<QPushButton*>("ClearButton")->isEnabled());
    PracticeHistory history(programFile(program_files::kPracticeHistory));
    QVERIFY(history.open());
    QVERIFY(history.runs().isEmpty());
}

QTEST_MAIN(PracticeRecordTest)
#include "practice_record_test.moc"
