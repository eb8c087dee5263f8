// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/console/teacher_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <tuple>

#include "platform/activation.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/program_version.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/speaker.h"

namespace dazi {

namespace {

// The school server's line sits under the log, as wide as it, down to this row of the window.
constexpr int kSyncWidth = 609;
constexpr int kSyncBottom = 458;

// What Label1 tells the teacher after each step.
const QString kGuideStart = QStringLiteral("清除以往的考试成绩文件。");
const QString kGuideCleared =
    QStringLiteral("  选择作为样文的文章，只能在指定的文件夹中选择。（每行不能超过红线）");
const QString kGuideChosen = QStringLiteral(
    "文章不满意,可再次选择,也可以修改。确定之后,单击“保存样文”。注意:每行不能超过红线。");
const QString kGuideSaved = QStringLiteral("单击“开始测试”，将启动教师机作为服务器。");
const QString kGuideStarted =
    QStringLiteral("教师机已启动，测试过程中本程序不要退出或重启。30秒后将显示学生的成绩。");
const QString kGuideEnded =
    QStringLiteral("“结束测试”指令，约30秒后生效。等学生机全部结束测试后，您才能汇总成绩");
const QString kGuideSummed = QStringLiteral("成绩已汇总！");
const QString kGuideShown = QStringLiteral("您可对显示的汇总成绩，在下面进行整理，然后存盘。");
const QString kGuideStored =
    QStringLiteral("文件已保存。在退出之前您也可以用写字板查看一下该文件的内容。");

const QString kConfirmCaption = QStringLiteral("请确认");

// The face colour of the window: the system's scroll-bar colour.
const QColor kScrollBarColour(200, 200, 200);

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& rect) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    return button;
}

}  // namespace

TForm7::TForm7(teacher::TeacherSession& session, QWidget* parent)
    : QWidget(parent), session_(session), test_(&session.sitting()) {
    setObjectName(QStringLiteral("Form7"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(733, 460);
    move(48, 75);
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, kScrollBarColour);
    setPalette(face);

    Label1 = new QLabel(kGuideStart, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 17, 700, 25);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(windowsFont(QStringLiteral("仿宋_GB2312"), 15));
    Label1->setAutoFillBackground(true);
    QPalette guide = Label1->palette();
    guide.setColor(QPalette::WindowText, Qt::blue);
    guide.setColor(QPalette::Window, guide.color(QPalette::ToolTipBase));
    Label1->setPalette(guide);

    memo1 = new QPlainTextEdit(this);
    memo1->setObjectName(QStringLiteral("memo1"));
    memo1->setGeometry(16, 48, 609, 385);
    memo1->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memoPalette = memo1->palette();
    memoPalette.setColor(QPalette::Text, Qt::black);
    memo1->setPalette(memoPalette);
    connect(memo1, &QPlainTextEdit::textChanged, this, &TForm7::memo1Change);

    // The red line: how wide a sample line may be. Only shown, never enforced.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(582, 48, 3, 385);
    Panel1->setAutoFillBackground(true);
    QPalette red = Panel1->palette();
    red.setColor(QPalette::Window, Qt::red);
    Panel1->setPalette(red);
    Panel1->raise();

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(628, 48, 89, 385);
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);

    Button6 = makeButton(Panel2, "Button6", QStringLiteral("清空旧成绩"), QRect(7, 6, 70, 24));
    QFont small = Button6->font();
    small.setPixelSize(9);
    Button6->setFont(small);
    Button1 = makeButton(Panel2, "Button1", QStringLiteral("选择样文"), QRect(6, 44, 72, 25));
    BitBtn2 = makeButton(Panel2, "BitBtn2", QStringLiteral("保存样文"), QRect(7, 86, 70, 25));
    Button2 = makeButton(Panel2, "Button2", QStringLiteral("开始测试"), QRect(6, 128, 72, 25));
    Button3 = makeButton(Panel2, "Button3", QStringLiteral("结束测试"), QRect(6, 171, 72, 25));
    Button4 = makeButton(Panel2, "Button4", QStringLiteral("汇总成绩"), QRect(6, 215, 72, 25));
    Button7 = makeButton(Panel2, "Button7", QStringLiteral("显示成绩"), QRect(7, 259, 72, 25));
    Button5 = makeButton(Panel2, "Button5", QStringLiteral("保存成绩"), QRect(6, 302, 72, 25));
    BitBtn1 = makeButton(Panel2, "BitBtn1", QStringLiteral("退出"), QRect(6, 347, 72, 25));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(Button6, &QPushButton::clicked, this, &TForm7::Button6Click);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm7::Button4Click);
    connect(Button7, &QPushButton::clicked, this, &TForm7::Button7Click);
    connect(Button5, &QPushButton::clicked, this, &TForm7::Button5Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
    // The class board's own button, in the free strip below the column of steps.
    boardButton =
        makeButton(this, "boardButton", QStringLiteral("班级看板"), QRect(628, 436, 89, 22));
    connect(boardButton, &QPushButton::clicked, this, &TForm7::boardRequested);
    // Beside the steps, in the same strip, shown only when they can be taken: going on with a
    // test a killed program left running, and the next class after the summary is saved. They
    // are never offered at once.
    // As wide as their captions, ending where the log ends.
    for (auto [target, name, caption] :
         {std::tuple{&continueButton, "continueButton", QStringLiteral("继续上一场测试")},
          std::tuple{&nextTestButton, "nextTestButton", QStringLiteral("下一场测试")}}) {
        auto* made = makeButton(this, name, caption, QRect());
        const int width = std::max(89, made->sizeHint().width());
        made->setGeometry(16 + kSyncWidth - width, 436, width, 22);
        *target = made;
    }
    connect(continueButton, &QPushButton::clicked, this, &TForm7::continueClick);
    connect(nextTestButton, &QPushButton::clicked, this, &TForm7::nextTestClick);

    // The snapshot clock is the sitting's: it ticks whether the window is shown or not.
    Timer1 = test_->snapshotClock();
    test_->setSummaryEditor([this] { return memoBytes(); });
    using Test = teacher::TeacherSitting;
    connect(test_, &Test::stepChanged, this, &TForm7::showStep);
    connect(test_, &Test::logLine, this, &TForm7::showLogLine);
    connect(test_, &Test::summaryLine, this, &TForm7::appendToSummary);
    connect(test_, &Test::logCleared, memo1, &QPlainTextEdit::clear);
    connect(test_, &Test::snapshotFailed, this,
            [this](const QString& error) { services().dialogs->fileError(this, error); });
    connect(test_->servers(), &teacher::TeacherServers::storeFailed, this,
            [this](const QByteArray& line, const QString& reason) {
                showNotice(teacher::storeFailureNotice(line, reason));
            });
    connect(test_, &Test::logLineLost, this, [this](const QByteArray& line, const QString& why) {
        showNotice(
            QStringLiteral("！！ 一行成绩记录未能保存（%1 字节）：%2").arg(line.size()).arg(why));
    });
    connect(&session_.history(), &teacher::ResultHistory::writeFailed, this, &TForm7::showNotice);
    connect(&session_, &teacher::TeacherSession::longLineCut, this, [this](qsizetype bytes) {
        showNotice(QStringLiteral(
                       "！！ 收到过长的成绩行（%1 字节）：班级看板和成绩记录只保留这类行的前 %2 "
                       "字节和成绩数字，成绩文件和记录日志保存整行。")
                       .arg(bytes)
                       .arg(teacher::kRecordedLineBytes));
    });
    syncLabel = new QLabel(this);
    syncLabel->setObjectName(QStringLiteral("syncLabel"));
    syncLabel->setGeometry(16, kSyncBottom - 22, kSyncWidth, 22);
    syncLabel->setWordWrap(true);
    const auto showSync = [this](const school::ResultsSyncState& state) {
        syncLabel->setText(state.line());
        syncLabel->setToolTip(state.line());
        syncLabel->setVisible(state.kind != school::ResultsSyncState::Off);
        placeSyncLine();
    };
    connect(&session_, &teacher::TeacherSession::syncStateChanged, this, showSync);
    showSync(session_.syncState());
    connect(&session_, &teacher::TeacherSession::consoleNotice, this, &TForm7::showNotice);
    connect(test_, &Test::keepingNotice, this, &TForm7::showNotice);
    showStep(test_->step());
}

TForm7::~TForm7() {
    // The session stays; the summary it may still snapshot is no longer in this window.
    test_->setSummaryEditor({});
}

void TForm7::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm7::FormActivate);
}

void TForm7::FormActivate() {
    setWindowTitle(QStringLiteral("打字测试（ＱＶ）v") + fullWidthVersion() +
                   QStringLiteral("　 教师机（注意：教师机的计算机名应设为") +
                   Settings::teacherHostName().toLower() + QStringLiteral(" ）"));
}

// ---- The steps ----

void TForm7::showStep(teacher::TeacherSitting::Step step) {
    using Step = teacher::TeacherSitting::Step;
    struct Shape {
        QPushButton* enabled;
        QPushButton* second;
        const QString* guide;
    };
    Shape shape{};
    switch (step) {
        case Step::Start:
            shape = {Button6, nullptr, &kGuideStart};
            break;
        case Step::Cleared:
            shape = {Button1, nullptr, &kGuideCleared};
            break;
        case Step::Chosen:
            shape = {Button1, BitBtn2, &kGuideChosen};
            break;
        case Step::Saved:
            shape = {Button2, nullptr, &kGuideSaved};
            break;
        case Step::Started:
            shape = {Button3, nullptr, &kGuideStarted};
            break;
        case Step::Ended:
            // The summary waits until the teacher has closed the box that confirms the end.
            shape = {endNoticeOpen_ ? nullptr : Button4, nullptr, &kGuideEnded};
            break;
        case Step::Summed:
            shape = {Button7, nullptr, &kGuideSummed};
            break;
        case Step::Shown:
            shape = {Button5, nullptr, &kGuideShown};
            break;
        case Step::Stored:
            shape = {nullptr, nullptr, &kGuideStored};
            break;
    }
    for (QPushButton* button :
         {Button6, Button1, BitBtn2, Button2, Button3, Button4, Button7, Button5}) {
        button->setEnabled(button == shape.enabled || button == shape.second);
    }
    Label1->setText(*shape.guide);
    // The red line helps while the sample is prepared, and goes once it is saved.
    Panel1->setVisible(step <= Step::Chosen);
    continueButton->setVisible(test_->canContinueLastTest());
    nextTestButton->setVisible(step == Step::Stored);
    // The server's line gives way to the button beside it.
    placeSyncLine();
}

void TForm7::placeSyncLine() {
    // The server's line gives way to a button beside the steps in the same strip.
    int width = kSyncWidth;
    for (const QPushButton* button : {continueButton, nextTestButton}) {
        if (button->isVisibleTo(this)) {
            width = button->x() - 4 - 16;
        }
    }
    // A reason too long for one line takes the lines it needs from the log above it.
    const int height = std::max(22, syncLabel->heightForWidth(width));
    syncLabel->setGeometry(16, kSyncBottom - height, width, height);
    const QRect log = memo1->geometry();
    memo1->setGeometry(log.x(), log.y(), log.width(), kSyncBottom - height - 3 - log.y());
}

// ---- The sample text ----

void TForm7::Button6Click() {
    QString error;
    if (!test_->clearLastTest(&error)) {
        services().dialogs->fileError(this, error);
    }
}

void TForm7::Button1Click() {
    if (!test_->runsOnTeacherHost()) {
        services().dialogs->information(this, teacher::TeacherSitting::wrongComputerNameMessage());
        services().programEnd->end();
        return;
    }
    const QString chosen = services().dialogs->openFile(
        this, QStringLiteral("请选择名称以“测试”开头的文章,它将发给测试者对照输入"),
        QDir::current().absoluteFilePath(programFile(program_files::kTextFolder)),
        QStringLiteral("*.txt"), QString());
    if (!chosen.isEmpty() && !test_->takeChosenSample(chosen)) {
        services().dialogs->systemError(
            this, QStringLiteral("样文必须在指定的QVSOURCE 文件夹中选择，\r无法继续运行,"
                                 "必须重启QV系统。"));
        services().programEnd->end();
        return;
    }
    // After a cancel this is whatever fayang.txt there is: none after the clear.
    QString error;
    const std::optional<QByteArray> sample = test_->sampleText(&error);
    if (!sample) {
        services().dialogs->fileError(this, error);
        return;
    }
    showInMemo(*sample);
}

void TForm7::memo1Change() {
    // While the sample is being prepared, any change of the text may be saved; later changes
    // (the log, the summary) are no edit of the sample.
    if (test_->isPreparingSample()) {
        test_->sampleEdited();
    }
}

void TForm7::BitBtn2Click() {
    QString error;
    if (!test_->saveSample(memoBytes(), &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    // The step is taken first, so that emptying the memo is not taken for an edit.
    memo1->clear();
}

// ---- The test ----

void TForm7::Button2Click() {
    using Outcome = teacher::TeacherSitting::StartOutcome;
    QString error;
    const Outcome outcome = test_->startTest(&error);
    switch (outcome) {
        case Outcome::TooFewLines:
        case Outcome::TooManyLines:
            services().speaker->beep(2000, 480);
            services().dialogs->information(
                this, outcome == Outcome::TooFewLines
                          ? QStringLiteral("信息：所选的样文行数少于8行或文件无效，\r  "
                                           "系统无法继续，请重新选择。")
                          : QStringLiteral("信息：所选的样文行数多于200行或文件无效，\r  "
                                           "系统无法继续，请重新选择。"));
            test_->discardSample();
            services().programEnd->end();
            return;
        case Outcome::ListenFailed:
            services().dialogs->fileError(this, error);
            return;
        case Outcome::NotDue:
            return;
        case Outcome::Started:
            break;
    }
    showLogInMemo();
}

void TForm7::continueClick() {
    using Outcome = teacher::TeacherSitting::StartOutcome;
    QString error;
    switch (test_->continueLastTest(&error)) {
        case Outcome::ListenFailed:
            services().dialogs->fileError(this, error);
            return;
        case Outcome::Started:
            showLogInMemo();
            return;
        case Outcome::TooFewLines:
        case Outcome::TooManyLines:
        case Outcome::NotDue:
            return;
    }
}

void TForm7::nextTestClick() {
    QString error;
    if (!test_->nextTest(&error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    // memo1 as the window was made: an empty editor for the next sample.
    memo1->setMaximumBlockCount(0);
    memo1->clear();
    memo1->setReadOnly(false);
    memo1->viewport()->setCursor(Qt::IBeamCursor);
    memo1->setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));
    memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TForm7::showLogInMemo() {
    // From now on memo1 is the view of the score log.
    memo1->clear();
    memo1->setReadOnly(true);
    memo1->setMaximumBlockCount(kConsoleLines);
    memo1->viewport()->setCursor(Qt::PointingHandCursor);
    QFont logFont = memo1->font();
    logFont.setPointSize(12);
    memo1->setFont(logFont);
    // The log keeps both scroll bars, but a long line wraps at the window's edge: nothing of it
    // is out of sight.
    memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TForm7::Button3Click() {
    if (services().dialogs->question(
            this, kConfirmCaption,
            QStringLiteral("学生机收到此信息后，将会结束测试。您真的要结束测试吗？"),
            Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        test_->keepRunning();
        return;
    }
    endNoticeOpen_ = true;
    test_->endTest();
    services().dialogs->information(this, QStringLiteral("结束测试的命令已发出，请稍候。"));
    endNoticeOpen_ = false;
    showStep(test_->step());
}

// ---- The scores ----

namespace {

// A log line as the console shows it: at most maxBytes of it, cut between characters, and its
// control bytes as visible marks, so that a CR inside a report neither breaks the line nor
// hides what follows it.
QString consoleText(const QByteArray& line, qsizetype maxBytes) {
    qsizetype end = 0;
    while (end < line.size()) {
        const qsizetype width = gbkCharacterLength(line, end);
        if (end + width > maxBytes) {
            break;
        }
        end += width;
    }
    QString text = fromGbk(QByteArrayView(line).first(end));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 && c != u'\t') {
            c = QChar(0x2400 + c.unicode());  // the control pictures: CR shows as "␍"
        }
    }
    if (end < line.size()) {
        text += QStringLiteral(" …（共 %1 字节）").arg(line.size());
    }
    return text;
}

}  // namespace

bool TForm7::memoShowsTheLog() const {
    // From the start of the test until the summary is shown; a partly started test logs to no
    // console yet, and the edited summary takes its late lines by itself.
    using Step = teacher::TeacherSitting::Step;
    const Step step = test_->step();
    return step >= Step::Started && step <= Step::Summed;
}

void TForm7::showLogLine(const QByteArray& line) {
    if (memoShowsTheLog()) {
        appendToMemo(consoleText(line, kConsoleLineBytes));
    }
}

void TForm7::showNotice(const QString& text) {
    // Never into the edited summary, which is saved as the teacher's text.
    if (memoShowsTheLog()) {
        appendToMemo(text);
    }
}

void TForm7::appendToMemo(const QString& line) {
    QTextCursor cursor(memo1->document());
    cursor.movePosition(QTextCursor::End);
    QString text = line + QLatin1Char('\n');
    // After the teacher's edits the text may end inside a line; the line still gets its own.
    if (!memo1->document()->lastBlock().text().isEmpty()) {
        text.prepend(QLatin1Char('\n'));
    }
    cursor.insertText(text);
    // While the memo is the log, the newest line stays in view; once the teacher edits the
    // summary, a late report does not move the caret away from the edit.
    if (memo1->isReadOnly()) {
        memo1->setTextCursor(cursor);
        memo1->ensureCursorVisible();
    }
}

void TForm7::appendToSummary(const QByteArray& line) {
    appendToMemo(fromGbk(line));
}

void TForm7::Timer1Timer() {
    test_->snapshotClockTick();
}

void TForm7::Button4Click() {
    QString error;
    if (!test_->sumUp(&error)) {
        services().dialogs->fileError(this, error);
    }
}

void TForm7::Button7Click() {
    using Outcome = teacher::TeacherSitting::SummaryOutcome;
    QByteArray summary;
    QString error;
    const Outcome outcome = test_->readSummary(&summary, &error);
    if (outcome == Outcome::ReadFailed) {
        services().dialogs->fileError(this, error);
        return;
    }
    // memo1 becomes the summary's editor, as long as the summary may be.
    memo1->setReadOnly(false);
    memo1->setMaximumBlockCount(0);
    memo1->viewport()->setCursor(Qt::IBeamCursor);
    if (outcome == Outcome::Found) {
        showInMemo(summary);
    } else {
        services().dialogs->information(this,
                                        QStringLiteral("信息：没有回收成绩，成绩文件不存在。"));
    }
    test_->summaryShown();
}

void TForm7::Button5Click() {
    // Whatever the answer, the text is written: after a cancel to the name the dialog held.
    const QString chosen =
        services().dialogs->saveFile(this, QStringLiteral("保存汇总以后的成绩"), QDir::homePath(),
                                     QStringLiteral("*.txt"), saveFileName_, QStringLiteral("txt"));
    if (!chosen.isEmpty()) {
        saveFileName_ = chosen;
    }
    QString error;
    if (!test_->storeSummary(saveFileName_, memoBytes(), &error)) {
        services().dialogs->fileError(this, error);
    }
}

// ---- Leaving ----

void TForm7::BitBtn1Click() {
    leave();
}

void TForm7::closeEvent(QCloseEvent* event) {
    // The window never just closes: either the question ends the process or the window stays.
    event->ignore();
    leave();
}

void TForm7::leave() {
    if (services().dialogs->question(
            this, kConfirmCaption,
            QStringLiteral("若已开始测试，请先确定已结束测试和汇总成绩，\r否则，将导致无成绩回收。"
                           "\r您真的要退出这个教师机服务程序吗？"),
            Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    test_->leave();
    services().programEnd->end();
}

// ---- memo1 at the widget's edge ----

QByteArray TForm7::memoBytes() const {
    QString text = memo1->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return toGbk(text);
}

void TForm7::showInMemo(const QByteArray& bytes) {
    // Every line break the file may hold (CR LF, a lone CR, a lone LF) becomes one break of the
    // memo, which writes it back as CR LF.
    QString text = fromGbk(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo1->setPlainText(text);
}

}  // namespace dazi
