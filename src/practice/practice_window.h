// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include "practice/practice_session.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace dazi {

class TypingPage;

// The practice window, the view of the practice session: three typing rows showing the session's
// page, the clock with the run's speed figures and its Wubi code hints.
class TForm8 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm8(PracticeSession& session, QWidget* parent = nullptr);

    TypingPage* page() const { return page_; }
    PracticeSession& session() const { return session_; }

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
    qint32 ElapsedSeconds() const { return session_.run().ElapsedSeconds(); }
    qint32 HintCount() const { return session_.run().HintCount(); }
    bool HintsOn() const { return session_.run().HintsOn(); }
    const QList<QByteArray>& HintLines() const { return session_.run().HintLines(); }
    const QList<QByteArray>& TextHints() const { return session_.run().TextHints(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    PracticeSession& session_;
    TypingPage* page_;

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
