// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>

#include "board/charts.h"
#include "board/class_board.h"
#include "board/export.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "tmpfs_mount.h"

using namespace dazi;
using namespace dazi::results;
using namespace dazi::board;
using dazi::protocol::scoreReport;
using dazi::test::gbk;

namespace {

// Fills a class board with known reports, exports it as CSV, Excel and PDF, and reads each file
// back to compare it with what the board should show. initTestCase builds the shared board and its
// expected table once; the read-back tests use both and must leave them unchanged, while tests
// that need other students build a board of their own. CSV goes through the small reader below,
// and the other two formats through the command line tools unzip and pdftotext, so those must be
// installed. The last tests make writing fail and check the error text and what stays on disk.
// Report times count from this fixed UTC moment.
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// A small reader of the CSV files that spreadsheet programs write: quoted fields may hold the
// separator, doubled quotes and line breaks; records end in CR LF. The separator is what an
// importer is told to split on.
QList<QStringList> readCsv(const QString& text, QChar separator = u',') {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Has to be tested before the closing quote below. In the text """" the first quote
            // opens the field, the next two give one quote character and the fourth closes it.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            // A quote opens a quoted field only as its first character; later in an unquoted field
            // it is kept as plain text.
            quoted = true;
        } else if (c == separator) {
            record << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // Only the pair CR LF ends a record. A lone CR or LF stays in the field as data, so a
            // file with the wrong line ends does not split into the expected records.
            record << field;
            field.clear();
            records << record;
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Keeps a last record that lacks its CR LF. After a proper line end both are empty, so no
    // extra record appears, and an empty text gives an empty list.
    if (!field.isEmpty() || !record.isEmpty()) {
        records << (record << field);
    }
    return records;
}

enum class Export { Csv, GbkCsv, Xlsx, Pdf };

// Runs a tool to its end and returns what it printed. A tool that cannot start, takes over 30
// seconds or exits with an error gives an empty array and a warning, so the caller's comparison
// fails instead of the helper.
QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
        qWarning() << program << tool.readAllStandardError();
        return {};
    }
    return tool.readAllStandardOutput();
}

// The cells of a sheet as text, row by row, with the shared strings put in.
QList<QStringList> readSheet(const QString& xlsx, const QString& sheet) {
    // A cell of type "s" holds only an index into this list, so the strings must be gathered first
    // and in file order.
    QStringList shared;
    QXmlStreamReader strings(
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, "xl/sharedStrings.xml"}));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"si") {
            // A string may be split into several formatted runs; including the child elements
            // joins them into one text.
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    QList<QStringList> rows;
    QXmlStreamReader xml(runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, sheet}));
    QString type;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            // Rows are counted by their elements, not by their row numbers, and a row without
            // values still gets its empty list.
            rows.append(QStringList());
        } else if (xml.isStartElement() && xml.name() == u"c") {
            type = xml.attributes().value(QStringLiteral("t")).toString();
            // "C3": the letters name the column.
            const QString reference = xml.attributes().value(QStringLiteral("r")).toString();
            // Reads the letters as a base 26 number with A as 1: "C3" gives 3, and "AA1" gives 1 *
            // 26 + 1 = 27.
            column = 0;
            for (const QChar c : reference) {
                if (!c.isLetter()) {
                    break;
                }
                column = column * 26 + (c.unicode() - u'A' + 1);
            }
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            QString value = xml.readElementText();
            if (type == u"s") {
                // An index outside the list gives an empty string, which then shows up as a
                // difference in the comparison.
                value = shared.value(value.toInt());
            }
            QStringList& row = rows.last();
            // The sheet may leave out empty cells, so the gap before this column is padded. With A
            // filled and G next, B to F become empty strings. Nothing is padded after the last
            // value, so rows can end early.
            while (row.size() < column) {
                row << QString();
            }
            row[column - 1] = value;
        }
    }
    return rows;
}

}  // namespace

// Export is the type of a test data column, which QTest stores in a QVariant. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Export)

class ResultExportTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this slot before the others, and a failure here keeps the tests from running
    // on a half-filled board.
    void initTestCase();
    void csvReadsBack_data();
    void csvReadsBack();
    void gbkCsvKeepsTheSentBytes();
    void xlsxReadsBack();
    void pdfReadsBack();
    void exportsListTheAbsent();
    void separatorsInAFieldAreQuoted_data();
    void separatorsInAFieldAreQuoted();
    void unwritablePlaces();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();

  private:
    bool exportTo(Export kind, const QString& path, QString* error);

    // Holds the exported files and is deleted with them when the test object goes. Each test uses
    // file names of its own.
    QTemporaryDir dir_;
    // Filled once in initTestCase. A test that added a report here would put expected_ out of step
    // for the tests after it.
    ClassBoardModel board_;
    QList<QStringList> expected_;  // captions, then the students fastest first
};

void ResultExportTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // The clock stands still at 126 seconds, which puts two students on either side of the 65
    // second limit: 张三 reported last at 60, 66 seconds ago, and counts as silent; the next one
    // reported at 61, exactly 65 seconds ago, and is still typing.
    board_.setClock([] { return kStart.addSecs(126); });
    board_.startTest();
    board_.addReport(protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
                     kStart.addSecs(30));
    // A second report from the same student updates the row instead of adding one: the export
    // shows these figures and a report count of 2.
    board_.addReport(protocol::scoreReport(gbk("张三    一班"), 200, 60, 200, 100),
                     kStart.addSecs(60));
    // Two reasons with a note each. The export joins the reasons with "、" and the notes with "；"
    // in two separate columns.
    results::TrustNote flagged;
    flagged.add(results::kOtherAddress,
                QStringLiteral("报告来自 10.0.0.9，样文却是 10.0.0.5 取走的"));
    flagged.add(results::kTooSoon, QStringLiteral("与上一次报告只隔了 9 秒"));
    // The name holds a comma and quotes, so the CSV has to quote the field and double the quotes
    // inside it.
    board_.addReport(protocol::scoreReport(gbk("李,\"四\"    二班"), 30, 60, 30, 15),
                     kStart.addSecs(61), flagged);
    // Checked and without a reason, this one exports as "是", while a report that comes with no
    // note at all exports as "—".
    results::TrustNote clean;
    clean.checked = true;
    // The expected evidence columns follow from these numbers: 300 / 60 = 5.00, 300 / 120 = 2.50,
    // and the 5 as it stands.
    clean.evidence = {true, 300, 120, 5, 60000};
    board_.addReport(protocol::scoreReport(gbk("=1+2    三班"), 90, 60, 90, 45), kStart.addSecs(62),
                     clean);
    // The leading space belongs to the name and has to survive the CSV and Excel exports.
    board_.addReport(protocol::scoreReport(gbk(" 王五    四班"), 10, 60, 10, 5),
                     kStart.addSecs(100));
    // Not a whole score line, so the row has no figures and no class; the line itself is exported
    // in a text column, commas and quotes included.
    board_.addReport(gbk("赵六    五班 cut,\"line\""), kStart.addSecs(110));
    board_.flush();
    // Six reports make five rows, because two of them are from the same student.
    QCOMPARE(board_.rowCount(), 5);

    expected_ << exportCaptions();
    // The exports show local time while kStart is in UTC. Converting here lets the test pass in
    // whatever time zone the machine uses.
    const QString t60 = kStart.addSecs(60).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString t61 = kStart.addSecs(61).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString t62 = kStart.addSecs(62).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString t100 = kStart.addSecs(100).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString t110 = kStart.addSecs(110).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    // The rows stand in order of speed: 200, 90, 30 and 10, then the student whose line could not
    // be read.
    expected_ << QStringList{"张三",           "一班", "200", "60", "200", "100", t60, "2",
                             "无报告超过65秒", "",     "—",   "",   "",    "",    ""};
    expected_ << QStringList{"=1+2",     "三班", "90", "60", "90",   "45",   t62, "1",
                             "正在打字", "",     "是", "",   "5.00", "2.50", "5"};
    expected_ << QStringList{"李,\"四\"",
                             "二班",
                             "30",
                             "60",
                             "30",
                             "15",
                             t61,
                             "1",
                             "正在打字",
                             "",
                             "否：来源、时间",
                             "报告来自 10.0.0.9，样文却是 10.0.0.5 取走的；与上一次报告只隔了 9 秒",
                             "",
                             "",
                             ""};
    expected_ << QStringList{" 王五",    "四班", "10", "60", "10", "5", t100, "1",
                             "正在打字", "",     "—",  "",   "",   "",  ""};
    expected_ << QStringList{"赵六", "",   "",  "",         "",
                             "",     t110, "1", "正在打字", "赵六    五班 cut,\"line\"",
                             "—",    "",   "",  "",         ""};
    // The last column, 学号, is empty: this board has no class list.
    for (qsizetype row = 1; row < expected_.size(); ++row) {
        // Counting starts at row 1, because the captions in row 0 already include this column.
        expected_[row] << QString();
    }
}

void ResultExportTest::csvReadsBack_data() {
    QTest::addColumn<bool>("gbk");
    QTest::newRow("UTF-8") << false;
    QTest::newRow("GBK") << true;
}

void ResultExportTest::csvReadsBack() {
    QFETCH(bool, gbk);
    const QString path = dir_.filePath(gbk ? "gbk.csv" : "utf8.csv");
    QString error;
    QVERIFY(
        writeBoardCsv(path, board_.students(), gbk ? CsvEncoding::Gbk : CsvEncoding::Utf8, &error));
    QByteArray bytes = dazi::test::readBytes(path);
    // The UTF-8 file starts with a byte order mark and the GBK file must not have one.
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), !gbk);
    QString text;
    if (gbk) {
        text = fromGbk(bytes);
    } else {
        bytes.remove(0, 3);
        // Stateless makes a character cut off at the end of the data an error, where a decoder
        // with state would wait for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(bytes);
        QVERIFY(!utf8.hasError());
    }
    // Checked on its own, since readCsv also accepts a last record without a line end.
    QVERIFY(text.endsWith(u"\r\n"));
    // Changes a copy, because the Excel test expects the same name without the apostrophe.
    QList<QStringList> expected = expected_;
    expected[2][0] = QStringLiteral("'=1+2");  // shown by a spreadsheet, never run
    QCOMPARE(readCsv(text), expected);
}

// Names that are not whole GBK characters reach the GBK file as they were sent.
void ResultExportTest::gbkCsvKeepsTheSentBytes() {
    ClassBoardModel board;
    // 0xFF cannot be the second byte of a GBK pair and 0x80 cannot begin one, so decoding this
    // name and encoding it again would not give the same bytes back.
    board.addReport(protocol::scoreReport(QByteArray("\x81\xFF\x80    x"), 1, 60, 1, 0), kStart);
    board.flush();
    const QByteArray csv = boardCsv(board.students(), CsvEncoding::Gbk);
    // The line end in front ties the match to the start of the student's record, right after the
    // captions.
    QVERIFY(csv.contains("\r\n\x81\xFF\x80,x,1,60,1,0,"));
}

void ResultExportTest::xlsxReadsBack() {
    const QString path = dir_.filePath("board.xlsx");
    QString error;
    QVERIFY2(
        writeBoardXlsx(path, board_.students(), board_.figures(), QStringLiteral("测试"), &error),
        qPrintable(error));
    QList<QStringList> rows = readSheet(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    QList<QStringList> expected = expected_;
    // readSheet ends a row at its last value, so the empty cells at the end are taken off here
    // too. The unread student's row shrinks from 16 cells to 11, with the empty ones in the middle
    // kept.
    for (QStringList& row : expected) {
        while (!row.isEmpty() && row.last().isEmpty()) {
            row.removeLast();
        }
    }
    // The unread student's empty figures sit between text cells.
    QCOMPARE(rows, expected);

    const QList<QStringList> summary = readSheet(path, QStringLiteral("xl/worksheets/sheet2.xml"));
    // value() returns an empty default for a row or cell that is not there, so a short or
    // unreadable sheet fails the comparison rather than reading out of range.
    QCOMPARE(summary.value(0).value(0), QStringLiteral("测试"));
    QCOMPARE(summary.value(1), (QStringList{QStringLiteral("学生人数"), QStringLiteral("5")}));
    QCOMPARE(summary.value(4), (QStringList{QStringLiteral("最快"), QStringLiteral("张三")}));
}

void ResultExportTest::pdfReadsBack() {
    const QString path = dir_.filePath("sheet.pdf");
    QString error;
    QVERIFY2(writeClassSheetPdf(path, QStringLiteral("三年级 打字测试"), board_.students(), &error),
             qPrintable(error));
    const QString text = QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"}));
    QVERIFY2(text.contains(QStringLiteral("三年级 打字测试")), qPrintable(text));
    // The layout mode of pdftotext can widen the gaps between words, so the text also counts when
    // it matches with its white space collapsed.
    QVERIFY(text.contains(classFiguresText(board_.figures())) ||
            text.simplified().contains(classFiguresText(board_.figures()).simplified()));
    for (const char* name : {"张三", "李,\"四\"", "王五", "赵六"}) {
        QVERIFY2(text.contains(QString::fromUtf8(name)), name);
    }
    QVERIFY(text.contains(QStringLiteral("速度分布")));
    // No field is cut short: every student's whole line of the sheet is in it, the date and time
    // of the last report and a state with its note included.
    QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
    // Line breaks become spaces and then all spaces go, so a field still matches when the PDF
    // spreads or wraps it.
    const QString flat = text.simplified().remove(u' ');
    for (const BoardStudent& student : board_.students()) {
        const QStringList fields = exportFields(student);
        // Covers the first nine columns, from the name to the state. An empty field matches
        // trivially, so the unread student's missing figures pass.
        for (int c = 0; c < 9; ++c) {
            QString field = fields.value(c);
            // The date and time hold a space and one name begins with one; both must lose it as
            // the page text did.
            field.remove(u' ');
            QVERIFY2(flat.contains(field), qPrintable(field + QStringLiteral(" in ") + text));
        }
    }
}

// With a class list, every export lists the students who never reported, last, as "未到", and
// marks those who reported without being on the list.
void ResultExportTest::exportsListTheAbsent() {
    ClassBoardModel board;
    board.setClock([] { return kStart.addSecs(60); });
    // The list names 孙七 before 李四, yet the export turns them round: students without a report are
    // ordered by the GBK bytes of their key, and C0 EE for 李 comes before CB EF for 孙.
    board.setClassList({{"张三", "一班", "007"}, {"孙七", "二班"}, {"李四", "二班", "12"}});
    board.startTest();
    board.addReport(protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
                    kStart.addSecs(30));
    // This student is not on the list, which the export adds to the state in brackets without
    // changing the speed order.
    board.addReport(protocol::scoreReport(gbk("王五    一班"), 30, 30, 60, 30), kStart.addSecs(30));
    board.flush();
    const QString t30 = kStart.addSecs(30).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QList<QStringList> expected = {
        exportCaptions(),
        // The student's number last, as the list writes it.
        {"张三", "一班", "60", "30", "120", "60", t30, "1", "正在打字", "", "—", "", "", "", "",
         "007"},
        {"王五", "一班", "30", "30", "60", "30", t30, "1", "正在打字（名单外）", "", "—", "", "",
         "", "", ""},
        {"李四", "二班", "", "", "", "", "", "0", "未到", "", "—", "", "", "", "",
         "12"},  // by key, as GBK bytes
        {"孙七", "二班", "", "", "", "", "", "0", "未到", "", "—", "", "", "", "", ""},
    };
    for (const CsvEncoding encoding : {CsvEncoding::Utf8, CsvEncoding::Gbk}) {
        // Not const, because the UTF-8 branch below removes the three bytes of the byte order mark
        // in place.
        QByteArray csv = boardCsv(board.students(), encoding);
        const QString text =
            encoding == CsvEncoding::Gbk ? fromGbk(csv) : QString::fromUtf8(csv.remove(0, 3));
        QCOMPARE(readCsv(text), expected);
    }

    const QString xlsx = dir_.filePath("absent.xlsx");
    QString error;
    QVERIFY2(
        writeBoardXlsx(xlsx, board.students(), board.figures(), QStringLiteral("测试"), &error),
        qPrintable(error));
    QList<QStringList> rows = readSheet(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    QCOMPARE(rows.value(3), expected[3]);  // the number, as text, ends the row
    // Without a student number the last value is the "—" in column 11, where the sheet's row ends.
    QCOMPARE(rows.value(4), expected[4].first(11));
    const QList<QStringList> summary = readSheet(xlsx, QStringLiteral("xl/worksheets/sheet2.xml"));
    // The student count covers those who reported, 张三 and 王五. The two absent ones are counted
    // apart, and 王五 is counted again as being off the list.
    QVERIFY(summary.contains(QStringList{QStringLiteral("学生人数"), QStringLiteral("2")}));
    QVERIFY(summary.contains(QStringList{QStringLiteral("未到人数"), QStringLiteral("2")}));
    QVERIFY(summary.contains(QStringList{QStringLiteral("名单外人数"), QStringLiteral("1")}));

    const QString pdf = dir_.filePath("absent.pdf");
    QVERIFY2(writeClassSheetPdf(pdf, QStringLiteral("测试"), board.students(), &error),
             qPrintable(error));
    const QString text = QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"}));
    QVERIFY2(text.contains(QStringLiteral("未到 2 人")), qPrintable(text));
    for (const char* line : {"孙七", "李四", "名单外", "学号", "007"}) {
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }
    QCOMPARE(text.count(QStringLiteral("未到")), 3);  // the figures and two rows
}

// A name holding a tab, a semicolon or a comma stays one field for an importer that splits on
// that character, so that what follows it never lands in a cell of its own (where "=1+1" would
// be run); a name that begins like a formula still gets its "'".
void ResultExportTest::separatorsInAFieldAreQuoted_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("field");  // as the file has it
    QTest::newRow("tab") << QByteArray("ab\t=1+1") << QChar(u'\t') << QByteArray("\"ab\t=1+1\"");
    QTest::newRow("semicolon") << QByteArray("ab;=1+1") << QChar(u';') << QByteArray("\"ab;=1+1\"");
    QTest::newRow("comma") << QByteArray("ab,=1+1") << QChar(u',') << QByteArray("\"ab,=1+1\"");
    // This name needs both kinds of protection: the apostrophe because it begins like a formula,
    // and the quotes because of the tab.
    QTest::newRow("tab first") << QByteArray("\t=1+1") << QChar(u'\t') << QByteArray("\"'\t=1+1\"");
    QTest::newRow("semicolon first")
        << QByteArray(";=1+1") << QChar(u';') << QByteArray("\";=1+1\"");
}

void ResultExportTest::separatorsInAFieldAreQuoted() {
    QFETCH(QByteArray, name);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, field);
    ClassBoardModel board;
    // The four spaces end the name and "x" is the class, so the record must go on with ",x," right
    // after the name.
    board.addReport(scoreReport(name + "    x", 1, 60, 1, 0), kStart);
    board.flush();
    for (const CsvEncoding encoding : {CsvEncoding::Utf8, CsvEncoding::Gbk}) {
        QByteArray csv = boardCsv(board.students(), encoding);
        QVERIFY2(csv.contains("\r\n" + field + ",x,1,60,1,0,"), csv.constData());
        if (encoding == CsvEncoding::Utf8) {
            csv.remove(0, 3);
        }
        // Latin-1 maps each byte to one character, so one reader serves both encodings. The bytes
        // of the Chinese captions never equal a separator, quote or line end, so they stay in one
        // record.
        const QList<QStringList> records = readCsv(QString::fromLatin1(csv), separator);
        QCOMPARE(records.size(), 2);
        // Split on the separator, the rest of the line follows the name in its field.
        const QString expected = QString::fromLatin1(name.startsWith('\t') ? "'" + name : name);
        // With a comma the field is the name alone. With a semicolon the commas are plain text, so
        // the field reads "ab;=1+1,x,1,60," and so on; what counts is that no split falls inside
        // the name.
        const QString first = records[1].value(0);
        QVERIFY2(first == expected || first.startsWith(expected + u','), qPrintable(first));
    }
}

// Gives the tests one call for the four kinds of export, all from the shared board. The result and
// the error text are those of the writer; the return after the switch only serves a value outside
// the enum.
bool ResultExportTest::exportTo(Export kind, const QString& path, QString* error) {
    switch (kind) {
        case Export::Csv:
            return writeBoardCsv(path, board_.students(), CsvEncoding::Utf8, error);
        case Export::GbkCsv:
            return writeBoardCsv(path, board_.students(), CsvEncoding::Gbk, error);
        case Export::Xlsx:
            return writeBoardXlsx(path, board_.students(), board_.figures(), QStringLiteral("测试"),
                                  error);
        case Export::Pdf:
            return writeClassSheetPdf(path, QStringLiteral("测试"), board_.students(), error);
    }
    return false;
}

// A place that cannot be written is an error that names the file and says why.
void ResultExportTest::unwritablePlaces() {
    // The test folder exists but this path below it does not, so opening the file fails with
    // ENOENT unless a writer creates folders.
    const QString missing = dir_.filePath("no/such/folder/file");
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    const std::pair<Export, QString> kinds[] = {{Export::Csv, missing + ".csv"},
                                                {Export::Xlsx, missing + ".xlsx"},
                                                {Export::Pdf, missing + ".pdf"}};
    for (const auto& [kind, path] : kinds) {
        // A new string for each kind, so the text of an earlier failure cannot satisfy the checks.
        QString error;
        QVERIFY(!exportTo(kind, path, &error));
        QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
    }
}

// Last week's export stays whole when the new one does not fit on the disk: the failure names
// the file and the system's reason, and no half-written file is left beside it.
void ResultExportTest::fullDiskKeepsTheOldFile_data() {
    QTest::addColumn<Export>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << Export::Csv << QStringLiteral("成绩.csv");
    // Can share its name with the row above, since every row runs on a disk of its own.
    QTest::newRow("CSV (GBK)") << Export::GbkCsv << QStringLiteral("成绩.csv");
    QTest::newRow("Excel") << Export::Xlsx << QStringLiteral("成绩.xlsx");
    QTest::newRow("PDF") << Export::Pdf << QStringLiteral("成绩.pdf");
}

void ResultExportTest::fullDiskKeepsTheOldFile() {
    QFETCH(Export, kind);
    QFETCH(QString, name);
    // A small file system of 4 MiB that can be filled up without touching the machine's own disk.
    // Where it cannot be mounted, the row is skipped.
    test::TmpfsMount disk(4 * 1024 * 1024);
    if (!disk.isValid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    const QString path = QDir(disk.path()).filePath(name);
    QString error;
    // The first export has to succeed, as its bytes are the old file that the failing one must
    // leave alone.
    QVERIFY2(exportTo(kind, path, &error), qPrintable(error));
    const QByteArray old = test::readBytes(path);
    QVERIFY(!old.isEmpty());
    // Must come after the first export and before the second. If nothing could be written here,
    // the disk would not be known to be full by the test's own doing.
    QVERIFY(disk.fill() > 0);

    QVERIFY(!exportTo(kind, path, &error));
    QVERIFY2(error.contains(name), qPrintable(error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
    QCOMPARE(test::readBytes(path), old);
    // Listing hidden files as well catches a temporary file whose name begins with a dot. The list
    // is sorted by name, which puts "filler" before the Chinese name.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("filler"), name}));

    // Once there is room again, the export goes through.
    QVERIFY(QFile::remove(QDir(disk.path()).filePath(QStringLiteral("filler"))));
    // Writes over the old file at the same path, so the failed attempt must not have left anything
    // that blocks the next one.
    QVERIFY2(exportTo(kind, path, &error), qPrintable(error));
    QVERIFY(QFileInfo(path).size() > 0);
}

QTEST_MAIN(ResultExportTest)
#include "export_test.moc"
