// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <utility>

#include "typing/keystroke_counter.h"
#include "typing/typing_log.h"

namespace dazi {

// What one outermost call of the model changed, for the view to bring its widgets up to date in
// one go once the call (with every repaint nested in it) has finished. Rows count from 1.
struct PageChanges {
    // A repaint ran: every row's box is to be set again to rowText(k) (also where the text is
    // unchanged, as a box given its text anew loses its caret place and undo history), every
    // sample label to its line, and the pager to pagerPosition().
    bool repainted = false;
    // Outermost repaints run (each one unticks and ticks the error-beep box again where it was
    // ticked); nested repaints are not counted.
    int outerRepaints = 0;
    // The sample labels are to show their lines again (sampleLabelLine) without a repaint.
    bool sampleLabels = false;
    // Rows whose marker line was rebuilt, bit k − 1 for row k.
    quint32 markerRows = 0;
    // The pager's range was set again.
    bool pagerRange = false;
    // Rows whose box holds more than the row took (an input method's commit that ran past the
    // row's end): the box is to be set to rowText(k), bit k − 1 for row k.
    quint32 trimmedRows = 0;
    // The row whose box is to get the focus, the last one asked for; 0 for none.
    int focusRow = 0;

    bool markerChanged(int k) const { return (markerRows >> (k - 1)) & 1U; }
    bool trimmed(int k) const { return (trimmedRows >> (k - 1)) & 1U; }
};

// The model of one typing page: the sample lines, what was typed for each line and its count of
// correct bytes, the line shown in the first row, and what each row's box, marker line and sample
// label hold. A change of a box's text and a move of the pager run here as plain calls: the
// advance of a completed last row moves the pager, which repaints every row, which may complete
// the last row again, nested, exactly as the change events of the boxes and the pager nest on the
// screen. The view applies the outcome once, when the outermost call returns (changed()).
//
// Lines and rows count from 1, as the users and the figures count them. Texts are GBK bytes; a
// row's text also remembers whether it came from the user in a form that GBK cannot hold
// exactly, since such a box differs from every stored line.
class TypingModel : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = 200;
    // The rows are kept in a bit set of PageChanges.
    static constexpr int kMaxRows = 32;

    explicit TypingModel(int rowCount, QObject* parent = nullptr);

    // Fills SampleLines[1..] and LineCount; lines beyond the 200th are not kept.
    void setSampleLines(const QList<QByteArray>& lines);

    // Whether the text fills the rows; a page whose text does not runs degraded.
    bool fillsRows() const { return lineCount_ >= rowCount_; }
    // The data part of starting the page: a text shorter than the rows is padded with empty
    // lines, TypedLines and LineCorrect are cleared (textStarted() is emitted with the final
    // lines), TopLine := 1, the pager's range becomes 1 .. LineCount − RowCount + 1 and the sample
    // labels show the first lines.
    void StartPage();

    // Repaints every row from the pager's position (which the user may just have moved).
    void ShowLines(int pagerPosition);
    // The most characters one input-method commit may hold; a longer one is a paste (see
    // isPasteSized).
    static constexpr qsizetype kMaxCommitCharacters = 12;
    // Whether a single input-method commit holds more than a person composes at once, so that
    // it can only be a paste (an input method's clipboard history, a pasted text sent as one
    // commit). A Wubi phrase is at most a few characters (the longest phrase codes of the tables
    // hold idioms and names of four to eight); pinyin users commit a phrase or a short clause at
    // a time, and the sentence mode of the pinyin engines gives up long before a whole row. A
    // row of the sample holds thirty to fifty characters, so a clipboard pick of a line is far
    // above the bound while everything a person composes stays below it.
    static bool isPasteSized(const QString& commit);

    // Row k's box now holds text (a keystroke, an input method's commit, a deletion, a paste):
    // compares, marks, counts and stores it, and moves on where the line is complete. Where
    // commitLength > 0, text.mid(commitStart, commitLength) is an input method's commit just
    // put into the box: the row takes it as if its characters had been typed one at a time, so
    // when one of them completes the line and a further row or line can take the rest, the row
    // keeps the commit up to that character and the rest is returned, to go on into the row that
    // now has the focus, as if typed there. Otherwise the row takes the whole text and the
    // result is empty.
    QString RowChanged(int k, const QString& text, qsizetype commitStart = -1,
                       qsizetype commitLength = 0);
    // The same for the text row k's box holds now.
    void RowChanged(int k);

    // Whether a wrong last byte sounds the error beep (the error-beep box). Repaints are silent
    // whatever it says.
    void setErrorBeepOn(bool on) { errorBeepOn_ = on; }
    bool errorBeepOn() const { return errorBeepOn_; }

    int RowCount() const { return rowCount_; }
    int LineCount() const { return lineCount_; }
    int TopLine() const { return topLine_; }
    QByteArray SampleLine(int line) const;
    QByteArray TypedLine(int line) const;
    qint32 LineCorrect(int line) const;
    // The sum of LineCorrect over 1..LineCount.
    qint32 CorrectTotal() const;

    // The clock the keystroke counts are timed by, in milliseconds; by default a monotonic
    // clock started with the model.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    qint64 clockMs() const { return clock_(); }
    // What was typed on the page since it last started, as of now.
    typing::KeystrokeCounts keystrokeCounts() const { return keystrokes_.counts(clockMs()); }

    // What the page's view sees of the typing besides the boxes' texts, for the counts: a key
    // press that reached the program, the input method's preedit and commits, refused pastes
    // and commits, and the window's focus. The changes of the boxes' texts count themselves.
    // key: the letter (lower case) or Backspace ('\b') the key stands for, where known.
    void countKeyPress(QChar key = QChar());
    void countPreedit(const QString& preedit);
    void countPreeditDiscarded();
    void countInputMethodCommit(const QString& commit);
    void countRefusedPaste();
    void countRefusedCommit();
    void countFocusLost();
    void countFocusRegained();

    // The log of the typing since the page last started, encoded (see typing::TypingLog), as of
    // now: every change of a box, move of the pager, preedit and focus change, at its time. Empty
    // before the first start. Bounded: past typing::TypingLog::kMaxEncodedBytes it stops and
    // says it was cut.
    QByteArray typingLog() const { return log_.encoded(clockMs()); }
    const typing::TypingLogRecorder& typingLogRecorder() const { return log_; }

    int pagerPosition() const { return pagerPosition_; }
    int pagerMinimum() const { return pagerMinimum_; }
    int pagerMaximum() const { return pagerMaximum_; }

    // What row k shows: its box's text, its marker line, the line of its sample label.
    QByteArray rowBytes(int k) const { return rows_.at(k - 1).text; }
    QString rowText(int k) const;
    QByteArray markerLine(int k) const { return rows_.at(k - 1).marker; }
    int sampleLabelLine(int k) const { return rows_.at(k - 1).sampleLine; }

  signals:
    // First thing of every RowChanged, nested ones too: the key of the next character to type
    // in the row (up to two sample bytes after the typed text; empty at the line's end).
    void nextCharacter(const QByteArray& key);
    // A change left a wrong last byte while the beep is on and no repaint runs.
    void errorBeep();
    // Emitted by StartPage once the lines are final, before anything is shown.
    void textStarted(const QList<QByteArray>& lines);
    // The keystroke counts changed (keystrokeCounts()).
    void keystrokesCounted();
    // A key press counted; key as given to countKeyPress.
    void keyPressed(QChar key);
    // The input method's preedit in the page's boxes is now this (empty once committed or
    // thrown away).
    void preeditChanged(const QString& preedit);
    // The outcome of an outermost call, once it has finished.
    void changed(const dazi::PageChanges& changes);

  private:
    struct Row {
        QByteArray text;
        // The text as the user's box held it, where it came from the user; null otherwise.
        QString userText;
        // 1: userText is exactly what text decodes to; 0: it is not; -1: not yet known.
        mutable int exact = 1;
        QByteArray marker;
        int sampleLine = 0;
    };

    // Runs one outermost call: collects what changed and hands it to the view at the end.
    class Operation;

    // Counts what the user's edit of row k took out of the box and, outside an input method's
    // commit, what it put in.
    void countEdit(int k, const QString& text, qsizetype commitStart, qsizetype commitLength);
    bool rowHolds(int k, const QByteArray& line) const;
    // Whether a completed row k hands typing on to another row or line.
    bool handsOn(int k) const;
    void setRowFromLine(int k, const QByteArray& line);
    void runRowChanged(int k);
    void repaint();
    void movePager(int position);
    void setPagerRange(int minimum, int maximum);
    void compareAndStore(int k, const QByteArray& typed, int line);

    int rowCount_;
    std::array<QByteArray, kMaxLines + 1> sampleLines_;
    std::array<QByteArray, kMaxLines + 1> typedLines_;
    std::array<qint32, kMaxLines + 1> lineCorrect_{};
    int topLine_ = 1;
    int lineCount_ = 0;
    int pagerPosition_ = 1;
    int pagerMinimum_ = 1;
    int pagerMaximum_ = 1;
    bool errorBeepOn_ = true;
    QList<Row> rows_;

    int depth_ = 0;         // outermost calls and repaints running
    int repaintDepth_ = 0;  // repaints running
    PageChanges pending_;

    std::function<qint64()> clock_;
    typing::KeystrokeCounter keystrokes_;
    typing::TypingLogRecorder log_;
};

}  // namespace dazi
