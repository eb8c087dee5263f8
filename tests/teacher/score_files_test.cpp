// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QTest>

#include "fakes.h"
#include "protocol/exchanges.h"
#include "teacher/servers/score_files.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::test::gbk;
using dazi::test::readBytes;
using dazi::test::writeBytes;

// Checks how report lines become files in qv30cj/cj and how those files are later joined and
// removed. A line's first eight bytes form its key, the key gives the file name, and the file
// holds the whole line plus CR LF. Bytes that cannot stand in a name appear as a percent sign and
// two hex digits. Qt Test runs init() before each test function and each data row and cleanup()
// after it, so tests share no files. The paths are relative, so they resolve against the current
// directory.
class ScoreFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void storesUnderTheKey_data();
    void storesUnderTheKey();
    void sameKeyKeepsTheLatestReport();
    void keysOfOneNameStayApart();
    void storesManyAtOnce();
    void snapshotSchedule_data();
    void snapshotSchedule();
    void joinsTextFilesInNameOrder();
    void removesOnlyTextFiles();

  private:
    // Owned for the length of one test: filled by init() and released by cleanup().
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

// A failed check here makes Qt Test skip the test body, so no test runs without its folder.
void ScoreFilesTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
}

// Releasing here matters because the assignment in init() builds the new folder before it destroys
// an old one.
void ScoreFilesTest::cleanup() {
    folder_.reset();
}

// Qt Test pairs this table with storesUnderTheKey() by the _data suffix. Keys are counted in GBK
// bytes, two for each Chinese character: 张三 takes four, so the four spaces after it belong to the
// key and stay in the file name.
void ScoreFilesTest::storesUnderTheKey_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("fileName");  // empty: not stored

    const QByteArray report = gbk("张三    三年级2班 120个字符/60秒,速度:120字符／分钟。");
    QTest::newRow("two-character name") << report << QStringLiteral("张三    .txt");
    QTest::newRow("four-character name")
        << gbk("欧阳小明    五年级1班 1个字符/30秒") << QStringLiteral("欧阳小明.txt");
    // With fewer than eight bytes the key is the whole line, without padding.
    QTest::newRow("short line: whole line") << QByteArray("abc") << QStringLiteral("abc.txt");
    // An empty line is still stored, and its empty key leaves only the extension as the file name.
    QTest::newRow("empty line") << QByteArray() << QStringLiteral(".txt");
    // The slash, colon and backslash come after the eighth byte, so they reach the content but not
    // the name.
    QTest::newRow("separator after the key")
        << gbk("张三    a/b:c\\d") << QStringLiteral("张三    .txt");
    // A key that cannot stand in a file name is a student's all the same: its bytes are
    // written in hex.
    QTest::newRow("slash") << QByteArray("ab/cd   x") << QStringLiteral("ab%2Fcd   .txt");
    QTest::newRow("backslash") << QByteArray("ab\\cd   x") << QStringLiteral("ab%5Ccd   .txt");
    QTest::newRow("colon") << QByteArray("c:      x") << QStringLiteral("c%3A      .txt");
    QTest::newRow("separator at the eighth byte")
        << QByteArray("abcdefg/x") << QStringLiteral("abcdefg%2F.txt");
    // The probe of a room check is known by its whole line, never by its key.
    QTest::newRow("the room check's probe") << QByteArray(protocol::kRoomCheckLine) << QString();
    // The first eight bytes are "//dazi-c". The line is not the whole probe, so it is stored like
    // any other report.
    QTest::newRow("a line that begins like the probe")
        << QByteArray("//dazi-classroom check 1") << QStringLiteral("%2F%2Fdazi-c.txt");
    // The dots stay as they are. With the slash in hex, ".." is only part of a file name and not a
    // step up to the parent folder.
    QTest::newRow("dots and a slash") << QByteArray("../x") << QStringLiteral("..%2Fx.txt");
    // 0xB1 0x5C is one double-byte character; its second byte is no backslash.
    QTest::newRow("0x5C as a trail byte") << QByteArray(
                                                 "\xB1\x5C"
                                                 "ab    x")
                                          << QStringLiteral("%1ab    .txt").arg(QChar(0x76F6));
    // A lead byte followed by a byte that cannot end a character: the "/" stands on its own.
    QTest::newRow("slash after a lead byte")
        << QByteArray("\x81/abcde") << QStringLiteral("%81%2Fabcde.txt");
    // The length 5 is needed because QByteArray would otherwise end the text at the NUL.
    QTest::newRow("NUL") << QByteArray("ab\0cd", 5) << QStringLiteral("ab%00cd.txt");
    QTest::newRow("tab") << QByteArray("\tabc") << QStringLiteral("%09abc.txt");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // "def" would become part of the number.
    QTest::newRow("0x1F") << QByteArray(
                                 "abc\x1F"
                                 "def")
                          << QStringLiteral("abc%1Fdef.txt");
    QTest::newRow("lone CR") << QByteArray("ab\rcd") << QStringLiteral("ab%0Dcd.txt");
    QTest::newRow("DEL is allowed") << QByteArray(
                                           "ab\x7F"
                                           "cd")
                                    << QStringLiteral(
                                           "ab\x7F"
                                           "cd.txt");
    // A name longer than 8 bytes may be cut inside a character: the cut byte is written in hex.
    QTest::newRow("cut inside a character") << gbk("1234567张") << QStringLiteral("1234567%D5.txt");
    // "Bob" takes three bytes, 李 and 小 two each, so the eighth byte is C3, the first half of 明.
    QTest::newRow("cut after an odd number of ASCII bytes")
        << gbk("Bob李小明    一班 1") << QStringLiteral("Bob李小%C3.txt");
    // The percent sign is itself written in hex, so a typed "%C3" becomes "%25C3" and cannot be
    // taken for a cut byte C3.
    QTest::newRow("percent") << QByteArray("a%b     1") << QStringLiteral("a%25b     .txt");
    QTest::newRow("percent and hex digits")
        << QByteArray("a%C3    1") << QStringLiteral("a%25C3    .txt");
    QTest::newRow("0x80 alone") << QByteArray(
                                       "ab\x80"
                                       "cd")
                                << QStringLiteral("ab%80cd.txt");
    QTest::newRow("0xFF") << QByteArray(
                                 "ab\xFF"
                                 "cd")
                          << QStringLiteral("ab%FFcd.txt");
    QTest::newRow("lead byte before a byte that cannot end a character")
        << QByteArray("\x81 abc") << QStringLiteral("%81 abc.txt");
    // The pair AA A1 decodes to U+E000 in the private use area, so it is written as that character
    // and not as two hex bytes.
    QTest::newRow("user-defined character") << QByteArray(
                                                   "\xAA\xA1"
                                                   "ab")
                                            << QStringLiteral("%1ab.txt").arg(QChar(0xE000));
}

void ScoreFilesTest::storesUnderTheKey() {
    QFETCH(QByteArray, line);
    QFETCH(QString, fileName);

    teacher::ScoreFiles files;
    QCOMPARE(files.store(line), !fileName.isEmpty());
    // Hidden files must be listed too, because on Unix a name such as ".txt" counts as hidden.
    const QStringList stored =
        QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files | QDir::Hidden);
    if (fileName.isEmpty()) {
        QVERIFY2(stored.isEmpty(), qPrintable(stored.join(u',')));
        // A refused line must leave nothing in the parent folder either.
        QVERIFY(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files).isEmpty());
    } else {
        QCOMPARE(stored, QStringList{fileName});
        QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/") + fileName), line + "\r\n");
    }
}

// Both lines begin with 王小明 and two spaces, six bytes plus two, so they share a key although the
// classes differ. The second store replaces the content and does not append to it.
void ScoreFilesTest::sameKeyKeepsTheLatestReport() {
    teacher::ScoreFiles files;
    QVERIFY(files.store(gbk("王小明  一班 300个字符/60秒")));
    QVERIFY(files.store(gbk("王小明  二班 10个字符/30秒")));
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/王小明  .txt")),
             gbk("王小明  二班 10个字符/30秒\r\n"));

    // Without the folder nothing can be stored, and nothing is created on the way.
    QVERIFY(QDir(QStringLiteral("qv30cj/cj")).removeRecursively());
    QVERIFY(!files.store(QByteArray("abc")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("qv30cj/cj")));
}

void ScoreFilesTest::keysOfOneNameStayApart() {
    // Two names that differ only in the character the key cuts in half: one file each.
    teacher::ScoreFiles files;
    const QByteArray ming = gbk("Bob李小明    一班 10个字符/30秒");
    const QByteArray hong = gbk("Bob李小红    一班 20个字符/30秒");
    QVERIFY(files.store(ming));
    QVERIFY(files.store(hong));
    // QDir lists by name, so %BA (红) comes before %C3 (明) although 明 was stored first.
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files),
             (QStringList{QStringLiteral("Bob李小%BA.txt"), QStringLiteral("Bob李小%C3.txt")}));
    // scoreKey() followed by scoreFilePath() must lead to the very file that store() wrote.
    QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(ming))), ming + "\r\n");
    QCOMPARE(readBytes(teacher::scoreFilePath(teacher::scoreKey(hong))), hong + "\r\n");
}

void ScoreFilesTest::storesManyAtOnce() {
    teacher::ScoreFiles files;
    QVERIFY(files.store(gbk("王小明  一班 1个字符/30秒")));
    const std::vector<QByteArray> lines = {
        gbk("王小明  一班 300个字符/60秒"), gbk("李四    二班 5个字符/30秒"),
        QByteArray(protocol::kRoomCheckLine), gbk("王小明  一班 310个字符/90秒"),
        gbk("Bob李小红    一班 1")};
    const std::vector<teacher::ScoreFiles::Outcome> outcomes = files.storeAll(lines);
    QCOMPARE(outcomes.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(outcomes[i].stored, i != 2);
        QCOMPARE(outcomes[i].error.isEmpty(), i != 2);
    }
    // The later line of a key is its content; nothing else is left in the folder.
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("Bob李小%BA.txt"), QStringLiteral("李四    .txt"),
                          QStringLiteral("王小明  .txt")}));
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/王小明  .txt")), lines[3] + "\r\n");
    QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/李四    .txt")), lines[1] + "\r\n");

    // Without the folder every line fails, with the reason, and nothing is created.
    QVERIFY(QDir(QStringLiteral("qv30cj/cj")).removeRecursively());
    const auto missing = files.storeAll({lines[0], lines[1]});
    QVERIFY(!missing[0].stored && !missing[1].stored);
    // Each error names its own line's file, so the second one must mention 李四.
    QVERIFY2(missing[1].error.contains(QStringLiteral("李四")), qPrintable(missing[1].error));
    QVERIFY(!QFileInfo::exists(QStringLiteral("qv30cj/cj")));
}

// Zero means that no snapshot is due at that tick. Every other value is twice the tick: 13 gives
// 26 and so the file ceshicj26.txt. Ticks 43 and 50 give zero although 40 and 45 do not, so the
// pattern of the earlier ticks must not be extended past 40.
void ScoreFilesTest::snapshotSchedule_data() {
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("minutes");
    const QList<std::pair<int, int>> rows = {
        {0, 0},   {1, 0},   {2, 0},     {3, 6},   {4, 0},   {5, 10},  {6, 0},   {8, 16},
        {10, 20}, {13, 26}, {15, 30},   {18, 36}, {20, 40}, {23, 46}, {25, 50}, {28, 56},
        {30, 60}, {33, 66}, {35, 70},   {38, 76}, {40, 80}, {43, 0},  {45, 90}, {46, 0},
        {50, 0},  {99, 0},  {100, 200}, {101, 0}, {200, 0}};
    for (const auto& [tick, minutes] : rows) {
        QTest::addRow("tick %d", tick) << tick << minutes;
    }
}

void ScoreFilesTest::snapshotSchedule() {
    QFETCH(int, tick);
    QFETCH(int, minutes);
    QCOMPARE(teacher::snapshotMinutes(tick), minutes);
    if (minutes != 0) {
        QCOMPARE(teacher::snapshotPath(minutes),
                 QStringLiteral("qv30cj/ceshicj%1.txt").arg(minutes));
    }
}

void ScoreFilesTest::joinsTextFilesInNameOrder() {
    // Before any file is written the result is nullopt, which differs from an empty byte array.
    QCOMPARE(teacher::joinTextFiles(QStringLiteral("qv30cj/cj")), std::nullopt);

    writeBytes(QStringLiteral("qv30cj/cj/b.txt"), "b\r\n");
    // This name has nothing before the extension, yet it must be joined, and it comes first.
    writeBytes(QStringLiteral("qv30cj/cj/.txt"), "empty\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/A.txt"), "A\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/c.dat"), "not joined\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/张三    .txt"), gbk("张三\r\n"));
    QCOMPARE(teacher::joinTextFiles(QStringLiteral("qv30cj/cj")),
             QByteArray("empty\r\nA\r\nb\r\n") + gbk("张三\r\n"));
}

// Removal does not descend: the text file in qv30cj goes, while the one in its subfolder cj and
// the .dat file stay.
void ScoreFilesTest::removesOnlyTextFiles() {
    writeBytes(QStringLiteral("qv30cj/ceshicj6.txt"), "x");
    writeBytes(QStringLiteral("qv30cj/keep.dat"), "x");
    writeBytes(QStringLiteral("qv30cj/cj/.txt"), "x");
    teacher::removeTextFiles(QStringLiteral("qv30cj"));
    QCOMPARE(QDir(QStringLiteral("qv30cj")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("keep.dat")});
    QVERIFY(QFileInfo::exists(QStringLiteral("qv30cj/cj/.txt")));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include below
// belongs here because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ScoreFilesTest)
#include "score_files_test.moc"
