// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/typing_page.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/services.h"
#include "platform/speaker.h"
#include "typing/comparison.h"

namespace dazi {

// The input box of a row. It hands the input method's events to its page, refuses drops, and
// reports to the input method a cursor rectangle that reaches down past the next row's sample
// line, so that a candidate window placed below the cursor leaves the line being typed and the
// next one in view.
class RowEdit final : public QLineEdit {
  public:
    RowEdit(TypingPage* page, int row, QWidget* parent)
        : QLineEdit(parent), page_(page), row_(row) {
        setAcceptDrops(false);
    }

    // The lowest line, in this box's coordinates, that the candidate window is to stay below;
    // 0: the box's own cursor rectangle.
    void setCandidateClearance(int bottom) { candidateClearance_ = bottom; }
    int candidateClearance() const { return candidateClearance_; }

    bool composing() const { return composing_; }

    // The box's own handling of an input method's event.
    void applyInputMethodEvent(QInputMethodEvent* event) {
        QLineEdit::inputMethodEvent(event);
        composing_ = !event->preeditString().isEmpty();
    }

    // Gives the box a text with its caret at the end, as setText does, but without resetting the
    // input method: a reset of the box with the focus throws away what the input method has
    // begun for keys already on their way.
    void setTextKeepingComposition(const QString& text) {
        if (composing_) {
            setText(text);
            return;
        }
        selectAll();
        insert(text);
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        QVariant value = QLineEdit::inputMethodQuery(query);
        if ((query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) &&
            candidateClearance_ > 0) {
            QRect rect = value.toRect();
            if (rect.isValid() && rect.bottom() < candidateClearance_) {
                rect.setBottom(candidateClearance_);
                value = rect;
            }
        }
        return value;
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (hasSelectedText()) {
            deselect();
        }
        // Keys typed through an input method never reach the key-press guard.
        page_->guardClipboard();
    }

    void inputMethodEvent(QInputMethodEvent* event) override {
        page_->rowInputMethodEvent(row_, event);
    }

    // Dragged text is pasted text.
    void dragEnterEvent(QDragEnterEvent* event) override {
        event->ignore();
        page_->model()->countRefusedPaste();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->ignore(); }
    void dropEvent(QDropEvent* event) override { event->ignore(); }

  private:
    TypingPage* page_;
    int row_;
    int candidateClearance_ = 0;
    bool composing_ = false;
};

namespace {

// How long after a discarded composition a commit still counts as the input method's late
// answer to the reset: far less than anyone takes to type a new code and choose a character.
constexpr qint64 kLateCommitMs = 150;

// How long the focus waits after a commit before it moves on to the row that took over: the
// input method reports the code that the same key began right after the commit.
constexpr int kFocusSettleMs = 30;

// How long after a key press the focus waits before moving on: the input method answers a key
// within a few milliseconds on an idle machine, but takes far longer on a busy one, and whatever
// it has begun for a key when the focus moves is lost. Typing runs in the old box meanwhile, its
// commits going to the row that took over.
constexpr qint64 kKeysQuietMs = 250;

// Counts the key presses that reach the program from the X server: the input method takes them
// before any widget sees them. Each is reported with its key code and X time, which the key event
// that a widget may get for it carries too.
class KeyPressWatch final : public QAbstractNativeEventFilter {
  public:
    explicit KeyPressWatch(std::function<void(quint32 code, quint32 time)> pressed)
        : pressed_(std::move(pressed)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        constexpr quint8 kXcbKeyPress = 2;
        const auto* bytes = static_cast<const quint8*>(message);
        if (eventType == "xcb_generic_event_t" && (bytes[0] & 0x7F) == kXcbKeyPress) {
            // xcb_key_press_event_t: response type, key code, sequence (2 bytes), time (4).
            quint32 time = 0;
            std::memcpy(&time, bytes + 4, sizeof time);
            pressed_(bytes[1], time);
        }
        return false;
    }

  private:
    std::function<void(quint32, quint32)> pressed_;
};

// The letter or Backspace of an X key code on the QWERTY layout of the school's keyboards (the
// evdev codes that X numbers from 8): what an input method composes from keys that its preedit
// does not show as letters. Null for any other key.
QChar keyOfKeyCode(quint32 code) {
    static const char16_t* const rows[] = {u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};
    static const quint32 firsts[] = {24, 38, 52};
    for (int r = 0; r < 3; ++r) {
        const auto length = quint32(std::char_traits<char16_t>::length(rows[r]));
        if (code >= firsts[r] && code < firsts[r] + length) {
            return QChar(rows[r][code - firsts[r]]);
        }
    }
    constexpr quint32 kBackSpace = 22;
    return code == kBackSpace ? QChar(u'\b') : QChar();
}

QFont rowFont() {
    return windowsFont(QStringLiteral("宋体"), 16);
}

QLabel* makeRowLabel(QWidget* owner, const QString& name, const QRect& rect, const QColor& text,
                     const QColor& background) {
    auto* label = new QLabel(owner);
    label->setObjectName(name);
    label->setGeometry(rect);
    label->setFont(rowFont());
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
    }
    label->setPalette(palette);
    return label;
}

}  // namespace

TypingPage::TypingPage(QWidget* owner, const TypingPageLayout& layout)
    : TypingPage(owner, layout, nullptr) {}

TypingPage::TypingPage(QWidget* owner, const TypingPageLayout& layout, TypingModel* model)
    : QObject(owner),
      owner_(owner),
      layout_(layout),
      model_(model ? model : new TypingModel(int(layout.rows.size()), this)) {
    Q_ASSERT(model_->RowCount() == layout.rows.size());
    const int rowCount = model_->RowCount();
    const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    for (int k = 1; k <= rowCount; ++k) {
        const TypingPageLayout::Row& row = layout.rows.at(k - 1);
        QLabel* marker = makeRowLabel(owner, QStringLiteral("Label%1").arg(2 * k + 2), row.marker,
                                      Qt::red, layout.labelBackground);
        marker->setToolTip(QStringLiteral("显示“-”，表示输入错误。"));
        QLabel* sample = makeRowLabel(owner, QStringLiteral("Label%1").arg(2 * k + 3), row.sample,
                                      Qt::blue, layout.labelBackground);
        markers_.append(marker);
        samples_.append(sample);
    }
    // The input boxes come first in the tab order, row 1 first: create them before anything
    // else of the window that takes the focus.
    for (int k = 1; k <= rowCount; ++k) {
        auto* input = new RowEdit(this, k, owner);
        input->setObjectName(QStringLiteral("Edit%1").arg(k));
        // A click gives the focus through GuardInput, after any composition open in another box
        // has been discarded; a focus given by the click itself would come first and commit it.
        input->setFocusPolicy(Qt::TabFocus);
        if (k < rowCount) {
            const QRect& box = layout.rows.at(k - 1).input;
            input->setCandidateClearance(layout.rows.at(k).sample.bottom() - box.top());
        }
        input->setGeometry(layout.rows.at(k - 1).input);
        input->setFont(rowFont());
        input->setFrame(false);
        input->setToolTip(QStringLiteral("在此输入上面的内容"));
        input->setAutoFillBackground(true);
        QPalette palette = input->palette();
        palette.setColor(QPalette::Base, tooltip);
        palette.setColor(QPalette::Text, QColor(0, 0, 128));
        input->setPalette(palette);
        input->installEventFilter(this);
        inputs_.append(input);
        connect(input, &QLineEdit::textChanged, this, [this, k] {
            if (!applying_) {
                RowChanged(k);
            }
        });
    }
    if (rowCount > 1) {
        for (int k = 1; k < rowCount; ++k) {
            QWidget::setTabOrder(inputs_.at(k - 1), inputs_.at(k));
        }
    }

    scrollBar_ = new QScrollBar(Qt::Vertical, owner);
    scrollBar_->setObjectName(QStringLiteral("ScrollBar1"));
    scrollBar_->setGeometry(layout.scrollBar);
    scrollBar_->setRange(1, 1);
    scrollBar_->setValue(1);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(1);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] {
        if (!applying_) {
            // Paging away from a composition drops it instead of committing it into a row that
            // now shows another line.
            discardComposition();
            settleFocus();
            ShowLines();
        }
    });

    beepBox_ = new QCheckBox(QStringLiteral("出错提示音"), owner);
    beepBox_->setObjectName(layout.beepBoxName);
    beepBox_->setGeometry(layout.beepBox);
    beepBox_->setFont(layout.beepBoxFont);
    beepBox_->setChecked(true);
    beepBox_->setFocusPolicy(Qt::ClickFocus);
    {
        QPalette palette = beepBox_->palette();
        palette.setColor(QPalette::WindowText, layout.beepBoxText);
        if (layout.beepBoxBackground.isValid()) {
            palette.setColor(QPalette::Window, layout.beepBoxBackground);
            beepBox_->setAutoFillBackground(true);
        }
        beepBox_->setPalette(palette);
    }

    pasteGuard_ = new QLineEdit(QString::fromUtf16(kGuardText), owner);
    pasteGuard_->setObjectName(QStringLiteral("Edit10"));
    pasteGuard_->setFocusPolicy(Qt::NoFocus);
    pasteGuard_->hide();

    connect(beepBox_, &QCheckBox::toggled, model_, &TypingModel::setErrorBeepOn);
    connect(model_, &TypingModel::errorBeep, this, [] {
        if (Speaker* speaker = services().speaker) {
            speaker->beep(2000, 30);
        }
    });
    connect(model_, &TypingModel::changed, this, &TypingPage::apply);

    keyWatch_ = std::make_unique<KeyPressWatch>([this](quint32 code, quint32 time) {
        lastKeyPress_.start();
        if (focusedRow() > 0) {
            // Counted here, also where the input method keeps the key; a key event that a box
            // then gets for it is the same key.
            model_->countKeyPress(keyOfKeyCode(code));
            seenKeys_[nextSeenKey_] = {code, time};
            nextSeenKey_ = (nextSeenKey_ + 1) % seenKeys_.size();
        }
    });
    QCoreApplication::instance()->installNativeEventFilter(keyWatch_.get());
    // Another program used in the middle of the typing: the program's own message boxes and
    // windows do not count.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) {
                    windowLeft();
                } else if (!everyWindowLoss_ || owner_->window()->isActiveWindow()) {
                    windowReturned();
                }
            });
}

void TypingPage::countEveryWindowLoss(bool on) {
    if (on == everyWindowLoss_) {
        return;
    }
    everyWindowLoss_ = on;
    if (on) {
        owner_->window()->installEventFilter(this);
    } else {
        owner_->window()->removeEventFilter(this);
    }
}

void TypingPage::windowLeft() {
    if (!away_) {
        away_ = true;
        model_->countFocusLost();
    }
}

void TypingPage::windowReturned() {
    if (away_) {
        away_ = false;
        model_->countFocusRegained();
    }
}

TypingPage::~TypingPage() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(keyWatch_.get());
    }
}

bool TypingPage::keyOnItsWay() const {
    return lastKeyPress_.isValid() && lastKeyPress_.elapsed() < kKeysQuietMs;
}

void TypingPage::prepareGlyphs(const QList<QByteArray>& lines) const {
    // The window's own backing store is drawn into the same kind of image, so the characters
    // are kept in the form its painting looks them up in.
    if (samples_.isEmpty()) {
        return;
    }
    QImage scratch(samples_.first()->size(), QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(rowFont());
    const int ascent = painter.fontMetrics().ascent();
    for (qsizetype i = 0; i < lines.size() && i < qsizetype(samples_.size()); ++i) {
        painter.drawText(0, ascent, fromGbk(lines.at(i)));
    }
}

bool TypingPage::StartPage() {
    const bool usable = model_->fillsRows();
    if (!usable) {
        if (Speaker* speaker = services().speaker) {
            speaker->beep(2000, 480);
        }
        if (Dialogs* dialogs = services().dialogs) {
            dialogs->information(owner_, layout_.shortTextMessage);
        }
        for (int k = 1; k <= RowCount(); ++k) {
            markerLabel(k)->hide();
            sampleLabel(k)->hide();
        }
    }
    model_->StartPage();
    if (layout_.focusFirstRowAtStart) {
        input(1)->setFocus();
    }
    return usable;
}

void TypingPage::ShowLines() {
    model_->ShowLines(scrollBar_->value());
}

QLineEdit* TypingPage::input(int k) const {
    return inputs_.at(k - 1);
}

void TypingPage::RowChanged(int k) {
    if (pendingCommit_.row == k) {
        carried_ =
            model_->RowChanged(k, input(k)->text(), pendingCommit_.start, pendingCommit_.length);
    } else {
        model_->RowChanged(k, input(k)->text());
    }
}

void TypingPage::apply(const PageChanges& changes) {
    applying_ = true;
    const int rowCount = RowCount();
    if (changes.pagerRange) {
        scrollBar_->setRange(model_->pagerMinimum(), model_->pagerMaximum());
    }
    if (changes.repainted || changes.pagerRange) {
        scrollBar_->setValue(model_->pagerPosition());
    }
    if (changes.repainted || changes.sampleLabels) {
        for (int k = 1; k <= rowCount; ++k) {
            sampleLabel(k)->setText(fromGbk(model_->SampleLine(model_->sampleLabelLine(k))));
        }
    }
    if (changes.repainted) {
        // Every box was given its text anew, also where it kept it: its caret goes to the end.
        const int focused = focusedRow();
        for (int k = 1; k <= rowCount; ++k) {
            if (k == focused) {
                inputs_.at(k - 1)->setTextKeepingComposition(model_->rowText(k));
            } else {
                input(k)->setText(model_->rowText(k));
            }
        }
    } else if (changes.trimmedRows != 0) {
        // A commit ran past the row's end: the box keeps what the row took, the caret after it.
        for (int k = 1; k <= rowCount; ++k) {
            if (changes.trimmed(k)) {
                inputs_.at(k - 1)->setTextKeepingComposition(model_->rowText(k));
            }
        }
    }
    for (int k = 1; k <= rowCount; ++k) {
        if (changes.markerChanged(k)) {
            markerLabel(k)->setText(QString::fromLatin1(model_->markerLine(k)));
        }
    }
    // A repaint unticks the error-beep box for its length: the user sees it untick and tick.
    if (beepBox_->isChecked()) {
        for (int i = 0; i < changes.outerRepaints; ++i) {
            beepBox_->setChecked(false);
            beepBox_->setChecked(true);
        }
    }
    applying_ = false;
    if (changes.focusRow > 0) {
        appliedFocusRow_ = changes.focusRow;
        RowEdit* target = inputs_.at(changes.focusRow - 1);
        if (inCommit_ && !target->hasFocus() && focusedRow() > 0) {
            // A move of the focus makes the input method drop what it has begun: with a key
            // that both commits and begins the next code (a Wubi table's automatic commit), that
            // code's first letter would be lost. The focus moves once the input method has
            // nothing open; what it commits until then goes to this row.
            pendingFocusRow_ = changes.focusRow;
            scheduleFocusSettle();
        } else {
            pendingFocusRow_ = 0;
            target->setFocus();
        }
    }
}

void TypingPage::scheduleFocusSettle() {
    QTimer::singleShot(kFocusSettleMs, this, &TypingPage::settleFocus);
}

void TypingPage::settleFocus() {
    if (pendingFocusRow_ == 0) {
        return;
    }
    const int focused = focusedRow();
    if (focused > 0 && inputs_.at(focused - 1)->composing()) {
        // Its commit will go to the pending row; the focus follows after it.
        return;
    }
    if (keyOnItsWay()) {
        // The input method would drop what that key begins: wait until the keys rest.
        scheduleFocusSettle();
        return;
    }
    RowEdit* target = inputs_.at(std::exchange(pendingFocusRow_, 0) - 1);
    // Typing goes on in the next row; it does not leave the page. A plain move of the focus has
    // the input method commit and reset, which throws away keys already on their way to it; the
    // reason of a popup's focus change is the one that spares it that.
    target->setFocus(Qt::PopupFocusReason);
}

void TypingPage::GuardInput(int k) {
    // The user's own choice of a row wins over a move still waiting.
    pendingFocusRow_ = 0;
    if (focusedRow() != k) {
        discardComposition();
    }
    guardClipboard();
    discarding_ = true;
    input(k)->setFocus();
    discarding_ = false;
}

void TypingPage::guardClipboard() {
    pasteGuard_->selectAll();
    const QString guard = pasteGuard_->selectedText();
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->text(QClipboard::Clipboard) != guard) {
        clipboard->setText(guard, QClipboard::Clipboard);
    }
    // On X11 a middle click pastes the selection: it must hold the guard text too.
    if (clipboard->supportsSelection() && clipboard->text(QClipboard::Selection) != guard) {
        clipboard->setText(guard, QClipboard::Selection);
    }
}

int TypingPage::focusedRow() const {
    for (int k = 1; k <= RowCount(); ++k) {
        if (inputs_.at(k - 1)->hasFocus()) {
            return k;
        }
    }
    return 0;
}

bool TypingPage::droppingCommits() const {
    return discarding_ || (discardedAt_.isValid() && discardedAt_.elapsed() < kLateCommitMs);
}

void TypingPage::discardComposition() {
    bool any = false;
    for (RowEdit* box : inputs_) {
        any = any || box->composing();
    }
    if (!any) {
        return;
    }
    discarding_ = true;
    QGuiApplication::inputMethod()->reset();
    for (RowEdit* box : inputs_) {
        if (box->composing()) {
            QInputMethodEvent clear;
            box->applyInputMethodEvent(&clear);
        }
    }
    discarding_ = false;
    discardedAt_.start();
    model_->countPreeditDiscarded();
}

void TypingPage::rowInputMethodEvent(int k, QInputMethodEvent* event) {
    RowEdit* box = inputs_.at(k - 1);
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        // Preedit only: shown, neither stored, marked nor counted; its growth tells the keys
        // the input method took.
        model_->countPreedit(event->preeditString());
        box->applyInputMethodEvent(event);
        if (pendingFocusRow_ > 0 && !box->composing()) {
            scheduleFocusSettle();
        }
        return;
    }
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    const bool dropped = droppingCommits();
    if (dropped || TypingModel::isPasteSized(commit)) {
        if (dropped) {
            model_->countPreeditDiscarded();
        } else {
            // More than anyone composes at once: a paste.
            model_->countRefusedCommit();
            if (beepBox_->isChecked()) {
                if (Speaker* speaker = services().speaker) {
                    speaker->beep(2000, 30);
                }
            }
        }
        // Otherwise what the input method commits of a composition that the user left.
        box->applyInputMethodEvent(&preedit);
        guardClipboard();
        if (pendingFocusRow_ > 0 && !box->composing()) {
            scheduleFocusSettle();
        }
        return;
    }
    // A commit that comes while the focus waits to move on belongs to the row that took over.
    const int waiting = std::exchange(pendingFocusRow_, 0);
    int target = waiting > 0 ? waiting : k;
    const bool here = target == k;
    // The commit first, on its own: a completed row hands typing on, and what follows of the
    // commit goes to the row that took over, as if typed there.
    model_->countInputMethodCommit(commit);
    inCommit_ = true;
    appliedFocusRow_ = 0;
    QString rest = commitToRow(target, commit, here ? event->replacementStart() : 0,
                               here ? event->replacementLength() : 0);
    while (!rest.isEmpty() && appliedFocusRow_ > 0) {
        target = appliedFocusRow_;
        appliedFocusRow_ = 0;
        rest = commitToRow(target, rest, 0, 0);
    }
    inCommit_ = false;
    // The code the same event begins, once the commit is in the rows.
    model_->countPreedit(preedit.preeditString());
    if (waiting > 0 && appliedFocusRow_ == 0 && !inputs_.at(target - 1)->hasFocus()) {
        // The row that took over did not complete: the focus is still to move there.
        pendingFocusRow_ = target;
    }
    // The next code's preedit shows in the box that has the focus.
    const int focused = focusedRow();
    RowEdit* shown = inputs_.at((focused > 0 ? focused : target) - 1);
    if (!preedit.preeditString().isEmpty() || !preedit.attributes().isEmpty() ||
        shown->composing()) {
        shown->applyInputMethodEvent(&preedit);
    }
    if (pendingFocusRow_ > 0) {
        scheduleFocusSettle();
    }
    guardClipboard();
}

QString TypingPage::commitToRow(int k, const QString& commit, int replacementStart,
                                int replacementLength) {
    RowEdit* box = inputs_.at(k - 1);
    const int start = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
    const int topLine = TopLine();
    QInputMethodEvent only;
    only.setCommitString(commit, replacementStart, replacementLength);
    // A commit that replaces text around the caret is taken as it stands.
    const bool plain = replacementStart == 0 && replacementLength == 0;
    pendingCommit_ = {k, start, plain ? int(commit.size()) : 0};
    carried_.clear();
    box->applyInputMethodEvent(&only);
    pendingCommit_ = {};
    QString rest = std::exchange(carried_, QString());
    if (!rest.isEmpty() && TopLine() == topLine) {
        // The box still shows the row's line: its caret stays after what the row took.
        box->setCursorPosition(start + int(commit.size() - rest.size()));
    }
    return rest;
}

void TypingPage::countKeyEvent(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        model_->countRefusedPaste();
    }
    const SeenKey key{event->nativeScanCode(), quint32(event->timestamp())};
    // An input method that hands a key it does not want back to the box (fcitx5) sends it anew,
    // with the key code but without the window system's time: it is the latest key of that code.
    SeenKey* match = nullptr;
    for (std::size_t i = 1; i <= seenKeys_.size(); ++i) {
        SeenKey& seen = seenKeys_[(nextSeenKey_ + seenKeys_.size() - i) % seenKeys_.size()];
        if (seen.code != 0 && seen.code == key.code && (seen.time == key.time || key.time == 0)) {
            match = &seen;
            break;
        }
    }
    if (match) {
        // Counted when the window system delivered it.
        *match = SeenKey{};
        return;
    }
    QChar pressed;
    if (event->key() == Qt::Key_Backspace) {
        pressed = u'\b';
    } else if (event->text().size() == 1 && event->text().at(0).isLetter() &&
               event->text().at(0).unicode() < 0x80) {
        pressed = event->text().at(0).toLower();
    }
    model_->countKeyPress(pressed);
}

bool TypingPage::eventFilter(QObject* watched, QEvent* event) {
    if (everyWindowLoss_ && watched == owner_->window()) {
        // The window that took over, as of now: the events may come after it was shown and
        // even after it went again.
        const QWidget* now = QApplication::activeWindow();
        const bool ownBox = now && now != watched && qobject_cast<const QDialog*>(now) &&
                            now->windowModality() != Qt::NonModal;
        if (event->type() == QEvent::WindowDeactivate && !ownBox) {
            windowLeft();
        } else if (event->type() == QEvent::WindowActivate) {
            windowReturned();
        }
        return QObject::eventFilter(watched, event);
    }
    const qsizetype index = inputs_.indexOf(static_cast<RowEdit*>(watched));
    if (index < 0) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (!forwardingKey_) {
                countKeyEvent(static_cast<QKeyEvent*>(event));
            }
            if (pendingFocusRow_ > 0) {
                // A key that the input method let through goes where typing went on.
                const int row = std::exchange(pendingFocusRow_, 0);
                GuardInput(row);
                const std::unique_ptr<QKeyEvent> moved(static_cast<QKeyEvent*>(event)->clone());
                forwardingKey_ = true;
                QApplication::sendEvent(inputs_.at(row - 1), moved.get());
                forwardingKey_ = false;
                return true;
            }
            GuardInput(int(index) + 1);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            GuardInput(int(index) + 1);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

QFont typingRowFont() {
    return rowFont();
}

}  // namespace dazi
