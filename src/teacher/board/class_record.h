// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "board/class_board.h"
#include "results/trust_note.h"
#include "teacher/history/result_history.h"

namespace dazi::teacher {

// Takes what happens in a test from the teacher's model and hands it to the live board and the
// history. Either may be absent. It wants to hear of the start of a test (with the sample's bytes
// and the teacher machine's name), of every report line the servers answered, stored or not, and
// of every change of the state word. The slots with a time are for callers that know when a thing
// happened; the others take the time from the clock.
class ClassRecord final : public QObject {
    Q_OBJECT

  public:
    ClassRecord(board::ClassBoardModel* board, ResultHistory* history, QObject* parent = nullptr);

    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

  public slots:
    void testStarted(const QByteArray& sample, const QString& teacherHost, const QDateTime& at);
    void testStartedNow(const QByteArray& sample, const QString& teacherHost) {
        testStarted(sample, teacherHost, clock_());
    }
    // Every report the teacher received and answered, whether its score file could be written or
    // not: the board and the history show the room as it is.
    // trust is what the teacher's checks found of it (unchecked when none ran).
    void reportReceived(const QByteArray& line, const QDateTime& at,
                        const results::TrustNote& trust = {});
    void reportReceivedNow(const QByteArray& line, const results::TrustNote& trust = {}) {
        reportReceived(line, clock_(), trust);
    }
    // The word reports are answered with; "jieshuok" ends the test.
    void stateWordChanged(const QByteArray& word, const QDateTime& at);
    void stateWordChangedNow(const QByteArray& word) { stateWordChanged(word, clock_()); }

  signals:
    // The board should be shown (a test began).
    void boardWanted();

  private:
    board::ClassBoardModel* board_;
    ResultHistory* history_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
};

}  // namespace dazi::teacher
