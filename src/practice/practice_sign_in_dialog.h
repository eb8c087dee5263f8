// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace dazi {

class PracticeSignIn;

// Asks who is practising before practice and the course: a class and a name, picked from the
// school's class lists or typed, or anonymous practice. It only shows the sign-in model: the
// lists fill in as the model reads them, and the window can be answered before they come.
// Result: QDialog::Accepted (signed in; the model holds the student), kAnonymous, or
// QDialog::Rejected (neither: back to where practice was asked for).
class PracticeSignInDialog final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kAnonymous = 2;

    explicit PracticeSignInDialog(PracticeSignIn& signIn, QWidget* parent = nullptr);

  private:
    void showLists();
    void showNames();
    void confirm();

    PracticeSignIn& signIn_;
    QComboBox* classBox_;
    QComboBox* nameBox_;
    QLabel* listLine_;
    QLabel* problemLine_;
    QPushButton* signInButton_;
};

}  // namespace dazi
