#include "student/test_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include "platform/activation.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/random_draw.h"
#include "platform/services.h"
#include "platform/speaker.h"
#include "platform/text_lines.h"
#include "protocol/student_client.h"
#include "student/score_report.h"
#include "typing/speed.h"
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
const QString kSignInFile = QStringLiteral("denglu.txt");
const QString kSampleFile = QStringLiteral("shouyang.txt");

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

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("打字测试（QV）3.0  "));
    setMinimumSize(800, 540);
    setWindowState(Qt::WindowMaximized);
    page_ = new TypingPage(this, testPageLayout());
    Label23 = makeLabel(this, "Label23", QRect(172, 1, 277, 17));
    Label1 = makeLabel(this, "Label1", QRect(445, 1, 324, 17));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // Queued: a tick then runs from a posted event, so a later tick can run nested inside the
    // local event loop of a report that is still waiting for its answer.
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer, Qt::QueuedConnection);
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm2::FormActivate);
}

void TForm2::FormActivate() {
    reportTick_ = 0;
    elapsedSeconds_ = 0;

    Dialogs& dialogs = *services().dialogs;
    QString error;
    if (QFile::exists(kSignInFile)) {
        const auto lines = readLines(kSignInFile, 1, &error);
        if (!lines) {
            dialogs.fileError(this, error);
            return;
        }
        loginLine_ = lines->value(0);
    }
    // Name, four blanks and class, as much as the label has room for.
    Label1->setText(fromGbk(loginLine_.mid(2, 33)));

    protocol::fetchSample(loginLine_, kSampleFile);

    // A sample left by an earlier run that did not end is used when this fetch failed.
    if (!QFile::exists(kSampleFile)) {
        beep();
        dialogs.information(
            this, QStringLiteral("教师主机还未启动或未连接成功，请先退出系统，然后等待通知！"));
        sampleUnusable_ = true;
        return;
    }
    const auto lines = readLines(kSampleFile, TypingPage::kMaxLines, &error);
    if (!lines) {
        dialogs.fileError(this, error);
        return;
    }
    page_->setSampleLines(*lines);
    if (page_->LineCount() < page_->RowCount()) {
        sampleUnusable_ = true;
    }
    // A short text is told to the student by the page, which then runs with hidden rows.
    page_->StartPage();
    Timer1->start();
}

void TForm2::Timer1Timer() {
    ++elapsedSeconds_;
    Label23->setText(QStringLiteral("时间过了 %1 秒").arg(elapsedSeconds_));
    ++reportTick_;
    correctTotal_ = page_->CorrectTotal();
    const Speeds speeds = computeSpeeds(correctTotal_, elapsedSeconds_);
    const int portIndex = services().random->drawIndex();
    if (reportTick_ != kReportEveryTicks) {
        return;
    }
    // While the report waits for its answer, later ticks run nested in here; they only count,
    // since reportTick_ is past 30 until the report is over.
    const QByteArray report =
        scoreReport(QByteArrayView(loginLine_).sliced(qMin<qsizetype>(2, loginLine_.size())),
                    correctTotal_, elapsedSeconds_, speeds.charsPerMinute, speeds.hanziPerMinute);
    const QByteArray reply = protocol::sendReport(report, portIndex).value_or(QByteArray());
    reportTick_ = 0;
    if (reply == protocol::kStateEnded) {
        endByTeacher();
    }
}

void TForm2::endByTeacher() {
    Timer1->stop();
    beep();
    services().dialogs->information(
        this, QStringLiteral("信息：教师机发来“结束测试”的指令，\r   本计算机已结束“打字测试”。"));
    // Only the received sample goes; the sign-in record is left on disk on this way out.
    removeFile(kSampleFile);
    services().programEnd->end(0);
}

void TForm2::FormCloseQuery(bool& canClose) {
    if (sampleUnusable_) {
        removeFile(kSampleFile);
        removeFile(kSignInFile);
        services().programEnd->end(0);
        canClose = true;
        return;
    }
    const QString question =
        fromGbk(loginLine_.mid(2, 8)) + QStringLiteral(":\r\r  你是否真的结束测试？");
    if (services().dialogs->question(this, QStringLiteral("请确认"), question,
                                     Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes) {
        canClose = false;
        return;
    }
    removeFile(kSignInFile);
    removeFile(kSampleFile);
    services().programEnd->end(0);
    canClose = true;
}

void TForm2::closeEvent(QCloseEvent* event) {
    runCloseQuery(this, event, &TForm2::FormCloseQuery);
}

}  // namespace dazi
