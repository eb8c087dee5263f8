/*
 * Passes the events of a running test to the board and then to the history, with the same time
 * where both take one; either may be null. The showPastTest functions go the other way and load a
 * stored test into a board.
 */
#include "teacher/results/class_record.h"

namespace dazi::teacher {

ClassRecord::ClassRecord(ClassBoardModel* board, ResultHistory* history, QObject* parent)
    : QObject(parent), board_(board), history_(history) {}

void ClassRecord::testStarted(const QByteArray& sample, const QString& teacherHost,
                              const QDateTime& at) {
    if (board_) {
        board_->startTest();
        board_->setStateWord("ceshi");
    }
    // The history gets no state word here: beginTest clears its end flag itself.
    if (history_) {
        history_->beginTest(sample, teacherHost, at);
    }
    emit boardWanted();
}

void ClassRecord::reportReceived(const QByteArray& line, const QDateTime& at) {
    if (board_) {
        board_->addReport(line, at);
    }
    if (history_) {
        history_->storeReport(line, at);
    }
}

void ClassRecord::stateWordChanged(const QByteArray& word, const QDateTime& at) {
    if (board_) {
        board_->setStateWord(word);
    }
    if (history_) {
        history_->setStateWord(word, at);
    }
}

void showPastTest(ClassBoardModel& board, const PastTest& test, const QList<PastReport>& reports) {
    showPastTest(board, test, tallyReports(reports));
}

void showPastTest(ClassBoardModel& board, const PastTest& test, std::vector<ReportTally> students) {
    board.setLive(false);
    QDateTime end = test.ended;
    if (!end.isValid()) {
        // The test's last report.
        end = test.started;
        // Makes the first student with reports replace the start time even if its report is
        // earlier. A start at 10:00 with last reports at 10:03 and 10:05 gives 10:05; without
        // reports the end stays at 10:00.
        bool any = false;
        for (const ReportTally& student : students) {
            if (student.reports > 0 && (!any || student.lastReport > end)) {
                end = student.lastReport;
                any = true;
            }
        }
    }
    // Captured by value, since the board may call the clock after this function has returned.
    board.setClock([end] { return end; });
    board.setRecordedStudents(std::move(students));
}

}  // namespace dazi::teacher
