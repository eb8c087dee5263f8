// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dazi {

class StudentSession;

// The student's sign-in: rules, name and class, written as the student session's sign-in record.
// Its stage is held in the controls themselves (the window's height, the enabled box and button)
// and survives a visit to the main window.
class TForm5 : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCollapsedHeight = 204;
    static constexpr int kExpandedOuterHeight = 428;

    explicit TForm5(StudentSession& session, QWidget* parent = nullptr);

    void CheckBox1Click();
    void Edit1KeyPress(QChar key);
    void Edit1Change();
    void Edit2Change();
    void BitBtn1Click();
    // Closing leads back to the main window; the close is always granted.
    void FormCloseQuery(bool& canClose);

  signals:
    // The sign-in record is written; the test window takes over. Emitted before this window
    // hides, so that the next window is already up.
    void signInConfirmed();
    // The window was closed: back to the main window.
    void backRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateSubmit(QLineEdit* changed, QLineEdit* other);

    StudentSession& session_;
    QFrame* Panel4;
    QLabel* Label2;
    QCheckBox* CheckBox1;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Image1;
    QPushButton* BitBtn1;
};

}  // namespace dazi
