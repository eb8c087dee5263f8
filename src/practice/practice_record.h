// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include "practice/practice_history.h"

namespace dazi {

// What the practice record window shows, read from the history and the code table: the runs'
// speeds for the chart, the total practice time, and the characters typed wrong most often with
// their Wubi codes.
class PracticeRecord {
  public:
    // How many of the characters typed wrong the record lists.
    static constexpr int kListedCharacters = 30;
    // How many points the speed chart draws at most: about one for every four pixels of its
    // width. More runs than that are drawn as the means of groups of runs.
    static constexpr int kChartPoints = 150;

    struct WrongCharacter {
        QByteArray character;
        QString codes;  // the code table's line without its character; empty when not listed
        qint64 mistakes = 0;
        bool operator==(const WrongCharacter&) const = default;
    };

    // The history is the caller's and outlives the record.
    PracticeRecord(PracticeHistory* history, QString tablePath);

    // Reads everything again. False with a message for the user in *error when the history cannot
    // be read; a missing code table only leaves the codes empty.
    bool load(QString* error);
    // The speed of every run (汉字/分钟), the oldest first.
    const QList<qint32>& speeds() const { return speeds_.hanziPerMinute; }
    qsizetype runCount() const { return speeds_.hanziPerMinute.size(); }
    qint64 totalSeconds() const { return speeds_.totalSeconds; }
    const QList<WrongCharacter>& wrongCharacters() const { return wrong_; }
    // The course's attempts, the oldest first.
    const QList<CourseAttemptRecord>& courseAttempts() const { return courseAttempts_; }
    // The total practice time as the window writes it: "1 小时 2 分 5 秒", "2 分 5 秒", "5 秒".
    static QString durationText(qint64 seconds);

    // The speeds as a chart of at most points points: the runs (numbered from 1) in consecutive
    // groups whose sizes differ by one at most, each drawn at the mean of its runs' numbers with
    // the mean of their speeds. Every run is a point of its own where there are no more runs
    // than points.
    static QList<QPointF> chartPoints(const QList<qint32>& speeds, int points = kChartPoints);

  private:
    PracticeHistory* history_;
    QString tablePath_;
    PracticeSpeeds speeds_;
    QList<WrongCharacter> wrong_;
    QList<CourseAttemptRecord> courseAttempts_;
};

}  // namespace dazi
