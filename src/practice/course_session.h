// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <utility>

#include "practice/course_lessons.h"
#include "practice/practice_history.h"
#include "typing/typing_model.h"

namespace dazi {

class PracticeHistoryWriter;

// The best an attempt at a lesson did, and how it went in all.
struct LessonProgress {
    int attempts = 0;   // left ones included
    int completed = 0;  // typed to the end
    bool passed = false;
    CourseFigures best;  // the completed attempt of the highest speed
};

// How far the attempts got, lesson by lesson.
QHash<QString, LessonProgress> courseProgress(const QList<CourseAttemptRecord>& attempts);

// The course of one user: the lessons and how far the user got (from the practice history), the
// lesson being typed on its own typing page, its live figures counted as every page counts them,
// and the key to press next, also while an input method composes. An attempt ends when every line
// of the lesson is typed; it is then written into the history, with the figures of its keys.
class CourseSession : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRows = 3;

    CourseSession(PracticeHistory& history, PracticeHistoryWriter& writer,
                  QObject* parent = nullptr);

    // The tables come from the program folder, each read when a lesson first needs it: the
    // Wubi codes for the Wubi lessons, the pinyin for the pinyin lessons, the words for the
    // lessons of words. Given here, they are never read.
    void setTables(CourseTables tables) {
        tables_ = std::move(tables);
        wubiRead_ = pinyinRead_ = wordsRead_ = true;
    }
    // Reads what the lesson needs and has not been read yet. False with the reason in *error
    // when a table it needs cannot be read.
    bool readTablesFor(const CourseLesson& lesson, QString* error);
    // The tables of the program folder that are missing, for the window to say at once which
    // lessons will have no text; reads nothing.
    static QStringList missingTables();
    // Why the last lesson could not start, in Chinese; empty when it was locked.
    QString lastError() const { return lastError_; }
    const CourseTables& tables() const { return tables_; }

    // Reads the attempts again from the history.
    void reloadProgress();
    const QSet<QString>& passed() const { return passed_; }
    LessonProgress progress(const QString& lesson) const { return progress_.value(lesson); }
    bool unlocked(int index) const { return lessonUnlocked(index, passed_); }
    // The first lesson not passed yet that is open (the last one when all are passed).
    int nextLesson() const;

    // Starts an attempt at a lesson: false when it is locked or its tables hold nothing for it.
    // A lesson under way is left first (see leaveLesson).
    bool startLesson(int index, quint32 seed);
    // Ends the lesson under way before its end: an attempt with anything typed is kept, with its
    // figures and its keys, as not passed and not completed (true); one with nothing typed is
    // dropped (false).
    bool leaveLesson();
    int lessonIndex() const { return lesson_; }
    const CourseLesson* lesson() const;
    const CourseText& text() const { return text_; }
    TypingModel& page() { return page_; }
    bool running() const { return lesson_ >= 0 && !finished_; }
    bool finished() const { return finished_; }

    // The attempt's figures as of now.
    CourseFigures figures() const;
    // The key to press next ('\b' Backspace, ' ' the space bar); null when there is none.
    QChar markedKey() const { return marked_; }
    // What the input method composes now, as the page last heard it.
    const QString& preedit() const { return preedit_; }
    // The line (from 0) and character of it that is to be typed next.
    int currentLine() const { return line_; }
    int currentCharacter() const { return character_; }

  signals:
    void markedKeyChanged(QChar key);
    // A key was pressed wrongly: key is the one that should have been.
    void wrongKey(QChar key);
    void figuresChanged();
    void lessonFinished(const dazi::CourseFigures& figures, bool passed);
    // The attempt could not be kept in the history: why, in Chinese.
    void attemptNotKept(const QString& error);
    void progressChanged();

  private:
    void pageChanged();
    void preeditChanged(const QString& preedit);
    // The letters of the code being composed: the preedit's where it shows them, else the keys
    // pressed since the composition began (an input method that shows its candidate instead).
    QString composedLetters(const QString& preedit) const;
    void locate();
    void updateMark();
    QStringList keysAt(int line, int character) const;
    void finish();
    // Writes the attempt as it stands and counts it in the progress: its figures, and whether it
    // passed.
    std::pair<CourseFigures, bool> keep(bool completed);
    qint64 typingMs() const;
    qint32 correctCharacters() const;

    PracticeHistory& history_;
    PracticeHistoryWriter& writer_;
    CourseTables tables_;
    bool wubiRead_ = false;
    bool pinyinRead_ = false;
    bool wordsRead_ = false;
    QString lastError_;
    QSet<QString> passed_;
    QHash<QString, LessonProgress> progress_;
    KeyStats keyStats_;

    TypingModel page_;
    int lesson_ = -1;
    CourseText text_;
    bool finished_ = false;
    QDateTime started_;
    qint64 firstTypingMs_ = -1;
    qint64 finishedMs_ = -1;
    QString preedit_;
    QString keyLetters_;
    int line_ = 0;
    int character_ = 0;
    QChar marked_;
    // The keys of this attempt, and when the last character was typed.
    KeyStats attemptKeys_;
    qint64 lastCharacterMs_ = -1;
};

}  // namespace dazi
