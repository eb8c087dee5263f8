#pragma once

#include <QWidget>

class QLabel;

namespace dazi {

// The about values: ours to configure, naming no real maker.
struct AboutInfo {
    static const QString maker();
    static const QString author();
    static const QString town();
    static const QString webAddress();
    static const QString mailAddress();
    static const QString rights();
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
};

}  // namespace dazi
