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
    board.setLive(false);
    QDateTime end = test.ended;
    if (!end.isValid()) {
        end = reports.isEmpty() ? test.started : reports.constLast().received;
        for (const PastReport& report : reports) {
            end = std::max(end, report.received);
        }
    }
    board.setClock([end] { return end; });
    board.startTest();
    for (const PastReport& report : reports) {
        board.addRecordedReport(report.line, report.received, report.afterEnd);
    }
    board.flush();
}

}  // namespace dazi::teacher
