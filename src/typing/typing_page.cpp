#include "typing/typing_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/services.h"
#include "platform/speaker.h"
#include "typing/comparison.h"

namespace dazi {

namespace {

// An input box that does not select its text when it gets the focus, also not by Tab.
class RowEdit final : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (hasSelectedText()) {
            deselect();
        }
    }
};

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
    : QObject(owner), owner_(owner), rowCount_(int(layout.rows.size())), layout_(layout) {
    const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    for (int k = 1; k <= rowCount_; ++k) {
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
    for (int k = 1; k <= rowCount_; ++k) {
        auto* input = new RowEdit(owner);
        input->setObjectName(QStringLiteral("Edit%1").arg(k));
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
        connect(input, &QLineEdit::textChanged, this, [this, k] { RowChanged(k); });
    }
    if (rowCount_ > 1) {
        for (int k = 1; k < rowCount_; ++k) {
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
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { ShowLines(); });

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
}

void TypingPage::setSampleLines(const QList<QByteArray>& lines) {
    const int count = int(qMin<qsizetype>(lines.size(), kMaxLines));
    for (int i = 1; i <= kMaxLines; ++i) {
        sampleLines_[i] = i <= count ? lines.at(i - 1) : QByteArray();
    }
    lineCount_ = count;
}

bool TypingPage::StartPage() {
    bool usable = true;
    if (lineCount_ < rowCount_) {
        usable = false;
        if (Speaker* speaker = services().speaker) {
            speaker->beep(2000, 480);
        }
        if (Dialogs* dialogs = services().dialogs) {
            dialogs->information(owner_, layout_.shortTextMessage);
        }
        lineCount_ = rowCount_;
        for (int k = 1; k <= rowCount_; ++k) {
            markerLabel(k)->hide();
            sampleLabel(k)->hide();
        }
    }
    for (int i = 1; i <= lineCount_; ++i) {
        typedLines_[i].clear();
        lineCorrect_[i] = 0;
    }
    if (textStarted_) {
        QList<QByteArray> lines;
        lines.reserve(lineCount_);
        for (int i = 1; i <= lineCount_; ++i) {
            lines.append(sampleLines_[i]);
        }
        textStarted_(lines);
    }
    topLine_ = 1;
    scrollBar_->setMaximum(lineCount_ - rowCount_ + 1);
    scrollBar_->setMinimum(1);
    for (int k = 1; k <= rowCount_; ++k) {
        sampleLabel(k)->setText(fromGbk(sampleLines_[k]));
    }
    if (layout_.focusFirstRowAtStart) {
        input(1)->setFocus();
    }
    return usable;
}

void TypingPage::ShowLines() {
    // The comparisons a repaint sets off must stay silent: untick the box for its length.
    const bool wasTicked = beepBox_->isChecked();
    if (wasTicked) {
        beepBox_->setChecked(false);
    }
    topLine_ = scrollBar_->value();
    for (int k = 1; k <= rowCount_; ++k) {
        sampleLabel(k)->setText(fromGbk(sampleLines_[topLine_ + k - 1]));
    }
    // A box whose text changes runs RowChanged at once, which may advance the pager and repaint
    // again, nested; so the line is looked up under the current TopLine every time.
    for (int k = 1; k <= rowCount_; ++k) {
        input(k)->setText(fromGbk(typedLines_[topLine_ + k - 1]));
    }
    if (wasTicked) {
        beepBox_->setChecked(true);
    }
}

void TypingPage::RowChanged(int k) {
    QByteArray typed = toGbk(input(k)->text());
    const int line = topLine_ + k - 1;
    if (hintLookup_) {
        hintLookup_(nextCharacterKey(sampleLines_[line], typed.size()));
    }
    if (isComplete(typed, sampleLines_[line])) {
        if (k < rowCount_) {
            input(k + 1)->setFocus();
        } else {
            if (topLine_ + rowCount_ - 1 < lineCount_) {
                // The text that completed the line is counted for that line before the page
                // moves it up a row.
                compareAndStore(k, typed, line);
                scrollBar_->setValue(scrollBar_->value() + 1);
            }
            input(rowCount_)->setFocus();
        }
    }
    // After an advance the box holds the next line's text under the new TopLine.
    typed = toGbk(input(k)->text());
    compareAndStore(k, typed, topLine_ + k - 1);
}

void TypingPage::compareAndStore(int k, const QByteArray& typed, int line) {
    const RowComparison result = compareRow(typed, sampleLines_[line]);
    lineCorrect_[line] = result.correct;
    markerLabel(k)->setText(QString::fromLatin1(result.marker));
    if (result.lastWrong && beepBox_->isChecked()) {
        if (Speaker* speaker = services().speaker) {
            speaker->beep(2000, 30);
        }
    }
    typedLines_[line] = typed;
}

void TypingPage::GuardInput(int k) {
    pasteGuard_->selectAll();
    const QString guard = pasteGuard_->selectedText();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(guard, QClipboard::Clipboard);
    // On X11 a middle click pastes the selection: it must hold the guard text too.
    if (clipboard->supportsSelection()) {
        clipboard->setText(guard, QClipboard::Selection);
    }
    input(k)->setFocus();
}

bool TypingPage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const qsizetype index = inputs_.indexOf(static_cast<QLineEdit*>(watched));
            if (index >= 0) {
                GuardInput(int(index) + 1);
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

QByteArray TypingPage::SampleLine(int line) const {
    return line >= 1 && line <= kMaxLines ? sampleLines_[line] : QByteArray();
}

QByteArray TypingPage::TypedLine(int line) const {
    return line >= 1 && line <= kMaxLines ? typedLines_[line] : QByteArray();
}

qint32 TypingPage::LineCorrect(int line) const {
    return line >= 1 && line <= kMaxLines ? lineCorrect_[line] : 0;
}

qint32 TypingPage::CorrectTotal() const {
    qint32 total = 0;
    for (int i = 1; i <= lineCount_; ++i) {
        total += lineCorrect_[i];
    }
    return total;
}

}  // namespace dazi
