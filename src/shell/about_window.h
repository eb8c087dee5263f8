// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace dazi {

// What the about window states: the program, its version and licence, its makers and where its
// description lies. Nothing here names a real person, company or place.
struct AboutInfo {
    static QString title();    // the program's name and version, in the window's head line
    static QString name();     // the program's name
    static QString version();  // "版本：" and the build's version
    static QString licence();  // "许可证：" and the SPDX name of the licence
    static QString maker();    // who makes it
    // The project's page: the README installed with the program (in a build tree the sources').
    static QString projectPage();
    static QString projectPageUrl();
    static QString rights();  // the rights line, with the month the version was made
};

// The about window: borderless, with the logo that opens the maker's web page.
class TForm6 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm6(QWidget* parent = nullptr);

    void Label8Click();
    void Image1Click();

  signals:
    // The window hides itself after the request; the receiver shows the main window.
    void backRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* Label8;
    QLabel* Image1;
    QLabel* Label5;
};

}  // namespace dazi
