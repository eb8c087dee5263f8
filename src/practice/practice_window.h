#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include "practice/hint_table.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace dazi {

class TypingPage;

// The practice window: three typing rows, the clock with speed figures and Wubi code hints.
class TForm8 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm8(QWidget* parent = nullptr);

    TypingPage* page() const { return page_; }

    void FormActivate();
    void Timer1Timer();
    void BitBtn1Click();
    void CheckBox1Click();

  signals:
    // The practice text is missing: the text choice is to be shown. Emitted before this window
    // hides.
    void textChoiceRequested();

  public:
    // Reads the code table from wbhelp.txt. On failure returns false with the message for the
    // user in *error, and keeps the earlier table.
    bool LoadHintLines(QString* error);
    // Keeps the entries of the table whose key occurs in the text, for the look-ups.
    void FilterHints(const QList<QByteArray>& lines);
    // Shows the first kept entry with the given key; keeps the shown hint when there is none.
    void ShowCodeHint(const QByteArray& key);

    qint32 ElapsedSeconds() const { return elapsedSeconds_; }
    qint32 HintCount() const { return hintCount_; }
    bool HintsOn() const { return hintsOn_ != 0; }
    const QList<QByteArray>& HintLines() const { return hintLines_; }
    const QList<QByteArray>& TextHints() const { return textHints_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    TypingPage* page_;

    QLabel* Label2;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QCheckBox* CheckBox1;
    QFrame* Panel1;
    QPushButton* BitBtn1;
    QTimer* Timer1;

    qint32 elapsedSeconds_ = 0;
    QList<QByteArray> hintLines_;
    HintIndex hintIndex_;
    QList<QByteArray> textHints_;
    qint32 hintCount_ = 0;
    qint32 hintsOn_ = 0;
};

}  // namespace dazi
