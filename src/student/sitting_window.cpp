// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/sitting_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/activation.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/program_version.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/speaker.h"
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

const QColor kMaroon(128, 0, 0);

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& rect) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    label->setTextFormat(Qt::PlainText);
    label->setFont(windowsFont(QStringLiteral("仿宋_GB2312"), 14));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kMaroon);
    label->setPalette(palette);
    return label;
}

void beep() {
    services().speaker->beep(2000, 480);
}

}  // namespace

TForm2::TForm2(StudentSession& session, QWidget* parent)
    : QWidget(parent), session_(session), sitting_(&session.sitting()) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("打字测试（QV）") + programVersion() + QStringLiteral("  "));
    setMinimumSize(800, 540);
    // In exam mode the test fills the screen: nothing else of the desktop is in sight, and every
    // time the student leaves it counts as a focus loss in the evidence sent to the teacher.
    setWindowState(Settings::examMode() ? Qt::WindowFullScreen : Qt::WindowMaximized);
    page_ = new TypingPage(this, testPageLayout(), &session_.page());
    page_->countEveryWindowLoss(Settings::examMode());
    Label23 = makeLabel(this, "Label23", QRect(172, 1, 277, 17));
    Label1 = makeLabel(this, "Label1", QRect(445, 1, 324, 17));

    // The sitting's clock, Timer1, belongs to the sitting and ticks it directly.
    connect(sitting_, &StudentSitting::studentShown, Label1, &QLabel::setText);
    connect(sitting_, &StudentSitting::elapsedChanged, this, [this](qint32 seconds) {
        Label23->setText(QStringLiteral("时间过了 %1 秒").arg(seconds));
    });
    connect(sitting_, &StudentSitting::sampleLoaded, this, &TForm2::startPage);
    connect(sitting_, &StudentSitting::alert, this, [this](const QString& text) {
        beep();
        services().dialogs->information(this, text);
    });
    // The student waits with the message that the teacher is not ready; once the teacher's notice
    // has come that message is wrong, and it goes as if the student had pressed OK.
    connect(sitting_, &StudentSitting::teacherNowReady, this, [this] {
        const QString waiting = boxText(StudentSitting::teacherNotReadyText());
        for (QMessageBox* box : findChildren<QMessageBox*>()) {
            if (box->isVisible() && box->text() == waiting) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                } else {
                    box->done(QMessageBox::Ok);
                }
            }
        }
    });
    connect(sitting_, &StudentSitting::fileFailed, this,
            [this](const QString& error) { services().dialogs->fileError(this, error); });
    // Two rooms on one network whose teacher machines bear the same name: the student picks.
    sitting_->setTeacherChooser([this](const QList<protocol::FoundTeacher>& found) {
        return services().dialogs->choose(this, QStringLiteral("请选择教师机"),
                                          sitting_->teacherChoiceText(found.size()),
                                          StudentSitting::teacherChoiceItems(found));
    });
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm2::FormActivate);
}

void TForm2::FormActivate() {
    sitting_->start();
}

void TForm2::startPage(const QList<QByteArray>& lines) {
    page_->setSampleLines(lines);
    // A short text is told to the student by the page, which then runs with hidden rows.
    page_->StartPage();
}

void TForm2::Timer1Timer() {
    sitting_->tick();
}

void TForm2::FormCloseQuery(bool& canClose) {
    if (sitting_->closeNeedsQuestion() &&
        services().dialogs->question(this, QStringLiteral("请确认"), sitting_->closeQuestion(),
                                     Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes) {
        canClose = false;
        return;
    }
    sitting_->endByStudent();
    canClose = true;
}

QByteArray TForm2::loginLine() const {
    return sitting_->loginLine();
}

bool TForm2::sampleUnusable() const {
    return sitting_->sampleUnusable();
}

qint32 TForm2::elapsedSeconds() const {
    return sitting_->elapsedSeconds();
}

qint32 TForm2::reportTick() const {
    return sitting_->reportTick();
}

void TForm2::closeEvent(QCloseEvent* event) {
    runCloseQuery(this, event, &TForm2::FormCloseQuery);
}

}  // namespace dazi
