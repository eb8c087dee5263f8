// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/trust/test_replay.h"

#include <algorithm>

namespace dazi::teacher {

// Plays back one student's typing log against the teacher's clock and tells listeners through
// changed(). A log arrives through show(), which decodes it into replay_, while showNone() leaves
// replay_ null and a reason in status_. While timer_ runs, advance() moves the replay by the time
// measured in sinceStep_, so whatever starts or moves playback also restarts that clock. play(),
// seek() and advance() do nothing to a position when no replay is held.
TestReplay::TestReplay(QObject* parent) : QObject(parent) {
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, &TestReplay::advance);
}

TestReplay::~TestReplay() = default;

QList<TestReplay::FlagMark> TestReplay::marksOf(const QList<results::PastReport>& reports,
                                                const QByteArray& key) {
    QList<FlagMark> marks;
    for (const results::PastReport& report : reports) {
        if (report.key != key || !report.trust.suspicious()) {
            continue;
        }
        // Widened before multiplying, so the seconds cannot overflow 32 bits. A report without
        // figures is placed at 0, the start of the test.
        const qint64 at = report.figures ? qint64(report.figures->elapsedSeconds) * 1000 : 0;
        marks.append({at, report.trust.reasonText()});
    }
    // Stable, so marks at the same moment keep the order of the reports.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const FlagMark& a, const FlagMark& b) { return a.atMs < b.atMs; });
    return marks;
}

void TestReplay::show(const QByteArray& key, const QString& title, const QByteArray& log,
                      const QList<FlagMark>& marks) {
    QString why;
    std::optional<typing::TypingLog> decoded = typing::TypingLog::decode(log, &why);
    if (!decoded) {
        showNone(key, title, QStringLiteral("打字记录无法读取：%1").arg(why));
        return;
    }
    // Read before key_ and replay_ are overwritten below: the old key decides whether the old
    // position carries over. After showNone() there is no replay, so the position is 0.
    const qint64 keep = key == key_ && replay_ ? replay_->positionMs() : 0;
    key_ = key;
    title_ = title;
    status_.clear();
    marks_ = marks;
    replay_ = std::make_unique<typing::TypingReplay>(std::move(*decoded));
    replay_->seek(keep);
    ++generation_;
    emit changed();
}

void TestReplay::showNone(const QByteArray& key, const QString& title, const QString& why) {
    timer_.stop();
    key_ = key;
    title_ = title;
    status_ = why;
    marks_.clear();
    replay_.reset();
    ++generation_;
    emit changed();
}

void TestReplay::play() {
    if (!replay_) {
        return;
    }
    if (replay_->positionMs() >= replay_->durationMs()) {
        replay_->seek(0);
    }
    // Started afresh, so the first step does not count the time spent paused.
    sinceStep_.start();
    timer_.start();
    emit changed();
}

void TestReplay::pause() {
    timer_.stop();
    emit changed();
}

void TestReplay::setSpeed(int speed) {
    speed_ = speed == 4 ? 4 : 1;
    emit changed();
}

void TestReplay::seek(qint64 ms) {
    if (!replay_) {
        return;
    }
    replay_->seek(ms);
    // Time that passed before the jump must not be added to the new position by the next step.
    sinceStep_.restart();
    emit changed();
}

void TestReplay::advance() {
    if (!replay_) {
        timer_.stop();
        return;
    }
    // By the time that passed, not by the ticks: a busy teacher machine plays at the same pace.
    const qint64 passed = sinceStep_.restart();
    // A tick after 40 ms moves 160 ms at speed 4; one delayed to 100 ms moves 400 ms.
    replay_->seek(replay_->positionMs() + passed * speed_);
    if (replay_->positionMs() >= replay_->durationMs()) {
        // Stopped before changed() goes out, so listeners already see playing() as false.
        timer_.stop();
    }
    emit changed();
}

}  // namespace dazi::teacher
