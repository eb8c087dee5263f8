#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "practice/practice_history.h"

namespace dazi {

// What the practice record window shows, read from the history and the code table: the runs for
// the speed chart, the total practice time, and the characters typed wrong most often with their
// Wubi codes.
class PracticeRecord {
  public:
    // How many of the characters typed wrong the record lists.
    static constexpr int kListedCharacters = 30;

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
    // Forgets the whole history, then reads again.
    bool clear(QString* error);

    const QList<PracticeRunRecord>& runs() const { return runs_; }
    qint64 totalSeconds() const { return totalSeconds_; }
    const QList<WrongCharacter>& wrongCharacters() const { return wrong_; }
    // The total practice time as the window writes it: "1 小时 2 分 5 秒", "2 分 5 秒", "5 秒".
    static QString durationText(qint64 seconds);

  private:
    PracticeHistory* history_;
    QString tablePath_;
    QList<PracticeRunRecord> runs_;
    qint64 totalSeconds_ = 0;
    QList<WrongCharacter> wrong_;
};

}  // namespace dazi
