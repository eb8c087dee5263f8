#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace dazi {

struct Forms;

// The main window: the user picks a role here. Closing it ends the program.
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    void setForms(const Forms* forms) { forms_ = forms; }

    void FormActivate();
    void BitBtn1Click();
    void BitBtn2Click();
    void N6Click();
    void N8Click();
    void N9Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const Forms* forms_ = nullptr;
    QToolButton* BitBtn1;
    QToolButton* BitBtn2;
    QMenu* N5;
    QAction* N6;
    QAction* N8;
    QAction* N9;
};

}  // namespace dazi
