// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "practice/practice_record.h"

class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QValueAxis;

namespace dazi {

class PracticeSession;

// "练习记录": the user's practice history, read afresh each time the window is shown: the speed
// of the runs as a chart (the means of groups of runs where there are more runs than the chart
// has room for; every run a click away), the total practice time, and the characters typed wrong
// most often with their Wubi codes. The user may clear the history from here, after a question.
class PracticeRecordWindow : public QWidget {
    Q_OBJECT

  public:
    explicit PracticeRecordWindow(PracticeSession& session, QWidget* parent = nullptr);

    // Reads the history again and shows it.
    void reload();
    void clearHistory();
    // Shows the speed of every run, or the means again.
    void showAllRuns(bool all);

    const PracticeRecord& record() const { return record_; }
    QTabWidget* tabs() const { return tabs_; }
    // The course's part: its progress by lesson and the figures of its attempts.
    QTableWidget* courseLessonsTable() const { return courseLessons_; }
    QLineSeries* courseSpeedSeries() const { return courseSpeeds_; }
    QLineSeries* courseAccuracySeries() const { return courseAccuracy_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void drawSpeeds();
    // Made the first time the course's page is shown: opening the record costs nothing more.
    void makeCoursePage();
    void showCourse();
    void cleared(bool ok, const QString& error);

    PracticeSession& session_;
    PracticeRecord record_;
    QChart* chart_;
    QLineSeries* speeds_;
    QValueAxis* runAxis_;
    QValueAxis* speedAxis_;
    QLabel* summary_;
    QTableWidget* wrong_;
    QPushButton* clear_;
    QPushButton* allRuns_;
    QTabWidget* tabs_;
    QWidget* coursePage_;
    QLabel* courseSummary_ = nullptr;
    QTableWidget* courseLessons_ = nullptr;
    QLineSeries* courseSpeeds_ = nullptr;
    QLineSeries* courseAccuracy_ = nullptr;
    QValueAxis* courseAttemptAxis_ = nullptr;
    QValueAxis* courseSpeedAxis_ = nullptr;
};

}  // namespace dazi
