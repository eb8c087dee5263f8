// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "practice/course_tables.h"

namespace dazi {

// The course: lessons in three stages, from the first keys of the home row to Wubi words. Each
// lesson has a target speed and accuracy; a lesson is open once the one before it was passed.

enum class CourseStage { Fingering, Pinyin, Wubi };
QString courseStageName(CourseStage stage);

// What a lesson's text is made of.
enum class LessonSource {
    Keys,              // drills of the keys learned so far (fingering)
    WubiRoots,         // the letters of one Wubi zone's keys, each with a root shown above it
    KeyNames,          // 键名字
    FirstLevelCodes,   // 一级简码
    SecondLevelCodes,  // 二级简码
    CharacterRoots,    // 成字字根
    WubiCharacters,    // common characters with their codes
    WubiWords,         // 词组 with their codes
    PinyinCharacters,  // common characters with their pinyin
    PinyinWords,       // common words with their pinyin
};

struct CourseLesson {
    QString id;  // how the history keeps it; never changes
    CourseStage stage = CourseStage::Fingering;
    QString title;
    LessonSource source = LessonSource::Keys;
    QString newKeys;  // Keys: the keys this lesson adds
    int zone = 0;     // WubiRoots: the zone
    int from = 0;     // the first of the table's entries it takes (0 the most common)
    int count = 0;    // how many
    // The target: per minute, in characters typed (lessons of keys) or Chinese characters; and
    // the accuracy in percent.
    int targetSpeed = 0;
    int targetAccuracy = 0;

    bool typesChinese() const {
        return source != LessonSource::Keys && source != LessonSource::WubiRoots;
    }
};

// Every lesson, in the course's order.
const QList<CourseLesson>& courseLessons();
int lessonIndex(const QString& id);
// The keys learned once the lesson at index is reached: its own and those of the lessons of keys
// before it.
QString learnedKeys(int index);

// The figures of one attempt at a lesson.
struct CourseFigures {
    qint32 seconds = 0;
    qint32 correctBytes = 0;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
    double accuracy = 0;  // percent
    double keysPerSecond = 0;
    double keysPerCharacter = 0;
    qint64 takenBack = 0;
    bool operator==(const CourseFigures&) const = default;
};

// The speed a lesson's target is set in: characters per minute for lessons of keys, Chinese
// characters per minute for the others.
int lessonSpeed(const CourseLesson& lesson, const CourseFigures& figures);
bool meetsTarget(const CourseLesson& lesson, const CourseFigures& figures);
// The unlocking rule: the first lesson is always open, every other one once the lesson before
// it has been passed.
bool lessonUnlocked(int index, const QSet<QString>& passed);

// How much a key held the typist back: how often it was typed and typed wrong, and the time
// spent on it.
struct KeyStat {
    qint64 typed = 0;
    qint64 wrong = 0;
    qint64 totalMs = 0;
};
using KeyStats = QHash<QChar, KeyStat>;

// How often a drill brings a key, relative to a key typed well: more for keys typed wrong
// often, and for keys slower than the typist's usual pace.
double keyWeight(QChar key, const KeyStats& stats);

// The drill of keys: lines of short groups of the learned keys, separated by blanks, at most
// lineLength characters each. The keys the lesson adds and the weak ones come more often. The
// same arguments give the same lines.
QStringList makeKeyDrill(const QString& learned, const QString& newKeys, const KeyStats& stats,
                         quint32 seed, int lines, int lineLength);

// What a lesson gives the typist: its lines, and for each character what is shown above it (its
// pinyin, code or root) and the keys that type it.
struct CourseText {
    QStringList lines;
    // Per line, per character of the line.
    QList<QStringList> above;
    // Per line, per character: the key sequences that type it, the one taught first. For a
    // character at the start of a word, the word's code or pinyin comes first, then the
    // character's own. A blank is typed with the space bar (" ").
    QList<QList<QStringList>> keys;
    bool throughInputMethod = false;
};

struct CourseTables {
    WubiCodes wubi;
    PinyinTable pinyin;
    QStringList words;
};

// Makes the text of a lesson. Empty lines where the tables hold nothing for it.
CourseText makeLessonText(const CourseLesson& lesson, const CourseTables& tables,
                          const KeyStats& stats, quint32 seed);

// The key to press next: for a character typed straight on, the first key of its sequence; through
// an input method, the next key of the code or pinyin being composed (preedit), the space bar
// once it is complete, and Backspace ('\b') when the preedit has left every sequence.
QChar nextKeyToPress(const QStringList& sequences, const QString& preedit);

}  // namespace dazi
