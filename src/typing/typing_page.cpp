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
    : QObject(owner),
      owner_(owner),
      layout_(layout),
      model_(new TypingModel(int(layout.rows.size()), this)) {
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

void TypingPage::RowChanged(int k) {
    model_->RowChanged(k, input(k)->text());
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
        for (int k = 1; k <= rowCount; ++k) {
            input(k)->setText(model_->rowText(k));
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
        input(changes.focusRow)->setFocus();
    }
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

}  // namespace dazi
