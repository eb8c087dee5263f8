// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/activation.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/pictures.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/program_version.h"
#include "platform/services.h"
#include "platform/text_lines.h"
#include "practice/practice_text.h"
#include "typing/typing_page.h"

namespace dazi {

namespace {

// The colour Windows gives scroll-bar tracks; Qt has no role for it.
const QColor kScrollBarColour(200, 200, 200);
const QColor kMaroon(128, 0, 0);

TypingPageLayout practicePageLayout() {
    TypingPageLayout layout;
    // The rows start 64 pixels apart (159, 223, 287), each with three rectangles stacked
    // downwards. The last ends at 327 + 23 = 350, just above the bottom strip at 353, so moving a
    // row means checking the strips too.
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

// A centred label on a white ground.
void centreOnWhite(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    // A label does not paint its own ground by default; without this the white set below would not
    // show.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
}

// A clock label: blue on white, centred, empty until the first tick.
QLabel* makeClockLabel(QWidget* parent, const char* name, int top) {
    QLabel* label = makeLabel(parent, name, QRect(430, top, 210, 24), QString(),
                              windowsFont(QStringLiteral("仿宋_GB2312"), 16), Qt::blue);
    centreOnWhite(label);
    return label;
}

// One of the thin fuchsia strips that frame the rows.
void makeStrip(QWidget* parent, const QRect& rect) {
    auto* strip = new QLabel(parent);
    strip->setGeometry(rect);
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    strip->setPalette(palette);
    // Strips are made after the page, so they are lowered beneath their siblings to keep them from
    // covering the rows.
    strip->lower();
}

}  // namespace

// The window keeps a reference to the session and its handlers use it throughout, so the session
// must outlive the window. Figures and hints stay in the run; the labels only repeat them.
TForm8::TForm8(PracticeSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("Form8"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(662, 423);
    setAutoFillBackground(true);
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kScrollBarColour);
        setPalette(palette);
    }
    // The page first: its input boxes lead the tab order.
    page_ = new TypingPage(this, practicePageLayout(), &session_.page());

    // The four strips close into one frame from 36 to 628 across and 153 to 356 down: 36 + 592
    // meets 625 + 3, and 153 + 203 meets 353 + 3. Change one and the others must follow.
    makeStrip(this, QRect(36, 153, 592, 3));
    makeStrip(this, QRect(36, 353, 592, 3));
    makeStrip(this, QRect(36, 153, 3, 203));
    makeStrip(this, QRect(625, 153, 3, 203));

    makeLabel(this, "Label3", QRect(8, 6, 200, 26),
              QStringLiteral("打字测试(QV)") + programVersion(),
              windowsFont(QStringLiteral("楷体_GB2312"), 19, true, true), kMaroon);
    makeLabel(this, "Label10", QRect(226, 40, 220, 64), QStringLiteral("打字练习"),
              windowsFont(QStringLiteral("楷体_GB2312"), 48, true, true), Qt::blue);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(42, 40, 160, 100);
    image->setScaledContents(true);
    image->setPixmap(picture(QStringLiteral("practice_window.jpg")));

    Label11 = makeClockLabel(this, "Label11", 48);
    Label12 = makeClockLabel(this, "Label12", 78);
    Label13 = makeClockLabel(this, "Label13", 108);

    CheckBox1 = new QCheckBox(QStringLiteral("五笔编码提示(仅供参考)"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(200, 362, 200, 20);
    CheckBox1->setFont(windowsFont(QStringLiteral("宋体"), 11));
    // Checked before the handler is connected, because CheckBox1Click uses Label2, which is made
    // only further down.
    CheckBox1->setChecked(true);
    // Focus by click only keeps the check box out of the Tab order, so Tab does not lead from the
    // typing to it.
    CheckBox1->setFocusPolicy(Qt::ClickFocus);
    {
        QPalette palette = CheckBox1->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        CheckBox1->setPalette(palette);
    }
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(200, 384, 240, 32);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setLineWidth(1);
    // One pixel in from each side of the 240 by 32 panel (238 by 30), so the label's white ground
    // leaves the panel's line visible.
    Label2 = makeLabel(Panel1, "Label2", QRect(1, 1, 238, 30), QString(),
                       windowsFont(QStringLiteral("宋体"), 16), Qt::red);
    centreOnWhite(Label2);

    BitBtn1 = new QPushButton(QStringLiteral("退出练习"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(520, 372, 100, 34);
    BitBtn1->setFont(windowsFont(QStringLiteral("楷体_GB2312"), 15));
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm8::BitBtn1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One tick a second. The timer is only set up here; FormActivate starts it once a text is
    // open.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm8::Timer1Timer);

    // A history that cannot be kept is said here, below the beep box, with the reason as a tip.
    QLabel* historyNotice = makeLabel(this, "HistoryNotice", QRect(8, 390, 188, 30), QString(),
                                      windowsFont(QStringLiteral("宋体"), 9), Qt::red);
    historyNotice->setWordWrap(true);
    // The label is also the context of the connection, so the lambda's pointer to it is never used
    // after the label is gone.
    connect(&session_.recorder(), &PracticeRecorder::historyNotice, historyNotice,
            [historyNotice](const QString& message, const QString& detail) {
                historyNotice->setText(message);
                historyNotice->setToolTip(detail);
            });

    // What could not be written before the end is said in a box, as the program ends.
    connect(&session_, &PracticeSession::historyNotKept, this,
            [this](const QString& error) { services().dialogs->fileError(this, error); });

    PracticeRun* run = &session_.run();
    // Hint lines come from the run as GBK bytes and are decoded only here, for display.
    connect(run, &PracticeRun::hintChanged, this,
            [this](const QByteArray& line) { Label2->setText(fromGbk(line)); });
    // The clock labels change only when the run reports a tick, and all three are then written
    // from its current figures. The window does no counting itself.
    connect(run, &PracticeRun::ticked, this, [this, run] {
        Label11->setText(QStringLiteral("时间过了 %1 秒").arg(run->ElapsedSeconds()));
        const Speeds speeds = run->speeds();
        Label12->setText(QStringLiteral("速度: %1 个字符/分钟").arg(speeds.charsPerMinute));
        Label13->setText(QStringLiteral("计算成汉字: %1 个/分钟").arg(speeds.hanziPerMinute));
    });
}

void TForm8::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm8::FormActivate);
}

// Reads only as many lines as the page has rows, since no more are seen at first. Nothing here
// opens the run or starts the clock: FormActivate opens the text itself, so practice does not
// depend on this having been called.
void TForm8::prepareShowing() {
    session_.run().prepare();
    // A missing or unreadable text is for the activation to report: here it only goes unprepared.
    const std::optional<QList<QByteArray>> lines =
        readLines(programFile(program_files::kPracticeText), page_->RowCount(), nullptr);
    if (lines) {
        page_->prepareGlyphs(*lines);
    }
    // The window's own labels, boxes and pictures, drawn once the same way.
    QImage scratch(size(), QImage::Format_RGB32);
    render(&scratch);
}

// Opens the practice text and begins the run, with three ways out. A missing text leads back to
// the text choice; another failure is reported and leaves the window up with neither page nor
// clock started; otherwise the page starts and then the clock.
void TForm8::FormActivate() {
    const PracticeRun::Opening opening = session_.run().open();
    if (opening.stop == PracticeRun::OpeningStop::TextMissing) {
        services().dialogs->systemError(
            this, QStringLiteral("系统运行所必须的程序不存在，\r无法继续运行,请重启本打字系统。"),
            Dialogs::Icon::None);
        // Asked for while this window is still up, so the text choice can appear before this one
        // goes.
        emit textChoiceRequested();
        hide();
        return;
    }
    if (opening.stop != PracticeRun::OpeningStop::None) {
        services().dialogs->fileError(this, opening.error);
        return;
    }
    page_->StartPage();
    // Started after the page, so that no tick comes before there is a page to type. Starting a
    // running timer only begins its interval anew, so a second activation does not double the
    // ticks.
    Timer1->start();
}

void TForm8::Timer1Timer() {
    session_.run().tick();
}

void TForm8::BitBtn1Click() {
    session_.end();
}

// The window has no title bar, but the system can still close it. That way out ends the session
// just as the exit button does. If the history cannot be written then, the historyNotKept handler
// shows its box over this window.
void TForm8::closeEvent(QCloseEvent* event) {
    event->accept();
    session_.end();
}

// The label and the run's hint state are switched together, so a hidden label goes with a run told
// to give no hints. Only the label is hidden; the empty panel around it stays.
void TForm8::CheckBox1Click() {
    if (CheckBox1->isChecked()) {
        Label2->show();
        session_.run().setHintsOn(true);
    } else {
        Label2->hide();
        session_.run().setHintsOn(false);
    }
}

}  // namespace dazi
