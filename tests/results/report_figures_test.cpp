// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "fakes.h"
#include "protocol/score_report_line.h"
#include "results/report_figures.h"

using namespace dazi;
using dazi::results::parseReportLine;
using dazi::results::ReportFigures;
using dazi::test::gbk;

// Checks parseReportLine, which turns the GBK line of a student machine into ReportFigures, or
// into nothing where the line doesn't fit. The first table feeds it lines written out or put
// together by line(), the good ones with their figures. The second sends figures through
// protocol::scoreReport and parses the result, which holds writer and reader to one format. The
// declaration lets ReportFigures travel in the QVariant columns of both tables.
Q_DECLARE_METATYPE(ReportFigures)

class ReportFiguresTest : public QObject {
    Q_OBJECT

  private slots:
    void readsLines_data();
    void readsLines();
    void keepsWhatTheStudentMachineSends_data();
    void keepsWhatTheStudentMachineSends();
};

namespace {

ReportFigures figures(const char* name, const char* className, qint32 correct, qint32 seconds,
                      qint32 chars, qint32 hanzi) {
    // The braces fill ReportFigures by position, so the order of the arguments has to follow the
    // order of its fields.
    return {gbk(name), gbk(className), correct, seconds, chars, hanzi};
}

// The fixed parts around the numbers, as the student machine writes them.
QByteArray line(const char* person, const char* total, const char* seconds, const char* chars,
                const char* hanzi) {
    // The numbers come as text so that a row can hold what no qint32 can, such as nothing at all
    // or twenty digits. Only one blank is added after the person; the blanks between name and
    // class belong to the person.
    return gbk(person) + ' ' + total + gbk("个字符/") + seconds + gbk("秒,速度:") + chars +
           gbk("字符／分钟。（计算成汉字：") + hanzi + gbk("个/分钟。）");
}

}  // namespace

void ReportFiguresTest::readsLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<ReportFigures>("expected");

    QTest::newRow("the example line")
        << gbk("张三    三年级2班 120个字符/60秒,速度:120字符／分钟。（计算成汉字：60个/分钟。）")
        << true << figures("张三", "三年级2班", 120, 60, 120, 60);
    QTest::newRow("zero figures") << line("李四    一班", "0", "30", "0", "0") << true
                                  << figures("李四", "一班", 0, 30, 0, 0);
    // Five blanks stand before the total here, four from the person and one from line(); none may
    // end up in the name.
    QTest::newRow("no class") << line("王五    ", "10", "30", "20", "10") << true
                              << figures("王五", "", 10, 30, 20, 10);
    QTest::newRow("no sign-in: empty person")
        << line("", "10", "30", "20", "10") << true << figures("", "", 10, 30, 20, 10);
    QTest::newRow("two blanks between name and class")
        << line("赵六  二班", "8", "30", "16", "8") << true
        << figures("赵六", "二班", 8, 30, 16, 8);
    QTest::newRow("six blanks between name and class")
        << line("赵六      二班", "8", "30", "16", "8") << true
        << figures("赵六", "二班", 8, 30, 16, 8);
    // One blank belongs to the name or the class, two or more divide them: "Li Ming" and "Class 3"
    // both stay whole.
    QTest::newRow("blank inside the name, four before the class")
        << line("Li Ming    Class 3", "8", "30", "16", "8") << true
        << figures("Li Ming", "Class 3", 8, 30, 16, 8);
    QTest::newRow("no blank in the person")
        << line("孙七", "8", "30", "16", "8") << true << figures("孙七", "", 8, 30, 16, 8);
    QTest::newRow("two blanks before the total")
        << (gbk("周八    三班 ") + line("", "8", "30", "16", "8")) << true
        << figures("周八", "三班", 8, 30, 16, 8);
    // A search for the first 个字符/ would cut inside the name. The total is the 5 before the last
    // one, and the 1 stays in the class.
    QTest::newRow("the fixed words inside the name")
        << line("个字符/秒    一班 1个字符/", "5", "30", "10", "5") << true
        << figures("个字符/秒", "一班 1个字符/", 5, 30, 10, 5);
    // Built without figures(), which would put the name through gbk(); the bytes have to come back
    // exactly as they were.
    QTest::newRow("bytes that are not GBK in the name")
        << (QByteArray("\xFF\x80\xC3") + line("    一班", "4", "30", "8", "4")) << true
        << ReportFigures{QByteArray("\xFF\x80\xC3"), gbk("一班"), 4, 30, 8, 4};
    // 2147483647 is the largest qint32; a row further down goes one above it and is refused.
    QTest::newRow("largest 32-bit figures")
        << line("吴九    一班", "2147483647", "1", "2147483647", "2147483647") << true
        << figures("吴九", "一班", 2147483647, 1, 2147483647, 2147483647);
    // Read as decimal in spite of the zeros: 030 is 30, not the octal 24.
    QTest::newRow("leading zeros") << line("吴九    一班", "007", "030", "014", "07") << true
                                   << figures("吴九", "一班", 7, 30, 14, 7);

    // Refused lines are checked for has_value() alone; this only fills the third column.
    const ReportFigures none;
    QTest::newRow("empty line") << QByteArray() << false << none;
    QTest::newRow("cut after the person") << gbk("张三    三年级2班 ") << false << none;
    const QByteArray whole = line("张三    一班", "120", "60", "120", "60");
    // A full-width sign takes two bytes in GBK: three bytes less removes ） and half of 。, while
    // one byte less, in the next row, leaves half of ）.
    QTest::newRow("cut in the last word") << whole.chopped(3) << false << none;
    QTest::newRow("cut inside a GBK character") << whole.chopped(1) << false << none;
    QTest::newRow("cut after the seconds")
        << whole.first(whole.indexOf(gbk("秒,速度:"))) << false << none;
    QTest::newRow("a number too large for 32 bits")
        << line("张三    一班", "2147483648", "60", "120", "60") << false << none;
    QTest::newRow("a very long number")
        << line("张三    一班", "120", "99999999999999999999", "120", "60") << false << none;
    QTest::newRow("an empty number")
        << line("张三    一班", "120", "", "120", "60") << false << none;
    QTest::newRow("a negative number")
        << line("张三    一班", "-1", "60", "120", "60") << false << none;
    // mid(1) drops the blank that line() puts first, so the total follows 一班 directly.
    QTest::newRow("no blank before the total")
        << (gbk("张三    一班") + line("", "1", "60", "1", "0").mid(1)) << false << none;
    QTest::newRow("ASCII punctuation where full-width belongs")
        << gbk("张三    一班 1个字符/60秒,速度:1字符/分钟。（计算成汉字：0个/分钟。）") << false
        << none;
    QTest::newRow("something after the line") << (whole + "x") << false << none;
}

void ReportFiguresTest::readsLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, reads);
    QFETCH(ReportFigures, expected);
    const auto figures = parseReportLine(line);
    QCOMPARE(figures.has_value(), reads);
    // QCOMPARE has returned already if reads and has_value() differ, so the figures can be
    // dereferenced here.
    if (reads) {
        QCOMPARE(figures->name, expected.name);
        QCOMPARE(figures->className, expected.className);
        QCOMPARE(figures->correctBytes, expected.correctBytes);
        QCOMPARE(figures->elapsedSeconds, expected.elapsedSeconds);
        QCOMPARE(figures->charsPerMinute, expected.charsPerMinute);
        QCOMPARE(figures->hanziPerMinute, expected.hanziPerMinute);
    }
}

// Whatever the student machine builds reads back to the figures it was built from.
void ReportFiguresTest::keepsWhatTheStudentMachineSends_data() {
    QTest::addColumn<QByteArray>("person");
    QTest::addColumn<ReportFigures>("sent");
    QTest::newRow("two-character name")
        << gbk("张三    三年级2班") << figures("张三", "三年级2班", 120, 60, 120, 60);
    // 999 bytes in 1800 seconds are 33.3 a minute and half of that 16.6, given here cut to whole
    // numbers; the test passes the speeds on and calculates none.
    QTest::newRow("four-character name")
        << gbk("欧阳小明    五年级1班") << figures("欧阳小明", "五年级1班", 999, 1800, 33, 16);
    QTest::newRow("ASCII name") << QByteArray("Tom    5B") << figures("Tom", "5B", 1, 24, 2, 1);
}

void ReportFiguresTest::keepsWhatTheStudentMachineSends() {
    QFETCH(QByteArray, person);
    QFETCH(ReportFigures, sent);
    const QByteArray report = protocol::scoreReport(person, sent.correctBytes, sent.elapsedSeconds,
                                                    sent.charsPerMinute, sent.hanziPerMinute);
    const auto figures = parseReportLine(report);
    QVERIFY(figures);
    QVERIFY(*figures == sent);
}

QTEST_GUILESS_MAIN(ReportFiguresTest)
#include "report_figures_test.moc"
