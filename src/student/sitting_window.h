// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "student/student_session.h"

class QLabel;

namespace dazi {

class TypingPage;

// The student's test window: eight typing rows, the clock and the student's name. The sitting
// itself (sample, clock, reports, end word) and the page's model are the student session's; the
// window shows them and asks the close question. It lives for the whole process and is shown once;
// there is no way back from it.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kReportEveryTicks = StudentSitting::kReportEveryTicks;

    explicit TForm2(StudentSession& session, QWidget* parent = nullptr);

    TypingPage* page() const { return page_; }
    StudentSession& session() const { return session_; }

    // Starts the test: the sign-in line, the sample from the teacher, the page, the clock.
    void FormActivate();
    // One second of the clock, and every 30th a report to the teacher.
    void Timer1Timer();
    void FormCloseQuery(bool& canClose);

    // Read-only views of the run, for the tests.
    QByteArray loginLine() const;
    bool sampleUnusable() const;
    qint32 elapsedSeconds() const;
    qint32 reportTick() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void startPage(const QList<QByteArray>& lines);

    StudentSession& session_;
    StudentSitting* sitting_;
    TypingPage* page_;
    QLabel* Label1;
    QLabel* Label23;
};

}  // namespace dazi
