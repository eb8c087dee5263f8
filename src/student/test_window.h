#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QTimer;

namespace dazi {

class TypingPage;

// The student's test window: eight typing rows, the clock and the reports to the teacher. It
// lives for the whole process and is shown once; there is no way back from it.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kReportEveryTicks = 30;

    explicit TForm2(QWidget* parent = nullptr);

    TypingPage* page() const { return page_; }

    // Starts the test: the sign-in line, the sample from the teacher, the page, the clock.
    void FormActivate();
    // One second of the clock, and every 30th a report to the teacher.
    void Timer1Timer();
    void FormCloseQuery(bool& canClose);

    // Read-only views of the run, for the tests.
    QByteArray loginLine() const { return loginLine_; }
    bool sampleUnusable() const { return sampleUnusable_; }
    qint32 elapsedSeconds() const { return elapsedSeconds_; }
    qint32 reportTick() const { return reportTick_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void endByTeacher();

    TypingPage* page_;
    QLabel* Label1;
    QLabel* Label23;
    QTimer* Timer1;

    QByteArray loginLine_;
    bool sampleUnusable_ = false;
    qint32 elapsedSeconds_ = 0;
    qint32 reportTick_ = 0;
    qint32 correctTotal_ = 0;
};

}  // namespace dazi
