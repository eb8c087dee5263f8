// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin table: the build step that makes it from a Rime dictionary (what it keeps, what it
// leaves out, the reading a polyphonic character gets alone and inside words), the table as the
// build made it, and the pinyin lessons' text.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/gbk.h"
#include "practice/course_lessons.h"
#include "practice/course_tables.h"

using namespace dazi;

namespace {

// A dictionary as Rime writes it: a header, then text, syllables and weight, tab-separated.
const char kDictionary[] =
    "# Rime dictionary\n"
    "---\n"
    "name: pinyin_simp\n"
    "...\n"
    "\n"
    "行\thang\t3209\n"
    "行\txing\t35822\n"
    "的\tde\t4828294\n"
    "的\tdi\t1589\n"
    "银\tyin\t9000\n"
    "走\tzou\t20000\n"
    "银行\tyin hang\t21172\n"
    "行走\txing zou\t1629\n"
    "# a comment\n"
    "银行\tyinhang\t50000\n"                    // one syllable for two characters: left out
    "\xe7\xbd\xb7\tba\t10\n"                    // 罷: GBK holds it, so it stays
    "\xf0\xa0\x80\x80\tqiu\t99\n"               // a character GBK cannot hold: left out
    "a\ta\t5\n"                                 // not Chinese: left out
    "中华人民共\tzhong hua ren min gong\t9\n";  // longer than four characters: left out

QStringList gbkLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = fromGbk(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

}  // namespace

class PinyinTableTest : public QObject {
    Q_OBJECT

  private slots:
    void buildStep() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath(QStringLiteral("pinyin_simp.dict.yaml"));
        const QString output = dir.filePath(QStringLiteral("pinyin.txt"));
        {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kDictionary);
        }
        QProcess tool;
        tool.start(QStringLiteral(DAZI_PINYIN_TOOL), {input, output});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // Characters first, each with its most common reading, the most common first; then the
        // words with the readings their characters have in them.
        const QStringList expected{
            QStringLiteral("的 de"),         QStringLiteral("行 xing"),
            QStringLiteral("走 zou"),        QStringLiteral("银 yin"),
            QStringLiteral("罷 ba"),         QStringLiteral("银行 yin hang"),
            QStringLiteral("行走 xing zou"),
        };
        QCOMPARE(gbkLines(output), expected);

        const PinyinTable table = PinyinTable::fromLines([&] {
            QList<QByteArray> lines;
            for (const QString& line : expected) {
                lines.append(toGbk(line));
            }
            return lines;
        }());
        QCOMPARE(table.syllables(QStringLiteral("行")), QStringList{QStringLiteral("xing")});
        QCOMPARE(table.syllables(QStringLiteral("银行")),
                 (QStringList{QStringLiteral("yin"), QStringLiteral("hang")}));
        QCOMPARE(table.characters(0, 2).size(), 2);
        QCOMPARE(table.words(1, 5).size(), 1);
        QCOMPARE(table.words(1, 5).first().text, QStringLiteral("行走"));
    }

    void buildStepRefusesWhatIsNoDictionary() {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("none.yaml"));
        {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("just text\n");
        }
        QProcess tool;
        tool.start(QStringLiteral(DAZI_PINYIN_TOOL),
                   {input, dir.filePath(QStringLiteral("pinyin.txt"))});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pinyin.txt"))));
    }

    // The table the build made from Debian's dictionary.
    void shippedTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("syllables");
        QTest::newRow("polyphonic alone: its common reading") << "行"
                                                              << "xing";
        QTest::newRow("in 银行") << "银行"
                                 << "yin hang";
        QTest::newRow("in 行走") << "行走"
                                 << "xing zou";
        QTest::newRow("的 alone") << "的"
                                  << "de";
        QTest::newRow("的确") << "的确"
                              << "di que";
        QTest::newRow("长 alone") << "长"
                                  << "chang";
        QTest::newRow("成长") << "成长"
                              << "cheng zhang";
    }
    void shippedTable() {
        QFETCH(QString, text);
        QFETCH(QString, syllables);
        PinyinTable table;
        QString error;
        QVERIFY2(table.load(QStringLiteral(DAZI_PROGRAM_DIR "/pinyin.txt"), &error),
                 qPrintable(error));
        QCOMPARE(table.syllables(text).join(u' '), syllables);
        QVERIFY(table.characters(0, 1000).size() == 1000);
        QVERIFY(table.words(0, 1000).size() == 1000);
    }

    // A pinyin lesson shows each character's reading in its word above it, and guides the keys
    // through the rest of the word.
    void lessonText() {
        const QList<QByteArray> lines{
            toGbk(QStringLiteral("行 xing")), toGbk(QStringLiteral("银行 yin hang")),
            toGbk(QStringLiteral("行走 xing zou")), toGbk(QStringLiteral("长 chang")),
            toGbk(QStringLiteral("成长 cheng zhang"))};
        CourseTables tables;
        tables.pinyin = PinyinTable::fromLines(lines);
        const int index = lessonIndex(QStringLiteral("pinyin-words-1"));
        QVERIFY(index >= 0);
        const CourseText text = makeLessonText(courseLessons().at(index), tables, {}, 1);
        QHash<QString, QString> readings;
        QHash<QString, QString> keys;
        for (int l = 0; l < text.lines.size(); ++l) {
            const QString& line = text.lines.at(l);
            for (int c = 0; c + 1 < line.size(); c += 2) {
                const QString word = line.mid(c, 2);
                readings.insert(word, text.above.at(l).at(c) + u' ' + text.above.at(l).at(c + 1));
                keys.insert(word, text.keys.at(l).at(c).join(u',') + u'/' +
                                      text.keys.at(l).at(c + 1).join(u','));
            }
        }
        QCOMPARE(readings.value(QStringLiteral("银行")), QStringLiteral("yin hang"));
        QCOMPARE(readings.value(QStringLiteral("行走")), QStringLiteral("xing zou"));
        QCOMPARE(readings.value(QStringLiteral("成长")), QStringLiteral("cheng zhang"));
        QCOMPARE(keys.value(QStringLiteral("银行")), QStringLiteral("yinhang,yin/hang"));
    }
};

QTEST_GUILESS_MAIN(PinyinTableTest)
#include "pinyin_table_test.moc"
