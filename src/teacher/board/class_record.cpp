// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/board/class_record.h"

namespace dazi::teacher {

// Both pointers are borrowed: nothing here deletes them, so they must stay valid for as long as
// the slots can be called.
ClassRecord::ClassRecord(board::ClassBoardModel* board, ResultHistory* history, QObject* parent)
    : QObject(parent), board_(board), history_(history) {}

void ClassRecord::testStarted(const QByteArray& sample, const QString& teacherHost,
                              const QDateTime& at) {
    if (board_) {
        board_->startTest();
        board_->setStateWord("ceshi");
    }
    if (history_) {
        history_->beginTest(sample, teacherHost, at);
    }
    // Emitted last, so a directly connected slot finds board and history already switched to the
    // new test; it goes out even without a board.
    emit boardWanted();
}

// Nothing is filtered here: a line handed in twice is passed on twice.
void ClassRecord::reportReceived(const QByteArray& line, const QDateTime& at,
                                 const results::TrustNote& trust) {
    if (board_) {
        board_->addReport(line, at, trust);
    }
    if (history_) {
        history_->storeReport(line, at, trust);
    }
}

void ClassRecord::stateWordChanged(const QByteArray& word, const QDateTime& at) {
    if (board_) {
        board_->setStateWord(word);
    }
    // Only the history is given the time of the change.
    if (history_) {
        history_->setStateWord(word, at);
    }
}

}  // namespace dazi::teacher
