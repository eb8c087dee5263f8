// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/sign_in_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/activation.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/services.h"
#include "student/student_session.h"

namespace dazi {

namespace {

// Builds the student's sign-in form and leads it from the rules to a saved record. The window
// opens low, with the rules and a tick box in sight; ticking the box makes it high enough for name
// and class, and the submit button comes on once both hold text. A confirmed submit hands the two
// texts to the session, and the next window is called for only after the record is written.
// Closing asks for the main window instead.
const QColor kMoneyGreen(192, 220, 192);
// The colour Windows gives scroll-bar tracks; Qt has no role for it.
const QColor kScrollBarGrey(200, 200, 200);
const QColor kNavy(0, 0, 128);

const char16_t kRules[] =
    u"请阅读：\r\r1、测试前应先确认与教师机的网络连接良好。\r\r2、在测试过程中，不能非正常退出本程"
    u"序"
    u"或关机，否则可能无成绩。\r\r3、得到教师的开始通知后，再“向教师机提交信息”。\r\r4、请注意纪律,"
    u"保持安静,不要相互交流。\r\r5、阅读完毕后单击下面的内容。";

// Changes one role in a copy of the widget's palette, so its other colours stay. The callers that
// set Window also switch on autoFillBackground, without which a plain child widget would not paint
// that colour.
void setColours(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QPoint& at, const QString& text,
                  const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setColours(label, QPalette::WindowText, colour);
    label->move(at);
    // Comes after the font is set, because the size is measured from text and font together.
    label->adjustSize();
    return label;
}

// The rules as rich text whose empty lines are half as high: the fallback fonts of this
// platform set lines further apart than the Windows font did, and the panel must show every
// rule down to the last one, which tells the student what to do next.
QString rulesHtml(const QString& rules) {
    QString html;
    // Two "\r" in a row leave an empty string between them: the heading, "\r\r" and rule 1 split
    // into three parts, and the middle one becomes the low spacer paragraph.
    for (const QString& line : rules.split(QLatin1Char('\r'))) {
        html += line.isEmpty()
                    ? QStringLiteral("<p style=\"margin:0; font-size:6px\">&nbsp;</p>")
                    : QStringLiteral("<p style=\"margin:0\">%1</p>").arg(line.toHtmlEscaped());
    }
    return html;
}

QFrame* makeStrip(QWidget* parent, const char* name, const QRect& rect, const QColor& colour) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(QString::fromLatin1(name));
    strip->setGeometry(rect);
    strip->setAutoFillBackground(true);
    setColours(strip, QPalette::Window, colour);
    return strip;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& rect, const QColor& colour) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(rect);
    edit->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 16));
    setColours(edit, QPalette::Text, colour);
    return edit;
}

}  // namespace

TForm5::TForm5(StudentSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("Form5"));
    setWindowFlags(Qt::Tool);
    setWindowTitle(QStringLiteral("打字测试----登录    （学生机）"));
    // At 204 pixels the window ends above Label1 at y = 212, so the name, class and submit
    // controls exist from the start but lie out of sight until CheckBox1Click.
    setFixedSize(467, kCollapsedHeight);
    move(177, 107);
    setAutoFillBackground(true);
    setColours(this, QPalette::Window, kScrollBarGrey);

    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(8, 8, 452, 161);
    Panel4->setFrameShape(QFrame::Box);
    Panel4->setLineWidth(1);
    Panel4->setAutoFillBackground(true);
    setColours(Panel4, QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    Label2 = makeLabel(Panel4, "Label2", QPoint(16, 8), QString(),
                       windowsFont(QStringLiteral("仿宋_GB2312"), 13), kNavy);
    // makeLabel made this a plain-text label and measured it empty, so the format is switched
    // before the markup goes in and the size is taken again afterwards.
    Label2->setTextFormat(Qt::RichText);
    Label2->setText(rulesHtml(QString::fromUtf16(kRules)));
    Label2->adjustSize();

    CheckBox1 = new QCheckBox(QStringLiteral("我已阅读以上内容"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(22, 172, 153, 25);
    CheckBox1->setFont(windowsFont(QStringLiteral("仿宋_GB2312"), 13));
    setColours(CheckBox1, QPalette::WindowText, Qt::blue);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm5::CheckBox1Click);

    Label1 = makeLabel(this, "Label1", QPoint(24, 212), QStringLiteral("请填写下列信息"),
                       windowsFont(QStringLiteral("楷体_GB2312"), 15, true), Qt::red);
    // From x = 24 a width of 126 ends at 150, just short of the strip that starts at 153.
    Label1->resize(126, 18);
    makeStrip(this, "Panel3", QRect(153, 222, 317, 2), kMoneyGreen);
    const QFont labelFont = windowsFont(QStringLiteral("MS Sans Serif"), 16, true);
    Label3 =
        makeLabel(this, "Label3", QPoint(61, 242), QStringLiteral("姓名："), labelFont, Qt::black);
    Label4 =
        makeLabel(this, "Label4", QPoint(60, 284), QStringLiteral("班级："), labelFont, Qt::black);

    Edit1 = makeEdit(this, "Edit1", QRect(118, 236, 121, 28), Qt::black);
    Edit2 = makeEdit(this, "Edit2", QRect(120, 279, 121, 28), Qt::black);
    // Only Edit1 is filtered; Enter in Edit2 keeps the line edit's own handling.
    Edit1->installEventFilter(this);
    connect(Edit1, &QLineEdit::textChanged, this, &TForm5::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TForm5::Edit2Change);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(280, 236, 81, 96);
    Image1->setScaledContents(true);
    Image1->setPixmap(picture(QStringLiteral("signin.jpg")));

    BitBtn1 = new QPushButton(QStringLiteral("向教师机提交信息"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(70, 327, 169, 33);
    BitBtn1->setFont(windowsFont(QStringLiteral("楷体_GB2312"), 16, true));
    setColours(BitBtn1, QPalette::ButtonText, Qt::blue);
    // Both boxes start empty, and updateSubmit relies on the button being off until both are
    // filled.
    BitBtn1->setEnabled(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);

    makeStrip(this, "Panel1", QRect(-1, 376, 470, 7), kMoneyGreen);
}

void TForm5::CheckBox1Click() {
    if (!CheckBox1->isChecked()) {
        return;
    }
    // The height is the window's outer one, frame and caption included.
    const int frameExtra = frameGeometry().height() - geometry().height();
    // setFixedHeight sets the inner height: with 30 pixels of frame and caption, 428 becomes 398,
    // which still shows Panel1 down to y = 383. A negative difference counts as 0.
    setFixedHeight(kExpandedOuterHeight - qMax(frameExtra, 0));
    // Makes the step one-way: the box can't be unticked, so the form stays unfolded.
    CheckBox1->setEnabled(false);
    Edit1->setFocus();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return and the keypad's Enter both arrive as character 13. Returning true then
            // swallows the key, so Edit1 itself never handles it.
            Edit1KeyPress(QChar(13));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm5::Edit1KeyPress(QChar key) {
    if (key == QChar(13)) {
        Edit2->setFocus();
    }
}

// Keeps the button enabled exactly while both boxes hold text. With a name typed and no class
// neither branch acts, and the button is still off; the first character of the class turns it on,
// and emptying either box turns it off. Blanks count as text.
void TForm5::updateSubmit(QLineEdit* changed, QLineEdit* other) {
    if (changed->text().isEmpty()) {
        BitBtn1->setEnabled(false);
    } else if (!other->text().isEmpty()) {
        BitBtn1->setEnabled(true);
    }
}

void TForm5::Edit1Change() {
    updateSubmit(Edit1, Edit2);
}

void TForm5::Edit2Change() {
    updateSubmit(Edit2, Edit1);
}

void TForm5::BitBtn1Click() {
    if (services().dialogs->question(this, QStringLiteral("请确认！"),
                                     StudentSession::signInQuestion(Edit1->text(), Edit2->text()),
                                     Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    // The boxes are read again: they may have changed while the question was open.
    QString error;
    if (!session_.signIn(Edit1->text(), Edit2->text(), &error)) {
        services().dialogs->fileError(this, error);
        // The window stays open with both texts in place, so the student can submit again.
        return;
    }
    // Must follow a successful signIn, since the sitting reads the record back from disk when it
    // starts.
    emit signInConfirmed();
    hide();
}

void TForm5::FormCloseQuery(bool& canClose) {
    canClose = true;
    emit backRequested();
    // Hides without resetting anything, so the texts and the unfolded form are there when the
    // window is shown again.
    hide();
}

void TForm5::closeEvent(QCloseEvent* event) {
    runCloseQuery(this, event, &TForm5::FormCloseQuery);
}

}  // namespace dazi
