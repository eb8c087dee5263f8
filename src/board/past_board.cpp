// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/past_board.h"

namespace dazi::board {

// Freezes a board at the end of a past test: raw reports are tallied per student, then the other
// overload turns live off, fixes the clock and hands the students over.
void showPastTest(ClassBoardModel& board, const results::PastTest& test,
                  const QList<results::PastReport>& reports) {
    showPastTest(board, test, results::tallyReports(reports));
}

void showPastTest(ClassBoardModel& board, const results::PastTest& test,
                  std::vector<results::ReportTally> students) {
    board.setLive(false);
    QDateTime end = test.ended;
    if (!end.isValid()) {
        // The test's last report.
        end = test.started;
        bool any = false;
        for (const results::ReportTally& student : students) {
            // The first student with reports replaces the start time whatever its value; without
            // any reports, the start stays as the end.
            if (student.reports > 0 && (!any || student.lastReport > end)) {
                end = student.lastReport;
                any = true;
            }
        }
    }
    board.setClock([end] { return end; });
    board.setRecordedStudents(std::move(students));
}

}  // namespace dazi::board
