// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "results/past_results.h"
#include "typing/typing_replay.h"

namespace dazi::teacher {

// The replay of one student's test that the replay window shows: the student's typing log
// played at 1× or 4× from any moment, with the moments the checks flagged the student's reports.
// Widget-free; the window only shows it and hands it the teacher's clicks.
class TestReplay final : public QObject {
    Q_OBJECT

  public:
    // A report the checks flagged, at the second of the test it claimed.
    struct FlagMark {
        qint64 atMs = 0;
        QString text;
        bool operator==(const FlagMark&) const = default;
    };
    // How often a playing replay moves on, in milliseconds of the teacher's clock.
    static constexpr int kStepMs = 40;

    explicit TestReplay(QObject* parent = nullptr);
    ~TestReplay() override;

    // The flagged reports of one student among a test's reports.
    static QList<FlagMark> marksOf(const QList<results::PastReport>& reports,
                                   const QByteArray& key);

    // Shows this log of the student (title: who and which test) from its start, paused. A log
    // that cannot be read shows why instead. The same student's newer log (a request answered)
    // keeps the position.
    void show(const QByteArray& key, const QString& title, const QByteArray& log,
              const QList<FlagMark>& marks);
    // No log to show (yet): why, or what is being done to get one.
    void showNone(const QByteArray& key, const QString& title, const QString& why);

    // Whether a newer log can be asked for: the student is in the running test.
    void setAskable(bool askable) {
        askable_ = askable;
        emit changed();
    }
    bool askable() const { return askable_; }
    // Counts the logs (and their absences) shown, so that a view knows when another came.
    int generation() const { return generation_; }

    QByteArray key() const { return key_; }
    QString title() const { return title_; }
    // Empty while a log is shown; else why there is none.
    QString status() const { return status_; }
    const typing::TypingReplay* replay() const { return replay_.get(); }
    const QList<FlagMark>& marks() const { return marks_; }

    bool playing() const { return timer_.isActive(); }
    int speed() const { return speed_; }
    qint64 positionMs() const { return replay_ ? replay_->positionMs() : 0; }
    qint64 durationMs() const { return replay_ ? replay_->durationMs() : 0; }

  public slots:
    // Plays from the position (from the start again once at the end).
    void play();
    void pause();
    // 1 or 4; anything else is taken as 1.
    void setSpeed(int speed);
    void seek(qint64 ms);

  signals:
    // Anything shown changed: the log, the position, playing or paused, the speed.
    void changed();

  private:
    void advance();

    QByteArray key_;
    QString title_;
    QString status_;
    std::unique_ptr<typing::TypingReplay> replay_;
    QList<FlagMark> marks_;
    int speed_ = 1;
    bool askable_ = false;
    int generation_ = 0;
    QTimer timer_;
    QElapsedTimer sinceStep_;
};

}  // namespace dazi::teacher
