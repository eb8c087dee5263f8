// SPDX-License-Identifier: GPL-3.0-or-later
// The course's rules and tables without windows: which lessons are open, when a target is met,
// the drill of keys (only keys learned, weak keys more often), the Wubi keyboard against its
// zones and the shipped code table, word codes, and the next key to press for a key, a preedit
// step and a commit.
#include <QFile>
#include <QSet>
#include <QTest>

#include "platform/gbk.h"
#include "practice/course_lessons.h"
#include "practice/course_tables.h"

using namespace dazi;

namespace {

// The count may go up to the number of lessons and no further, since at() needs a valid index. The
// rows below use both ends: 0 gives an empty set, and the full count gives a course wholly passed.
QSet<QString> firstPassed(int count) {
    QSet<QString> passed;
    for (int i = 0; i < count; ++i) {
        passed.insert(courseLessons().at(i).id);
    }
    return passed;
}

// A small code table in the form fromLines() reads: a character, then its codes, the full one
// before the shorter ones. The lines are turned into GBK first. 文 is left out on purpose, because
// the tests below need a character without a code.
WubiCodes fixtureCodes() {
    QList<QByteArray> lines;
    for (const char* line : {"中 khk kh k", "国 lgyi lgy l", "人 wwww w", "民 nav na n",
                             "共 awu aw", "和 tkg tk t", "银 qvey qve", "行 tfhh tfh tf"}) {
        lines.append(toGbk(QString::fromUtf8(line)));
    }
    return WubiCodes::fromLines(lines);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row, so the column names and types must
// match those in its QFETCH lines.
class CourseLessonsTest : public QObject {
    Q_OBJECT

  private slots:
    void unlocking_data() {
        QTest::addColumn<int>("passedFirst");
        QTest::addColumn<int>("lesson");
        QTest::addColumn<bool>("open");
        QTest::newRow("the first lesson is always open") << 0 << 0 << true;
        QTest::newRow("the second waits for the first") << 0 << 1 << false;
        QTest::newRow("the first passed opens the second") << 1 << 1 << true;
        QTest::newRow("but not the third") << 1 << 2 << false;
        // The index of the first pinyin lesson, so nine fingering lessons come before it. A
        // fingering lesson added or removed moves this number, and the rows at index 9 in
        // target_data with it.
        const int pinyin = 9;
        QTest::newRow("the first pinyin lesson after all fingering") << pinyin << pinyin << true;
        QTest::newRow("no pinyin with fingering left") << pinyin - 1 << pinyin << false;
        const int last = int(courseLessons().size()) - 1;
        // With the lessons 0 to last - 1 passed, the last one opens.
        QTest::newRow("the last lesson") << last << last << true;
        // Here the whole course is passed, so the refusal comes from the index being out of range
        // and not from a lesson still missing.
        QTest::newRow("past the last") << last + 1 << last + 1 << false;
        QTest::newRow("no lesson before the first") << 3 << -1 << false;
    }
    void unlocking() {
        QFETCH(int, passedFirst);
        QFETCH(int, lesson);
        QFETCH(bool, open);
        QCOMPARE(lessonUnlocked(lesson, firstPassed(passedFirst)), open);
    }

    void unlockingNeedsTheLessonJustBefore() {
        // A later lesson passed does not open the one after a lesson not passed.
        QSet<QString> passed{courseLessons().at(0).id, courseLessons().at(2).id};
        QVERIFY(lessonUnlocked(1, passed));
        // Lesson 1 is not in the set and yet lesson 3 is open: what counts is the lesson directly
        // before, not the whole chain back to the start.
        QVERIFY(lessonUnlocked(3, passed));
        passed.remove(courseLessons().at(2).id);
        QVERIFY(!lessonUnlocked(3, passed));
    }

    void stagesInOrder() {
        const QList<CourseLesson>& lessons = courseLessons();
        QCOMPARE(lessons.first().stage, CourseStage::Fingering);
        QCOMPARE(lessons.first().newKeys, QStringLiteral("asdf"));
        QCOMPARE(lessons.last().source, LessonSource::WubiWords);
        QSet<QString> ids;
        for (int i = 1; i < lessons.size(); ++i) {
            // The stages are compared as integers, so the order of the enumerators in CourseStage
            // is the order of the course. Neighbours may share a stage, but a later lesson never
            // falls back to an earlier one.
            QVERIFY2(int(lessons.at(i).stage) >= int(lessons.at(i - 1).stage),
                     qPrintable(lessons.at(i).id));
            ids.insert(lessons.at(i).id);
        }
        // The loop starts at the second lesson, as it looks back one place, so the set holds one
        // id fewer than there are lessons. A repeated id among those would make it smaller still.
        QCOMPARE(ids.size(), lessons.size() - 1);
    }

    void target_data() {
        QTest::addColumn<int>("lesson");
        QTest::addColumn<int>("charsPerMinute");
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<bool>("met");
        // The first lesson asks for 60 characters a minute at 95%; a pinyin lesson for 10
        // Chinese characters (20 bytes) a minute.
        QTest::newRow("both met") << 0 << 60 << 95.0 << true;
        // One character below the limit fails even without an error, while the row before, exactly
        // on both limits, passes: speed and accuracy are both inclusive bounds.
        QTest::newRow("too slow") << 0 << 59 << 100.0 << false;
        QTest::newRow("too many errors") << 0 << 200 << 94.9 << false;
        QTest::newRow("chinese counted in characters") << 9 << 20 << 96.0 << true;
        // The fetched rate is halved as an integer, so 19 gives 9 Chinese characters a minute, one
        // short of the target, where 20 gives exactly 10.
        QTest::newRow("chinese too slow") << 9 << 19 << 96.0 << false;
        // Accuracy stands at 100 when nothing was typed, so the speed has to be what refuses this
        // one.
        QTest::newRow("nothing typed") << 0 << 0 << 100.0 << false;
    }
    void target() {
        QFETCH(int, lesson);
        QFETCH(int, charsPerMinute);
        QFETCH(double, accuracy);
        QFETCH(bool, met);
        CourseFigures figures;
        // Over one minute the number of correct bytes equals the rate per minute, which lets a
        // single column fill both fields and keeps the figures consistent with each other.
        figures.seconds = 60;
        figures.correctBytes = charsPerMinute;
        figures.charsPerMinute = charsPerMinute;
        figures.hanziPerMinute = charsPerMinute / 2;
        figures.accuracy = accuracy;
        QCOMPARE(meetsTarget(courseLessons().at(lesson), figures), met);
    }

    void drillOnlyLearnedKeys_data() {
        QTest::addColumn<int>("lesson");
        QTest::newRow("first lesson") << 0;
        QTest::newRow("home row") << 1;
        QTest::newRow("top row") << 4;
        QTest::newRow("punctuation") << 8;
    }
    void drillOnlyLearnedKeys() {
        QFETCH(int, lesson);
        const QString learned = learnedKeys(lesson);
        // Gathered over all the seeds, because a single drill of four short lines need not contain
        // every learned key. The blanks between groups land in it too and do no harm, as it is
        // searched for learned keys only.
        QSet<QChar> seen;
        for (quint32 seed = 1; seed <= 20; ++seed) {
            const QStringList lines =
                makeKeyDrill(learned, courseLessons().at(lesson).newKeys, {}, seed, 4, 36);
            // The number of lines is exact, while the width of 36 is an upper bound that a line
            // may stay below.
            QCOMPARE(lines.size(), 4);
            for (const QString& line : lines) {
                QVERIFY(!line.isEmpty());
                QVERIFY(line.size() <= 36);
                QVERIFY(!line.startsWith(u' ') && !line.endsWith(u' ') && !line.contains(u"  "));
                for (const QChar c : line) {
                    QVERIFY2(c == u' ' || learned.contains(c), qPrintable(line));
                    seen.insert(c);
                }
            }
        }
        // Every key learned comes up.
        for (const QChar c : learned) {
            QVERIFY2(seen.contains(c), qPrintable(QString(c)));
        }
    }

    void drillWeighsWeakKeys() {
        // The entries hold the times typed, the times wrong and the total time. 20000 over 100
        // presses is 200 a press, and 80000 is 800, so s differs from a only in its errors and d
        // from f only in its speed.
        KeyStats stats;
        stats.insert(u'a', {100, 0, 20000});   // typed well
        stats.insert(u's', {100, 50, 20000});  // wrong half of the time
        stats.insert(u'd', {100, 0, 80000});   // four times as slow
        stats.insert(u'f', {100, 0, 20000});
        QHash<QChar, int> counts;
        for (quint32 seed = 1; seed <= 40; ++seed) {
            for (const QString& line :
                 makeKeyDrill(QStringLiteral("asdf"), QString(), stats, seed, 4, 36)) {
                for (const QChar c : line) {
                    ++counts[c];
                }
            }
        }
        // Counted over 40 drills so that chance evens out. The seeds are fixed, so a failure here
        // can be repeated.
        QVERIFY2(counts.value(u's') > 2 * counts.value(u'a'),
                 qPrintable(QString::number(counts.value(u's'))));
        QVERIFY(counts.value(u'd') > 2 * counts.value(u'f'));
        QVERIFY(keyWeight(u's', stats) > keyWeight(u'a', stats));
        // A key without statistics gets the neutral weight of 1, so a learner with no history yet
        // can still be given a drill.
        QCOMPARE(keyWeight(u'j', stats), 1.0);
        // The same seed, the same drill.
        QCOMPARE(makeKeyDrill(QStringLiteral("asdf"), QString(), stats, 7, 4, 36),
                 makeKeyDrill(QStringLiteral("asdf"), QString(), stats, 7, 4, 36));
    }

    void wubiKeysByZone() {
        const QList<WubiKey>& keys = wubiKeys();
        QCOMPARE(keys.size(), 25);
        // Each zone's keys from the middle of the keyboard outward.
        const QString order = QStringLiteral("gfdsahjklmtrewqyuiopnbvcx");
        QSet<int> numbers;
        for (int i = 0; i < keys.size(); ++i) {
            const WubiKey& key = keys.at(i);
            QCOMPARE(QChar(key.letter), order.at(i));
            // Tens are the zone and units the place in it, both counted from 1. For i = 7, the
            // letter k, 7 / 5 + 1 is 2 and 7 % 5 + 1 is 3, which makes 23.
            QCOMPARE(key.number(), (i / 5 + 1) * 10 + i % 5 + 1);
            QVERIFY(!key.roots.isEmpty());
            QCOMPARE(key.keyName, key.roots.first());
            numbers.insert(key.number());
            // This compares addresses, not contents: the lookup has to return a pointer into the
            // very list wubiKeys() refers to, so a copy with equal fields would fail.
            QCOMPARE(wubiKey(key.letter), &key);
        }
        QCOMPARE(numbers.size(), 25);
        QCOMPARE(zoneStroke(1), QStringLiteral("横"));
        QCOMPARE(zoneStroke(5), QStringLiteral("折"));
    }

    // A root of one, two or three of its zone's strokes sits on the key of that place.
    void strokeRootsOnTheirPlaces_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("number");
        QTest::newRow("一") << "一" << 11;
        // Two strokes of the first zone give 12. The other rows follow the same pattern, with the
        // zone as the tens and the number of strokes as the units.
        QTest::newRow("二") << "二" << 12;
        QTest::newRow("三") << "三" << 13;
        QTest::newRow("丨") << "丨" << 21;
        QTest::newRow("刂") << "刂" << 22;
        QTest::newRow("川") << "川" << 23;
        QTest::newRow("丿") << "丿" << 31;
        QTest::newRow("彡") << "彡" << 33;
        QTest::newRow("丶") << "丶" << 41;
        QTest::newRow("冫") << "冫" << 42;
        QTest::newRow("氵") << "氵" << 43;
        QTest::newRow("灬") << "灬" << 44;
        QTest::newRow("乙") << "乙" << 51;
        QTest::newRow("巛") << "巛" << 53;
    }
    void strokeRootsOnTheirPlaces() {
        QFETCH(QString, root);
        QFETCH(int, number);
        int found = 0;
        for (const WubiKey& key : wubiKeys()) {
            if (key.roots.contains(root)) {
                QCOMPARE(key.number(), number);
                ++found;
            }
        }
        // The check inside the loop does not run for a root that is on no key, so the count is
        // needed to catch a missing root as well as one listed on two keys.
        QCOMPARE(found, 1);
    }

    // The keyboard's characters against the shipped code table: a key name is its letter four
    // times, a one-letter code is its key, a character root's code begins with its key.
    void keyboardAgreesWithTheCodeTable() {
        WubiCodes codes;
        QString error;
        // DAZI_PROGRAM_DIR has to be a string literal from the build, since it is joined to the
        // file name at compile time. If the table can't be loaded the test stops here and prints
        // the reason.
        QVERIFY2(codes.load(QStringLiteral(DAZI_PROGRAM_DIR "/wbhelp.txt"), &error),
                 qPrintable(error));
        for (const WubiKey& key : wubiKeys()) {
            const QString letter(QChar(key.letter));
            QCOMPARE(codes.fullCode(key.keyName), letter.repeated(4));
            QCOMPARE(codes.shortestCode(key.firstLevel), letter);
        }
        QSet<QString> seen;
        for (const QString& root : characterRoots()) {
            QVERIFY2(!seen.contains(root), qPrintable(root));
            seen.insert(root);
            const QString code = codes.fullCode(root);
            // This must come before the loop, which reads the first letter of the code and may not
            // do so on an empty string.
            QVERIFY2(!code.isEmpty(), qPrintable(root));
            bool onItsKey = false;
            for (const WubiKey& key : wubiKeys()) {
                // Both conditions must hold on the same key: the root is listed there and the code
                // starts with that key's letter.
                onItsKey = onItsKey || (key.roots.contains(root) && code.at(0) == key.letter);
            }
            QVERIFY2(onItsKey, qPrintable(root + u' ' + code));
        }
    }

    void wordCodes_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("code");
        // Two letters from each character's full code: kh from khk and lg from lgyi.
        QTest::newRow("two characters") << "中国"
                                        << "khlg";
        // One letter from each of the first two characters and two from the third: k, l and ww.
        QTest::newRow("three characters") << "中国人"
                                          << "klww";
        QTest::newRow("four characters") << "中国人民"
                                         << "klwn";
        // 和 is passed over: k, l and w come from the first three characters and n from 民, the same
        // code as the four-character word above.
        QTest::newRow("five characters: first three and the last") << "中国人和民"
                                                                   << "klwn";
        // One character missing from the table leaves the whole word without a code, rather than
        // with a shortened one.
        QTest::newRow("a character without a code") << "中文"
                                                    << "";
        QTest::newRow("one character is no word") << "中"
                                                  << "";
    }
    void wordCodes() {
        QFETCH(QString, word);
        QFETCH(QString, code);
        QCOMPARE(fixtureCodes().wordCode(word), code);
    }

    void nextKey_data() {
        QTest::addColumn<QStringList>("sequences");
        QTest::addColumn<QString>("preedit");
        QTest::addColumn<QString>("key");
        const QStringList guo{QStringLiteral("lgyi"), QStringLiteral("lgy"), QStringLiteral("l")};
        QTest::newRow("a key typed straight on") << QStringList{"f"} << ""
                                                 << "f";
        QTest::newRow("a blank") << QStringList{" "} << ""
                                 << " ";
        QTest::newRow("first key of a code") << guo << ""
                                             << "l";
        // The single letter l is already a complete short code, but the mark goes on along the
        // full code to g.
        QTest::newRow("after a preedit step") << guo << "l"
                                              << "g";
        QTest::newRow("two steps") << guo << "lg"
                                   << "y";
        QTest::newRow("code complete: choose with the space bar") << guo << "lgyi"
                                                                  << " ";
        // No sequence begins with lk, so the answer is a backspace and not the next letter of some
        // code.
        QTest::newRow("a wrong letter: take it back") << guo << "lk"
                                                      << "\b";
        const QStringList hang{QStringLiteral("hangzou"), QStringLiteral("hang")};
        QTest::newRow("pinyin through the word") << hang << "hang"
                                                 << "z";
        // The apostrophe the input method puts between syllables is not counted as a typed letter:
        // hang'z is matched as hangz, and o follows.
        QTest::newRow("pinyin with a separator") << hang << "hang'z"
                                                 << "o";
        QTest::newRow("nothing to type") << QStringList{} << "" << QString();
    }
    void nextKey() {
        QFETCH(QStringList, sequences);
        QFETCH(QString, preedit);
        QFETCH(QString, key);
        // With nothing to press the result is a null QChar, which becomes a string of one null
        // character. Removing it leaves an empty string, equal to the expected one in the last
        // row.
        QCOMPARE(QString(nextKeyToPress(sequences, preedit)).remove(QChar()), key);
    }

    // A Chinese lesson's text: every character annotated and keyed; a word's first character
    // also takes the word's code.
    void wubiWordsText() {
        CourseTables tables;
        tables.wubi = fixtureCodes();
        tables.words = {QStringLiteral("中国"), QStringLiteral("人民"), QStringLiteral("银行"),
                        QStringLiteral("中文"), QStringLiteral("共和")};
        // A copy, so that the changed range does not touch the shared list of lessons. The last
        // lesson is taken because its text is made from Wubi words.
        CourseLesson lesson = courseLessons().last();
        lesson.from = 0;
        // More than the five words in the table, so the range takes in the whole list and a word
        // can be missing from the text only because it has no code.
        lesson.count = 10;
        const CourseText text = makeLessonText(lesson, tables, {}, 3);
        QVERIFY(text.throughInputMethod);
        QString all = text.lines.join(QString());
        // Four words of two characters remain. The lines are joined without a separator, so the
        // sum does not depend on where they were broken.
        QCOMPARE(all.size(), 8);  // 中文 has no code: left out
        QVERIFY(!all.contains(QStringLiteral("中文")));
        for (int l = 0; l < text.lines.size(); ++l) {
            const QString& line = text.lines.at(l);
            // The keys and the annotations run parallel to the text, one entry for each character
            // of each line, so one index serves all three.
            QCOMPARE(text.keys.at(l).size(), line.size());
            QCOMPARE(text.above.at(l).size(), line.size());
            // The step of two works because the words in this table all have two characters and
            // stand in the line without blanks between them.
            for (int c = 0; c < line.size(); c += 2) {
                const QString word = line.mid(c, 2);
                // The word's code comes first in the list for its first character: for 中国 that is
                // khlg at 中, while 国 after it starts with its own full code, lgyi.
                QCOMPARE(text.keys.at(l).at(c).first(), tables.wubi.wordCode(word));
                QCOMPARE(text.above.at(l).at(c), tables.wubi.wordCode(word));
                QCOMPARE(text.keys.at(l).at(c + 1).first(),
                         tables.wubi.fullCode(QString(line.at(c + 1))));
            }
        }
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CourseLessonsTest)
#include "course_lessons_test.moc"
