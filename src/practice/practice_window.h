#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include "practice/practice_run.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace dazi {

class PracticeRecorder;
class TypingPage;

// The practice window, the view of a PracticeRun: three typing rows, the clock with speed figures
// and Wubi code hints.
class TForm8 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm8(QWidget* parent = nullptr);

    TypingPage* page() const { return page_; }
    PracticeRun* run() const { return run_; }

    // Gets the window ready to be shown without showing it: the code table is read, and the
    // window and the characters of the practice text's first page are drawn once out of sight.
    // Called while the text choice is up.
    void prepareShowing();

    void FormActivate();
    void Timer1Timer();
    void BitBtn1Click();
    void CheckBox1Click();

  signals:
    // The practice text is missing: the text choice is to be shown. Emitted before this window
    // hides.
    void textChoiceRequested();

  public:
    // The run's figures and hint state.
    qint32 ElapsedSeconds() const { return run_->ElapsedSeconds(); }
    qint32 HintCount() const { return run_->HintCount(); }
    bool HintsOn() const { return run_->HintsOn(); }
    const QList<QByteArray>& HintLines() const { return run_->HintLines(); }
    const QList<QByteArray>& TextHints() const { return run_->TextHints(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    TypingPage* page_;
    PracticeRun* run_;
    PracticeRecorder* recorder_;

    QLabel* Label2;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QCheckBox* CheckBox1;
    QFrame* Panel1;
    QPushButton* BitBtn1;
    QTimer* Timer1;
};

}  // namespace dazi
