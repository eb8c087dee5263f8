// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "school/newest_asks.h"
#include "school/term_report.h"

namespace dazi::school {

struct TermReportAnswer;

// Reads term reports from the school's results server as the teachers' login, on a thread of its
// own, so that a server that is slow or away never holds up the window: an ask returns at once
// and its answer comes as a signal. An answer to an ask that a newer ask of the same kind has
// replaced is not given.
class TermReports final : public QObject {
    Q_OBJECT

  public:
    enum Kind { Students, Report, KindCount };
    Q_ENUM(Kind)

    // connection: a checked libpq connection string.
    explicit TermReports(QString connection, QObject* parent = nullptr);
    ~TermReports() override;

    // The names a class's report would hold (ask.student is not looked at).
    void askStudents(const TermReportAsk& ask);
    void askReport(const TermReportAsk& ask);

    bool isBusy() const;

  signals:
    void studentsAnswered(const QString& className, const QStringList& names);
    void reportAnswered(const dazi::school::TermReport& report);
    // An ask of the kind could not be answered, in Chinese.
    void failed(dazi::school::TermReports::Kind kind, const QString& error);
    void busyChanged(bool busy);

  private:
    void ask(Kind kind, const TermReportAsk& ask);
    // The newest ask of the kind answered, or not, on this object's thread.
    void answered(int kind, TermReportAnswer& answer);
    void answerFailed(int kind, const QString& error);

    std::unique_ptr<NewestAsks<TermReportAsk, TermReportAnswer, KindCount>> asks_;
};

}  // namespace dazi::school
