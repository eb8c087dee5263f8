// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "platform/desktop.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/program_version.h"
#include "platform/services.h"

namespace dazi {

// Supplies the texts of the about window and draws the window itself, a white card on grey with
// labels placed at fixed points. The constructor takes its texts from AboutInfo, which asks the
// program for its version, licence, release date and page. Clicks on the logo, the page's path and
// the cross reach the window through its event filter, which calls Image1Click or Label8Click. The
// fixed positions in the constructor and the card drawn in paintEvent belong together, so a change
// of one has to be matched in the other.
QString AboutInfo::title() {
    return QStringLiteral(" 打字测试(QV) ") + programVersion() + QStringLiteral("   ");
}
QString AboutInfo::name() {
    return QStringLiteral("打字（dazi）");
}
QString AboutInfo::version() {
    return QStringLiteral("版本：") + programVersion();
}
QString AboutInfo::licence() {
    return QStringLiteral("许可证：") + programLicence();
}
QString AboutInfo::maker() {
    return QStringLiteral("dazi 开发者");
}
QString AboutInfo::projectPage() {
    // The namespace must be written out: inside the class the plain name finds this member, which
    // takes no argument.
    return dazi::projectPage(QCoreApplication::applicationDirPath());
}
QString AboutInfo::projectPageUrl() {
    return QUrl::fromLocalFile(projectPage()).toString();
}
// The numbers go in without padding, so March reads 3月, not 03月.
QString AboutInfo::rights() {
    const QDate made = programReleaseDate();
    return QStringLiteral("自由软件，不提供任何担保。制作于%1年%2月")
        .arg(made.year())
        .arg(made.month());
}

namespace {

// Places a label by its top left corner. No layout manages it, so it is sized here, after the font
// is set, because the size depends on the font.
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
    // The fill uses the palette's Window colour and happens before paintEvent, which then draws
    // only the card.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(160, 160, 164));
    setPalette(palette);

    makeText(this, "Label9", QPoint(47, 27), AboutInfo::title(), Qt::magenta,
             windowsFont(QStringLiteral("仿宋_GB2312"), 24));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture(QStringLiteral("logo.jpg")));
    Image1->setGeometry(64, 72, 64, 64);
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are watched from here.
    Image1->installEventFilter(this);

    const QFont small = windowsFont(QStringLiteral("MS Sans Serif"), 12);
    // Beside the logo the program, its version, its licence and its makers; below it the
    // project's page (which the logo opens too) and the rights line.
    makeText(this, "Label2", QPoint(140, 72), AboutInfo::name(), Qt::blue, small);
    makeText(this, "Label3", QPoint(140, 88), AboutInfo::version(), Qt::blue, small);
    makeText(this, "Label4", QPoint(140, 104), AboutInfo::licence(), Qt::blue, small);
    makeText(this, "Label6", QPoint(140, 120), AboutInfo::maker(), Qt::blue, small);
    // A build tree's README may lie deep: the path is shortened in its middle to the card's
    // width, and shown whole in the tool-tip.
    const QString page = AboutInfo::projectPage();
    Label5 = makeText(this, "Label5", QPoint(40, 142), page, Qt::blue, small);
    // 332 is where the card ends (11 + 321), 8 is a gap and 40 the label's left edge, which leaves
    // 284 pixels for the path.
    const int pageWidth = 332 - 8 - 40;
    Label5->setText(Label5->fontMetrics().elidedText(page, Qt::ElideMiddle, pageWidth));
    // makeText sized the label for the whole path; without a second fit it would keep that width
    // after the shortening.
    Label5->adjustSize();
    Label5->setToolTip(page);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);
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
    // The labels are child widgets and are painted after this, so they lie on top of the card.
    const QRect card(11, 9, 321, 177);
    painter.drawRoundedRect(card, 12, 12);
    // The same grey as the window's background makes the four circles look like holes punched
    // through the card; change both together.
    painter.setBrush(QColor(160, 160, 164));
    const int d = 17;
    // Each circle starts 6 pixels in from its corner; on the right and at the bottom its diameter
    // is taken off too. The top right corner (331, 9) gives a circle at (308, 15).
    for (const QPoint& corner :
         {card.topLeft() + QPoint(6, 6), card.topRight() + QPoint(-6 - d, 6),
          card.bottomLeft() + QPoint(6, -6 - d), card.bottomRight() + QPoint(-6 - d, -6 - d)}) {
        painter.drawEllipse(QRect(corner, QSize(d, d)));
    }
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // The cast is valid only because the event's type was tested first.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (watched == Label8) {
                Label8Click();
                // True ends the event here, so the label doesn't get the release; other events go
                // on as usual.
                return true;
            }
            if (watched == Image1 || watched == Label5) {
                Image1Click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm6::Label8Click() {
    // Directly connected slots run within the emit, while this window is still visible. Hiding
    // keeps the window and its labels, so it can be shown again.
    emit backRequested();
    hide();
}

void TForm6::Image1Click() {
    // Opens the full address, not the shortened text that Label5 shows.
    services().desktop->open(AboutInfo::projectPageUrl());
}

}  // namespace dazi
