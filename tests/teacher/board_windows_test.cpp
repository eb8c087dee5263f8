// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/charts.h"
#include "board/panel.h"
#include "board/speed_histogram.h"
#include "fakes.h"
#include "protocol/score_report_line.h"
#include "teacher/board/class_board_window.h"
#include "teacher/board/class_record.h"
#include "teacher/history/result_history_window.h"
#include "teacher/roster/class_roster.h"

using namespace dazi;
using namespace dazi::teacher;
using namespace dazi::results;
using namespace dazi::board;
using dazi::test::gbk;

namespace {

// Drives the class board, the history window and the histogram layout with made-up score reports
// and checks what a teacher would see. Reports enter through ClassRecord or straight into
// ClassBoardModel, pass through a sorting model into the table, and also feed the figures line and
// the histogram. Times are offsets from one fixed instant, and the models' clocks are replaced
// where silence or absence matters, so nothing waits for real time. File dialogs and message boxes
// are answered by FakeServices, which each window test creates before its windows. Tests that add
// reports directly call flush() before they look.
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Reads through the table's own model, so the cells come in the order the table sorts them, rows
// hidden by the view included.
QStringList column(QTableView* table, int column) {
    QStringList cells;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        cells << table->model()->index(row, column).data().toString();
    }
    return cells;
}

// Copied into a QList so that QCOMPARE can set it against a literal list.
QList<int> histogramCounts(const SpeedHistogramView* view) {
    const std::vector<int>& counts = view->histogram().counts;
    return QList<int>(counts.begin(), counts.end());
}

// The texts of a histogram drawing stay inside it, whole, and none lies over the title or over
// another of its row.
void checkTextsFit(const HistogramDrawing& drawing) {
    // Measured with the drawing's own font, as another font's widths would say nothing about these
    // boxes.
    const QFontMetricsF metrics(drawing.font);
    for (const auto* texts : {&drawing.countTicks, &drawing.barCounts, &drawing.binLabels}) {
        for (const HistogramText& text : *texts) {
            QVERIFY2(drawing.area.contains(text.box), qPrintable(text.text));
            QVERIFY2(!drawing.title.box.intersects(text.box), qPrintable(text.text));
            // The 0.01 allows for floating-point rounding; a box narrower than its text would cut
            // it.
            QVERIFY2(text.box.width() >= metrics.horizontalAdvance(text.text) - 0.01,
                     qPrintable(text.text));
        }
    }
    // Neighbours must leave a gap, since boxes that merely touch fail the strict comparison.
    // Starting at 1 also covers a drawing with one label or none.
    for (std::size_t i = 1; i < drawing.binLabels.size(); ++i) {
        QVERIFY2(drawing.binLabels[i - 1].box.right() < drawing.binLabels[i].box.left(),
                 qPrintable(drawing.binLabels[i].text));
    }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the _data ending supplies the rows for
// the test of the same name.
class BoardWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void boardFillsLiveAndFlagsTheSilent();
    void exportsFromTheBoard();
    void boardReadsCleanly();
    void histogramDrawing_data();
    void histogramDrawing();
    void sortedBoardFollowsEveryRefresh_data();
    void sortedBoardFollowsEveryRefresh();
    void historyShowsPastTestsAndAStudentsSpeeds();
    void importsAClassList();
    void showsOnlyTheSuspicious();
};

// Follows one test from its start to the end word, with the time moved by hand through now.
void BoardWindowsTest::boardFillsLiveAndFlagsTheSilent() {
    test::FakeServices fakes;
    ClassBoardModel board;
    int now = 0;
    // The board and the record must read the same now, or the times of the reports and the check
    // for silence would drift apart.
    board.setClock([&now] { return kStart.addSecs(now); });
    ClassRecord record(&board, nullptr);
    record.setClock([&now] { return kStart.addSecs(now); });
    ClassBoardWindow window(&board);
    // The record does not know the window; it only signals that a board is wanted, and this
    // connection is what opens it.
    connect(&record, &ClassRecord::boardWanted, &window, [&] { window.showForTest(kStart); });
    QSignalSpy history(&window, &ClassBoardWindow::historyRequested);

    record.testStartedNow("sample", QStringLiteral("TEACHER"));
    QVERIFY(window.isVisible());
    // The captions are there before the first report.
    QCOMPARE(
        window.panel()->table()->model()->headerData(ClassBoardModel::NameColumn, Qt::Horizontal),
        QVariant(QStringLiteral("姓名")));
    now = 30;
    record.reportReceivedNow(protocol::scoreReport(gbk("张三    一班"), 30, 30, 60, 30));
    record.reportReceivedNow(protocol::scoreReport(gbk("李四    一班"), 90, 30, 180, 90));
    now = 60;
    record.reportReceivedNow(protocol::scoreReport(gbk("王五    二班"), 100, 60, 100, 50));
    // A line whose numbers cannot be read still gets a row for its student, which makes four.
    record.reportReceivedNow(gbk("赵六    garbled"));
    QTableView* table = window.findChild<QTableView*>(QStringLiteral("boardTable"));
    QVERIFY(table);
    // The rows may arrive with a later refresh, so the count is polled before the order is
    // compared.
    QTRY_COMPARE(table->model()->rowCount(), 4);
    // The speeds are 180, 100 and 60, and the unreadable line, having none, comes last.
    QCOMPARE(column(table, ClassBoardModel::NameColumn),
             (QStringList{"李四", "王五", "张三", "赵六"}));  // fastest first
    auto* figuresLabel = window.findChild<QLabel*>(QStringLiteral("classFiguresLabel"));
    QVERIFY(figuresLabel->text().contains(QStringLiteral("最快 李四（180 字符/分钟）")));
    // The figures' line is copied from its menu.
    auto* copyFigures = figuresLabel->findChild<QAction*>(QStringLiteral("copyClassFiguresAction"));
    // The action has to be on the label itself, because Qt::ActionsContextMenu builds the menu
    // from the widget's own actions.
    QVERIFY(copyFigures && figuresLabel->actions().contains(copyFigures));
    QCOMPARE(figuresLabel->contextMenuPolicy(), Qt::ActionsContextMenu);
    copyFigures->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), figuresLabel->text());
    window.panel()->updateHistogram();
    // In bins 20 wide, 60 falls in bin 3, 100 in bin 5 and 180 in bin 9; the unreadable line is
    // not counted.
    QCOMPARE(histogramCounts(window.panel()->histogram()),
             (QList<int>{0, 0, 0, 1, 0, 1, 0, 0, 0, 1}));

    // 张三 and 李四 fall silent; the rows turn colour without a new report.
    now = 96;
    // Called by hand, since the clock is not real. 张三 and 李四 last reported at 30, which is 66
    // seconds ago and just over the limit of 65, while 王五 reported at 60, only 36 seconds ago.
    board.checkSilence();
    const QBrush silent = table->model()->index(2, 0).data(Qt::BackgroundRole).value<QBrush>();
    QVERIFY(silent.style() != Qt::NoBrush);
    // Row 1 is 王五, still within the limit, so it must have no background at all.
    QCOMPARE(table->model()->index(1, 0).data(Qt::BackgroundRole), QVariant());
    QCOMPARE(table->model()->index(2, ClassBoardModel::StateColumn).data().toString(),
             QStringLiteral("无报告超过65秒"));
    QVERIFY(table->model()->index(3, 0).data(Qt::BackgroundRole).isValid());  // unread line

    // The end word: the next report is answered with it.
    record.stateWordChangedNow("jieshuok");
    record.reportReceivedNow(protocol::scoreReport(gbk("张三    一班"), 100, 90, 67, 34));
    // 张三 stays in row 2: 100 characters in 90 seconds round to 67, still below the 100 of 王五.
    QTRY_COMPARE(table->model()->index(2, ClassBoardModel::StateColumn).data().toString(),
                 QStringLiteral("已通知结束"));

    window.findChild<QPushButton*>(QStringLiteral("historyButton"))->click();
    QCOMPARE(history.size(), 1);
}

// Each export button is tried with a path that can be written, then with one that cannot, then
// with a cancelled dialog.
void BoardWindowsTest::exportsFromTheBoard() {
    test::FakeServices fakes;
    QTemporaryDir dir;
    ClassBoardModel board;
    board.addReport(protocol::scoreReport(gbk("张三    一班"), 30, 30, 60, 30), kStart);
    board.flush();
    ClassBoardWindow window(&board);
    window.showForTest(kStart);
    const QStringList files = {dir.filePath("a.csv"), dir.filePath("b.csv"), dir.filePath("c.xlsx"),
                               dir.filePath("d.pdf")};
    // One answer for each click, so the files must stand in the same order as the buttons below.
    fakes.dialogs.saveAnswers = files;
    for (const char* name :
         {"exportCsvButton", "exportGbkCsvButton", "exportXlsxButton", "exportPdfButton"}) {
        window.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    for (const QString& file : files) {
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    }
    // The second file is the GBK one; the row holds name, class, characters, seconds and the two
    // speeds, as the report gave them.
    QVERIFY(test::readBytes(files[1]).contains(gbk("张三,一班,30,30,60,30")));
    QCOMPARE(fakes.dialogs.saveCalls.size(), 4);
    QVERIFY(fakes.dialogs.saveCalls[0].fileName.endsWith(QStringLiteral(".csv")));

    // A place that cannot be written is said so, in a box that names the file and the reason,
    // and nothing else happens.
    const std::pair<const char*, QString> failing[] = {
        {"exportCsvButton", dir.filePath("no/such/x.csv")},
        {"exportGbkCsvButton", dir.filePath("no/such/y.csv")},
        {"exportXlsxButton", dir.filePath("no/such/z.xlsx")},
        {"exportPdfButton", dir.filePath("no/such/w.pdf")}};
    // The folder in these paths does not exist, so the system's own text for ENOENT is the reason
    // to look for, in whatever language the test runs.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    for (const auto& [button, path] : failing) {
        // Emptied for each button, so that the count of one below belongs to this click alone.
        fakes.dialogs.shown.clear();
        fakes.dialogs.saveAnswers = {path};
        window.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QCOMPARE(fakes.dialogs.shown.size(), 1);
        QVERIFY2(fakes.dialogs.shown[0].text.contains(path) &&
                     fakes.dialogs.shown[0].text.contains(reason),
                 qPrintable(fakes.dialogs.shown[0].text));
    }
    // A cancelled dialog writes nothing.
    window.findChild<QPushButton*>(QStringLiteral("exportPdfButton"))->click();
    QCOMPARE(fakes.dialogs.shown.size(), 1);
}

// The board opens wide enough for all its columns, the histogram's counts are written out on
// its axis, and a refresh changes the chart's bars instead of making a new chart.
void BoardWindowsTest::boardReadsCleanly() {
    test::FakeServices fakes;
    ClassBoardModel board;
    // The speeds run from 0 to 660 in steps of 60, far enough apart that no two students share a
    // bar; that is why the axis further down needs only 0 and 1.
    for (int student = 0; student < 12; ++student) {
        const QByteArray person = gbk("学生") + QByteArray::number(student) + gbk("    一班");
        board.addReport(protocol::scoreReport(person, 30 * student, 30, 60 * student, 30), kStart);
    }
    board.flush();
    ClassBoardWindow window(&board);
    window.showForTest(kStart);
    // Column widths and scroll ranges mean something only once the window has been laid out on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableView* table = window.panel()->table();
    const QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        // A section narrower than its hint would cut its caption.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(header->model()->headerData(column, Qt::Horizontal).toString()));
    }
    // A maximum of 0 means there is nothing to scroll sideways; it is polled because the layout
    // may still be settling.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    // The left edge of the last column plus the width it needs must end inside the visible part of
    // the table.
    QVERIFY(header->sectionViewportPosition(header->count() - 1) +
                header->sectionSizeHint(header->count() - 1) <=
            table->viewport()->width());

    SpeedHistogramView* histogram = window.panel()->histogram();
    // Brings the chart up to date now, so that the drawing read next belongs to the reports above.
    window.panel()->updateHistogram();
    const HistogramDrawing& drawing = histogram->drawing();
    QCOMPARE(drawing.bars.size(), histogram->histogram().counts.size());
    QStringList ticks;
    for (const HistogramText& tick : drawing.countTicks) {
        ticks << tick.text;
    }
    QCOMPARE(ticks, (QStringList{"0", "1"}));
    checkTextsFit(drawing);
}

// The histogram at sizes from a class to a school and from a narrow window to a wide one: the
// counts' axis reaches the tallest bar in round steps, the bars stand in the plot in proportion,
// and the bins' speeds are written out whole, every bin's where they fit and fewer where not.
void BoardWindowsTest::histogramDrawing_data() {
    // A histogram is written as its bin width followed by the count of each bin, the first bin
    // starting at 0.
    QTest::addColumn<SpeedHistogram>("histogram");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<bool>("everyBinNamed");
    // The tallest bar is 12, and steps of 2 reach it exactly.
    QTest::newRow("class, wide") << SpeedHistogram{20, {0, 3, 7, 12, 9, 4, 1}} << 800
                                 << QStringList{"0", "2", "4", "6", "8", "10", "12"} << true;
    // The tallest bar is 1203, so an axis in steps of 200 has to go on to 1400, as 1200 would fall
    // short of it. Fifteen labels do not fit in a width of 360, so some bins go unnamed.
    QTest::newRow("school, fifteen bins, narrow")
        << SpeedHistogram{1000, {5, 40, 130, 420, 880, 1203, 960, 610, 300, 140, 60, 20, 8, 2, 1}}
        << 360 << QStringList{"0", "200", "400", "600", "800", "1000", "1200", "1400"} << false;
    // Steps below one student would make no sense, so a tallest bar of 1 gives just two ticks.
    QTest::newRow("one student") << SpeedHistogram{20, {0, 0, 1}} << 500 << QStringList{"0", "1"}
                                 << true;
    // With no bins at all the axis still runs from 0 to 1, which keeps the division by its top
    // defined. The last value of this row is not looked at.
    QTest::newRow("no speeds") << SpeedHistogram{20, {}} << 500 << QStringList{"0", "1"} << true;
}

void BoardWindowsTest::histogramDrawing() {
    QFETCH(SpeedHistogram, histogram);
    QFETCH(int, width);
    QFETCH(QStringList, ticks);
    QFETCH(bool, everyBinNamed);
    const HistogramDrawing drawing =
        layoutSpeedHistogram(histogram, QRectF(0, 0, width, 240), QFont());
    QStringList shownTicks;
    for (const HistogramText& tick : drawing.countTicks) {
        shownTicks << tick.text;
    }
    // Compared before the last tick is used as the top of the scale further down.
    QCOMPARE(shownTicks, ticks);
    QCOMPARE(drawing.bars.size(), histogram.counts.size());
    // The drawing carries its notice for an empty histogram exactly when there are no bins.
    QCOMPARE(drawing.empty.has_value(), histogram.counts.empty());
    const qreal top = ticks.last().toDouble();
    for (std::size_t bin = 0; bin < drawing.bars.size(); ++bin) {
        const QRectF& bar = drawing.bars[bin];
        // A bin with a count of 0 has a bar of no height, whose centre lies on the plot's bottom
        // edge; QRectF::contains() takes the edge as inside.
        QVERIFY(drawing.plot.contains(bar.center()));
        QCOMPARE(bar.bottom(), drawing.plot.bottom());
        // In the first row, a count of 3 under a top of 12 must be a quarter of the plot's height.
        QVERIFY(qAbs(bar.height() - drawing.plot.height() * histogram.counts[bin] / top) < 0.01);
    }
    checkTextsFit(drawing);
    if (!histogram.counts.empty()) {
        QCOMPARE(drawing.binLabels.front().text, histogramBinText(histogram, 0));
        // Compares two truths, so a row marked false fails if every bin was named after all.
        QCOMPARE(drawing.binLabels.size() == histogram.counts.size(), everyBinNamed);
        QVERIFY(!drawing.binLabels.empty());
    }
    // Every width a teacher can drag the window to, not only the row's.
    for (int anyWidth = 100; anyWidth <= 800; ++anyWidth) {
        // checkTextsFit returns only from itself on a failure, so the loop asks for it, names the
        // first bad width and stops there instead of failing hundreds of times.
        checkTextsFit(layoutSpeedHistogram(histogram, QRectF(0, 0, anyWidth, 240), QFont()));
        if (QTest::currentTestFailed()) {
            qWarning("at a width of %d", anyWidth);
            return;
        }
    }
    // A view squeezed to nothing by its splitter draws no bars' labels and does not fail.
    QVERIFY(layoutSpeedHistogram(histogram, QRectF(), QFont()).binLabels.empty());
}

void BoardWindowsTest::sortedBoardFollowsEveryRefresh_data() {
    // The column travels as an int because sortByColumn() and sort() take one.
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("fastest first")
        << int(ClassBoardModel::CharsPerMinuteColumn) << Qt::DescendingOrder;
    QTest::newRow("slowest first")
        << int(ClassBoardModel::CharsPerMinuteColumn) << Qt::AscendingOrder;
    QTest::newRow("by name") << int(ClassBoardModel::NameColumn) << Qt::AscendingOrder;
    // The number of reports is the same for many students, so this order leans heavily on the rule
    // for ties.
    QTest::newRow("by reports") << int(ClassBoardModel::ReportsColumn) << Qt::DescendingOrder;
}

// A refresh that changes rows in and out of sight, and adds rows, leaves the table in the order a
// fresh sort gives (rows of equal value in the board's order), the chosen student chosen, and the
// figures and the histogram showing the latest values.
void BoardWindowsTest::sortedBoardFollowsEveryRefresh() {
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    test::FakeServices fakes;
    ClassBoardModel board;
    // Held still, so that no row changes its state because real time has passed.
    board.setClock([] { return kStart.addSecs(60); });
    auto person = [](int student) {
        return gbk("学生") + QByteArray::number(student) + gbk("    一班");
    };
    // Many students share a speed.
    auto send = [&](int student, int speed, int seconds) {
        // The characters follow from the speed by whole-number division: 80 a minute for 30
        // seconds makes 40.
        board.addReport(
            protocol::scoreReport(person(student), speed * seconds / 60, seconds, speed, speed / 2),
            kStart.addSecs(seconds));
    };
    for (int student = 0; student < 80; ++student) {
        // The remainder takes eleven values, so the speeds run from 20 to 170 in steps of 15 and
        // about seven students share each. Student 1 gives 37 % 11 = 4, hence 20 + 60 = 80.
        send(student, 20 + (student * 37) % 11 * 15, 30);
    }
    board.flush();
    ClassBoardWindow window(&board);
    window.showForTest(kStart);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableView* table = window.panel()->table();
    // Sorted and selected before the rounds begin, since what is tested is that later refreshes
    // keep both.
    table->sortByColumn(sortColumn, order);
    table->selectRow(5);
    // A row number means nothing after a new sort, so the current row is mapped back to the
    // board's own row and the student's key is taken from there.
    auto chosenKey = [&] {
        const QModelIndex current = table->selectionModel()->currentIndex();
        const auto* sorted = static_cast<const BoardSortModel*>(table->model());
        return board.students()[static_cast<std::size_t>(sorted->mapToSource(current).row())].key;
    };
    const QByteArray chosen = chosenKey();

    for (int round = 1; round <= 3; ++round) {
        // Each round touches every third student, starting one further on, and its upper limit
        // grows by 4, so it brings new ones too: 82 in the first round, then 80, 83 and 86, then
        // 81, 84, 87 and 90.
        for (int student = round; student < 80 + 4 * round; student += 3) {
            // Another remainder, of 17, mixes the speeds anew: student 1 in round 1 gives 20 % 17
            // = 3, hence 65, and moves from the 80 sent before.
            send(student, 20 + (student * 13 + round * 7) % 17 * 15, 30 + 30 * round);
        }
        board.flush();
        // A sorting model made just now over the same board has no past refreshes to carry along,
        // so its order is the one the table must show.
        BoardSortModel fresh(&board);
        fresh.sort(sortColumn, order);
        QStringList expected;
        for (int row = 0; row < fresh.rowCount(); ++row) {
            expected << fresh.index(row, ClassBoardModel::NameColumn).data().toString();
        }
        // Every student has a name of their own, so equal lists mean that students of equal speed
        // stand in the same order as well.
        QCOMPARE(column(table, ClassBoardModel::NameColumn), expected);
        QCOMPARE(chosenKey(), chosen);
        // The selection and the current row are kept apart by Qt, so both are checked: one row
        // selected, and it is the current one.
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->selectionModel()->selectedRows().first().row(),
                 table->selectionModel()->currentIndex().row());
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("classFiguresLabel"))->text(),
                 classFiguresText(board.figures()));
    }
    window.panel()->updateHistogram();
    // Counted afresh from the board's students, to set against the one the window kept up through
    // the rounds.
    const std::vector<int> counts = speedHistogram(board.students()).counts;
    QCOMPARE(histogramCounts(window.panel()->histogram()),
             QList<int>(counts.begin(), counts.end()));
}

// Fills a database with two tests a week apart, then reads them back through the window as a
// teacher would.
void BoardWindowsTest::historyShowsPastTestsAndAStudentsSpeeds() {
    test::FakeServices fakes;
    QTemporaryDir dir;
    ResultHistory history(dir.filePath("results.sqlite"));
    const QByteArray zhang = gbk("张三    一班");
    history.beginTest(gbk("第一次\r\n"), QStringLiteral("T"), kStart);
    history.storeReport(protocol::scoreReport(zhang, 60, 60, 60, 30), kStart.addSecs(60));
    history.storeReport(protocol::scoreReport(gbk("李四    一班"), 20, 30, 40, 20),
                        kStart.addSecs(30));
    // The end word is set at 200 seconds, before the next report of 张三 at 210 and long after the
    // only one of 李四 at 30.
    history.setStateWord("jieshuok", kStart.addSecs(200));
    history.storeReport(protocol::scoreReport(zhang, 240, 210, 69, 34), kStart.addSecs(210));
    history.beginTest(gbk("第二次\r\n"), QStringLiteral("T"), kStart.addDays(7));
    history.storeReport(protocol::scoreReport(zhang, 150, 60, 150, 75),
                        kStart.addDays(7).addSecs(60));

    // The stored reports have to be in the database before the window reads it, or the lists below
    // could come out short.
    QVERIFY(history.waitForWrites());

    ResultHistoryWindow window(&history);
    window.show();
    QAbstractItemModel* tests = window.testList()->model();
    QCOMPARE(tests->rowCount(), 2);
    // The newest test stands first. Its end was never stored, and the list says so.
    QVERIFY(tests->index(0, 0).data().toString().contains(QStringLiteral("第二次")));
    QVERIFY(tests->index(0, 0).data().toString().contains(QStringLiteral("未记录结束")));

    window.testList()->setCurrentIndex(tests->index(1, 0));  // the first test
    QTableView* table = window.panel()->table();
    // The last speeds count: 张三 has 240 characters in 210 seconds, about 69 a minute, ahead of the
    // 40 of 李四.
    QCOMPARE(column(table, ClassBoardModel::NameColumn), (QStringList{"张三", "李四"}));
    // 张三 reported after the end word and so was told of it; 李四 had by then been silent for well
    // over 65 seconds.
    QCOMPARE(column(table, ClassBoardModel::StateColumn),
             (QStringList{QStringLiteral("已通知结束"), QStringLiteral("无报告超过65秒")}));
    QCOMPARE(window.board()->figures().students, 2);

    table->selectRow(0);
    const auto lines = window.studentChart()->chart()->series();
    // One line, for the one student selected, with a point for each test.
    QCOMPARE(lines.size(), 1);
    const QList<QPointF> points = static_cast<QLineSeries*>(lines.first())->points();
    QCOMPARE(points.size(), 2);
    // The first point is the last report of that test, 69, and not the earlier 60.
    QCOMPARE(points[0].y(), 69.0);
    QCOMPARE(points[1].y(), 150.0);
    QVERIFY(window.studentChart()->chart()->title().contains(QStringLiteral("张三")));
}

// The list is imported through the window's file dialog, shown on the board and kept for the
// next start; a file that is no list is said so and changes nothing.
void BoardWindowsTest::importsAClassList() {
    test::FakeServices fakes;
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    const QString list = dir.filePath("名单.csv");
    const QString bad = dir.filePath("bad.csv");
    // Written in GBK with the class before the name, so the columns must be found by their
    // headings.
    test::writeBytes(list, gbk("班级,姓名\r\n一班,张三\r\n一班,李四\r\n"));
    // It has a name column but none for the class, which is the reason the message must give
    // later.
    test::writeBytes(bad, "name,id\n");
    ClassBoardModel board;
    board.setClock([] { return kStart.addSecs(30); });
    // The roster keeps its list in this database; the same path is opened again below to stand for
    // the next start.
    ClassRoster roster(&board, database);
    ClassBoardWindow window(&board, &roster);
    window.showForTest(kStart);
    auto* label = window.findChild<QLabel*>(QStringLiteral("classListLabel"));
    auto* importButton = window.findChild<QPushButton*>(QStringLiteral("importClassListButton"));
    auto* clearButton = window.findChild<QPushButton*>(QStringLiteral("clearClassListButton"));
    QVERIFY(label && importButton && clearButton);
    // With no list there is nothing to clear.
    QVERIFY(!clearButton->isEnabled());

    auto* progress = window.findChild<QProgressBar*>(QStringLiteral("importProgress"));
    auto* cancelButton = window.findChild<QPushButton*>(QStringLiteral("cancelImportButton"));
    QVERIFY(progress && cancelButton);
    QVERIFY(progress->isHidden() && cancelButton->isHidden());
    fakes.dialogs.openAnswers = {list};
    importButton->click();
    QCOMPARE(fakes.dialogs.openCalls.size(), 1);
    QVERIFY(fakes.dialogs.openCalls[0].filter.contains(QStringLiteral("*.xlsx")));
    // The file is read while the window goes on running, so the result is polled, with a generous
    // limit for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("名单：一班 2 人"), 30000);
    QVERIFY(fakes.dialogs.shown.isEmpty());
    QVERIFY(progress->isHidden() && cancelButton->isHidden());
    QVERIFY(importButton->isEnabled());
    QVERIFY(clearButton->isEnabled());
    QTableView* table = window.panel()->table();
    // Both students on the list have a row before either has sent a report, marked as not yet
    // arrived.
    QCOMPARE(column(table, ClassBoardModel::StateColumn),
             (QStringList{QStringLiteral("未到"), QStringLiteral("未到")}));
    // A list without numbers shows no 学号 column.
    QVERIFY(table->isColumnHidden(ClassBoardModel::StudentNumberColumn));

    board.addReport(protocol::scoreReport(gbk("李四    一班"), 45, 30, 90, 45), kStart.addSecs(30));
    board.addReport(protocol::scoreReport(gbk("王五    一班"), 30, 30, 60, 30), kStart.addSecs(30));
    board.flush();
    // Those who type come first by speed, 90 and then 60, and the absent student last.
    QCOMPARE(column(table, ClassBoardModel::NameColumn), (QStringList{"李四", "王五", "张三"}));
    // 王五 is not on the list, yet is shown with a note of it and not dropped.
    QCOMPARE(column(table, ClassBoardModel::StateColumn),
             (QStringList{QStringLiteral("正在打字"), QStringLiteral("正在打字（名单外）"),
                          QStringLiteral("未到")}));
    QVERIFY(table->model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("classFiguresLabel"))
                ->text()
                .contains(QStringLiteral("未到 1 人；名单外 1 人")));

    // One with numbers shows them first.
    const QString numbered = dir.filePath("学号.csv");
    test::writeBytes(numbered, gbk("学号,班级,姓名\r\n0301,一班,张三\r\n0302,一班,李四\r\n"));
    fakes.dialogs.openAnswers = {numbered};
    importButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!table->isColumnHidden(ClassBoardModel::StudentNumberColumn), 30000);
    // The visual index is the place on the screen, whatever the column's number in the model.
    QCOMPARE(table->horizontalHeader()->visualIndex(ClassBoardModel::StudentNumberColumn), 0);
    // The rows are still 李四, 王五 and 张三. The student outside the list has no number, and the
    // leading zeros survive because the numbers are kept as text.
    QCOMPARE(column(table, ClassBoardModel::StudentNumberColumn),
             (QStringList{"0302", "", "0301"}));

    fakes.dialogs.openAnswers = {bad};
    importButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fakes.dialogs.shown.size(), 1, 30000);
    QVERIFY2(fakes.dialogs.shown[0].text.contains(bad) &&
                 fakes.dialogs.shown[0].text.contains(QStringLiteral("没有班级列")),
             qPrintable(fakes.dialogs.shown[0].text));
    // The refused file has taken no row away and added none.
    QCOMPARE(table->model()->rowCount(), 3);
    fakes.dialogs.openAnswers = {QString()};  // cancelled
    importButton->click();
    // Still the one box from the bad file: cancelling the dialog says nothing.
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QCOMPARE(label->text(), QStringLiteral("名单：一班 2 人"));

    // A file that is slow to read (a pipe that gives nothing until written to): the window
    // shows the progress and 取消 meanwhile, and stays live; 取消 leaves the board as it was.
    const QString pipe = dir.filePath("pipe.csv");
    const QByteArray pipeName = QFile::encodeName(pipe);
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the import
    // at its start for as long as the test likes.
    QCOMPARE(::mkfifo(pipeName.constData(), 0600), 0);
    // If a check below fails and returns early, this opens and closes the writing end so that a
    // blocked reader can finish. It is declared after roster and so runs before the roster is
    // destroyed. O_NONBLOCK makes the opening fail at once when nobody is reading, where it would
    // otherwise hang.
    struct LetGo {
        QByteArray name;
        ~LetGo() {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } letGo{pipeName};
    fakes.dialogs.openAnswers = {pipe};
    importButton->click();
    QVERIFY(roster.importing());
    QVERIFY(progress->isVisible() && cancelButton->isVisible());
    QVERIFY(!importButton->isEnabled() && !clearButton->isEnabled());
    // A report sent during the blocked import must still reach the table as a fourth row.
    board.addReport(protocol::scoreReport(gbk("赵六    一班"), 30, 30, 60, 30), kStart.addSecs(30));
    QTRY_COMPARE(table->model()->rowCount(), 4);
    cancelButton->click();
    {
        // This opening waits for the reader, and its arrival is what lets the reader go on after
        // the cancelling.
        const int fd = ::open(pipeName.constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        // A perfectly good list of another class: had the cancelling not held, the label would
        // change to it.
        const QByteArray text = gbk("姓名,班级\r\n钱七,二班\r\n");
        // The reading may be over, and the pipe closed, before this is written.
        ::signal(SIGPIPE, SIG_IGN);
        // The result is ignored because a reader that has already gone makes the write fail, which
        // is as good an outcome here.
        [[maybe_unused]] const ssize_t written =
            ::write(fd, text.constData(), static_cast<std::size_t>(text.size()));
        ::close(fd);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!roster.importing(), 30000);
    QVERIFY(progress->isHidden() && cancelButton->isHidden());
    // A cancelled import ends without a message, and the earlier list stays in force.
    QCOMPARE(fakes.dialogs.shown.size(), 1);
    QCOMPARE(label->text(), QStringLiteral("名单：一班 2 人"));
    QVERIFY(importButton->isEnabled() && clearButton->isEnabled());

    // The next start of the teacher program finds the list.
    {
        // A fresh board and roster on the same file get the two listed students back, without the
        // reports, which were never part of the list.
        ClassBoardModel next;
        ClassRoster kept(&next, database);
        QVERIFY(kept.restore());
        QCOMPARE(next.rowCount(), 2);
    }

    clearButton->click();
    // 张三 had a row only through the list and goes with it; those who reported stay.
    QCOMPARE(column(table, ClassBoardModel::NameColumn), (QStringList{"李四", "王五", "赵六"}));
    QVERIFY(!clearButton->isEnabled());
    QVERIFY(label->text().startsWith(QStringLiteral("没有班级名单")));
    ClassBoardModel next;
    ClassRoster kept(&next, database);
    // Restoring still succeeds after the clearing, only with nothing to show, so the clearing was
    // stored as well.
    QVERIFY(kept.restore());
    QCOMPARE(next.rowCount(), 0);
}

// "只看可疑" leaves the flagged students alone in the table, also those whose flag comes with a
// later report, and unticked shows everyone again.
void BoardWindowsTest::showsOnlyTheSuspicious() {
    test::FakeServices fakes;
    ClassBoardModel board;
    board.setClock([] { return kStart.addSecs(40); });
    ClassRecord record(&board, nullptr);
    ClassBoardWindow window(&board);
    record.testStartedNow("sample", QStringLiteral("TEACHER"));
    window.showForTest(kStart);
    // Checked and without a flag, so its student must be hidden when the box is ticked.
    results::TrustNote clean;
    clean.checked = true;
    results::TrustNote forged;
    forged.add(results::kOtherAddress,
               QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的"));
    record.reportReceivedNow(protocol::scoreReport(gbk("张三    一班"), 30, 30, 60, 30), clean);
    record.reportReceivedNow(protocol::scoreReport(gbk("李四    一班"), 90, 30, 180, 90), forged);
    record.reportReceivedNow(protocol::scoreReport(gbk("王五    二班"), 60, 30, 120, 60), clean);
    QTableView* table = window.panel()->table();
    QTRY_COMPARE(table->model()->rowCount(), 3);
    // Rows filtered out are hidden in the view and remain in the model, so the model's row count
    // alone would not show the filter at work.
    auto shown = [table] {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (!table->isRowHidden(row)) {
                names << table->model()->index(row, ClassBoardModel::NameColumn).data().toString();
            }
        }
        return names;
    };
    auto* box = window.findChild<QCheckBox*>(QStringLiteral("suspiciousOnlyBox"));
    QVERIFY(box);
    box->click();
    QCOMPARE(shown(), QStringList{"李四"});
    // 李四 is the fastest at 180 and stands in row 0; the flag's full text is in the tooltip of the
    // trust cell.
    QCOMPARE(
        table->model()->index(0, ClassBoardModel::TrustColumn).data(Qt::ToolTipRole).toString(),
        QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的"));
    // A later flag brings its student in, wherever the sort puts the row.
    record.reportReceivedNow(protocol::scoreReport(gbk("张三    一班"), 9000, 60, 9000, 4500),
                             forged);
    // The new speed of 9000 also moves 张三 from last place to first, so the filter has to follow
    // the student and not the row.
    QTRY_COMPARE(shown(), (QStringList{"张三", "李四"}));
    box->click();
    QCOMPARE(shown().size(), 3);

    // The time away from the test window is in the tooltip whenever the machine sent evidence,
    // flagged or not.
    results::TrustNote away;
    away.checked = true;
    // Of these values the tooltip shows the 2 times away and the 41000 milliseconds, as 41
    // seconds.
    away.evidence = {true, 300, 120, 4, 60000, 2, 41000, false};
    away.add(results::kLongAway, QStringLiteral("离开测试窗口 2 次，共 41 秒，超过了 30 秒"));
    record.reportReceivedNow(protocol::scoreReport(gbk("王五    二班"), 120, 60, 120, 60), away);
    results::TrustNote stayed = clean;
    // No time away this time, and the last value set to true, which the tooltip words as exam
    // mode.
    stayed.evidence = {true, 300, 120, 4, 60000, 0, 0, true};
    record.reportReceivedNow(protocol::scoreReport(gbk("李四    一班"), 150, 60, 150, 75), stayed);
    // Finds the student by name because new speeds reorder the rows. An empty QVariant for a
    // missing name simply lets the polling checks try again.
    const auto cellOf = [table](const QString& name, int role) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (table->model()->index(row, ClassBoardModel::NameColumn).data() == name) {
                return table->model()->index(row, ClassBoardModel::TrustColumn).data(role);
            }
        }
        return QVariant();
    };
    QTRY_COMPARE(cellOf(QStringLiteral("王五"), Qt::DisplayRole).toString(),
                 QStringLiteral("否：离开"));
    // The flag's reason comes first and the plain account of the time away follows on a line of
    // its own.
    QCOMPARE(
        cellOf(QStringLiteral("王五"), Qt::ToolTipRole).toString(),
        QStringLiteral("离开测试窗口 2 次，共 41 秒，超过了 30 秒\n离开测试窗口 2 次，共 41 秒"));
    // The report just sent was clean, yet the earlier flag of 李四 is still there: a later clean
    // report does not wipe it out.
    QTRY_COMPARE(cellOf(QStringLiteral("李四"), Qt::ToolTipRole).toString(),
                 QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的\n"
                                "没有离开过测试窗口（考试模式）"));
}

// The windows need a QApplication, which this main function makes before the tests run.
QTEST_MAIN(BoardWindowsTest)
#include "board_windows_test.moc"
