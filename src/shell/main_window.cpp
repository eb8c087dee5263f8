// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "platform/activation.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/program_version.h"
#include "platform/services.h"

namespace dazi {

namespace {

const QColor kMoneyGreen(192, 220, 192);
// Both pictureFiles() and the constructor use these names, so the pictures decoded ahead are the
// ones the buttons ask for.
const QString kTestPicture = QStringLiteral("test.jpg");
const QString kPracticePicture = QStringLiteral("practice.jpg");

// The parent owns the returned button. The hint is always set as the tooltip, while the caption
// appears only when the picture cannot be had.
QToolButton* makePictureButton(QWidget* parent, const char* name, const QRect& rect,
                               const QString& pictureFile, const QString& caption,
                               const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    const QPixmap pixmap = picture(pictureFile);
    if (pixmap.isNull()) {
        // A picture missing from the folder: the button says what it does in words.
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setIcon(QIcon(pixmap));
        // The icon stays 8 pixels smaller than the button each way, leaving room for its frame: a
        // button of 89 by 137 gets an icon area of 81 by 129.
        button->setIconSize(rect.size() - QSize(8, 8));
    }
    return button;
}

}  // namespace

QStringList TForm1::pictureFiles() {
    return {kTestPicture, kPracticePicture};
}

// Everything below the menu bar is placed by fixed coordinates inside client, so a change to
// client's size means moving the labels, frames and buttons by hand.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    // CustomizeWindowHint drops the default title bar buttons; only the title and the close button
    // are asked for, as the window has one fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("欢迎使用!"));

    auto* client = new QWidget(this);
    client->setFixedSize(536, 328);
    // A child widget does not paint its palette's background by itself, so without this the green
    // would not show.
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, kMoneyGreen);
    client->setPalette(palette);
    // The menu bar above the window's client area, as a main window has it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    layout->addWidget(client);

    makeLabel(client, "Label1", QRect(64, 40, 400, 56), QStringLiteral("打字测试（QV）"),
              windowsFont(QStringLiteral("楷体_GB2312"), 56, true, true), Qt::blue);
    makeLabel(client, "Label5", QRect(448, 78, 83, 37), QStringLiteral("v") + programVersion(),
              windowsFont(QStringLiteral("MS Sans Serif"), 32, true, true), Qt::magenta);

    // A label without text serves as the coloured band at the bottom. It reaches past client on
    // purpose of its numbers: 295 + 35 = 330 against a height of 328, so its outer edges are cut
    // off.
    auto* strip = new QLabel(client);
    strip->setObjectName(QStringLiteral("Label2"));
    strip->setGeometry(-2, 295, 540, 35);
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    strip->setPalette(stripPalette);
    // Made after the strip, which starts at the same height of 295: later siblings lie on top, so
    // the sunken line stays visible.
    auto* separator = new QFrame(client);
    separator->setObjectName(QStringLiteral("Panel1"));
    separator->setGeometry(-2, 295, 541, 5);
    separator->setFrameShape(QFrame::Panel);
    separator->setFrameShadow(QFrame::Sunken);
    auto* top = new QFrame(client);
    top->setObjectName(QStringLiteral("Panel2"));
    top->setGeometry(-2, -1, 540, 3);
    top->setFrameShape(QFrame::Panel);
    top->setFrameShadow(QFrame::Sunken);

    BitBtn1 = makePictureButton(client, "BitBtn1", QRect(136, 128, 89, 137), kTestPicture,
                                QStringLiteral("打字测试"),
                                QStringLiteral("将与教师机连接，进行打字测试。"));
    BitBtn2 = makePictureButton(client, "BitBtn2", QRect(283, 128, 89, 137), kPracticePicture,
                                QStringLiteral("打字练习"), QStringLiteral("将进入练习打字页面。"));
    connect(BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QToolButton::clicked, this, &TForm1::BitBtn2Click);
    // Practice has the focus when the window first opens, which agrees with the default that
    // keyPressEvent gives to Enter.
    BitBtn2->setFocus();

    N5 = menuBar_->addMenu(QStringLiteral(" 系 统"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = N5->addAction(QStringLiteral("启动教师机（测试模式）"), this, &TForm1::N6Click);
    N6->setObjectName(QStringLiteral("N6"));
    N8 = N5->addAction(QStringLiteral("关于..."), this, &TForm1::N8Click);
    N8->setObjectName(QStringLiteral("N8"));
    N9 = N5->addAction(QStringLiteral("帮助(？)"), this, &TForm1::N9Click);
    N9->setObjectName(QStringLiteral("N9"));

    move(192, 129);
    // This comes after the menu is filled because the size hint is client's 536 by 328 plus the
    // height of the menu bar.
    setFixedSize(sizeHint());
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm1::FormActivate);
}

// The tooltip colours and the application name belong to the whole process, not just this window.
// Each value is set outright, so running this again on a later activation changes nothing more.
void TForm1::FormActivate() {
    setWindowTitle(QStringLiteral("欢迎使用!"));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0, 255, 255));
    QToolTip::setPalette(tips);
    QApplication::setApplicationName(QStringLiteral("打字"));
}

// The signal's handler runs before emit returns, so the next window is up before this one hides. A
// handler that wants this window back must queue that, as ProgramWindows::withRoles does, or the
// hide() here would undo it.
void TForm1::BitBtn1Click() {
    emit signInRequested();
    hide();
}

// The handler reads this window's frame to centre what comes next. When practice asks for a
// sign-in, that dialog runs inside the emit, so this window stays visible behind it until the
// dialog is answered.
void TForm1::BitBtn2Click() {
    emit practiceRequested();
    hide();
}

void TForm1::N6Click() {
    emit teacherRequested();
    hide();
}

// The about window's backRequested signal brings this window up again.
void TForm1::N8Click() {
    emit aboutRequested();
    hide();
}

// Help opens in another program, so unlike the other commands this one leaves the main window
// showing.
void TForm1::N9Click() {
    const QString helpFile = programFile(program_files::kHelp);
    if (!QFile::exists(helpFile)) {
        services().dialogs->systemError(
            this, QStringLiteral("该帮助文件被破坏或被删除，\r无法运行。"), Dialogs::Icon::None);
    }
    // Without a CHM viewer the desktop hands the file to a web browser, which cannot show it.
    if (!services().desktop->hasOpenerFor(helpFile)) {
        services().dialogs->information(
            this,
            QStringLiteral("这台计算机上没有阅读帮助文件（help.chm）的程序。\r"
                           "请安装软件包 xchm（命令：sudo apt install xchm），然后再打开帮助。"));
        return;
    }
    services().desktop->open(helpFile);
}

// A key arrives here only when the focused child has not taken it itself.
void TForm1::keyPressEvent(QKeyEvent* event) {
    // The right picture button is the default button: Enter takes it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The left button is the one exception to the default: with the focus moved there, Enter
        // starts the test instead of practice.
        if (BitBtn1->hasFocus()) {
            BitBtn1Click();
        } else {
            BitBtn2Click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hiding sends no close event, so moving to another window does not come through here; only a real
// close ends the program, with exit code 0.
void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    services().programEnd->end(0);
}

}  // namespace dazi
