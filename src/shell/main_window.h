// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;

namespace dazi {

// The main window: the user picks a role here. Closing it ends the program.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

    // The pictures of its two buttons, to be decoded ahead (decodePicturesAhead) while the
    // program gets ready to make it.
    static QStringList pictureFiles();

    void FormActivate();
    void BitBtn1Click();
    void BitBtn2Click();
    void N6Click();
    void N8Click();
    void N9Click();

  signals:
    // Each command asks for the window of a role; the main window hides itself after asking.
    void signInRequested();
    void practiceRequested();
    void teacherRequested();
    void aboutRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QToolButton* BitBtn1;
    QToolButton* BitBtn2;
    QMenuBar* menuBar_;
    QMenu* N5;
    QAction* N6;
    QAction* N8;
    QAction* N9;
};

}  // namespace dazi
