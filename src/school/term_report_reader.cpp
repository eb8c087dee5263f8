// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/term_report_reader.h"

#include <QSqlDatabase>
#include <memory>
#include <utility>

namespace dazi::school {

// Hands asks for term reports to a worker and turns its answers into signals. askStudents and
// askReport both go through ask to asks_; read fills one TermReportAnswer from the database, and
// answered or answerFailed emits the result. The kind chooses both the field that read fills and
// the signal that answered sends, so the two must branch alike.
struct TermReportAnswer {
    QString className;
    QStringList names;
    TermReport report;
};

namespace {

class TermReportWorker final
    : public NewestAskWorker<TermReportAsk, TermReportAnswer, TermReports::KindCount> {
  public:
    explicit TermReportWorker(QString connection)
        : NewestAskWorker(std::move(connection), QStringLiteral("dazi-term")) {}

  private:
    void read(QSqlDatabase& db, int kind, const TermReportAsk& ask, TermReportAnswer& answer,
              QString* error) override {
        // Sent back with the names, so that a receiver can tell for which class they were asked.
        answer.className = ask.className;
        if (kind == TermReports::Students) {
            answer.names = readTermStudents(db, ask, error);
        } else {
            readTermReport(db, ask, &answer.report, error);
        }
    }
};

}  // namespace

TermReports::TermReports(QString connection, QObject* parent)
    : QObject(parent),
      asks_(std::make_unique<NewestAsks<TermReportAsk, TermReportAnswer, KindCount>>(
          new TermReportWorker(std::move(connection)), QStringLiteral("dazi-term-reports"), this,
          &TermReports::answered, &TermReports::answerFailed)) {
    // Lets a TermReport travel as the argument of a queued signal.
    qRegisterMetaType<TermReport>();
}

// Defined here because the header only declares TermReportAnswer, and destroying asks_ needs the
// whole type.
TermReports::~TermReports() = default;

void TermReports::ask(Kind kind, const TermReportAsk& ask) {
    asks_->ask(kind, ask);
}

void TermReports::askStudents(const TermReportAsk& ask) {
    this->ask(Students, ask);
}

void TermReports::askReport(const TermReportAsk& ask) {
    this->ask(Report, ask);
}

bool TermReports::isBusy() const {
    return asks_->isBusy();
}

void TermReports::answerFailed(int kind, const QString& error) {
    emit failed(static_cast<Kind>(kind), error);
}

void TermReports::answered(int kind, TermReportAnswer& answer) {
    if (kind == Students) {
        emit studentsAnswered(answer.className, answer.names);
    } else {
        emit reportAnswered(answer.report);
    }
}

}  // namespace dazi::school
