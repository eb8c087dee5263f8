// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include "board/class_board.h"
#include "fakes.h"
#include "protocol/score_report_line.h"

using namespace dazi;
using dazi::board::BoardStudent;
using dazi::board::ClassBoardModel;
using dazi::test::gbk;

namespace {

// One thing that happens to the board, at a second of the test.
struct Event {
    // Report hands line to the board. The two word kinds leave line empty, because
    // reportSequences() supplies the state word itself.
    enum Kind { Report, EndWord, RunningWord };
    Kind kind;
    int second;
    QByteArray line;
};

// Builds a report line whose speed agrees with its figures: 60 correct in 30 seconds gives 60 * 60
// / 30 = 120. With 0 seconds the speed is 0, which avoids the division. person is the name,
// padding and class as one text, so a test decides which bytes come first in the line.
QByteArray report(const char* person, qint32 correct, qint32 seconds) {
    const qint32 chars = seconds ? qRound(double(correct) * 60 / seconds) : 0;
    return protocol::scoreReport(gbk(person), correct, seconds, chars, chars / 2);
}

// Shortens the commonest event in the tables below. The second is both the board's clock and the
// time of receipt when the event is played.
Event at(int second, QByteArray line) {
    return {Event::Report, second, std::move(line)};
}

// A fixed moment in UTC. Tests count seconds from it, so the age of a report does not depend on
// when or where they run.
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// The rows as "name class correct seconds cpm reports state|unread", in the model's order.
QStringList rowsOf(const ClassBoardModel& board) {
    // An empty cell still gets its separator, so the runs of spaces in the expected texts matter:
    // a student who has not come has three empty figures between class and count, which makes four
    // spaces in "张三 一班    0 未到".
    QStringList rows;
    for (int row = 0; row < board.rowCount(); ++row) {
        QStringList cells;
        for (int column : {ClassBoardModel::NameColumn, ClassBoardModel::ClassColumn,
                           ClassBoardModel::CorrectBytesColumn, ClassBoardModel::SecondsColumn,
                           ClassBoardModel::CharsPerMinuteColumn, ClassBoardModel::ReportsColumn,
                           ClassBoardModel::StateColumn}) {
            cells << board.index(row, column).data().toString();
        }
        QString text = cells.join(u' ');
        // The unread line is added only when there is one, so an expected row without "|" also
        // checks that the board holds no unread line for that student.
        const QString unread =
            board.index(row, ClassBoardModel::UnreadLineColumn).data().toString();
        if (!unread.isEmpty()) {
            text += u'|' + unread;
        }
        rows << text;
    }
    return rows;
}

}  // namespace

// QTest::addColumn and QFETCH carry values by their meta type, so the list has to be declared
// here, at global scope and before its first use in a table.
Q_DECLARE_METATYPE(QList<Event>)

class ClassBoardTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name without it, and runs
    // that one once for each row of the table. Renaming one of the two means renaming both.
    void reportSequences_data();
    void reportSequences();
    void classFiguresAndHistogram();
    void figuresFollowTheRowsThroughRandomReports_data();
    void figuresFollowTheRowsThroughRandomReports();
    void updatesOncePerFrame();
    void updatesOnlyTheRowsThatChanged();
    void silenceIsNoticedWithoutAReport();
    void sortsByEveryColumn();
    void classListRowsFromTheStart();
};

// Each row gives the events in the order they are handed over, the second at which the board is
// then looked at, and the rows expected as rowsOf() writes them. The count after the speed is the
// number of reports taken, which also rises for reports whose figures are not used.
void ClassBoardTest::reportSequences_data() {
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<int>("checkAt");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("new student") << QList<Event>{at(30, report("张三    一班", 60, 30))} << 30
                                 << QStringList{"张三 一班 60 30 120 1 正在打字"};
    // The newest figures stand alone and are not added up: 150 correct in 60 seconds is 150 a
    // minute, and only the report count goes from 1 to 2.
    QTest::newRow("later report replaces the figures")
        << QList<Event>{at(30, report("张三    一班", 60, 30)),
                        at(60, report("张三    一班", 150, 60))}
        << 60 << QStringList{"张三 一班 150 60 150 2 正在打字"};
    // The second report from 李四 changes the row in place. The order stays that of the first
    // reports, even though 李四 is also the last one heard from.
    QTest::newRow("two students in order of their first report")
        << QList<Event>{at(30, report("李四    二班", 10, 30)),
                        at(31, report("张三    一班", 60, 30)),
                        at(61, report("李四    二班", 40, 60))}
        << 61 << QStringList{"李四 二班 40 60 40 2 正在打字", "张三 一班 60 30 120 1 正在打字"};
    // The late line covers 30 seconds of typing while the board already has 60, so its figures are
    // passed over although it was received last. It still counts as a report, hence the 2.
    QTest::newRow("a report held up on its way does not set the figures back")
        << QList<Event>{at(60, report("张三    一班", 150, 60)),
                        at(61, report("张三    一班", 60, 30))}
        << 61 << QStringList{"张三 一班 150 60 150 2 正在打字"};
    // Here the time of receipt goes backwards as well, from 60 to 30, and the outcome has to be
    // the same as in the row above.
    QTest::newRow("received earlier, handed over later")
        << QList<Event>{at(60, report("张三    一班", 150, 60)),
                        at(30, report("张三    一班", 60, 30))}
        << 60 << QStringList{"张三 一班 150 60 150 2 正在打字"};
    // The limit itself is not yet silence: 95 - 30 = 65 seconds. The next row is one second over,
    // 96 - 30 = 66, and changes the state. Together they pin the comparison to "more than 65".
    QTest::newRow("silent for 65 seconds is still typing")
        << QList<Event>{at(30, report("张三    一班", 60, 30))} << 95
        << QStringList{"张三 一班 60 30 120 1 正在打字"};
    QTest::newRow("silent for 66 seconds")
        << QList<Event>{at(30, report("张三    一班", 60, 30))} << 96
        << QStringList{"张三 一班 60 30 120 1 无报告超过65秒"};
    // The gap between the reports is 100 seconds, well over the limit, but at the check the last
    // report is 0 seconds old, so the student counts as typing again.
    QTest::newRow("silent student reports again")
        << QList<Event>{at(30, report("张三    一班", 60, 30)),
                        at(130, report("张三    一班", 200, 120))}
        << 130 << QStringList{"张三 一班 200 120 100 2 正在打字"};
    // What matters is whether a report came in after the end word was set. Both students reported
    // after second 40, so both are told, and at second 500, long past the 65 seconds, neither
    // turns silent.
    QTest::newRow("report after the end word: told to end, never silent")
        << QList<Event>{at(30, report("张三    一班", 60, 30)),
                        {Event::EndWord, 40, {}},
                        at(60, report("张三    一班", 100, 60)),
                        at(61, report("李四    二班", 1, 30))}
        << 500 << QStringList{"张三 一班 100 60 100 2 已通知结束", "李四 二班 1 30 2 1 已通知结束"};
    // The only report came before the word, so the student has not been told yet and stays in the
    // typing state, 20 seconds after that report.
    QTest::newRow("report before the end word is not told")
        << QList<Event>{at(30, report("张三    一班", 60, 30)), {Event::EndWord, 40, {}}} << 50
        << QStringList{"张三 一班 60 30 120 1 正在打字"};
    QTest::newRow("end cancelled: the word stays ceshi")
        << QList<Event>{{Event::RunningWord, 20, {}}, at(30, report("张三    一班", 60, 30))} << 30
        << QStringList{"张三 一班 60 30 120 1 正在打字"};
    // The name is still found at the front of the line. Class and figures stay empty rather than
    // being half read, the report is counted, and the whole line follows the "|".
    QTest::newRow("a line that cannot be read is shown as it came")
        << QList<Event>{at(30, gbk("张三    一班 12个字符/3"))} << 30
        << QStringList{QStringLiteral("张三     1 正在打字|张三    一班 12个字符/3")};
    // The figures remain those of second 30, while the count rises to 2 and the unreadable line is
    // shown beside them.
    QTest::newRow("an unreadable line after a good one keeps the figures")
        << QList<Event>{at(30, report("张三    一班", 60, 30)), at(60, gbk("张三    一班 cut"))}
        << 60 << QStringList{QStringLiteral("张三 一班 60 30 120 2 正在打字|张三    一班 cut")};
    QTest::newRow("a good line after an unreadable one clears it")
        << QList<Event>{at(30, gbk("张三    一班 cut")), at(60, report("张三    一班", 60, 60))}
        << 60 << QStringList{"张三 一班 60 60 60 2 正在打字"};
    // The four characters of 欧阳小明 take 8 bytes in GBK and fill the key, so the class after them
    // cannot tell the two apart. The later report sets the class and figures of the one row.
    QTest::newRow("same first 8 bytes share a row, as they share a score file")
        << QList<Event>{at(30, report("欧阳小明    一班", 60, 30)),
                        at(31, report("欧阳小明    二班", 30, 30))}
        << 31 << QStringList{"欧阳小明 二班 30 30 60 2 正在打字"};
}

// Plays one row of the table on a new board. The clock is a variable the test moves, so minutes of
// silence take no real time, and the model tester fails the test if the board breaks the rules of
// Qt item models while rows come and change.
void ClassBoardTest::reportSequences() {
    QFETCH(QList<Event>, events);
    QFETCH(int, checkAt);
    QFETCH(QStringList, rows);

    ClassBoardModel board;
    QAbstractItemModelTester tester(&board, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int now = 0;
    // The lambda refers to now, so assigning now moves the board's time without setting the clock
    // again.
    board.setClock([&now] { return kStart.addSecs(now); });
    board.startTest();
    for (const Event& event : events) {
        now = event.second;
        switch (event.kind) {
            case Event::Report:
                // The time of receipt is passed in with the line, which lets a table row hand over
                // a report older than the one before it.
                board.addReport(event.line, kStart.addSecs(event.second));
                break;
            case Event::EndWord:
                board.setStateWord("jieshuok");
                break;
            case Event::RunningWord:
                board.setStateWord("ceshi");
                break;
        }
        // Some reports come in separate frames, some in one: the result is the same.
        if (event.second % 2 == 0) {
            board.flush();
        }
    }
    // Reports of odd seconds may still be queued. They are applied before the clock jumps to
    // checkAt, and checkSilence() then judges them by that later time.
    board.flush();
    now = checkAt;
    board.checkSilence();
    QCOMPARE(rowsOf(board), rows);
}

// Checks the class figures against values worked out by hand, then the histogram, then that a new
// test clears both.
void ClassBoardTest::classFiguresAndHistogram() {
    ClassBoardModel board;
    board.startTest();
    const QDateTime t = kStart;
    board.addReport(report("甲    一班", 100, 60), t);     // 100
    board.addReport(report("乙乙    一班", 300, 60), t);   // 300
    board.addReport(report("丙丙丙    一班", 20, 60), t);  // 20
    board.addReport(report("丁丁    一班", 45, 60), t);    // 45
    // This student counts in students but not in withFigures, and leaves the median and mean
    // alone.
    board.addReport(gbk("戊戊    一班 broken"), t);
    board.flush();
    const board::ClassFigures& figures = board.figures();
    QCOMPARE(figures.students, 5);
    QCOMPARE(figures.withFigures, 4);
    // Sorted, the speeds are 20, 45, 100 and 300. With an even count the median lies between the
    // middle two, (45 + 100) / 2 = 72.5. The mean is 465 / 4 = 116.25.
    QCOMPARE(figures.medianCharsPerMinute, 72.5);
    QCOMPARE(figures.meanCharsPerMinute, 116.25);
    QCOMPARE(figures.fastestName, gbk("乙乙"));
    QCOMPARE(figures.fastestCharsPerMinute, 300);

    board.addReport(report("己    一班", 120, 60), t);  // odd count: the middle one
    board.flush();
    QCOMPARE(board.figures().medianCharsPerMinute, 100.0);

    const board::SpeedHistogram histogram = board::speedHistogram(board.students());
    QCOMPARE(histogram.width, 50);  // 300 / 20 would make 16 bins
    // Bins of 50 start at 0: 20 and 45 fall in the first, 100 and 120 in the third, and 300 opens
    // the seventh. The counts add up to 5, so the student without figures is in no bin.
    QCOMPARE(histogram.counts, (std::vector<int>{2, 0, 2, 0, 0, 0, 1}));

    // No class list was set, so a new test leaves no rows at all.
    board.startTest();
    QCOMPARE(board.rowCount(), 0);
    QCOMPARE(board.figures().students, 0);
    QVERIFY(board::speedHistogram(board.students()).counts.empty());
}

void ClassBoardTest::figuresFollowTheRowsThroughRandomReports_data() {
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make each run repeatable, and a failing row names the seed that brings the same
    // reports back.
    for (const quint32 seed : {1U, 2U, 3U, 4U}) {
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
}

// The figures and the histogram the board keeps as rows change are those of a scan of every row,
// after any run of reports: repeated and equal speeds, speeds that move the histogram's width
// both ways, unreadable reports, class lists coming and going, new tests.
void ClassBoardTest::figuresFollowTheRowsThroughRandomReports() {
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    constexpr int kStudents = 40;
    // Builds the key and class of a student. "生07" is 4 bytes in GBK and is padded to 8, so each
    // number has a key of its own. The class rule is repeated where the class list is built, so
    // listed students match their reports.
    auto person = [](int student) {
        return gbk(qPrintable(QStringLiteral("生%1").arg(student, 2, 10, QChar(u'0'))))
                   .leftJustified(8, ' ') +
               gbk(student % 3 == 0 ? "一班" : "二班");
    };
    // The speeds are weighted: about 3 in 100 are huge, 12 in 100 lie from 250 to 2999, and the
    // rest are multiples of 10 from 0 to 110, so that ties are frequent. A huge speed that later
    // gives way to a small one makes the histogram narrow again.
    auto speed = [&random]() -> qint32 {
        const int kind = random.bounded(100);
        if (kind < 3) {
            return random.bounded(1'000'000, 40'000'000);  // past every round width
        }
        if (kind < 15) {
            return random.bounded(250, 3000);  // across the widths of 20, 50, 100 and 200
        }
        return random.bounded(0, 12) * 10;  // many equal speeds
    };
    ClassBoardModel board;
    board.startTest();
    int compared = 0;
    for (int step = 0; step < 3000; ++step) {
        const int kind = random.bounded(100);
        const int student = random.bounded(kStudents);
        if (kind < 75) {
            const qint32 chars = speed();
            // The seconds are random too, so many reports cover less typing than the one already
            // held for that student. Those take the path of the late report, which must leave the
            // kept figures right as well.
            board.addReport(protocol::scoreReport(person(student), random.bounded(1, 5000),
                                                  random.bounded(1, 600), chars, chars / 2),
                            kStart.addSecs(step));
        } else if (kind < 80) {
            board.addReport(person(student) + " broken", kStart.addSecs(step));
        } else if (kind < 97) {
            board.flush();
        } else if (kind < 99) {
            // Each student is listed with a chance of one in three, so successive lists add, drop
            // and keep different rows. One call in four passes an empty list instead, which takes
            // the class list away.
            std::vector<results::ClassListEntry> list;
            for (int listed = 0; listed < kStudents; ++listed) {
                if (random.bounded(3) == 0) {
                    list.push_back(
                        {QStringLiteral("生%1").arg(listed, 2, 10, QChar(u'0')),
                         listed % 3 == 0 ? QStringLiteral("一班") : QStringLiteral("二班")});
                }
            }
            board.setClassList(random.bounded(4) == 0 ? std::vector<results::ClassListEntry>()
                                                      : list);
        } else {
            board.startTest();
        }
        // Queued reports are not in the rows yet, so the comparison waits for a step that leaves
        // the queue empty. The kept values are then compared with ones computed afresh from all
        // students.
        if (!board.hasQueuedReports()) {
            QCOMPARE(board.figures(), board::classFigures(board.students()));
            QCOMPARE(board.histogram(), board::speedHistogram(board.students()));
            ++compared;
        }
    }
    // Guards against a run that passes because it hardly compared anything, for example if the
    // queue were almost never empty.
    QVERIFY(compared > 100);
}

// A burst of reports reaches the views as one insertion and one change, after the frame.
void ClassBoardTest::updatesOncePerFrame() {
    ClassBoardModel board;
    board.setClock([] { return kStart.addSecs(30); });
    board.startTest();
    board.addReport(report("甲    一班", 1, 30), kStart);
    board.addReport(report("乙    一班", 1, 30), kStart);
    board.addReport(report("丙    一班", 1, 30), kStart);
    // The first three students are put in rows 0 to 2 before the spies exist, so the spies count
    // only what the burst causes.
    board.flush();

    QSignalSpy inserted(&board, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&board, &QAbstractItemModel::dataChanged);
    QSignalSpy figures(&board, &ClassBoardModel::figuresChanged);
    // Changes and new students are mixed on purpose, and 乙 comes before 甲, so one signal of each
    // kind is possible only if the board gathers the burst and sorts it out by row.
    board.addReport(report("乙    一班", 10, 60), kStart.addSecs(30));
    board.addReport(report("丁    一班", 1, 30), kStart.addSecs(30));
    board.addReport(report("甲    一班", 10, 60), kStart.addSecs(30));
    board.addReport(report("戊    一班", 1, 30), kStart.addSecs(30));
    QCOMPARE(board.rowCount(), 3);  // nothing before the frame
    QVERIFY(board.hasQueuedReports());
    // No flush() is called here. The macro runs the event loop while it waits, and the board has
    // to empty its queue by itself.
    QTRY_VERIFY(!board.hasQueuedReports());
    QCOMPARE(board.rowCount(), 5);
    QCOMPARE(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last: 丁 and 戊 take rows 3 and 4.
    QCOMPARE(inserted[0][1].toInt(), 3);
    QCOMPARE(inserted[0][2].toInt(), 4);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), 0);  // the rows of 甲 and 乙 only
    QCOMPARE(changed[0][1].toModelIndex().row(), 1);
    QCOMPARE(figures.size(), 1);
}

// Rows far apart are told apart: a view repaints, and a sorting proxy re-sorts, only those.
void ClassBoardTest::updatesOnlyTheRowsThatChanged() {
    ClassBoardModel board;
    board.setClock([] { return kStart.addSecs(30); });
    board.startTest();
    for (const char* person : {"甲    一班", "乙    一班", "丙    一班", "丁    一班"}) {
        board.addReport(report(person, 1, 30), kStart);
    }
    board.flush();
    QSignalSpy changed(&board, &QAbstractItemModel::dataChanged);
    // The reports come for rows 3, 0 and 2. The changes are expected by row: row 0 alone, then 2
    // and 3 joined because they are neighbours. Row 1 is in neither range.
    board.addReport(report("丁    一班", 10, 60), kStart.addSecs(30));
    board.addReport(report("甲    一班", 10, 60), kStart.addSecs(30));
    board.addReport(report("丙    一班", 10, 60), kStart.addSecs(30));
    board.flush();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][0].toModelIndex(), board.index(0, 0));
    // Each range runs over the full width, from the first column to the last.
    QCOMPARE(changed[0][1].toModelIndex(), board.index(0, ClassBoardModel::ColumnCount - 1));
    QCOMPARE(changed[1][0].toModelIndex(), board.index(2, 0));
    QCOMPARE(changed[1][1].toModelIndex(), board.index(3, ClassBoardModel::ColumnCount - 1));
}

// Shows that silence comes from the clock moving on, with no report to set it off, and that only
// the cells affected are announced.
void ClassBoardTest::silenceIsNoticedWithoutAReport() {
    ClassBoardModel board;
    int now = 0;
    board.setClock([&now] { return kStart.addSecs(now); });
    board.startTest();
    board.addReport(report("甲    一班", 1, 30), kStart);
    board.addReport(report("乙    一班", 1, 30), kStart.addSecs(50));
    board.flush();
    QSignalSpy changed(&board, &QAbstractItemModel::dataChanged);
    // The reports are now 60 and 10 seconds old, both within the limit. At 70 the first is 70
    // seconds old and goes silent, while the second, at 20, does not.
    now = 60;
    board.checkSilence();
    QCOMPARE(changed.size(), 0);  // nothing changed, nothing said
    now = 70;
    board.checkSilence();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), board.index(0, ClassBoardModel::StateColumn));
    QCOMPARE(changed[0][1].toModelIndex(), board.index(0, ClassBoardModel::StateColumn));
    QCOMPARE(board.index(0, 0).data(ClassBoardModel::StateRole).toInt(),
             int(BoardStudent::State::Silent));
    QCOMPARE(board.index(1, 0).data(ClassBoardModel::StateRole).toInt(),
             int(BoardStudent::State::Typing));
    // The live board looks by itself.
    now = 200;
    // The second student's report is now 150 seconds old and checkSilence() is not called again.
    // The wait runs the event loop for up to 3 seconds of real time, so a check the board makes
    // less often than that would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(board.index(1, 0).data(ClassBoardModel::StateRole).toInt(),
                              int(BoardStudent::State::Silent), 3000);
}

void ClassBoardTest::sortsByEveryColumn() {
    ClassBoardModel board;
    board.startTest();
    // The values are chosen so that columns give different orders. By code point 三 comes before 二,
    // so sorting classes as plain text would put 甲 ahead of 乙. The two reports of 丙 give the only
    // count of 2, and 丁 has neither class nor figures.
    board.addReport(report("乙    二班", 100, 60), kStart.addSecs(2));
    board.addReport(report("甲    三班", 300, 60), kStart.addSecs(1));
    board.addReport(report("丙    一班", 20, 30), kStart.addSecs(3));
    board.addReport(report("丙    一班", 30, 60), kStart.addSecs(4));
    board.addReport(gbk("丁"), kStart.addSecs(5));
    board.flush();
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&board);
    sorted.setSortRole(ClassBoardModel::SortRole);
    // Sorts the proxy by one column and returns the names in the resulting order, so that each
    // check below is a single line.
    auto firstNames = [&](int column, Qt::SortOrder order) {
        sorted.sort(column, order);
        QStringList names;
        for (int row = 0; row < sorted.rowCount(); ++row) {
            names << sorted.index(row, ClassBoardModel::NameColumn).data().toString().trimmed();
        }
        return names.join(u',');
    };
    QCOMPARE(firstNames(ClassBoardModel::CharsPerMinuteColumn, Qt::DescendingOrder),
             QStringLiteral("甲,乙,丙,丁"));
    QCOMPARE(firstNames(ClassBoardModel::CorrectBytesColumn, Qt::AscendingOrder),
             QStringLiteral("丁,丙,乙,甲"));
    QCOMPARE(firstNames(ClassBoardModel::LastReportColumn, Qt::AscendingOrder),
             QStringLiteral("甲,乙,丙,丁"));
    // The other three students have one report each, so their order among themselves is a tie.
    // Only the first name is compared.
    QCOMPARE(firstNames(ClassBoardModel::ReportsColumn, Qt::DescendingOrder).left(1),
             QStringLiteral("丙"));
    // Classes by their number: 一班, 二班, 三班; the unread line has none.
    QCOMPARE(firstNames(ClassBoardModel::ClassColumn, Qt::AscendingOrder),
             QStringLiteral("丁,丙,乙,甲"));

    // The quick comparison of rows orders them as their sort values do.
    for (int column = 0; column < ClassBoardModel::ColumnCount; ++column) {
        // Every pair is tried both ways round and each row against itself, where the answer must
        // not be "less".
        for (int left = 0; left < board.rowCount(); ++left) {
            for (int right = 0; right < board.rowCount(); ++right) {
                // An empty result means the board offers no quick answer for this pair and column,
                // so there is nothing to compare with the sort values.
                const std::optional<bool> less = board.sortsBefore(left, right, column);
                if (!less) {
                    continue;
                }
                const QVariant a = board.index(left, column).data(ClassBoardModel::SortRole);
                const QVariant b = board.index(right, column).data(ClassBoardModel::SortRole);
                QCOMPARE(*less, QVariant::compare(a, b) == QPartialOrdering::Less);
            }
        }
    }
    // The "!" asks whether the optional is empty, not whether the answer is false: for names the
    // board has to decline the quick comparison.
    QVERIFY(!board.sortsBefore(0, 1, ClassBoardModel::NameColumn));
}

// Every student of the list has a row from the start, matched with the reports by the key the
// report line begins with; students not on the list are shown and marked.
void ClassBoardTest::classListRowsFromTheStart() {
    ClassBoardModel board;
    QAbstractItemModelTester tester(&board, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int now = 0;
    board.setClock([&now] { return kStart.addSecs(now); });
    // The list is set before any test starts, and its rows have to be there at once, in the order
    // of the list.
    board.setClassList({{"张三", "一班"}, {"王", "一班"}, {"欧阳锋", "二班"}});
    QCOMPARE(rowsOf(board),
             (QStringList{"张三 一班    0 未到", "王 一班    0 未到", "欧阳锋 二班    0 未到"}));
    board.startTest();
    QCOMPARE(board.rowCount(), 3);
    // Those who have not come are counted apart: students stays 0 until reports arrive.
    QCOMPARE(board.figures().absent, 3);
    QCOMPARE(board.figures().students, 0);

    now = 30;
    board.addReport(report("张三    一班", 30, 30), kStart.addSecs(30));
    board.addReport(report("王    一班", 60, 30), kStart.addSecs(30));  // the class is in its key
    // 王 takes 2 bytes and the four spaces 4, so the last 2 of the 8 key bytes are the first
    // character of the class. 一班 and 二班 therefore make different keys, and this student gets a row
    // of their own, outside the list.
    board.addReport(report("王    二班", 60, 30), kStart.addSecs(30));
    board.addReport(report("李四    一班", 30, 30), kStart.addSecs(30));
    board.flush();
    // Listed rows keep the order of the list, whether or not they reported. Unlisted students
    // follow in the order of their first reports.
    QCOMPARE(rowsOf(board),
             (QStringList{"张三 一班 30 30 60 1 正在打字", "王 一班 60 30 120 1 正在打字",
                          "欧阳锋 二班    0 未到", "王 二班 60 30 120 1 正在打字（名单外）",
                          "李四 一班 30 30 60 1 正在打字（名单外）"}));
    QCOMPARE(board.index(4, 0).data(ClassBoardModel::ListingRole).toInt(),
             int(BoardStudent::Listing::Unlisted));
    QCOMPARE(board.index(0, 0).data(ClassBoardModel::ListingRole).toInt(),
             int(BoardStudent::Listing::Listed));
    QCOMPARE(board.figures().students, 4);
    QCOMPARE(board.figures().absent, 1);
    QCOMPARE(board.figures().unlisted, 2);
    // The absent never fall silent.
    now = 100;
    board.checkSilence();
    QCOMPARE(board.index(0, ClassBoardModel::StateColumn).data().toString(),
             QStringLiteral("无报告超过65秒"));
    QCOMPARE(board.index(2, ClassBoardModel::StateColumn).data().toString(),
             QStringLiteral("未到"));

    // A new test begins with the list alone.
    board.startTest();
    QCOMPARE(rowsOf(board),
             (QStringList{"张三 一班    0 未到", "王 一班    0 未到", "欧阳锋 二班    0 未到"}));

    // A list loaded during the test takes the rows that reported; the absent of the old list go.
    board.addReport(report("李四    一班", 30, 30), kStart.addSecs(100));
    // The report above is still queued and no flush() comes between, so setClassList() has to take
    // it in for the row of 李四 to show its figures under the new list.
    board.setClassList({{"李四", "一班"}, {"赵六", "二班"}});
    QCOMPARE(rowsOf(board), (QStringList{"李四 一班 30 30 60 1 正在打字", "赵六 二班    0 未到"}));
    // Students whose keys are alike share a row, as they share a score file.
    board.setClassList({{"李四", "一班"}, {"李四", "三班"}});
    QCOMPARE(rowsOf(board), (QStringList{"李四 一班 30 30 60 1 正在打字"}));
    board.addReport(report("李四    二班", 30, 60), kStart.addSecs(100));
    board.flush();
    QCOMPARE(board.rowCount(), 1);
    // The one row keeps the classes of both entries, joined, even after a report that names a
    // third class.
    QCOMPARE(board.students()[0].listedClass, QStringLiteral("一班、三班"));
    // Without a list, nobody is marked.
    board.setClassList({});
    // With the list gone, the class shown is the one in the latest report, 二班, and the two reports
    // received are still counted.
    QCOMPARE(rowsOf(board), (QStringList{"李四 二班 30 60 30 2 正在打字"}));
    QCOMPARE(board.figures().unlisted, 0);
}

// Runs the tests with an application object but no GUI. The object is needed for the event loop
// that the waiting checks depend on.
QTEST_GUILESS_MAIN(ClassBoardTest)
#include "class_board_test.moc"
