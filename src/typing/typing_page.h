// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <memory>

#include "typing/typing_model.h"

class QAbstractNativeEventFilter;

class QCheckBox;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollBar;
class QWidget;

namespace dazi {

class RowEdit;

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

// The typing surface of one window, the view of a TypingModel: sample rows with marker lines and
// input boxes, a pager that moves one line at a time, the error-beep box and the paste guard. It
// turns the boxes' and the pager's changes into calls of the model, and brings every widget up to
// date once the model's call has finished, however many repaints it nested.
//
// Students type through an input method, whose keys never reach the boxes as key presses: the
// guard therefore also acts whenever a box gets the focus and after every commit, refuses a
// commit too long to have been composed (a paste from the input method's clipboard history) and
// every drop. A commit that runs past the end of a row goes on into the row that takes over, as
// if typed there, and a composition that the user leaves by clicking another row or by paging is
// discarded rather than committed into the row it was begun in.
// Indices of lines and rows count from 1, as the users and the figures count them.
// The font of the rows: an ASCII character exactly half as wide as a Chinese one, so that each
// "-" of a marker line stands over its byte.
QFont typingRowFont();

class TypingPage : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = TypingModel::kMaxLines;

    TypingPage(QWidget* owner, const TypingPageLayout& layout);
    // Shows a model that the caller keeps: it has as many rows as the layout and outlives the
    // page.
    TypingPage(QWidget* owner, const TypingPageLayout& layout, TypingModel* model);
    ~TypingPage() override;

    TypingModel* model() const { return model_; }

    // Fills SampleLines[1..] and LineCount; lines beyond the 200th are not kept.
    void setSampleLines(const QList<QByteArray>& lines) { model_->setSampleLines(lines); }

    // Prepares the page for the loaded text. Returns false when the text had fewer lines than
    // rows: the page then runs with its labels hidden and empty lines standing in.
    bool StartPage();
    // Draws the characters of the first page of these lines once out of sight, so that the
    // page's first showing finds them ready: a page of Chinese text drawn the first time is
    // most of the time that showing takes. Nothing of the page changes.
    void prepareGlyphs(const QList<QByteArray>& lines) const;
    // Repaints every row from the pager's position; bound to the pager's change.
    void ShowLines();
    // Compares, marks, counts and stores the text of input box k; bound to its change.
    void RowChanged(int k);
    // Puts the guard text on the clipboard and the focus into box k; bound to key and mouse
    // presses in the box. A composition still open in another box is discarded first.
    void GuardInput(int k);

    int RowCount() const { return model_->RowCount(); }
    int LineCount() const { return model_->LineCount(); }
    int TopLine() const { return model_->TopLine(); }
    QByteArray SampleLine(int line) const { return model_->SampleLine(line); }
    QByteArray TypedLine(int line) const { return model_->TypedLine(line); }
    qint32 LineCorrect(int line) const { return model_->LineCorrect(line); }
    // The sum of LineCorrect over 1..LineCount.
    qint32 CorrectTotal() const { return model_->CorrectTotal(); }

    QLineEdit* input(int k) const;
    QLabel* markerLabel(int k) const { return markers_.at(k - 1); }
    QLabel* sampleLabel(int k) const { return samples_.at(k - 1); }
    QScrollBar* scrollBar() const { return scrollBar_; }
    QCheckBox* beepBox() const { return beepBox_; }
    QLineEdit* pasteGuard() const { return pasteGuard_; }

    static constexpr const char16_t* kGuardText = u"禁止粘贴";

    // Exam mode: every time the page's window goes inactive counts as a focus loss, also when
    // another window of this program takes its place; only the program's own modal boxes (an
    // alert the page did not ask for) do not count. Otherwise a loss is counted when the
    // program as a whole goes inactive: another program was used.
    void countEveryWindowLoss(bool on);
    bool countsEveryWindowLoss() const { return everyWindowLoss_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class RowEdit;

    void apply(const PageChanges& changes);
    // Puts the guard text on the clipboard and into the X11 selection.
    void guardClipboard();
    // An input method's event for box k: commits go to the rows through the model, preedit is
    // only shown.
    void rowInputMethodEvent(int k, QInputMethodEvent* event);
    // Hands a commit to box k and returns the part that ran past the row's end.
    QString commitToRow(int k, const QString& commit, int replacementStart, int replacementLength);
    // Drops the composition open in any box: resets the input method, which then has nothing
    // to commit when the focus moves, and clears the preedit shown.
    void discardComposition();
    // Whether commits are now dropped: while a composition is discarded, and for a moment after,
    // since an input method may answer the reset with a late commit of what it had.
    bool droppingCommits() const;
    // The row whose box has the focus, or 0.
    int focusedRow() const;
    // Gives the focus to the row that a commit handed typing on to, once the input method has
    // nothing open in the box that has it.
    void settleFocus();
    void scheduleFocusSettle();
    // Counts a key press that reached box's filter, unless the window system's delivery of it
    // was counted already.
    void countKeyEvent(const QKeyEvent* event);
    // Whether a key was pressed so lately that the input method may not have answered it yet.
    bool keyOnItsWay() const;
    // The typing left the page's window, and came back: each counted once, however many of the
    // window system's notices say it.
    void windowLeft();
    void windowReturned();

    QWidget* owner_;
    bool everyWindowLoss_ = false;
    bool away_ = false;
    TypingPageLayout layout_;
    TypingModel* model_;
    // Set while the page writes the model's outcome into its widgets, whose change signals then
    // report what the model already knows.
    bool applying_ = false;
    // The commit being put into a box, for RowChanged to hand to the model, and the part of it
    // that the row did not take.
    struct PendingCommit {
        int row = 0;
        int start = 0;
        int length = 0;
    };
    PendingCommit pendingCommit_;
    QString carried_;
    // The row that the last model call gave the focus to.
    int appliedFocusRow_ = 0;
    // Set while an input method's commit is handled.
    bool inCommit_ = false;
    // The row that a commit handed typing on to while the box with the focus keeps it for the
    // moment (see settleFocus); 0 for none.
    int pendingFocusRow_ = 0;
    // The last key pressed in the program's windows as the window system reports it, before the
    // input method takes it.
    std::unique_ptr<QAbstractNativeEventFilter> keyWatch_;
    QElapsedTimer lastKeyPress_;
    // The last keys the window system delivered while a row had the focus, to know the key
    // events of a box for keys already counted.
    struct SeenKey {
        quint32 code = 0;
        quint32 time = 0;
    };
    std::array<SeenKey, 16> seenKeys_{};
    std::size_t nextSeenKey_ = 0;
    // Set while a key event is handed on to the row that typing went on in: counted already.
    bool forwardingKey_ = false;
    bool discarding_ = false;
    QElapsedTimer discardedAt_;

    QList<QLabel*> markers_;
    QList<QLabel*> samples_;
    QList<RowEdit*> inputs_;
    QScrollBar* scrollBar_ = nullptr;
    QCheckBox* beepBox_ = nullptr;
    QLineEdit* pasteGuard_ = nullptr;
};

}  // namespace dazi
