// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <vector>

#include "board/class_board.h"
#include "results/past_results.h"

namespace dazi::board {

// Fills a board with a past test as the history kept it. The board is not live: a student counts
// as silent when the last report came more than 65 seconds before the test's end (or its last
// report, for a test without an end).
void showPastTest(ClassBoardModel& board, const results::PastTest& test,
                  const QList<results::PastReport>& reports);
// The same from the test's students as the history keeps them (ResultHistory::students), one
// row each in the order they first reported.
void showPastTest(ClassBoardModel& board, const results::PastTest& test,
                  std::vector<results::ReportTally> students);

}  // namespace dazi::board
