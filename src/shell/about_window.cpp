#include "shell/about_window.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "platform/desktop.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/services.h"

namespace dazi {

const QString AboutInfo::maker() {
    return QStringLiteral("竹影教学软件坊");
}
const QString AboutInfo::author() {
    return QStringLiteral("作者：课堂打字开发组");
}
const QString AboutInfo::town() {
    return QStringLiteral("示例镇");
}
const QString AboutInfo::webAddress() {
    return QStringLiteral("https://dazi.example.org/");
}
const QString AboutInfo::mailAddress() {
    return QStringLiteral("dazi@example.org");
}
const QString AboutInfo::rights() {
    return QStringLiteral("版权所有，保留一切权利。制作于2026年12月");
}

namespace {

QLabel* makeText(QWidget* parent, const char* name, const QPoint& at, const QString& text,
                 const QColor& color, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->move(at);
    label->adjustSize();
    return label;
}

}  // namespace

TForm6::TForm6(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form6"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(347, 198);
    move(252, 171);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(160, 160, 164));
    setPalette(palette);

    makeText(this, "Label9", QPoint(47, 27), QStringLiteral(" 打字测试(QV) 3.0   "), Qt::magenta,
             windowsFont(QStringLiteral("仿宋_GB2312"), 24));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture(QStringLiteral("logo.jpg")));
    Image1->setGeometry(64, 72, 64, 64);
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);

    const QFont small = windowsFont(QStringLiteral("MS Sans Serif"), 12);
    // Beside the logo the maker, the author, the town and the mail address; below it the web
    // address and the rights line.
    makeText(this, "Label2", QPoint(140, 72), AboutInfo::maker(), Qt::blue, small);
    makeText(this, "Label3", QPoint(140, 88), AboutInfo::author(), Qt::blue, small);
    makeText(this, "Label4", QPoint(140, 104), AboutInfo::town(), Qt::blue, small);
    makeText(this, "Label6", QPoint(140, 120), AboutInfo::mailAddress(), Qt::blue, small);
    makeText(this, "Label5", QPoint(64, 142), AboutInfo::webAddress(), Qt::blue, small);
    makeText(this, "Label7", QPoint(40, 162), AboutInfo::rights(), Qt::red, small);

    Label8 = makeText(this, "Label8", QPoint(331, 4), QStringLiteral("×"), Qt::red,
                      windowsFont(QStringLiteral("MS Sans Serif"), 12, true));
    Label8->setToolTip(QStringLiteral(" 关 闭"));
    Label8->setCursor(Qt::PointingHandCursor);
    Label8->installEventFilter(this);
}

void TForm6::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QRect card(11, 9, 321, 177);
    painter.drawRoundedRect(card, 12, 12);
    painter.setBrush(QColor(160, 160, 164));
    const int d = 17;
    for (const QPoint& corner :
         {card.topLeft() + QPoint(6, 6), card.topRight() + QPoint(-6 - d, 6),
          card.bottomLeft() + QPoint(6, -6 - d), card.bottomRight() + QPoint(-6 - d, -6 - d)}) {
        painter.drawEllipse(QRect(corner, QSize(d, d)));
    }
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (watched == Label8) {
                Label8Click();
                return true;
            }
            if (watched == Image1) {
                Image1Click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm6::Label8Click() {
    emit backRequested();
    hide();
}

void TForm6::Image1Click() {
    services().desktop->open(AboutInfo::webAddress());
}

}  // namespace dazi
