#include "student/test_window.h"

#include <QApplication>
#include <QLabel>

#include "platform/activation.h"
#include "platform/fonts.h"
#include "shell/forms.h"
#include "typing/typing_page.h"

namespace dazi {

namespace {

TypingPageLayout testPageLayout() {
    TypingPageLayout layout;
    layout.rows = {
        {QRect(13, 23, 754, 18), QRect(12, 37, 753, 22), QRect(11, 60, 755, 25)},
        {QRect(12, 86, 753, 18), QRect(12, 103, 752, 22), QRect(13, 125, 753, 24)},
        {QRect(11, 150, 755, 18), QRect(12, 167, 753, 22), QRect(13, 190, 752, 23)},
        {QRect(11, 216, 753, 18), QRect(13, 231, 751, 22), QRect(13, 254, 752, 23)},
        {QRect(12, 279, 752, 18), QRect(12, 293, 753, 22), QRect(13, 316, 751, 25)},
        {QRect(11, 342, 753, 18), QRect(12, 358, 752, 22), QRect(13, 377, 750, 24)},
        {QRect(13, 403, 751, 18), QRect(13, 418, 752, 22), QRect(13, 443, 751, 24)},
        {QRect(12, 468, 752, 18), QRect(12, 484, 752, 22), QRect(13, 505, 752, 24)},
    };
    layout.scrollBar = QRect(773, 50, 19, 458);
    layout.beepBox = QRect(13, 1, 97, 17);
    layout.beepBoxName = QStringLiteral("CheckBox1");
    layout.beepBoxFont = windowsFont(QStringLiteral("仿宋_GB2312"), 13);
    layout.beepBoxText = Qt::magenta;
    layout.beepBoxBackground = QColor(166, 202, 240);  // sky blue
    layout.labelBackground = Qt::white;
    layout.shortTextMessage =
        QStringLiteral("信息：教师机发来的样文行数少于8行，系统无法继续，请报告。");
    layout.focusFirstRowAtStart = false;
    return layout;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("打字测试（QV）3.0  "));
    setMinimumSize(800, 540);
    page_ = new TypingPage(this, testPageLayout());
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm2::FormActivate);
}

void TForm2::FormActivate() {}

}  // namespace dazi
