// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "practice/course_lessons.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dazi {

class CourseKeyboard;
class CourseSession;
class TypingPage;

// What is shown above the characters of a row: the pinyin, code or root of each, centred over it
// on two staggered lines, so that a long syllable has the room of two characters.
class AnnotationLine : public QWidget {
    Q_OBJECT

  public:
    AnnotationLine(QWidget* parent, const QFont& sampleFont);
    void setLine(const QString& text, const QStringList& above);
    const QStringList& above() const { return above_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont sampleFont_;
    QString text_;
    QStringList above_;
};

// "打字课程": the course's lessons by stage with what is open and passed, the lesson being typed
// on a page of three rows with its pinyin, codes or roots above them, the live figures, the
// outcome of each attempt against its target, and the keyboard that shows the way.
class CourseWindow : public QWidget {
    Q_OBJECT

  public:
    explicit CourseWindow(CourseSession& session, QWidget* parent = nullptr);

    // Gets the window ready to be shown without showing it: the progress is read, the lessons
    // listed, the native window made and drawn once out of sight into its backing store, so
    // that its first paint finds the store's memory there, the fonts' glyphs, the lesson list
    // and the keyboard's keys drawn. Called while the text choice is up.
    void prepareShowing();

    // Starts the lesson at index when it is open; false otherwise (said in the window).
    bool startLesson(int index);
    // The seed of the next lesson texts; by default drawn anew for every attempt.
    void setSeed(quint32 seed) {
        seed_ = seed;
        fixedSeed_ = true;
    }

    TypingPage* page() const { return page_; }
    CourseKeyboard* keyboard() const { return keyboard_; }
    QTreeWidget* lessonList() const { return lessons_; }
    QLabel* figuresLabel() const { return figures_; }
    QLabel* resultLabel() const { return result_; }
    AnnotationLine* annotation(int row) const { return annotations_.at(row - 1); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void checkTables();
    void fillLessons();
    void startSelected();
    void startNext();
    void showFigures();
    void showAnnotations();
    void lessonFinished(const CourseFigures& figures, bool passed);

    CourseSession& session_;
    QTreeWidget* lessons_;
    QLabel* title_;
    QLabel* target_;
    QLabel* figures_;
    QLabel* result_;
    QList<AnnotationLine*> annotations_;
    // The progress of each lesson as the list shows it.
    QStringList shownStates_;
    QList<bool> shownUnlocked_;
    TypingPage* page_;
    CourseKeyboard* keyboard_;
    QPushButton* start_;
    QPushButton* next_;
    QPushButton* close_;
    QTimer clock_;
    quint32 seed_ = 0;
    bool fixedSeed_ = false;
    bool tablesChecked_ = false;
};

}  // namespace dazi
