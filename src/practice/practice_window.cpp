#include "practice/practice_window.h"

#include <QApplication>

#include "platform/activation.h"
#include "platform/fonts.h"
#include "shell/forms.h"
#include "typing/typing_page.h"

namespace dazi {

namespace {

TypingPageLayout practicePageLayout() {
    TypingPageLayout layout;
    layout.rows = {
        {QRect(42, 159, 556, 18), QRect(42, 177, 557, 22), QRect(42, 199, 558, 25)},
        {QRect(42, 223, 557, 18), QRect(42, 241, 558, 22), QRect(42, 263, 557, 24)},
        {QRect(42, 287, 557, 18), QRect(42, 305, 557, 22), QRect(42, 327, 557, 23)},
    };
    layout.scrollBar = QRect(602, 179, 19, 152);
    layout.beepBox = QRect(46, 365, 98, 23);
    layout.beepBoxName = QStringLiteral("CheckBox2");
    layout.beepBoxFont = windowsFont(QStringLiteral("仿宋_GB2312"), 13);
    layout.beepBoxText = Qt::black;
    layout.labelBackground = QApplication::palette().color(QPalette::Button);
    layout.shortTextMessage = QStringLiteral("信息：样文的行数少于3行，系统无法继续。");
    layout.focusFirstRowAtStart = true;
    return layout;
}

}  // namespace

TForm8::TForm8(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form8"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(662, 423);
    page_ = new TypingPage(this, practicePageLayout());
}

void TForm8::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm8::FormActivate);
}

void TForm8::FormActivate() {}

}  // namespace dazi
