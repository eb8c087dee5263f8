// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

#include "teacher/trust/test_replay.h"

class QLabel;
class QPushButton;

namespace dazi::teacher {

// The time bar of a replay: the whole test from left to right, the position as a handle, and
// each flagged report as a red mark at its second (its reasons as the mark's tooltip). A click
// or drag moves the replay there.
class ReplayTimeBar final : public QWidget {
    Q_OBJECT

  public:
    explicit ReplayTimeBar(TestReplay& replay, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Where on the bar a moment of the test is, and the moment under x.
    int xOf(qint64 ms) const;
    qint64 msAt(int x) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    static constexpr int kMargin = 8;
    TestReplay& replay_;
};

// "回放": one student's test typed again before the teacher's eyes, row by row as the student's
// test window showed it (the sample line, the marker line of wrong bytes, what was typed), with
// play and pause, 1× and 4×, and the time bar. It shows the replay it is given and only hands
// it the clicks; closing it only hides it.
class ReplayWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit ReplayWindow(TestReplay& replay, QWidget* parent = nullptr);

    QPushButton* playButton() const { return playButton_; }
    QPushButton* speedButton(int speed) const { return speed == 4 ? fast_ : normal_; }
    ReplayTimeBar* timeBar() const { return timeBar_; }
    QLabel* typedLabel(int k) const { return rows_.at(k - 1).typed; }
    QLabel* markerLabel(int k) const { return rows_.at(k - 1).marker; }
    QLabel* sampleLabel(int k) const { return rows_.at(k - 1).sample; }
    int rowCount() const { return int(rows_.size()); }
    QLabel* statusLabel() const { return status_; }

  signals:
    // The teacher wants the student's latest log (the test still runs).
    void newerLogRequested(const QByteArray& key);

  private:
    struct Row {
        QLabel* sample = nullptr;
        QLabel* marker = nullptr;
        QLabel* typed = nullptr;
    };
    void refresh();
    void makeRows(int count);

    TestReplay& replay_;
    QLabel* title_;
    QLabel* status_;
    QWidget* rowsArea_;
    QList<Row> rows_;
    QLabel* time_;
    QLabel* state_;
    QPushButton* playButton_;
    QPushButton* normal_;
    QPushButton* fast_;
    QPushButton* newer_;
    ReplayTimeBar* timeBar_;
    // The note that a newer log was asked for, kept until the next log (or its absence) comes.
    QString requestNote_;
    int shownGeneration_ = -1;
};

}  // namespace dazi::teacher
