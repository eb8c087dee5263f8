// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;

namespace dazi {

class PracticeSession;

// The practice text choice: the default text or a picked one, copied to yangwen.txt, or the
// weak-character drill of the practice session's history; OK names the text to the session.
class TForm4 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm4(PracticeSession& session, QWidget* parent = nullptr);

    void FormCreate();
    void RadioButton1Click();
    void RadioButton2Click();
    void Button7Click();
    void Button8Click();
    // The weak-character drill chosen: it is made now and written as the practice text.
    void RadioButton3Click();

  signals:
    // Emitted after this window has hidden: the practice text is in place, and the session knows
    // its name.
    void practiceTextChosen();
    // Emitted after this window has hidden: back to the main window.
    void backRequested();
    // The practice record is to be shown; this window stays.
    void practiceRecordRequested();
    // The course is to be shown; this window stays.
    void courseRequested();

  private:
    PracticeSession& session_;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QPushButton* recordButton_;
    QPushButton* courseButton_;
    QPushButton* Button7;
    QPushButton* Button8;
    // The open dialog starts at the file chosen last, for the whole run of the program.
    QString openDialogFileName_;
    // The name under which the practice history keeps the text in place: the chosen file's
    // name, the default text's, or the drill's.
    QString practiceTextName_;
};

}  // namespace dazi
