// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <type_traits>

#include "fakes.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/jpeg_image.h"
#include "platform/png_image.h"
#include "platform/program_files.h"
#include "platform/settings.h"
#include "platform/speaker.h"
#include "platform/text_lines.h"

using namespace dazi;

// Exercises the platform services without a window: GBK conversion and line splitting, settings
// from two files and the command line, the picture decoders, the speaker, and writing and choosing
// files. Data rows feed the test function that shares their name. Settings, the environment and
// the current directory belong to the whole process, so the settings tests begin with a load of
// their own, and a changed variable or directory is put back. Written files go to temporary
// folders, while the shipped pictures and icons are read in place.
class PlatformServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void gbkConversion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("chinese") << QStringLiteral("中国") << QByteArray::fromHex("d6d0b9fa");
        QTest::newRow("ascii") << QStringLiteral("abc 12") << QByteArray("abc 12");
        QTest::newRow("full-width solidus") << QStringLiteral("／") << QByteArray::fromHex("a3af");
        // A character GBK cannot hold is typed as "?" and compared as such.
        QTest::newRow("not in gbk") << QStringLiteral("a😀b") << QByteArray("a?b");
    }
    void gbkConversion() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toGbk(text), bytes);
        // A question mark in the bytes may stand for a character that was lost, so the way back is
        // checked only for rows without one: a😀b becomes a?b, and nothing in those bytes can bring
        // the first text back.
        if (!bytes.contains('?')) {
            QCOMPARE(fromGbk(bytes), text);
        }
    }

    void cutCharacterShowsAsReplacementMark_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // d6d0 is a whole character and b9 a lead byte with nothing after it. The result is one
        // character and one U+FFFD, so the reader sees that something was cut.
        QTest::newRow("cut at the end")
            << QByteArray::fromHex("d6d0b9") << QStringLiteral("中\uFFFD");
        QTest::newRow("whole") << QByteArray::fromHex("d6d0b9fa") << QStringLiteral("中国");
        // 0x5c alone is the ASCII backslash. After the lead byte 0x81 it is the second half of a
        // character, so the two bytes must give the single character U+4E57.
        QTest::newRow("0x5c trail byte") << QByteArray::fromHex("815c") << QString(QChar(0x4E57));
    }
    void cutCharacterShowsAsReplacementMark() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(fromGbk(bytes), text);
    }

    // Every split of bytes into characters rests on these two ranges.
    void gbkByteRanges_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("lead");
        QTest::addColumn<bool>("trail");
        // The rows sit on both sides of the edges: lead bytes run from 0x81 to 0xFE, trail bytes
        // from 0x40 to 0xFE with a gap at 0x7F. That makes 0x80 a trail byte but not a lead byte.
        QTest::newRow("0x3F") << 0x3F << false << false;
        QTest::newRow("0x40") << 0x40 << false << true;
        QTest::newRow("0x7F") << 0x7F << false << false;
        QTest::newRow("0x80") << 0x80 << false << true;
        QTest::newRow("0x81") << 0x81 << true << true;
        QTest::newRow("0xFE") << 0xFE << true << true;
        QTest::newRow("0xFF") << 0xFF << false << false;
    }
    void gbkByteRanges() {
        QFETCH(int, byte);
        QFETCH(bool, lead);
        QFETCH(bool, trail);
        QCOMPARE(isGbkLeadByte(static_cast<unsigned char>(byte)), lead);
        QCOMPARE(isGbkTrailByte(static_cast<unsigned char>(byte)), trail);
    }

    void gbkCharacterLengths_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::newRow("ascii") << QByteArray("ab") << 1;
        QTest::newRow("chinese") << QByteArray::fromHex("d6d0") << 2;
        QTest::newRow("backslash as trail") << QByteArray::fromHex("815c") << 2;
        // A lead byte counts as two only with a valid trail byte behind it. For d6 alone, d67f and
        // d63f the length is 1, so a scan goes on at the very next byte: it neither runs past the
        // end nor swallows a byte that belongs to no pair.
        QTest::newRow("lead at the end") << QByteArray::fromHex("d6") << 1;
        QTest::newRow("lead before 0x7F") << QByteArray::fromHex("d67f") << 1;
        QTest::newRow("lead before ascii") << QByteArray::fromHex("d63f") << 1;
        QTest::newRow("0xFF is no lead") << QByteArray::fromHex("ff40") << 1;
        QTest::newRow("0x80 is no lead") << QByteArray::fromHex("8040") << 1;
    }
    void gbkCharacterLengths() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(gbkCharacterLength(bytes, 0), qsizetype(length));
    }

    void splitLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        // A maxLines of -1 sets no limit. A final break ends the last line and opens no new one,
        // so "a\r\nb\r\n" and "a\r\nb" both give two lines, and empty text gives none.
        QTest::newRow("empty") << QByteArray() << -1 << L{};
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << -1 << L{"a", "b"};
        QTest::newRow("no final break") << QByteArray("a\r\nb") << -1 << L{"a", "b"};
        QTest::newRow("lone cr and lf") << QByteArray("a\rb\nc") << -1 << L{"a", "b", "c"};
        QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << -1 << L{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\r\nx") << -1 << L{"", "", "x"};
        QTest::newRow("limit") << QByteArray("1\n2\n3\n4") << 2 << L{"1", "2"};
        // d6d0 is the first line, 0d0a its break, and the lone 0a after it closes an empty line.
        // The last byte, 5c, is a backslash and comes through unchanged, not read as an escape.
        QTest::newRow("gbk bytes kept") << QByteArray::fromHex("d6d00d0a0a5c") << -1
                                        << L{QByteArray::fromHex("d6d0"), "", "\\"};
    }
    void splitLines() {
        QFETCH(QByteArray, text);
        QFETCH(int, maxLines);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(dazi::splitLines(text, maxLines), lines);
        // countLines takes no limit, so it can be held against the list only when the list is not
        // cut short: the "limit" row has four lines in its text but two in its list.
        if (maxLines < 0) {
            QCOMPARE(countLines(text), lines.size());
        }
    }

    // Three loads in a row show the precedence: the command line over the file, and the file over
    // the built-in name "teacher". A load starts afresh, so neither jiaoshi01 nor room5 survives
    // into the last one. The origin is the option's name when the command line gave the host, and
    // empty when the default holds.
    void settingsFromIniAndCommandLine() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("dazi.ini"));
        // This file is not created. Passing its path keeps the settings of the computer that runs
        // the test out of the result.
        const QString none = dir.filePath(QStringLiteral("no-machine.ini"));
        // The line ends in CR LF, and the host name must come out without the carriage return.
        test::writeBytes(ini, "TeacherHostName=jiaoshi01\r\n");
        Settings::load({QStringLiteral("dazi")}, ini, none);
        QCOMPARE(Settings::teacherHostName(), QStringLiteral("jiaoshi01"));
        Settings::load(
            {QStringLiteral("dazi"), QStringLiteral("--teacher-host"), QStringLiteral("room5")},
            ini, none);
        QCOMPARE(Settings::teacherHostName(), QStringLiteral("room5"));
        QCOMPARE(Settings::teacherHostNameOrigin(), QStringLiteral("--teacher-host"));
        Settings::load({QStringLiteral("dazi")}, dir.filePath(QStringLiteral("missing.ini")), none);
        QCOMPARE(Settings::teacherHostName(), QStringLiteral("teacher"));
        QCOMPARE(Settings::teacherHostNameOrigin(), QString());
    }

    // The machine's file gives every account its defaults; a key the account's file writes wins,
    // even when it is empty.
    void machineSettingsUnderTheAccounts_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QStringList>("expected");  // host, origin, server, room, key
        const QByteArray room =
            "TeacherHostName=jiaoshi3\nRoomName=三楼机房\n"
            "ResultsServer=service=dazi\nRoomKey=k3y+/=,x\n";
        QTest::newRow("nothing anywhere")
            << QByteArray() << QByteArray() << QStringList{"teacher", "", "", "", ""};
        // The account's line begins with a semicolon and is a comment, so jiaoshi9 must not appear
        // and the machine's host stands. The server and the key have "=" inside their values: a
        // line is split at its first "=" and the rest is kept whole, as in "service=dazi".
        QTest::newRow("the machine sets the room up")
            << room << QByteArray("; TeacherHostName=jiaoshi9\n")
            << QStringList{"jiaoshi3", "machine", "service=dazi", "三楼机房", "k3y+/=,x"};
        QTest::newRow("the account's own name and room")
            << room << QByteArray("TeacherHostName=jiaoshi4\nRoomName=四楼机房\n")
            << QStringList{"jiaoshi4", "account", "service=dazi", "四楼机房", "k3y+/=,x"};
        // An empty value hides the machine's one and leaves the default: "teacher" with no origin
        // for the host, nothing for the server and the key. RoomName is not written here, so the
        // machine's room still holds.
        QTest::newRow("written empty in the account")
            << room << QByteArray("TeacherHostName=\nResultsServer=\nRoomKey=\n")
            << QStringList{"teacher", "", "", "三楼机房", ""};
    }
    void machineSettingsUnderTheAccounts() {
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, account);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString machineIni = dir.filePath(QStringLiteral("etc-dazi.ini"));
        const QString accountIni = dir.filePath(QStringLiteral("dazi.ini"));
        // A file is written only when the row has content for it, so an empty row tests an absent
        // file and not an empty one.
        if (!machine.isEmpty()) {
            test::writeBytes(machineIni, machine);
        }
        if (!account.isEmpty()) {
            test::writeBytes(accountIni, account);
        }
        Settings::load({QStringLiteral("dazi")}, accountIni, machineIni);
        // The rows cannot know the temporary paths, so they name the origin by a word, which is
        // turned here into the path of the file that gave the host name.
        const QString origin = expected[1] == QLatin1String("machine")   ? machineIni
                               : expected[1] == QLatin1String("account") ? accountIni
                                                                         : QString();
        QCOMPARE(
            (QStringList{Settings::teacherHostName(), Settings::teacherHostNameOrigin(),
                         Settings::resultsServer(), Settings::roomName(), Settings::roomKey()}),
            (QStringList{expected[0], origin, expected[2], expected[3], expected[4]}));
        // The environment moves the machine's file, for tests and odd installations.
        qputenv("DAZI_SYSTEM_SETTINGS", machineIni.toLocal8Bit());
        QCOMPARE(Settings::systemSettingsPath(), machineIni);
        // The variable must be gone before the fixed path can be checked, and left set it would
        // outlast this test.
        qunsetenv("DAZI_SYSTEM_SETTINGS");
        QCOMPARE(Settings::systemSettingsPath(), QStringLiteral("/etc/dazi/dazi.ini"));
    }

    // The pace limit of the teacher's checks: a positive number from either file, the default
    // for anything else, so that a mistyped value neither turns the check off nor flags all.
    void paceLimitSetting_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("limit");
        QTest::newRow("none") << QByteArray() << Settings::kDefaultPaceLimit;
        QTest::newRow("set") << QByteArray("PaceLimit=300\n") << 300;
        QTest::newRow("zero") << QByteArray("PaceLimit=0\n") << Settings::kDefaultPaceLimit;
        QTest::newRow("negative") << QByteArray("PaceLimit=-5\n") << Settings::kDefaultPaceLimit;
        QTest::newRow("words") << QByteArray("PaceLimit=fast\n") << Settings::kDefaultPaceLimit;
    }
    void paceLimitSetting() {
        QFETCH(QByteArray, account);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString accountIni = dir.filePath(QStringLiteral("dazi.ini"));
        if (!account.isEmpty()) {
            test::writeBytes(accountIni, account);
        }
        // The argument list is empty, without even the program's name, and the load has to cope
        // with that.
        Settings::load({}, accountIni, dir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(Settings::paceLimit(), limit);
        // The away limit keeps its default in all the rows: whatever PaceLimit holds, good or bad,
        // does not touch the other limit.
        QCOMPARE(Settings::awayLimit(), Settings::kDefaultAwayLimit);
        QVERIFY(!Settings::examMode());  // off unless set
        test::writeBytes(accountIni, "ExamMode=1\n");
        Settings::load({}, accountIni, dir.filePath(QStringLiteral("none.ini")));
        QVERIFY(Settings::examMode());
        // Exam mode is held for the whole process, so it is switched off again and does not
        // outlast this test.
        Settings::setExamMode(false);
    }

    // The time away a teacher lets pass: any number of seconds from 0 up (0: every second away
    // is flagged), the default for anything else.
    void awayLimitSetting_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("limit");
        QTest::newRow("none") << QByteArray() << QByteArray() << Settings::kDefaultAwayLimit;
        QTest::newRow("machine's") << QByteArray("AwayLimit=90\n") << QByteArray() << 90;
        QTest::newRow("account's wins")
            << QByteArray("AwayLimit=90\n") << QByteArray("AwayLimit=10\n") << 10;
        // Zero is kept here, while PaceLimit=0 falls back to its default. The two limits cannot
        // share one check for a valid number.
        QTest::newRow("zero") << QByteArray() << QByteArray("AwayLimit=0\n") << 0;
        QTest::newRow("negative") << QByteArray() << QByteArray("AwayLimit=-1\n")
                                  << Settings::kDefaultAwayLimit;
        QTest::newRow("words") << QByteArray() << QByteArray("AwayLimit=long\n")
                               << Settings::kDefaultAwayLimit;
    }
    void awayLimitSetting() {
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, account);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString accountIni = dir.filePath(QStringLiteral("dazi.ini"));
        const QString machineIni = dir.filePath(QStringLiteral("etc-dazi.ini"));
        if (!account.isEmpty()) {
            test::writeBytes(accountIni, account);
        }
        if (!machine.isEmpty()) {
            test::writeBytes(machineIni, machine);
        }
        Settings::load({}, accountIni, machineIni);
        QCOMPARE(Settings::awayLimit(), limit);
        Settings::setAwayLimit(Settings::kDefaultAwayLimit);
    }

    // A key in a file every account can read is said, without the key; one in a file of mode
    // 0640 is not. A machine's file this account cannot read is said too.
    void settingsFilesWorthSaying() {
        QTemporaryDir dir;
        const QString machineIni = dir.filePath(QStringLiteral("etc-dazi.ini"));
        const QString accountIni = dir.filePath(QStringLiteral("dazi.ini"));
        test::writeBytes(machineIni, "RoomKey=s3cret-of-the-room\n");
        QFile file(machineIni);
        // The mode is set outright because that of a new file depends on the umask. Owner and
        // group may read, others may not, so the key is taken without a warning.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        Settings::load({}, accountIni, machineIni);
        QCOMPARE(Settings::roomKey(), QStringLiteral("s3cret-of-the-room"));
        QCOMPARE(Settings::warnings(), QStringList());
        // The content stays the same and only the read permission for others is added, so the
        // warning can come from nothing but the mode.
        QVERIFY(file.setPermissions(file.permissions() | QFile::ReadOther));
        Settings::load({}, accountIni, machineIni);
        QCOMPARE(Settings::warnings().size(), 1);
        QVERIFY(Settings::warnings().at(0).contains(machineIni));
        // The search is for the first part of the key, so that a shortened key in the message
        // would be caught too.
        QVERIFY(!Settings::warnings().at(0).contains(QStringLiteral("s3cret")));
        // The account's own key, in a file of its own: the same.
        test::writeBytes(accountIni, "RoomKey=s3cret-of-the-account\n");
        // Both files now hold a key that others can read, yet one warning is expected, and it
        // names the account's file, whose key overrides the machine's.
        QVERIFY(QFile::setPermissions(accountIni, file.permissions()));
        Settings::load({}, accountIni, machineIni);
        QCOMPARE(Settings::warnings().size(), 1);
        QVERIFY(Settings::warnings().at(0).contains(accountIni));
        // The account's file has to go first, or its key would still be the answer when the
        // machine's file cannot be read.
        QVERIFY(QFile::remove(accountIni));
        if (::geteuid() != 0) {  // root reads every file
            // Of another size, so that no copy read before stands in for it.
            test::writeBytes(machineIni, "RoomKey=another-s3cret\n");
            // Write permission alone makes the file unreadable for its owner. The load must then
            // give an empty key, not the one from an earlier load, and a single warning.
            QVERIFY(file.setPermissions(QFile::WriteOwner));
            Settings::load({}, accountIni, machineIni);
            QCOMPARE(Settings::roomKey(), QString());
            QCOMPARE(Settings::warnings().size(), 1);
            QVERIFY(Settings::warnings().at(0).contains(QStringLiteral("无法读取")));
        }
        // The key is held for the whole process too, so it is cleared here.
        Settings::setRoomKey({});
    }

    void jpegPicturesDecode() {
        const QDir pictures(QStringLiteral(DAZI_DATA_DIR "/pictures"));
        const QStringList files = pictures.entryList({QStringLiteral("*.jpg")});
        // With no files found the loop would pass without decoding anything, and files.first()
        // further down needs at least one entry.
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            const QImage image = loadJpeg(pictures.filePath(file));
            QVERIFY2(!image.isNull(), qPrintable(file));
            QVERIFY(image.width() > 8 && image.height() > 8);
        }
        // Damaged data gives an empty picture, never a crash.
        const QByteArray truncated = test::readBytes(pictures.filePath(files.first())).left(200);
        (void)decodeJpeg(truncated);
        QVERIFY(decodeJpeg("not a jpeg at all").isNull());
        QVERIFY(loadJpeg(QStringLiteral("/nonexistent.jpg")).isNull());
    }

    void iconPicturesDecode() {
        const QDir icons(QStringLiteral(DAZI_DATA_DIR "/icons"));
        const QStringList files = icons.entryList({QStringLiteral("dazi-*.png")});
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            const QByteArray data = test::readBytes(icons.filePath(file));
            const QImage image = decodePng(data);
            QVERIFY2(!image.isNull(), qPrintable(file));
            // The same pixels as Qt's own reader gives, transparency included.
            QCOMPARE(image, QImage::fromData(data, "PNG").convertToFormat(QImage::Format_ARGB32));
        }
        const QByteArray whole = test::readBytes(icons.filePath(files.first()));
        // Half of an icon still begins with a good signature and header, so the decoder gets well
        // past its first checks. It must then give a null picture, not the rows read so far.
        QVERIFY(decodePng(whole.left(whole.size() / 2)).isNull());
        QVERIFY(decodePng("not a png at all").isNull());
        QVERIFY(decodePng(QByteArray()).isNull());
    }

    void speakerOwnsItsOutputAlone() {
        // A copy would share the sound output and release it twice.
        static_assert(!std::is_copy_constructible_v<AudioSpeaker>);
        // Assignment is checked apart from construction, since deleting the one does not by itself
        // delete the other. Both checks are made at compile time, so a copyable speaker stops the
        // build.
        static_assert(!std::is_copy_assignable_v<AudioSpeaker>);
        // Without an audio output (as here, headless) a beep is silent and returns at once.
        AudioSpeaker speaker;
        speaker.beep(2000, 30);
        speaker.beep(0, 30);
    }

    void writeFileReplacesWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        QVERIFY(writeFile(path, "first, longer content"));
        // The second text is shorter on purpose: if it were written over the old bytes without
        // replacing the file, the tail of the longer text would remain.
        QVERIFY(writeFile(path, "second"));
        QCOMPARE(test::readBytes(path), QByteArray("second"));
        QString error;
        // writeFile creates no missing folders. It fails, and the message has to name the file
        // that could not be written.
        QVERIFY(!writeFile(dir.filePath(QStringLiteral("no/such/dir/b.txt")), "x", &error));
        QVERIFY(error.contains(QStringLiteral("b.txt")));
        QVERIFY(!readFile(dir.filePath(QStringLiteral("missing.txt")), &error));
        QVERIFY(copyFileReplacing(path, dir.filePath(QStringLiteral("c.txt"))));
        QCOMPARE(test::readBytes(dir.filePath(QStringLiteral("c.txt"))), QByteArray("second"));
    }

    // A text chosen in a file dialog is taken only from a folder directly inside the program
    // folder; the program folder is current again afterwards, else the chosen file's folder stays.
    void chosenText() {
        // takeChosenText is expected to change the current directory, so the present one is kept
        // and restored at the end, before the temporary folder is deleted.
        const QString before = QDir::currentPath();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir folder(dir.path());
        test::writeBytes(folder.filePath(programFile(program_files::kDefaultText)), "default");
        QVERIFY(folder.mkpath(QStringLiteral("qvsource/deeper")));
        const QString text = folder.filePath(QStringLiteral("qvsource/练习一.txt"));
        test::writeBytes(text, "chosen");
        const QString deeper = folder.filePath(QStringLiteral("qvsource/deeper/练习二.txt"));
        test::writeBytes(deeper, "too deep");

        // The refused text comes first, while the program folder has no practice text yet; after
        // the accepted one its absence could no longer be checked. It also leaves the current
        // directory in qvsource/deeper, so the next call has to find the program folder from the
        // chosen path and not from where the process stands.
        QCOMPARE(takeChosenText(deeper, program_files::kPracticeText), ChosenText::NotInTextFolder);
        // Canonical paths are compared because the temporary folder may itself be reached through
        // a symbolic link, and then the two spellings of one folder would differ.
        QCOMPARE(QDir::current().canonicalPath(),
                 QDir(folder.filePath(QStringLiteral("qvsource/deeper"))).canonicalPath());
        QVERIFY(!folder.exists(programFile(program_files::kPracticeText)));

        QCOMPARE(takeChosenText(text, program_files::kPracticeText), ChosenText::Taken);
        QCOMPARE(QDir::current().canonicalPath(), folder.canonicalPath());
        QCOMPARE(test::readBytes(folder.filePath(programFile(program_files::kPracticeText))),
                 QByteArray("chosen"));
        QVERIFY(QDir::setCurrent(before));
    }
};

QTEST_GUILESS_MAIN(PlatformServicesTest)
#include "services_test.moc"
