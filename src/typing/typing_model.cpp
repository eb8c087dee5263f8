// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/typing_model.h"

#include <QElapsedTimer>
#include <memory>
#include <utility>

#include "platform/gbk.h"
#include "typing/comparison.h"

namespace dazi {

// Counts the calls running; when the outermost one ends, hands what it changed to the view.
class TypingModel::Operation {
  public:
    explicit Operation(TypingModel& model) : model_(model) { ++model_.depth_; }
    ~Operation() {
        if (--model_.depth_ == 0) {
            const PageChanges changes = std::exchange(model_.pending_, PageChanges{});
            emit model_.changed(changes);
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

  private:
    TypingModel& model_;
};

TypingModel::TypingModel(int rowCount, QObject* parent)
    : QObject(parent), rowCount_(qBound(1, rowCount, kMaxRows)) {
    // The sample labels show line 0, empty, until the page starts.
    rows_.resize(rowCount_);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock_ = [started] { return started->elapsed(); };
    keystrokes_.start(clockMs());
}

void TypingModel::setSampleLines(const QList<QByteArray>& lines) {
    const int count = int(qMin<qsizetype>(lines.size(), kMaxLines));
    for (int i = 1; i <= kMaxLines; ++i) {
        sampleLines_[i] = i <= count ? lines.at(i - 1) : QByteArray();
    }
    lineCount_ = count;
}

void TypingModel::StartPage() {
    const Operation operation(*this);
    if (lineCount_ < rowCount_) {
        // The missing lines are the empty elements after the text.
        lineCount_ = rowCount_;
    }
    for (int i = 1; i <= lineCount_; ++i) {
        typedLines_[i].clear();
        lineCorrect_[i] = 0;
    }
    QList<QByteArray> lines;
    lines.reserve(lineCount_);
    for (int i = 1; i <= lineCount_; ++i) {
        lines.append(sampleLines_[i]);
    }
    emit textStarted(lines);
    log_.start(rowCount_, lines, clockMs());
    topLine_ = 1;
    // As a scroll bar takes a new maximum and then a new minimum: a position outside the new
    // range is pulled into it, which repaints.
    setPagerRange(qMin(pagerMinimum_, lineCount_ - rowCount_ + 1), lineCount_ - rowCount_ + 1);
    setPagerRange(1, qMax(pagerMaximum_, 1));
    for (int k = 1; k <= rowCount_; ++k) {
        rows_[k - 1].sampleLine = k;
    }
    pending_.sampleLabels = true;
    keystrokes_.start(clockMs());
    emit keystrokesCounted();
}

void TypingModel::ShowLines(int pagerPosition) {
    log_.pager(pagerPosition, clockMs());
    const Operation operation(*this);
    pagerPosition_ = pagerPosition;
    repaint();
}

bool TypingModel::isPasteSized(const QString& commit) {
    qsizetype characters = 0;
    for (qsizetype i = 0; i < commit.size(); ++i) {
        if (!commit.at(i).isLowSurrogate()) {
            ++characters;
        }
    }
    return characters > kMaxCommitCharacters;
}

bool TypingModel::handsOn(int k) const {
    return k < rowCount_ || topLine_ + rowCount_ - 1 < lineCount_;
}

QString TypingModel::RowChanged(int k, const QString& text, qsizetype commitStart,
                                qsizetype commitLength) {
    if (k < 1 || k > rowCount_) {
        return QString();
    }
    const bool commits =
        commitLength > 0 && commitStart >= 0 && commitStart + commitLength <= text.size();
    if (commits) {
        // The commit's place in bytes: GBK encodes each character apart, so the bytes of the
        // text before it are where it begins.
        log_.edit(k, rows_.at(k - 1).text, toGbk(text), int(toGbk(text.left(commitStart)).size()),
                  int(toGbk(text.mid(commitStart, commitLength)).size()), clockMs());
    } else {
        log_.edit(k, rows_.at(k - 1).text, toGbk(text), -1, 0, clockMs());
    }
    const Operation operation(*this);
    QString kept = text;
    QString rest;
    if (commitLength > 0 && commitStart >= 0 && commitStart + commitLength <= text.size() &&
        handsOn(k)) {
        const QByteArray& sample = sampleLines_[topLine_ + k - 1];
        const QString head = text.left(commitStart);
        const QString commit = text.mid(commitStart, commitLength);
        const QString tail = text.mid(commitStart + commitLength);
        // Each character of the commit in turn, as if typed: the one that completes the line is
        // the last the row takes.
        qsizetype taken = 0;
        while (taken < commit.size()) {
            ++taken;
            if (taken < commit.size() && commit.at(taken).isLowSurrogate()) {
                ++taken;
            }
            if (isComplete(toGbk(head + commit.left(taken) + tail), sample)) {
                break;
            }
        }
        if (taken < commit.size()) {
            kept = head + commit.left(taken) + tail;
            rest = commit.mid(taken);
            pending_.trimmedRows |= 1U << (k - 1);
        }
    }
    countEdit(k, text, commitStart, commitLength);
    Row& row = rows_[k - 1];
    row.text = toGbk(kept);
    row.userText = kept;
    row.exact = -1;
    runRowChanged(k);
    return rest;
}

void TypingModel::countEdit(int k, const QString& text, qsizetype commitStart,
                            qsizetype commitLength) {
    const bool commit =
        commitLength > 0 && commitStart >= 0 && commitStart + commitLength <= text.size();
    // The input method's commit is counted whole by the view, also where it runs on into the
    // next row; here only what else changed around it.
    const QString now =
        commit ? text.left(commitStart) + text.mid(commitStart + commitLength) : text;
    const QString before = rowText(k);
    qsizetype head = 0;
    const qsizetype shorter = qMin(before.size(), now.size());
    while (head < shorter && before.at(head) == now.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < shorter - head &&
           before.at(before.size() - 1 - tail) == now.at(now.size() - 1 - tail)) {
        ++tail;
    }
    const QString removed = before.mid(head, before.size() - head - tail);
    const QString added = now.mid(head, now.size() - head - tail);
    if (removed.isEmpty() && added.isEmpty()) {
        return;
    }
    const qint64 at = clockMs();
    keystrokes_.deleted(typing::KeystrokeCounter::characterCount(removed), at);
    keystrokes_.committed(added, false, at);
    emit keystrokesCounted();
}

void TypingModel::countKeyPress(QChar key) {
    keystrokes_.keyPressed(clockMs());
    emit keystrokesCounted();
    emit keyPressed(key);
}

void TypingModel::countPreedit(const QString& preedit) {
    log_.preedit(int(qMin<qint64>(typing::KeystrokeCounter::characterCount(preedit), 1 << 16)),
                 clockMs());
    keystrokes_.preeditChanged(preedit, clockMs());
    emit keystrokesCounted();
    emit preeditChanged(preedit);
}

void TypingModel::countPreeditDiscarded() {
    log_.preedit(0, clockMs());
    keystrokes_.preeditDiscarded(clockMs());
    emit preeditChanged(QString());
}

void TypingModel::countInputMethodCommit(const QString& commit) {
    keystrokes_.committed(commit, true, clockMs());
    emit keystrokesCounted();
}

void TypingModel::countRefusedPaste() {
    log_.mark(typing::TypingLogEvent::Kind::PasteRefused, clockMs());
    keystrokes_.pasteRefused(clockMs());
    emit keystrokesCounted();
}

void TypingModel::countRefusedCommit() {
    log_.mark(typing::TypingLogEvent::Kind::CommitRefused, clockMs());
    keystrokes_.commitRefused(clockMs());
    emit keystrokesCounted();
    emit preeditChanged(QString());
}

void TypingModel::countFocusLost() {
    log_.mark(typing::TypingLogEvent::Kind::FocusLost, clockMs());
    keystrokes_.focusLost(clockMs());
    emit keystrokesCounted();
}

void TypingModel::countFocusRegained() {
    log_.mark(typing::TypingLogEvent::Kind::FocusRegained, clockMs());
    keystrokes_.focusRegained(clockMs());
    emit keystrokesCounted();
}

void TypingModel::RowChanged(int k) {
    if (k < 1 || k > rowCount_) {
        return;
    }
    log_.recheck(k, clockMs());
    const Operation operation(*this);
    runRowChanged(k);
}

void TypingModel::runRowChanged(int k) {
    const QByteArray typed = rows_.at(k - 1).text;
    const int line = topLine_ + k - 1;
    emit nextCharacter(nextCharacterKey(sampleLines_[line], typed.size()));
    if (isComplete(typed, sampleLines_[line])) {
        if (k < rowCount_) {
            pending_.focusRow = k + 1;
        } else {
            if (topLine_ + rowCount_ - 1 < lineCount_) {
                // The text that completed the line is counted for that line before the page
                // moves it up a row.
                compareAndStore(k, typed, line);
                movePager(pagerPosition_ + 1);
            }
            pending_.focusRow = rowCount_;
        }
    }
    // After an advance the row holds the next line's text under the new TopLine.
    compareAndStore(k, rows_.at(k - 1).text, topLine_ + k - 1);
}

void TypingModel::repaint() {
    // The comparisons a repaint sets off are silent; the view shows the beep box unticked and
    // ticked again once for the outermost repaint.
    if (++repaintDepth_ == 1) {
        ++pending_.outerRepaints;
    }
    pending_.repainted = true;
    topLine_ = pagerPosition_;
    for (int k = 1; k <= rowCount_; ++k) {
        rows_[k - 1].sampleLine = topLine_ + k - 1;
    }
    // A row whose text changes runs RowChanged at once, which may advance the pager and repaint
    // again, nested; so the line is looked up under the current TopLine every time.
    for (int k = 1; k <= rowCount_; ++k) {
        const QByteArray& line = typedLines_[topLine_ + k - 1];
        if (!rowHolds(k, line)) {
            Row& row = rows_[k - 1];
            row.text = line;
            row.userText = QString();
            row.exact = 1;
            runRowChanged(k);
        }
    }
    --repaintDepth_;
}

bool TypingModel::rowHolds(int k, const QByteArray& line) const {
    const Row& row = rows_.at(k - 1);
    if (row.userText.isNull()) {
        // The row shows a stored line as it decodes.
        return row.text == line;
    }
    if (row.exact < 0) {
        row.exact = fromGbk(row.text) == row.userText ? 1 : 0;
    }
    // A box holding characters that GBK cannot keep as they are differs from every decoded line
    // unless the decoding gives those very characters.
    return row.exact == 1 ? row.text == line : row.userText == fromGbk(line);
}

void TypingModel::movePager(int position) {
    const int bounded = qBound(pagerMinimum_, position, pagerMaximum_);
    if (bounded != pagerPosition_) {
        pagerPosition_ = bounded;
        repaint();
    }
}

void TypingModel::setPagerRange(int minimum, int maximum) {
    pagerMinimum_ = minimum;
    pagerMaximum_ = qMax(minimum, maximum);
    pending_.pagerRange = true;
    movePager(pagerPosition_);
}

void TypingModel::compareAndStore(int k, const QByteArray& typed, int line) {
    RowComparison result = compareRow(typed, sampleLines_[line]);
    lineCorrect_[line] = result.correct;
    rows_[k - 1].marker = std::move(result.marker);
    pending_.markerRows |= 1U << (k - 1);
    if (result.lastWrong && errorBeepOn_ && repaintDepth_ == 0) {
        emit errorBeep();
    }
    typedLines_[line] = typed;
}

QString TypingModel::rowText(int k) const {
    const Row& row = rows_.at(k - 1);
    return row.userText.isNull() ? fromGbk(row.text) : row.userText;
}

QByteArray TypingModel::SampleLine(int line) const {
    return line >= 1 && line <= kMaxLines ? sampleLines_[line] : QByteArray();
}

QByteArray TypingModel::TypedLine(int line) const {
    return line >= 1 && line <= kMaxLines ? typedLines_[line] : QByteArray();
}

qint32 TypingModel::LineCorrect(int line) const {
    return line >= 1 && line <= kMaxLines ? lineCorrect_[line] : 0;
}

qint32 TypingModel::CorrectTotal() const {
    qint32 total = 0;
    for (int i = 1; i <= lineCount_; ++i) {
        total += lineCorrect_[i];
    }
    return total;
}

}  // namespace dazi
