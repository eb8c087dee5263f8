#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QWidget;

namespace dazi {

// Where the owning window puts the page's controls and how they look.
struct TypingPageLayout {
    struct Row {
        QRect marker;
        QRect sample;
        QRect input;
    };
    QList<Row> rows;  // one per row, top to bottom; its size is the row count
    QRect scrollBar;
    QRect beepBox;
    QString beepBoxName;  // "CheckBox1" or "CheckBox2"
    QFont beepBoxFont;
    QColor beepBoxText;
    QColor beepBoxBackground;  // invalid: the window's own
    QColor labelBackground;
    QString shortTextMessage;  // shown when the text has fewer lines than rows
    bool focusFirstRowAtStart = false;
};

// The typing surface of one window: sample rows with marker lines and input boxes, a pager that
// moves one line at a time, the byte-wise comparison of every change and the paste guard.
// Indices of lines and rows count from 1, as the users and the figures count them.
class TypingPage : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = 200;

    // Called first on every change of an input box with the key of the next character to type.
    using HintLookup = std::function<void(const QByteArray& key)>;
    // Called by StartPage once the lines are final, before the rows are shown.
    using TextStarted = std::function<void(const QList<QByteArray>& lines)>;

    TypingPage(QWidget* owner, const TypingPageLayout& layout);

    void setHintLookup(HintLookup lookup) { hintLookup_ = std::move(lookup); }
    void setTextStarted(TextStarted started) { textStarted_ = std::move(started); }

    // Fills SampleLines[1..] and LineCount; lines beyond the 200th are not kept.
    void setSampleLines(const QList<QByteArray>& lines);

    // Prepares the page for the loaded text. Returns false when the text had fewer lines than
    // rows: the page then runs with its labels hidden and empty lines standing in.
    bool StartPage();
    // Repaints every row from the pager's position; bound to the pager's change.
    void ShowLines();
    // Compares, marks, counts and stores the text of input box k; bound to its change.
    void RowChanged(int k);
    // Puts the guard text on the clipboard and the focus into box k; bound to key and mouse
    // presses in the box.
    void GuardInput(int k);

    int RowCount() const { return rowCount_; }
    int LineCount() const { return lineCount_; }
    int TopLine() const { return topLine_; }
    QByteArray SampleLine(int line) const;
    QByteArray TypedLine(int line) const;
    qint32 LineCorrect(int line) const;
    // The sum of LineCorrect over 1..LineCount.
    qint32 CorrectTotal() const;

    QLineEdit* input(int k) const { return inputs_.at(k - 1); }
    QLabel* markerLabel(int k) const { return markers_.at(k - 1); }
    QLabel* sampleLabel(int k) const { return samples_.at(k - 1); }
    QScrollBar* scrollBar() const { return scrollBar_; }
    QCheckBox* beepBox() const { return beepBox_; }
    QLineEdit* pasteGuard() const { return pasteGuard_; }

    static constexpr const char16_t* kGuardText = u"禁止粘贴";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void compareAndStore(int k, const QByteArray& typed, int line);

    QWidget* owner_;
    int rowCount_;
    TypingPageLayout layout_;
    std::array<QByteArray, kMaxLines + 1> sampleLines_;
    std::array<QByteArray, kMaxLines + 1> typedLines_;
    std::array<qint32, kMaxLines + 1> lineCorrect_{};
    int topLine_ = 1;
    int lineCount_ = 0;

    QList<QLabel*> markers_;
    QList<QLabel*> samples_;
    QList<QLineEdit*> inputs_;
    QScrollBar* scrollBar_ = nullptr;
    QCheckBox* beepBox_ = nullptr;
    QLineEdit* pasteGuard_ = nullptr;
    HintLookup hintLookup_;
    TextStarted textStarted_;
};

}  // namespace dazi
