// SPDX-License-Identifier: GPL-3.0-or-later
#include <xlsxwriter.h>
#include <zip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes.h"
#include "protocol/score_report_line.h"
#include "teacher/history/result_history.h"
#include "teacher/roster/class_list.h"
#include "teacher/roster/class_roster.h"
#include "teacher/servers/score_files.h"

using namespace dazi;
using namespace dazi::board;
using namespace dazi::results;
using namespace dazi::teacher;
using dazi::test::gbk;

using Entries = std::vector<ClassListEntry>;
// QtTest passes table values through QVariant, so addColumn and QFETCH can handle a vector of
// entries only once its type is declared here. The macro has to stand at global scope, before the
// first test that uses it.
Q_DECLARE_METATYPE(Entries)

namespace {

// The newest test in the history, once everything handed to its writer is written.
qint64 newestTest(dazi::teacher::ResultHistory& history) {
    history.waitForWrites();
    const QList<dazi::results::PastTest> newest = history.tests(1);
    // A history without tests gives 0 instead of reaching into an empty list.
    return newest.isEmpty() ? 0 : newest[0].id;
}

// Writes the FF FE mark and then the code units just as they lie in memory, so the bytes agree
// with the mark on a little-endian machine. size() counts UTF-16 units, hence the two bytes for
// each.
QByteArray utf16le(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// A workbook package put together part by part, for what the writing library never writes.
void writeZip(const QString& path, const std::map<QString, QByteArray>& parts) {
    int error = 0;
    // ZIP_TRUNCATE drops whatever an existing file at this path holds, so the archive has exactly
    // the parts given. A QVERIFY that fails in this helper returns from the helper only: the test
    // counts as failed, but its caller goes on.
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    // The map is walked in the order of its names, not in the order the caller wrote them:
    // "xl/_rels/workbook.xml.rels" goes into the archive before "xl/sharedStrings.xml", and that
    // before "xl/workbook.xml".
    for (const auto& [name, bytes] : parts) {
        // The archive keeps the bytes until it is closed; the map outlives it.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(),
                                                 static_cast<zip_uint64_t>(bytes.size()), 0);
        QVERIFY(source);
        // Once the add succeeds the archive owns the source, so nothing here frees it.
        QVERIFY(zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // libzip reads the sources and writes the file only at the close, so a failure to write shows
    // here and not at the adds above.
    QCOMPARE(zip_close(archive), 0);
}

// Ends with the sheets element still open: whoever uses it appends the sheet elements and then
// closes both sheets and workbook. The r prefix is declared here because each sheet element
// carries an r:id.
const QByteArray kWorkbookHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";

// The rows go in as they are, without escaping or checking. The tests rely on this to build a
// sheet whose XML is broken.
QByteArray sheetXml(const QByteArray& rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

}  // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data first fills the
// table for the test of the same name, which then runs once per row. The tests share no members,
// and those that need files make them in a temporary directory of their own, so they can run alone
// or in any order.
class ClassListTest : public QObject {
    Q_OBJECT

  private slots:
    void keysAreThoseOfTheReports_data();
    void keysAreThoseOfTheReports();
    void readsCsv_data();
    void readsCsv();
    void readsWorkbookFromTheWritingLibrary();
    void readsWorkbookPartByPart();
    void refusesWhatIsNoList_data();
    void refusesWhatIsNoList();
    void rosterKeepsListsPerClassForTheNextStart();
    void rosterLivesBesideTheHistory();
    void studentNumbersAreKeptAndShown();
    void rosterSaysWhenTheFileWasDamaged();
    void mergedCellsCostTheirNumberNotTheirArea_data();
    void mergedCellsCostTheirNumberNotTheirArea();
    void refusesWhatIsBeyondABound_data();
    void refusesWhatIsBeyondABound();
    void importReadsOnAThreadAndCanBeCancelled();
    void rosterHoldsWhatWasKeptToTheBounds_data();
    void rosterHoldsWhatWasKeptToTheBounds();
};

void ClassListTest::keysAreThoseOfTheReports_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // Chinese characters take two bytes each in GBK, so the names here go from 2 bytes up to 10,
    // while the Latin one has one byte per letter. A key that counted characters instead of bytes,
    // or cut a name at a fixed width, would show up in one of these rows.
    QTest::newRow("one character") << QString("王") << QString("一班");
    QTest::newRow("two") << QString("张三") << QString("一班");
    QTest::newRow("three") << QString("欧阳锋") << QString("二班");
    QTest::newRow("four") << QString("司马相如") << QString("三班");
    QTest::newRow("five") << QString("爱新觉罗玄") << QString("三班");
    QTest::newRow("latin") << QString("Li") << QString("3");
    // The shortest text of the table: 2 bytes for the name, 4 blanks and 1 byte for the class make
    // the seven.
    QTest::newRow("seven bytes") << QString("王") << QString("3");
}

void ClassListTest::keysAreThoseOfTheReports() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    // The name and class are joined by four blanks and encoded as GBK before they go into the
    // report line, so the key below is taken from the bytes of a whole line.
    const QByteArray line =
        protocol::scoreReport(gbk(name) + "    " + gbk(className), 100, 60, 100, 50);
    // The two keys come by different ways, one from a list entry and one out of a report line. If
    // they differed, looking up a report's key among the keys of a list would miss the student.
    QCOMPARE(classListKey({name, className}), scoreKey(line));
}

void ClassListTest::readsCsv_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Entries>("entries");
    // The third field, the student's number, is left empty here, so the rows that expect this
    // value also check that no number is made up for a file without such a column.
    const Entries two{{"张三", "一班"}, {"李四", "二班"}};
    QTest::newRow("UTF-8 with mark")
        << QByteArray("\xEF\xBB\xBF") + "姓名,班级\r\n张三,一班\r\n李四,二班\r\n"
        << two;
    // Columns are found by their header and not by their place: the class comes before the name,
    // the number lands in the third field of the entry, and the remarks column is passed over.
    QTest::newRow("UTF-8, class first, other columns, the student's number kept")
        << QByteArray("学号,班级,备注,姓名\n1,一班,,张三\n2,二班,x,李四")
        << Entries{{"张三", "一班", "1"}, {"李四", "二班", "2"}};
    // Without a mark the encoding has to be told from the bytes. The header also uses other words
    // for the name and the class than the row above.
    QTest::newRow("GBK") << gbk("名字,班\r\n张三,一班\r\n李四,二班\r\n") << two;
    QTest::newRow("UTF-16 with mark, tabs")
        << utf16le(QStringLiteral("Name\tClass\r\n张三\t一班\r\n李四\t二班\r\n")) << two;
    // The star, the remark in full-width brackets and the full-width colon have to be taken off
    // before the header words are compared.
    QTest::newRow("semicolons, remarks in the header")
        << QByteArray("* 姓名（必填）;班级：\n张三;一班\n李四;二班\n") << two;
    // Rows of nothing but separators and blanks count as blank, before the header as well as
    // between students. U+3000 is the full-width space, which has to be trimmed like an ordinary
    // one.
    QTest::newRow("blank rows and blanks around")
        << QByteArray("\n,\n姓名,班级\n\n 张三 ,一班\n,\n  ,  \n李四,\u3000二班\u3000\n\n") << two;
    // Inside quotes a comma belongs to the cell and a doubled quote stands for one, so the last
    // name is read as 王"五" with its quotes. The text =1+1 stays a name and is not worked out.
    QTest::newRow("comma, quotes and a formula")
        << QByteArray("姓名,班级\n\"李,四\",一班\n=1+1,一班\n\"王\"\"五\"\"\",\"二班\"\n")
        << Entries{{"李,四", "一班"}, {"=1+1", "一班"}, {"王\"五\"", "二班"}};
    // The surplus commas follow the class of the first student, so that row has a million empty
    // cells more than the header. They must neither refuse the file nor disturb the next row.
    QTest::newRow("a million empty columns, of which the first are read")
        << QByteArray("姓名,班级\n张三,一班") + QByteArray(1'000'000, ',') + "\n李四,二班\n"
        << two;
    // The repeated student is dropped without an error, and the order is that of the first
    // appearance.
    QTest::newRow("the same student twice")
        << QByteArray("姓名,班级\n张三,一班\n李四,二班\n张三,一班\n") << two;
}

void ClassListTest::readsCsv() {
    QFETCH(QByteArray, bytes);
    QFETCH(Entries, entries);
    QTemporaryDir dir;
    // The Chinese file name makes the reading open a path that is not plain ASCII.
    const QString path = dir.filePath(QStringLiteral("名单.csv"));
    test::writeBytes(path, bytes);
    const ClassListReading reading = readClassList(path);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.entries, entries);
}

void ClassListTest::readsWorkbookFromTheWritingLibrary() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "名单");
    // Rows and columns count from zero in this library. The header is row 0, with the class in
    // column 0, the number in column 1 and the name in column 2.
    worksheet_write_string(sheet, 0, 0, "班级", nullptr);
    worksheet_write_string(sheet, 0, 1, "学号", nullptr);
    worksheet_write_string(sheet, 0, 2, "姓名", nullptr);
    // A class written once beside its students, in merged cells.
    worksheet_merge_range(sheet, 1, 0, 3, 0, "一班", nullptr);
    // The three names stand in rows 1 to 3, the rows the merged class covers. Only the first of
    // these rows holds the class text itself, so the other two students get theirs from the merged
    // range.
    worksheet_write_string(sheet, 1, 2, "张三", nullptr);
    worksheet_write_string(sheet, 2, 2, "=1+1", nullptr);  // text, not a formula
    worksheet_write_string(sheet, 3, 2, "李,四", nullptr);
    // Row 5 is blank.
    worksheet_write_number(sheet, 5, 0, 3, nullptr);
    // Class and number are written as numeric cells, and the reading has to give them back as "3"
    // and "17", without a decimal part.
    worksheet_write_number(sheet, 5, 1, 17, nullptr);
    worksheet_write_string(sheet, 5, 2, "王五", nullptr);
    // The close writes the file and frees the workbook, so it has to come before the reading, and
    // neither workbook nor sheet may be used after it.
    QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

    const ClassListReading reading = readClassList(path);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.entries,
             (Entries{{"张三", "一班"}, {"=1+1", "一班"}, {"李,四", "一班"}, {"王五", "3", "17"}}));
}

void ClassListTest::readsWorkbookPartByPart() {
    // A cover sheet first and a hidden sheet before the list; the list's sheet named by an
    // absolute target; shared strings with phonetic guides and runs, inline strings, a cached
    // formula result, a number, and cells without references.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parts.xlsx"));
    // The first sheet has a title but no header, so the reading must go on to a later one. The
    // hidden sheet has a proper header and a student, 旧生, whose name among the entries would show
    // that a hidden sheet was read. Relationship ids, sheet ids and the order of the sheets
    // disagree on purpose of the check: only the r:id leads from 名单 to list.xml.
    writeZip(
        path,
        {{"xl/workbook.xml",
          kWorkbookHead + "<sheet name=\"说明\" sheetId=\"1\" r:id=\"rId1\"/>"
                          "<sheet name=\"旧\" sheetId=\"3\" state=\"hidden\" r:id=\"rId3\"/>"
                          "<sheet name=\"名单\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<?xml version=\"1.0\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Type=\"worksheet\" Target=\"/xl/worksheets/list.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"worksheet\" Target=\"worksheets/old.xml\"/>"
          "</Relationships>"},
         {"xl/sharedStrings.xml",
          "<?xml version=\"1.0\"?><sst "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<si><t>姓名</t><rPh sb=\"0\" eb=\"2\"><t>xingming</t></rPh></si>"
          "<si><r><t>欧阳</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">锋</t></r></si>"
          "</sst>"},
         {"xl/worksheets/sheet1.xml",
          sheetXml(
              "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>二年级名单</t></is></c></row>")},
         {"xl/worksheets/old.xml",
          sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><t>班级</t></is></c></row>"
                   "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>旧生</t></is></c>"
                   "<c r=\"B2\" t=\"inlineStr\"><is><t>旧班</t></is></c></row>")},
         {"xl/worksheets/list.xml",
          sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                   "<c r=\"C1\" t=\"inlineStr\"><is><t>班级</t></is></c></row>"
                   "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c>"
                   "<c r=\"C3\" t=\"str\"><f>\"二\"&amp;\"班\"</f><v>二班</v></c></row>"
                   "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>=1+1</t></is></c>"
                   "<c r=\"C4\"><v>3.0</v></c></row>"
                   "<row r=\"5\"><c t=\"inlineStr\"><is><t>李四</t></is></c><c/>"
                   "<c t=\"inlineStr\"><is><t>二班</t></is></c></row>")}});
    const ClassListReading reading = readClassList(path);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    // Shared string 1 joins its two runs into 欧阳锋, and the phonetic xingming must not become part
    // of the header 姓名. The formula cell gives its stored result, and 3.0 becomes "3". In row 5
    // the cells have no references and take columns A, B and C in turn; the empty one holds B's
    // place, so 二班 falls under the class header in C.
    QCOMPARE(reading.entries, (Entries{{"欧阳锋", "二班"}, {"=1+1", "3"}, {"李四", "二班"}}));
}

void ClassListTest::refusesWhatIsNoList_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Decides what the bytes are: without it they are the whole file, with it they are the rows of
    // a sheet. A workbook with empty bytes stands for a zip archive that has no workbook part.
    QTest::addColumn<bool>("workbook");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no class column")
        << QByteArray("姓名,学号\n张三,1\n") << false << QString("表头（第 1 行）里没有班级列");
    QTest::newRow("no name column")
        << QByteArray("\n\nclass,id\n一班,1\n") << false << QString("表头（第 3 行）里没有姓名列");
    // The line with 张三 is 2, the blank one 3, and so 李四 is reported at 4, where a text editor
    // shows it.
    QTest::newRow("a name without class") << QByteArray("姓名,班级\n张三,一班\n\n李四,\n") << false
                                          << QString("第 4 行有姓名“李四”，却没有班级");
    QTest::newRow("a class without name")
        << QByteArray("姓名,班级\n,一班\n") << false << QString("第 2 行有班级“一班”，却没有姓名");
    // A quoted cell may hold a line break as far as CSV goes, so the cell is read whole and
    // refused afterwards for what it contains.
    QTest::newRow("a line break in a class") << QByteArray("姓名,班级\n张三,\"一\n班\"\n") << false
                                             << QString("第 2 行的姓名或班级里有换行");
    // The open quote swallows the rest of the file, and the message names the line where it began,
    // not the end of the file.
    QTest::newRow("quote not closed") << QByteArray("姓名,班级\n张三,一班\n\"李四,一班\n") << false
                                      << QString("第 3 行的引号没有配对");
    QTest::newRow("header only") << QByteArray("姓名,班级\r\n,\r\n") << false
                                 << QString("表头之后没有学生");
    QTest::newRow("empty") << QByteArray() << false << QString("文件里没有内容");
    // 0x81 cannot begin a UTF-8 character, and 0x20 cannot be the second byte of a GBK pair, so
    // both attempts have to fail.
    QTest::newRow("neither UTF-8 nor GBK")
        << QByteArray("姓名,班级\n\x81\x20,\xFF\n") << false << QString("既不是 UTF-8 也不是 GBK");
    // The length is given because the literal holds zero bytes; without it the array would end at
    // the first of them, after 8 of the 16 bytes.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << false
                            << QString("这不是文本文件");
    QTest::newRow("old Excel") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << false
                               << QString("旧版 Excel 文件（.xls）");
    QTest::newRow("a zip that is no workbook")
        << QByteArray() << true << QString("缺少 xl/workbook.xml");
    // The cell is never closed before its row ends, so the XML is malformed. The message has to
    // name both the sheet and the part within the package.
    QTest::newRow("broken sheet")
        << QByteArray("<row><c t=\"s\"><v>0</v></row>") << true
        << QString("工作表“名单”：工作簿的“xl/worksheets/sheet1.xml”部分已损坏");
    // This workbook is written without any shared strings, so index 7 points at nothing.
    QTest::newRow("missing shared string") << QByteArray("<row><c t=\"s\"><v>7</v></c></row>")
                                           << true << QString("引用了不存在的文字（7）");
    // The file begins like a zip archive, so it has to be refused as a workbook that cannot be
    // opened and not as text.
    QTest::newRow("cut archive") << QByteArray("PK\x03\x04garbage") << false
                                 << QString("却无法打开");
}

void ClassListTest::refusesWhatIsNoList() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, workbook);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // The name has no extension, so the kind of file can only be told from its content.
    const QString path = dir.filePath(QStringLiteral("坏名单"));
    if (!workbook) {
        test::writeBytes(path, bytes);
    } else if (bytes.isEmpty()) {
        writeZip(path, {{"word/document.xml", "<document/>"}});
    } else {
        // No relationships part is written, so the id x leads nowhere and the reading has to
        // arrive at xl/worksheets/sheet1.xml without it. The broken sheet expects just that part
        // in its message.
        writeZip(path, {{"xl/workbook.xml",
                         kWorkbookHead +
                             "<sheet name=\"名单\" sheetId=\"1\" r:id=\"x\"/></sheets></workbook>"},
                        {"xl/worksheets/sheet1.xml", sheetXml(bytes)}});
    }
    const ClassListReading reading = readClassList(path);
    QVERIFY(!reading.ok());
    // A refusal gives no partial list, even where good rows came before the bad one, as 张三 does in
    // several of the cases.
    QVERIFY(reading.entries.empty());
    QVERIFY2(reading.error.startsWith(QStringLiteral("无法导入名单“%1”：").arg(path)),
             qPrintable(reading.error));
    QVERIFY2(reading.error.contains(problem), qPrintable(reading.error));
}

void ClassListTest::rosterKeepsListsPerClassForTheNextStart() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("results.sqlite"));
    const QString first = dir.filePath(QStringLiteral("a.csv"));
    const QString second = dir.filePath(QStringLiteral("b.csv"));
    test::writeBytes(first, "姓名,班级\n张三,一班\n李四,一班\n王五,二班\n");
    test::writeBytes(second, "姓名,班级\n赵六,一班\n");
    {
        // A first start: nothing kept, and no file made for it.
        ClassRoster roster(nullptr, database);
        // Having no file yet is no failure: restore succeeds with an empty list.
        QVERIFY(roster.restore());
        QVERIFY(roster.entries().empty());
        QVERIFY(!QFileInfo::exists(database));
        QString error;
        QString warning;
        QVERIFY(roster.importFile(first, &error, &warning));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        QCOMPARE(roster.summary(), QStringLiteral("一班 2 人、二班 1 人"));
    }
    {
        // A new roster on the same file plays the next start of the program. The one before is
        // destroyed at the end of its block, so whatever this one knows comes from the database.
        ClassBoardModel board;
        ClassRoster roster(&board, database);
        QVERIFY(roster.restore());
        QCOMPARE(roster.entries(), (Entries{{"张三", "一班"}, {"李四", "一班"}, {"王五", "二班"}}));
        QCOMPARE(board.rowCount(), 3);
        // 一班 again: its list is replaced, 二班's stays kept but leaves the board.
        QString error;
        QVERIFY(roster.importFile(second, &error));
        // The kept classes are all those in the database, while entries() and the board hold only
        // the list last imported.
        QCOMPARE(roster.keptClasses(), (QStringList{"一班", "二班"}));
        QCOMPARE(board.rowCount(), 1);
        // A file that is no list changes nothing.
        QVERIFY(!roster.importFile(dir.filePath(QStringLiteral("none.csv")), &error));
        QVERIFY(error.contains(QStringLiteral("none.csv")));
        QCOMPARE(roster.entries(), (Entries{{"赵六", "一班"}}));
    }
    {
        ClassRoster roster(nullptr, database);
        QVERIFY(roster.restore());
        QCOMPARE(roster.entries(), (Entries{{"赵六", "一班"}}));
        // Clearing takes the list off the board for later starts too, but deletes none of the kept
        // classes, as the last roster below shows.
        QVERIFY(roster.clear());
    }
    ClassRoster roster(nullptr, database);
    QVERIFY(roster.restore());
    QVERIFY(roster.entries().empty());
    QCOMPARE(roster.keptClasses(), (QStringList{"一班", "二班"}));
}

void ClassListTest::studentNumbersAreKeptAndShown() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("results.sqlite"));
    {
        // Lists kept by a program that knew no student numbers.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(
            query.exec("CREATE TABLE class_lists (class_name TEXT PRIMARY KEY,"
                       " imported_ms INTEGER NOT NULL, source_file TEXT NOT NULL,"
                       " board_order INTEGER)"));
        QVERIFY(
            query.exec("CREATE TABLE class_list_students (class_name TEXT NOT NULL"
                       " REFERENCES class_lists(class_name) ON DELETE CASCADE,"
                       " position INTEGER NOT NULL, name TEXT NOT NULL,"
                       " PRIMARY KEY (class_name, position))"));
        // The values follow the order of the columns above, so the last 0 is the board_order. A
        // class with a place in that order is expected back on the board by restore.
        QVERIFY(query.exec("INSERT INTO class_lists VALUES ('一班', 0, 'old.csv', 0)"));
        QVERIFY(query.exec("INSERT INTO class_list_students VALUES ('一班', 0, '张三')"));
    }
    // The connection may be removed only when no QSqlDatabase or QSqlQuery uses it any more, which
    // is why both live in the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    {
        ClassBoardModel board;
        ClassRoster roster(&board, database);
        // The old tables have no column for the number, so this restore has to cope with that
        // layout and keep the student in it.
        QVERIFY2(roster.restore(), qPrintable(roster.restoreProblem()));
        QCOMPARE(roster.entries(), (Entries{{"张三", "一班"}}));
        // No student on the board has a number yet, and the board says so. After the import and
        // one more start the same question is answered with yes.
        QVERIFY(!board.hasStudentNumbers());
        const QString list = dir.filePath(QStringLiteral("a.csv"));
        test::writeBytes(list, "学号,姓名,班级\n20260101,张三,一班\n20260102,李四,一班\n");
        QString error;
        QVERIFY2(roster.importFile(list, &error), qPrintable(error));
    }
    // This start finds tables that began in the old layout and have since taken in a list with
    // numbers, so it shows that the numbers reached the file and not just the memory of the roster
    // before.
    ClassBoardModel board;
    ClassRoster roster(&board, database);
    QVERIFY(roster.restore());
    QCOMPARE(roster.entries(),
             (Entries{{"张三", "一班", "20260101"}, {"李四", "一班", "20260102"}}));
    QVERIFY(board.hasStudentNumbers());
    QCOMPARE(board.headerData(ClassBoardModel::StudentNumberColumn, Qt::Horizontal).toString(),
             QStringLiteral("学号"));
    QStringList numbers;
    for (int row = 0; row < board.rowCount(); ++row) {
        numbers << board.index(row, ClassBoardModel::StudentNumberColumn).data().toString();
    }
    QCOMPARE(numbers, (QStringList{"20260101", "20260102"}));
}

void ClassListTest::rosterLivesBesideTheHistory() {
    // Whichever opens the file first, each finds its own tables, and the history's layout
    // version stays the history's.
    for (const bool historyFirst : {true, false}) {
        QTemporaryDir dir;
        const QString database = dir.filePath(QStringLiteral("results.sqlite"));
        const QString list = dir.filePath(QStringLiteral("a.csv"));
        test::writeBytes(list, "姓名,班级\n张三,一班\n");
        // Both objects are made in the same order each time; what differs is whether
        // history.open() or the roster's import comes first.
        ResultHistory history(database);
        ClassRoster roster(nullptr, database);
        QString error;
        if (historyFirst) {
            QVERIFY(history.open());
            QVERIFY(roster.importFile(list, &error));
        } else {
            QString warning;
            QVERIFY(roster.importFile(list, &error, &warning));
            QVERIFY2(warning.isEmpty(), qPrintable(warning));
            QVERIFY(history.open());
        }
        history.beginTest("sample", QStringLiteral("teacher"), QDateTime::currentDateTimeUtc());
        history.storeReport(protocol::scoreReport(gbk("张三    一班"), 1, 1, 1, 1),
                            QDateTime::currentDateTimeUtc());
        // newestTest waits for the history's writer first, so the report is counted only after it
        // has been stored. One report shows that the history can write to a file it shares with
        // the roster, whichever came first.
        QCOMPARE(history.reports(newestTest(history)).size(), 1);
        {
            // A connection of its own reads what the file really holds. SQLite keeps a single
            // user_version per file, so a roster that set it for its own tables would overwrite
            // the history's.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
            db.setDatabaseName(database);
            QVERIFY(db.open());
            QSqlQuery query(QStringLiteral("PRAGMA user_version"), db);
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), ResultHistory::kSchemaVersion);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        ClassRoster again(nullptr, database);
        QVERIFY(again.restore());
        QCOMPARE(again.entries(), (Entries{{"张三", "一班"}}));
    }
}

// The roster opens the file first at a start: a damaged file is moved aside then, and the teacher
// must hear of it from the roster, since the history finds a new file.
void ClassListTest::rosterSaysWhenTheFileWasDamaged() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("results.sqlite"));
    // An SQLite file begins with a fixed header, which 8192 times the letter x does not have, so
    // opening it as a database has to fail.
    test::writeBytes(database, QByteArray(8192, 'x'));
    ClassRoster roster(nullptr, database);
    // Damage does not make restore fail: the roster goes on with an empty list, and the problem is
    // told by restoreProblem alone.
    QVERIFY(roster.restore());
    QVERIFY2(roster.restoreProblem().contains(QStringLiteral("已损坏")),
             qPrintable(roster.restoreProblem()));
    QVERIFY(roster.entries().empty());
    // The pattern needs a dot after the name, so it finds the file that was moved aside but not
    // the new database or a journal beside it, whose name goes on with a hyphen.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("results.sqlite.*")}).size(), 1);
}

namespace {

// A one-sheet workbook whose sheet holds these rows and, after them, these merged ranges.
void writeSheet(const QString& path, const QByteArray& rows, const QByteArray& merges,
                const QByteArray& sharedStrings = {}) {
    // The merged ranges come after the rows, as the format orders them, so a reader that goes from
    // top to bottom knows the cells before it learns which of them are merged.
    std::map<QString, QByteArray> parts{
        {"xl/workbook.xml",
         kWorkbookHead + "<sheet name=\"名单\" sheetId=\"1\" r:id=\"x\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
             rows + "</sheetData>" +
             (merges.isEmpty() ? QByteArray() : "<mergeCells>" + merges + "</mergeCells>") +
             "</worksheet>"}};
    // Without shared strings the part is left out altogether instead of being written empty.
    if (!sharedStrings.isEmpty()) {
        parts["xl/sharedStrings.xml"] =
            "<?xml version=\"1.0\"?><sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
            sharedStrings + "</sst>";
    }
    writeZip(path, parts);
}

// The text is not escaped, so it must not contain characters that mean something in XML, such as
// an ampersand or an opening angle bracket.
QByteArray inlineCell(const char* reference, const QByteArray& text) {
    return QByteArray("<c r=\"") + reference + "\" t=\"inlineStr\"><is><t>" + text +
           "</t></is></c>";
}

QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray bytes;
    // Reserving the full length first keeps the many appends from moving the bytes again and
    // again.
    bytes.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) {
        bytes += piece;
    }
    return bytes;
}

}  // namespace

void ClassListTest::mergedCellsCostTheirNumberNotTheirArea_data() {
    QTest::addColumn<QByteArray>("merges");
    QTest::addColumn<QString>("problem");  // empty: the three students are read
    constexpr int kRanges = 60'000;
    // The header, and three students of one class written once beside them.
    QTest::newRow("one range given again and again")
        << repeated("<mergeCell ref=\"B2:B4\"/>", kRanges) << QString();
    // Covers 255 columns and 10,000 rows, about 2.5 million cells each time. The class reaches
    // down to rows without a name, and row 5 is the first of them.
    QTest::newRow("the widest range again and again")
        << repeated("<mergeCell ref=\"B2:IV10001\"/>", kRanges)
        << QString("第 5 行有班级“一班”，却没有姓名");
    QByteArray spread;
    for (int i = 0; i < kRanges; ++i) {
        // The starts go round B2 to B4 and the ends D4 to D10, which makes 21 different ranges
        // that overlap. With i = 3 the range is B2:D7, which carries the class past the last
        // student into row 5.
        spread += "<mergeCell ref=\"B" + QByteArray::number(2 + i % 3) + ":D" +
                  QByteArray::number(4 + i % 7) + "\"/>";
    }
    QTest::newRow("overlapping ranges") << spread << QString("第 5 行有班级“一班”，却没有姓名");
    // Names and classes are both merged far down, so no row lacks either and only the bound on
    // rows can refuse the sheet. Each piece holds two ranges, hence half the repetitions for the
    // same total.
    QTest::newRow("ranges down past the rows a list may have")
        << repeated("<mergeCell ref=\"A2:A10003\"/><mergeCell ref=\"B2:B10003\"/>", kRanges / 2)
        << QString("超过 %1 行（名单行数的上限）").arg(kMaxClassListRows);
}

// A sheet of a few kilobytes with tens of thousands of merged ranges, each as wide as a sheet may
// have, is read (or refused) in a number of steps that follows the number of ranges.
void ClassListTest::mergedCellsCostTheirNumberNotTheirArea() {
    QFETCH(QByteArray, merges);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merged.xlsx"));
    // Rows 3 and 4 have no cell in column B, so 李四 and 王五 can get their class only from a merged
    // range.
    writeSheet(path,
               "<row r=\"1\">" + inlineCell("A1", "姓名") + inlineCell("B1", "班级") +
                   "</row><row r=\"2\">" + inlineCell("A2", "张三") + inlineCell("B2", "一班") +
                   "</row><row r=\"3\">" + inlineCell("A3", "李四") + "</row><row r=\"4\">" +
                   inlineCell("A4", "王五") + "</row>",
               merges);
    // The repeated ranges pack well, so the size of the file gives no warning of the work inside
    // it.
    QVERIFY(QFileInfo(path).size() < 1024 * 1024);
    ClassListReadControl control;
    const ClassListReading reading = readClassList(path, &control);
    if (problem.isEmpty()) {
        QVERIFY2(reading.ok(), qPrintable(reading.error));
        QCOMPARE(reading.entries, (Entries{{"张三", "一班"}, {"李四", "一班"}, {"王五", "一班"}}));
    } else {
        QVERIFY(!reading.ok());
        QVERIFY2(reading.error.contains(problem), qPrintable(reading.error));
    }
    // Every range is looked at a few times, every row once: nothing near the ranges' area
    // (60,000 ranges of up to 2.5 million cells each).
    const qint64 ranges = merges.count("<mergeCell");
    // For 60,000 ranges this allows 240,000 steps and twice the bound on rows. Steps are counted
    // instead of time, so a slow machine cannot make the test fail.
    QVERIFY2(control.mergeSteps.load() <= 4 * ranges + 2 * kMaxClassListRows,
             qPrintable(QString::number(control.mergeSteps.load())));
}

void ClassListTest::refusesWhatIsBeyondABound_data() {
    // Only a word goes into the table; the test builds the content from it, so the giant texts do
    // not all exist at once.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("bound");
    const QString cell =
        QStringLiteral("%1 个字符（单元格长度的上限）").arg(kMaxClassListCellCharacters);
    const QString name =
        QStringLiteral("%1 个字符（姓名和班级长度的上限）").arg(kMaxClassListNameCharacters);
    QTest::newRow("a 60 MiB shared text in a workbook")
        << QStringLiteral("shared")
        << QStringLiteral("“xl/sharedStrings.xml”部分有一格超过 ") + cell;
    QTest::newRow("a 60 MiB cell in a sheet")
        << QStringLiteral("inline")
        << QStringLiteral("“xl/worksheets/sheet1.xml”部分有一格超过 ") + cell;
    QTest::newRow("a 15 MB cell in a CSV file")
        << QStringLiteral("csv cell") << QStringLiteral("第 2 行有一格超过 ") + cell;
    QTest::newRow("a name of 65 characters")
        << QStringLiteral("csv name")
        << QStringLiteral("第 3 行的姓名有 65 个字符，超过了 ") + name;
    QTest::newRow("a class of 65 characters in a workbook")
        << QStringLiteral("sheet class")
        << QStringLiteral("第 2 行的班级有 65 个字符，超过了 ") + name;
    QTest::newRow("a file over 16 MB")
        << QStringLiteral("big file") << QStringLiteral("超过 16 MB，名单文件大小的上限");
    QTest::newRow("10,001 students")
        << QStringLiteral("rows")
        << QStringLiteral("超过 %1 行（名单行数的上限）").arg(kMaxClassListRows);
}

void ClassListTest::refusesWhatIsBeyondABound() {
    QFETCH(QString, kind);
    QFETCH(QString, bound);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("名单"));
    const QByteArray header =
        "<row r=\"1\">" + inlineCell("A1", "姓名") + inlineCell("B1", "班级") + "</row>";
    if (kind == u"shared" || kind == u"inline") {
        // Packed, the file is a few dozen kilobytes.
        const QByteArray giant(60 * 1024 * 1024, 'x');
        if (kind == u"shared") {
            writeSheet(path,
                       header + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>" +
                           inlineCell("B2", "一班") + "</row>",
                       {}, "<si><t>" + giant + "</t></si>");
        } else {
            writeSheet(path,
                       header + "<row r=\"2\">" + inlineCell("A2", giant) +
                           inlineCell("B2", "一班") + "</row>",
                       {});
        }
        // The packed file stays far under the bound on file size, so the reading has to notice the
        // length of the text while unpacking it.
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);
    } else if (kind == u"csv cell") {
        // Fifteen million bytes stay under the 16 MB for a file, so it is the bound on a single
        // cell that has to refuse this one.
        test::writeBytes(path, "姓名,班级\n" + QByteArray(15'000'000, 'x') + ",一班\n");
    } else if (kind == u"csv name") {
        test::writeBytes(path, "姓名,班级\n张三,一班\n" + QString(65, u'李').toUtf8() + ",一班\n");
    } else if (kind == u"sheet class") {
        writeSheet(path,
                   header + "<row r=\"2\">" + inlineCell("A2", "张三") +
                       inlineCell("B2", QString(65, u'班').toUtf8()) + "</row>",
                   {});
    } else if (kind == u"big file") {
        // Each line has 14 bytes, two names of 6 with a comma and a line end, so 1,200,000 of them
        // make 16,800,000 bytes. That is over 16 MB even when counted as 16 times 1024 times 1024.
        test::writeBytes(path, "姓名,班级\n" + repeated("张三,一班\n", 1'200'000));
    } else {
        QByteArray rows = "姓名,班级\n";
        // The loop includes its upper end, so it writes exactly one student more than a list may
        // have. Each name is different, so none drops out as a duplicate.
        for (int i = 0; i <= kMaxClassListRows; ++i) {
            rows += "学生" + QByteArray::number(i) + ",一班\n";
        }
        test::writeBytes(path, rows);
    }
    const ClassListReading reading = readClassList(path);
    QVERIFY(!reading.ok());
    QVERIFY(!reading.cancelled);
    QVERIFY(reading.entries.empty());
    // The message is cut for the test's output, so that one which quoted a giant cell would not
    // flood it.
    QVERIFY2(reading.error.contains(bound), qPrintable(reading.error.left(500)));
}

// The file is read on a thread of its own while this thread goes on; a cancel ends it with no
// list and no message. The file is a pipe that gives nothing until the test writes to it, so the
// reading is held up for as long as the test wants.
void ClassListTest::importReadsOnAThreadAndCanBeCancelled() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("results.sqlite"));
    const QString list = dir.filePath(QStringLiteral("a.csv"));
    test::writeBytes(list, "姓名,班级\n张三,一班\n");
    const QString pipe = dir.filePath(QStringLiteral("pipe.csv"));
    const QByteArray pipeName = QFile::encodeName(pipe);
    // Opening a named pipe for reading blocks until someone opens it for writing, and this is what
    // holds the reading thread up below.
    QCOMPARE(::mkfifo(pipeName.constData(), 0600), 0);
    // However the test ends, the reading thread is let go.
    struct LetGo {
        QByteArray name;
        ~LetGo() {
            // With O_NONBLOCK the open fails at once when nobody reads from the pipe, so this
            // destructor does not hang after a reading that has already ended.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } letGo{pipeName};

    ClassBoardModel board;
    ClassRoster roster(&board, database);
    // The spy has to exist before the first import starts, or it could miss the signal. Its
    // arguments are checked below as success, cancelled and the message.
    QSignalSpy finished(&roster, &ClassRoster::importFinished);
    QVERIFY(roster.startImport(list));
    QVERIFY(!roster.startImport(list));  // one at a time
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[0][0].toBool(), true);
    QCOMPARE(roster.entries(), (Entries{{"张三", "一班"}}));

    QVERIFY(roster.startImport(pipe));
    QVERIFY(roster.importing());
    // This thread's events go on while the reading waits.
    bool ticked = false;
    // The timer can fire only if this thread's event loop runs, so a startImport that read the
    // file on this thread would never get as far as this line.
    QTimer::singleShot(10, &roster, [&ticked] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(roster.importing());
    roster.cancelImport();
    // A blocking open for writing returns only when a reader has the pipe open as well, and it
    // lets the reader's own open return in turn.
    const int fd = ::open(pipeName.constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    // This is a good list, so a reading that ignored the cancel would succeed and bring 李四 onto
    // the board.
    const QByteArray text = "姓名,班级\n李四,二班\n";
    // The reading may be over, and the pipe closed, before this is written.
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a pipe nobody reads any more returns an error instead of
    // ending the process. Both outcomes are fine here, so the result is not looked at.
    [[maybe_unused]] const ssize_t written =
        ::write(fd, text.constData(), static_cast<std::size_t>(text.size()));
    ::close(fd);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished[1][0].toBool(), false);  // not ok
    QCOMPARE(finished[1][1].toBool(), true);   // cancelled
    QVERIFY(finished[1][2].toString().isEmpty());
    QVERIFY(!roster.importing());
    // The list from before the cancelled import stays, on the roster and on the board.
    QCOMPARE(roster.entries(), (Entries{{"张三", "一班"}}));
    QCOMPARE(board.rowCount(), 1);
}

void ClassListTest::rosterHoldsWhatWasKeptToTheBounds_data() {
    QTest::addColumn<int>("longNames");
    QTest::addColumn<int>("extraStudents");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("listed");
    // The two students counted are the one with the giant name in 一班 and 王五 in the class of 65
    // characters. Once they are gone, 张三 and 李四 are left.
    QTest::newRow("a name of 60 MiB and a class of 65 characters")
        << 2 << 0 << QString("有 2 名学生的姓名或班级超过 64 个字符") << 2;
    // With the two imported students the class has two more than the bound. Such a list is not cut
    // to size but leaves the board whole, hence 0 listed.
    QTest::newRow("more students than a list may have")
        << 0 << kMaxClassListRows << QString("超过 %1 人（名单行数的上限）").arg(kMaxClassListRows)
        << 0;
}

// Lists kept before the bounds existed are held to them at the next start: the overlong are
// deleted from the file, a list too long leaves the board, and the teacher is told.
void ClassListTest::rosterHoldsWhatWasKeptToTheBounds() {
    QFETCH(int, longNames);
    QFETCH(int, extraStudents);
    QFETCH(QString, said);
    QFETCH(int, listed);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("results.sqlite"));
    const QString list = dir.filePath(QStringLiteral("a.csv"));
    test::writeBytes(list, "姓名,班级\n张三,一班\n李四,一班\n");
    {
        // The import makes the database with its present tables, so the rows added by hand below
        // go into the real layout.
        ClassRoster roster(nullptr, database);
        QString error;
        QVERIFY(roster.importFile(list, &error));
    }
    {
        // What an import without bounds kept.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // One transaction for all the inserts; on its own each of the thousands would be a commit
        // to disk.
        QVERIFY(db.transaction());
        const auto add = [&query](const QString& className, int position, const QString& name) {
            query.prepare(QStringLiteral(
                "INSERT INTO class_list_students (class_name, position, name) VALUES (?, ?, ?)"));
            query.addBindValue(className);
            query.addBindValue(position);
            query.addBindValue(name);
            return query.exec();
        };
        if (longNames > 0) {
            // Position 10, like those from 100 on below, keeps clear of the two imported students,
            // who come first in the same class.
            QVERIFY(add(QStringLiteral("一班"), 10, QString(60 * 1024 * 1024, u'x')));
            const QString longClass(65, u'班');
            // The class has to be there before its student, who refers to it. No columns are
            // named, so the statement works only while class_lists has exactly four.
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO class_lists VALUES ('%1', 0, 'x', 1)").arg(longClass)));
            QVERIFY(add(longClass, 0, QStringLiteral("王五")));
        }
        for (int i = 0; i < extraStudents; ++i) {
            QVERIFY(add(QStringLiteral("一班"), 100 + i, QStringLiteral("学生%1").arg(i)));
        }
        QVERIFY(db.commit());
    }
    // As above, the connection is removed only after the block has ended its last users.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    ClassBoardModel board;
    ClassRoster roster(&board, database);
    QVERIFY(roster.restore());
    QVERIFY2(roster.restoreProblem().contains(said), qPrintable(roster.restoreProblem()));
    QCOMPARE(static_cast<int>(roster.entries().size()), listed);
    QCOMPARE(board.rowCount(), listed);
    if (listed > 0) {
        QCOMPARE(roster.entries(), (Entries{{"张三", "一班"}, {"李四", "一班"}}));
        // The overlong class is gone from the kept ones as well, not just from the board.
        QCOMPARE(roster.keptClasses(), QStringList{"一班"});
    }
    // Once held to the bounds, the next start has nothing to say.
    {
        ClassRoster next(nullptr, database);
        QVERIFY(next.restore());
        QVERIFY2(next.restoreProblem().isEmpty(), qPrintable(next.restoreProblem()));
        // The count is the same as at the start before, so the list that was too long stays off
        // the board even though nothing is said about it now.
        QCOMPARE(static_cast<int>(next.entries().size()), listed);
    }
    // A new list is over with what the start said.
    QString error;
    QVERIFY(roster.importFile(list, &error));
    // A successful import clears the problem told at the start, so an old message does not stand
    // beside a new list.
    QVERIFY(roster.restoreProblem().isEmpty());
}

// Runs the tests under a QCoreApplication, which gives the signals, timers and waits above their
// event loop without needing a display.
QTEST_GUILESS_MAIN(ClassListTest)
#include "class_list_test.moc"
