#pragma once

#include <QWidget>

#include "protocol/student_client.h"
#include "student/student_sitting.h"

class QLabel;

namespace dazi {

class TypingPage;

// The student's test window: eight typing rows, the clock and the student's name. The run itself
// (sample, clock, reports, end word) is the StudentSitting it holds; the window shows it and asks
// the close question. It lives for the whole process and is shown once; there is no way back from
// it.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kReportEveryTicks = StudentSitting::kReportEveryTicks;

    // The teacher machine of the settings on the installation's ports, unless told otherwise.
    explicit TForm2(QWidget* parent = nullptr);
    TForm2(const protocol::StudentEndpoints& endpoints, QWidget* parent);

    TypingPage* page() const { return page_; }
    StudentSitting* studentTest() const { return test_; }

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

    StudentSitting* test_;
    TypingPage* page_;
    QLabel* Label1;
    QLabel* Label23;
};

}  // namespace dazi
