// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/course_lessons.h"

#include <QRandomGenerator>
#include <algorithm>

namespace dazi {

namespace {

// Defines the typing course, decides when a lesson is passed or open, and builds the text of each
// attempt. The lessons form one ordered list, whose order decides both what unlocks next and which
// keys a drill may use. makeLessonText() makes drills of single keys or roots directly, while
// Chinese lessons collect items, shuffle them and pack them into lines. Each resulting line has
// three parallel parts, the characters, the hints above them and the accepted key sequences, with
// one entry per character. nextKeyToPress() takes such sequences and what has been typed so far to
// choose the key to show. The random choices come from the seed alone, given the same tables and
// statistics.
CourseLesson keys(const char* id, const char16_t* title, const char* newKeys, int speed) {
    CourseLesson lesson;
    lesson.id = QString::fromLatin1(id);
    lesson.stage = CourseStage::Fingering;
    lesson.title = QString::fromUtf16(title);
    lesson.source = LessonSource::Keys;
    lesson.newKeys = QString::fromLatin1(newKeys);
    lesson.targetSpeed = speed;
    lesson.targetAccuracy = 95;
    return lesson;
}

// from and count cut a slice out of a longer list, so that "pinyin-characters-2" with 60, 60 goes
// on where the first part stopped. makeLessonText() does not use them for key names, first-level
// codes and character roots, which take their whole table.
CourseLesson chinese(const char* id, CourseStage stage, const char16_t* title, LessonSource source,
                     int from, int count, int speed) {
    CourseLesson lesson;
    lesson.id = QString::fromLatin1(id);
    lesson.stage = stage;
    lesson.title = QString::fromUtf16(title);
    lesson.source = source;
    lesson.from = from;
    lesson.count = count;
    lesson.targetSpeed = speed;
    lesson.targetAccuracy = 95;
    return lesson;
}

// Zone 2 gives the id "wubi-roots-2" and a title with the range 21–25.
CourseLesson roots(int zone) {
    CourseLesson lesson;
    lesson.id = QStringLiteral("wubi-roots-%1").arg(zone);
    lesson.stage = CourseStage::Wubi;
    lesson.title = QStringLiteral("%1区字根 %2–%3")
                       .arg(zoneStroke(zone))
                       .arg(zone * 10 + 1)
                       .arg(zone * 10 + 5);
    lesson.source = LessonSource::WubiRoots;
    lesson.zone = zone;
    lesson.targetSpeed = 40;
    lesson.targetAccuracy = 95;
    return lesson;
}

// The order matters beyond display: lessonUnlocked() asks for the lesson just before, and
// learnedKeys() adds up the keys of all lessons so far. The ids identify lessons in the set of
// passed ones and in assignments, so changing one loses that connection.
QList<CourseLesson> makeLessons() {
    // The targets grow slowly: a first lesson asks a beginner for one key a second, a lesson of
    // Chinese for a character every few seconds; the accuracy stays at 95%.
    QList<CourseLesson> lessons{
        keys("keys-home-left", u"基准键：左手 a s d f", "asdf", 60),
        keys("keys-home-right", u"基准键：右手 j k l ;", "jkl;", 60),
        keys("keys-index-middle", u"食指：g h", "gh", 70),
        keys("keys-top-index", u"上排：食指 r t y u", "rtyu", 70),
        keys("keys-top-outer", u"上排：q w e i o p", "qweiop", 80),
        keys("keys-bottom-index", u"下排：食指 v b n m", "vbnm", 80),
        keys("keys-bottom-outer", u"下排：z x c , . /", "zxc,./", 80),
        keys("keys-digits", u"数字：1 至 0", "1234567890", 80),
        keys("keys-punctuation", u"标点：' [ ] - =", "'[]-=", 90),
        chinese("pinyin-characters-1", CourseStage::Pinyin, u"常用字（一）",
                LessonSource::PinyinCharacters, 0, 60, 10),
        chinese("pinyin-characters-2", CourseStage::Pinyin, u"常用字（二）",
                LessonSource::PinyinCharacters, 60, 60, 12),
        chinese("pinyin-characters-3", CourseStage::Pinyin, u"常用字（三）",
                LessonSource::PinyinCharacters, 120, 60, 12),
        chinese("pinyin-words-1", CourseStage::Pinyin, u"常用词（一）", LessonSource::PinyinWords,
                0, 40, 15),
        chinese("pinyin-words-2", CourseStage::Pinyin, u"常用词（二）", LessonSource::PinyinWords,
                40, 40, 15),
    };
    for (int zone = 1; zone <= 5; ++zone) {
        lessons.append(roots(zone));
    }
    lessons.append({
        chinese("wubi-key-names", CourseStage::Wubi, u"键名字", LessonSource::KeyNames, 0, 25, 8),
        chinese("wubi-first-level", CourseStage::Wubi, u"一级简码", LessonSource::FirstLevelCodes,
                0, 25, 10),
        chinese("wubi-second-level", CourseStage::Wubi, u"二级简码", LessonSource::SecondLevelCodes,
                0, 60, 10),
        chinese("wubi-character-roots", CourseStage::Wubi, u"成字字根",
                LessonSource::CharacterRoots, 0, 64, 8),
        chinese("wubi-characters-1", CourseStage::Wubi, u"常用单字（一）",
                LessonSource::WubiCharacters, 0, 60, 10),
        chinese("wubi-characters-2", CourseStage::Wubi, u"常用单字（二）",
                LessonSource::WubiCharacters, 60, 60, 10),
        chinese("wubi-words-1", CourseStage::Wubi, u"词组（一）", LessonSource::WubiWords, 0, 40,
                12),
        chinese("wubi-words-2", CourseStage::Wubi, u"词组（二）", LessonSource::WubiWords, 40, 40,
                12),
    });
    return lessons;
}

// How many characters a line of Chinese holds: the pinyin and codes above them need the room of
// two characters each, on two staggered lines.
constexpr int kChineseLineCharacters = 16;
constexpr int kMinChineseLines = 4;
constexpr int kKeyLines = 4;
constexpr int kKeyLineLength = 36;

// Keeps the order of arrival, which matters: nextKeyToPress() takes the first sequence as its
// suggestion. Empty sequences are dropped, since they would offer no key to press.
void appendUnique(QStringList& list, const QString& item) {
    if (!item.isEmpty() && !list.contains(item)) {
        list.append(item);
    }
}

// Items (characters or words) with what is shown above each character and the keys of each,
// packed into lines without breaking an item.
struct Item {
    QString text;
    QStringList above;        // per character
    QList<QStringList> keys;  // per character
};

CourseText packItems(const QList<Item>& items) {
    // A short lesson still fills the rows of the page: four lines where it has the characters.
    qsizetype characters = 0;
    for (const Item& item : items) {
        characters += item.text.size();
    }
    // Rounded up, so that 25 characters give 28 / 4 = 7 a line and lines of 7, 7, 7 and 4. A
    // hundred would give 25 and are held to 16; five would give 2 and are raised to 4.
    const qsizetype perLine =
        qBound(qsizetype(4), (characters + kMinChineseLines - 1) / kMinChineseLines,
               qsizetype(kChineseLineCharacters));
    CourseText text;
    text.throughInputMethod = true;
    QString line;
    QStringList above;
    QList<QStringList> keys;
    auto flush = [&] {
        // Nothing has been collected yet when the very first item is longer than a line; without
        // this check an empty line would come first.
        if (!line.isEmpty()) {
            text.lines.append(line);
            text.above.append(above);
            text.keys.append(keys);
        }
        line.clear();
        above.clear();
        keys.clear();
    };
    for (const Item& item : items) {
        // An item is moved to the next line whole. One that is longer than perLine gets a line of
        // its own and exceeds the limit, because words are not broken.
        if (line.size() + item.text.size() > perLine) {
            flush();
        }
        line += item.text;
        above += item.above;
        keys += item.keys;
    }
    // The loop flushes only when the next item does not fit, so the last line is still waiting
    // here.
    flush();
    return text;
}

// The first code is both shown above the character and suggested key by key; the others are still
// accepted. shortestFirst turns the list round, so that a lesson on short codes shows the one
// codes() puts last. A character without codes gets an empty hint, as value(0) does not fail on an
// empty list.
Item wubiItem(const QString& character, const WubiCodes& wubi, bool shortestFirst) {
    QStringList codes = wubi.codes(character);
    if (shortestFirst) {
        std::reverse(codes.begin(), codes.end());
    }
    return {character, {codes.value(0)}, {codes}};
}

Item wubiWordItem(const QString& word, const WubiCodes& wubi) {
    Item item{word, {}, {}};
    const QString code = wubi.wordCode(word);
    for (qsizetype i = 0; i < word.size(); ++i) {
        QStringList keys;
        // The word's code enters the whole word, so it is offered at the first character alone.
        // The character's own codes follow, for a student who types the word one character at a
        // time.
        if (i == 0) {
            appendUnique(keys, code);
        }
        for (const QString& own : wubi.codes(QString(word.at(i)))) {
            appendUnique(keys, own);
        }
        item.above.append(i == 0 ? code : QString());
        item.keys.append(keys);
    }
    return item;
}

// Each position accepts the rest of the word typed in one go, or just its own syllable. For
// "zhong" and "guo" the first character has "zhongguo" and "zhong"; the last has "guo" once,
// because both forms are the same there. The entry needs one syllable per character for the parts
// of a line to stay aligned.
Item pinyinItem(const PinyinEntry& entry) {
    Item item{entry.text, entry.syllables, {}};
    for (qsizetype i = 0; i < entry.syllables.size(); ++i) {
        QStringList keys;
        appendUnique(keys, entry.syllables.mid(i).join(QString()));
        appendUnique(keys, entry.syllables.at(i));
        item.keys.append(keys);
    }
    return item;
}

bool isHanzi(const QString& text) {
    for (const QChar c : text) {
        // The test runs over UTF-16 units, so a character stored as a surrogate pair fails it.
        // Words that pass have one unit per character, which wubiWordItem() relies on when it
        // walks through them.
        if (c.unicode() < 0x4E00 || c.unicode() > 0x9FFF) {
            return false;
        }
    }
    return !text.isEmpty();
}

}  // namespace

QString courseStageName(CourseStage stage) {
    switch (stage) {
        case CourseStage::Fingering:
            return QStringLiteral("指法");
        case CourseStage::Pinyin:
            return QStringLiteral("拼音");
        case CourseStage::Wubi:
            return QStringLiteral("五笔");
    }
    return QString();
}

const QList<CourseLesson>& courseLessons() {
    // Built on the first call and kept until the program ends, so callers may hold references to
    // the list and its lessons.
    static const QList<CourseLesson> lessons = makeLessons();
    return lessons;
}

int lessonIndex(const QString& id) {
    const QList<CourseLesson>& lessons = courseLessons();
    for (int i = 0; i < lessons.size(); ++i) {
        if (lessons.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

QString learnedKeys(int index) {
    QString learned;
    const QList<CourseLesson>& lessons = courseLessons();
    // Index 2 gives "asdfjkl;gh". An index of -1 gives an empty string, and one past the end gives
    // the keys of the whole course; Chinese lessons add nothing, as they have no new keys.
    for (int i = 0; i <= index && i < lessons.size(); ++i) {
        learned += lessons.at(i).newKeys;
    }
    return learned;
}

int lessonSpeed(const CourseLesson& lesson, const CourseFigures& figures) {
    // Target speeds are in different units: characters a minute for Chinese lessons, keystrokes'
    // characters for the others. Comparing with the wrong figure would make a target of 10
    // trivial.
    return lesson.typesChinese() ? figures.hanziPerMinute : figures.charsPerMinute;
}

bool meetsTarget(const CourseLesson& lesson, const CourseFigures& figures) {
    // Reaching a target exactly is enough. An attempt without one correct byte does not pass,
    // whatever its other figures say.
    return figures.correctBytes > 0 && lessonSpeed(lesson, figures) >= lesson.targetSpeed &&
           figures.accuracy >= lesson.targetAccuracy;
}

bool lessonUnlocked(int index, const QSet<QString>& passed) {
    const QList<CourseLesson>& lessons = courseLessons();
    if (index < 0 || index >= lessons.size()) {
        return false;
    }
    // Only the lesson directly before counts, not all earlier ones. The first is open to everyone,
    // which also keeps index - 1 from going below 0.
    return index == 0 || passed.contains(lessons.at(index - 1).id);
}

double keyWeight(QChar key, const KeyStats& stats) {
    const KeyStat stat = stats.value(key);
    // A key not typed yet has the neutral weight, and the divisions below need a count above zero.
    if (stat.typed == 0) {
        return 1.0;
    }
    // Mistakes add up to 6: a key typed 10 times with 2 errors weighs 1 + 6 × 0.2 = 2.2.
    double weight = 1.0 + 6.0 * double(stat.wrong) / double(stat.typed);
    qint64 typed = 0;
    qint64 totalMs = 0;
    for (const KeyStat& other : stats) {
        typed += other.typed;
        totalMs += other.totalMs;
    }
    if (typed > 0 && totalMs > 0) {
        const double usual = double(totalMs) / double(typed);
        const double own = double(stat.totalMs) / double(stat.typed);
        // Slowness is measured against the average over all keys. With 300 ms against a usual 200
        // ms, 2 × 0.5 = 1 is added, so the key above reaches 3.2. A key faster than average adds
        // nothing, as qMax stops the weight from falling below 1 and the key from vanishing from
        // drills.
        weight += 2.0 * qMax(0.0, own / usual - 1.0);
    }
    return weight;
}

QStringList makeKeyDrill(const QString& learned, const QString& newKeys, const KeyStats& stats,
                         quint32 seed, int lines, int lineLength) {
    QString keys;
    for (const QChar c : learned) {
        // Each key must stand in the list once, or a repeated one would get its weight twice.
        // Spaces are left out because the drill sets them itself between groups.
        if (!c.isSpace() && !keys.contains(c)) {
            keys.append(c);
        }
    }
    QStringList drill;
    // With no keys the total weight would be zero and there would be nothing to draw from.
    if (keys.isEmpty()) {
        return drill;
    }
    // Running sums turn one random number into a weighted choice. Weights 1, 2 and 1 give 1, 3 and
    // 4; a draw of 2.5 has 3 as the first greater sum and picks the second key, which owns the
    // range from 1 to 3.
    QList<double> cumulative;
    double total = 0;
    for (const QChar c : keys) {
        // The keys just added are new to the fingers: they come twice as often.
        total += keyWeight(c, stats) * (newKeys.contains(c) ? 2.0 : 1.0);
        cumulative.append(total);
    }
    QRandomGenerator random(seed);
    auto draw = [&] {
        const double at = random.bounded(total);
        const auto it = std::upper_bound(cumulative.cbegin(), cumulative.cend(), at);
        // The index is held to the last key in case rounding puts the drawn number at the total,
        // where upper_bound() returns the end.
        return keys.at(qMin<qsizetype>(it - cumulative.cbegin(), keys.size() - 1));
    };
    for (int i = 0; i < lines; ++i) {
        QString line;
        while (true) {
            const int length = 2 + int(random.bounded(4));
            // A line ends at the first group that does not fit, counting the space before it.
            // Groups have 2 to 5 keys, so with a length of 36 the lines come out between 31 and 36
            // characters. Every other pass makes the line longer, so the loop ends.
            if (line.size() + (line.isEmpty() ? 0 : 1) + length > lineLength) {
                break;
            }
            if (!line.isEmpty()) {
                line += u' ';
            }
            for (int j = 0; j < length; ++j) {
                line += draw();
            }
        }
        drill.append(line);
    }
    return drill;
}

// The two drill sources return from within the switch, since their lines are already random and of
// the right length. All others fall out of it with their items, to be shuffled and packed.
CourseText makeLessonText(const CourseLesson& lesson, const CourseTables& tables,
                          const KeyStats& stats, quint32 seed) {
    CourseText text;
    QList<Item> items;
    switch (lesson.source) {
        case LessonSource::Keys: {
            // The lesson is found by its id, so it has to belong to the course: for an unknown one
            // the index is -1, no keys are learned and the text has no lines.
            const int index = lessonIndex(lesson.id);
            text.lines = makeKeyDrill(learnedKeys(index), lesson.newKeys, stats, seed, kKeyLines,
                                      kKeyLineLength);
            for (const QString& line : std::as_const(text.lines)) {
                QList<QStringList> keys;
                for (const QChar c : line) {
                    // Each character is its own single key sequence, the space between groups
                    // included. The line above gets as many empty hints as there are characters,
                    // to keep the three parts aligned.
                    keys.append({QString(c)});
                }
                text.above.append(QStringList(int(line.size()), QString()));
                text.keys.append(keys);
            }
            return text;
        }
        case LessonSource::WubiRoots: {
            QList<const WubiKey*> zoneKeys;
            for (const WubiKey& key : wubiKeys()) {
                if (key.zone == lesson.zone) {
                    zoneKeys.append(&key);
                }
            }
            QRandomGenerator random(seed);
            // Drawing from an empty list must not happen, so a zone without keys gives a text
            // without lines.
            for (int i = 0; i < kKeyLines && !zoneKeys.isEmpty(); ++i) {
                QString line;
                QStringList above;
                QList<QStringList> keys;
                for (int j = 0; j < kChineseLineCharacters; ++j) {
                    // A space goes between letters, not before the first, so a line has 16 letters
                    // and 15 spaces, 31 places. The space needs its own entry in all three parts.
                    if (j > 0) {
                        line += u' ';
                        above.append(QString());
                        keys.append({QStringLiteral(" ")});
                    }
                    const WubiKey* key = zoneKeys.at(int(random.bounded(zoneKeys.size())));
                    line += QChar(key->letter);
                    // The root shown is drawn separately from the key, so the same letter comes up
                    // under different roots and the student has to recognise each. Every key needs
                    // at least one root for this.
                    above.append(key->roots.at(int(random.bounded(key->roots.size()))));
                    keys.append({QString(QChar(key->letter))});
                }
                text.lines.append(line);
                text.above.append(above);
                text.keys.append(keys);
            }
            return text;
        }
        case LessonSource::KeyNames:
        case LessonSource::FirstLevelCodes:
            for (const WubiKey& key : wubiKeys()) {
                const QString character =
                    lesson.source == LessonSource::KeyNames ? key.keyName : key.firstLevel;
                items.append(wubiItem(character, tables.wubi,
                                      lesson.source == LessonSource::FirstLevelCodes));
            }
            break;
        case LessonSource::SecondLevelCodes:
            for (const QString& character :
                 tables.wubi.withShortestCode(2, lesson.from + lesson.count).mid(lesson.from)) {
                items.append(wubiItem(character, tables.wubi, true));
            }
            break;
        case LessonSource::CharacterRoots:
            for (const QString& character : characterRoots()) {
                // A character missing from the code table would have no keys to suggest, so it is
                // left out of the lesson.
                if (!tables.wubi.codes(character).isEmpty()) {
                    items.append(wubiItem(character, tables.wubi, false));
                }
            }
            break;
        case LessonSource::WubiCharacters:
            for (const QString& character :
                 tables.wubi.characters().mid(lesson.from, lesson.count)) {
                items.append(wubiItem(character, tables.wubi, false));
            }
            break;
        case LessonSource::WubiWords: {
            int skipped = 0;
            for (const QString& word : tables.words) {
                if (items.size() >= lesson.count) {
                    break;
                }
                if (!isHanzi(word) || tables.wubi.wordCode(word).isEmpty()) {
                    continue;
                }
                // Only words that could be used are counted as skipped. The second word lesson,
                // from 40, therefore starts right after the 40 words of the first, however many
                // unusable ones lie between. The order of the checks above is what ensures this.
                if (skipped++ < lesson.from) {
                    continue;
                }
                items.append(wubiWordItem(word, tables.wubi));
            }
            break;
        }
        case LessonSource::PinyinCharacters:
            for (const PinyinEntry& entry : tables.pinyin.characters(lesson.from, lesson.count)) {
                items.append(pinyinItem(entry));
            }
            break;
        case LessonSource::PinyinWords:
            for (const PinyinEntry& entry : tables.pinyin.words(lesson.from, lesson.count)) {
                items.append(pinyinItem(entry));
            }
            break;
    }
    // The same items each time, in an order of the attempt's own: the text is not learnt by
    // heart.
    QRandomGenerator random(seed);
    for (qsizetype i = items.size() - 1; i > 0; --i) {
        // The bound is i + 1 so that an item may also stay where it is, which makes every order
        // equally likely. With no items the loop does not run, and packItems() returns a text
        // without lines.
        items.swapItemsAt(i, qsizetype(random.bounded(quint32(i + 1))));
    }
    return packItems(items);
}

QChar nextKeyToPress(const QStringList& sequences, const QString& preedit) {
    QString letters;
    for (const QChar c : preedit) {
        // An input method may put separators between syllables in its preedit text; they are
        // dropped, so "zhong'g" is compared as "zhongg".
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            letters.append(c.toLower());
        }
    }
    if (sequences.isEmpty() || sequences.first().isEmpty()) {
        return QChar();
    }
    // Nothing typed yet: the first sequence is the one suggested, and its first key starts it.
    if (letters.isEmpty()) {
        return sequences.first().at(0);
    }
    for (const QString& sequence : sequences) {
        if (sequence.startsWith(letters)) {
            // The first sequence that begins with the letters decides. With "zhongguo" and
            // "zhong", typing "zhong" suggests 'g' for the whole word; a sequence typed to its end
            // asks for the space bar, which commits it.
            return letters.size() < sequence.size() ? sequence.at(letters.size()) : QChar(u' ');
        }
    }
    // No sequence begins this way, so further letters cannot help, and Backspace is suggested
    // until the rest matches again.
    return QChar(u'\b');
}

}  // namespace dazi
