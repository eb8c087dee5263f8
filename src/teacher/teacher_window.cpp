#include "teacher/teacher_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "platform/activation.h"
#include "platform/computer_name.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/speaker.h"
#include "platform/text_lines.h"

namespace dazi {

namespace {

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

// The batch files are written as they always were, although nothing here can run them: the
// program does their work itself right after writing them.
const QByteArray kClearBat =
    "del .\\qv30cj\\cj\\*.txt \r\n"
    "del .\\qv30cj\\*.txt \r\n"
    "del .\\name.txt \r\n";
const QByteArray kCjBat = "copy .\\qv30cj\\cj\\*.txt name.txt\r\n";

const QString kSampleFile = QStringLiteral("fayang.txt");
const QString kSummaryFile = QStringLiteral("name.txt");

QString homeCopyPath() {
    return QDir::home().filePath(QStringLiteral("ceshicj.txt"));
}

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

TForm7::TForm7(QWidget* parent) : QWidget(parent) {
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
    for (QPushButton* button : {Button1, BitBtn2, Button2, Button3, Button4, Button7, Button5}) {
        button->setEnabled(false);
    }
    connect(Button6, &QPushButton::clicked, this, &TForm7::Button6Click);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm7::Button4Click);
    connect(Button7, &QPushButton::clicked, this, &TForm7::Button7Click);
    connect(Button5, &QPushButton::clicked, this, &TForm7::Button5Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(120000);
    connect(Timer1, &QTimer::timeout, this, &TForm7::Timer1Timer);

    // A stored report reaches the log through the UI thread's queue, in the order of arrival;
    // the connection thread goes on without waiting for it.
    logQueue_ = new teacher::LogQueue([this](const QByteArray& line) { appendLog(line); }, this);
    servers_ = new teacher::TeacherServers(
        testState_, scoreFiles_, [this](const QByteArray& line) { logQueue_->push(line); }, this);
    servers_->setObjectName(QStringLiteral("servers"));
}

TForm7::~TForm7() {
    // The connection threads post to this window; they end before it goes.
    delete servers_;
}

void TForm7::setServerEndpoints(const QHostAddress& address,
                                const teacher::TeacherServers::Ports& ports) {
    servers_->setEndpoints(address, ports);
}

void TForm7::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueActivation(this, event, &TForm7::FormActivate);
}

void TForm7::FormActivate() {
    setWindowTitle(QStringLiteral("打字测试（ＱＶ）v３.0　 教师机（注意：教师机的计算机名应设为") +
                   Settings::teacherHostName().toLower() + QStringLiteral(" ）"));
}

// ---- The sample text ----

void TForm7::Button6Click() {
    removeFile(homeCopyPath());
    removeFile(kSummaryFile);
    removeFile(kSampleFile);
    QString error;
    if (!writeFile(QStringLiteral("clear.bat"), kClearBat, &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    // What clear.bat says: the score files, the snapshots and the summary of the last test.
    teacher::removeTextFiles(QString::fromLatin1(teacher::kScoreFolder));
    teacher::removeTextFiles(QString::fromLatin1(teacher::kSnapshotFolder));
    removeFile(kSummaryFile);

    Button1->setEnabled(true);
    Button6->setEnabled(false);
    Label1->setText(kGuideCleared);
}

void TForm7::Button1Click() {
    const QString host = Settings::teacherHostName();
    if (services().computerName->name() != host.toUpper().toUtf8()) {
        services().dialogs->information(this, QStringLiteral("您的计算机名不是") + host.toLower() +
                                                  QStringLiteral("，教师机服务器程序不能启动。"));
        services().programEnd->end();
        return;
    }
    const QString chosen = services().dialogs->openFile(
        this, QStringLiteral("请选择名称以“测试”开头的文章,它将发给测试者对照输入"),
        QDir::current().absoluteFilePath(QStringLiteral("qvsource")), QStringLiteral("*.txt"),
        QString());
    if (!chosen.isEmpty()) {
        // The folder of the chosen file becomes current, as the dialog always left it; the text
        // must come from a folder directly below the program folder, the one with default.txt.
        const QFileInfo file(chosen);
        QDir::setCurrent(file.absolutePath());
        if (!QFile::exists(QStringLiteral("../default.txt")) ||
            !copyFileReplacing(file.absoluteFilePath(), QStringLiteral("../fayang.txt"))) {
            services().dialogs->systemError(
                this, QStringLiteral("样文必须在指定的QVSOURCE 文件夹中选择，\r无法继续运行,"
                                     "必须重启QV系统。"));
            services().programEnd->end();
            return;
        }
        QDir::setCurrent(QStringLiteral(".."));
    }
    loadMemoFrom(kSampleFile);
}

void TForm7::memo1Change() {
    // While the sample is being prepared, any change of the text may be saved.
    if (!Button1->isEnabled()) {
        return;
    }
    BitBtn2->setEnabled(true);
    Label1->setText(kGuideChosen);
}

void TForm7::BitBtn2Click() {
    QString error;
    if (!writeFile(kSampleFile, memoBytes(), &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    Panel1->hide();
    // Button1 goes off first, so that emptying the memo is not taken for an edit.
    Button1->setEnabled(false);
    BitBtn2->setEnabled(false);
    Button2->setEnabled(true);
    Label1->setText(kGuideSaved);
    memo1->clear();
}

// ---- The test ----

void TForm7::Button2Click() {
    snapshotTick_ = 0;
    const qsizetype lines = countLines(readFile(kSampleFile).value_or(QByteArray()));
    if (lines < 8 || lines > 200) {
        services().speaker->beep(2000, 480);
        services().dialogs->information(
            this, lines < 8 ? QStringLiteral("信息：所选的样文行数少于8行或文件无效，\r  "
                                             "系统无法继续，请重新选择。")
                            : QStringLiteral("信息：所选的样文行数多于200行或文件无效，\r  "
                                             "系统无法继续，请重新选择。"));
        removeFile(kSampleFile);
        services().programEnd->end();
        return;
    }
    testState_.set(teacher::TestState::Value::Running);
    // In order; a port that cannot listen stops the start there, and what came before stays,
    // so that the button may be clicked again.
    for (int i = 0; i < teacher::TeacherServers::kCount; ++i) {
        QString error;
        if (!servers_->listen(i, &error)) {
            services().dialogs->fileError(this, error);
            return;
        }
    }
    Button2->setEnabled(false);
    Button3->setEnabled(true);
    Label1->setText(kGuideStarted);
    Timer1->start();

    // From now on memo1 is the score log.
    memo1->clear();
    memo1->setReadOnly(true);
    memo1->viewport()->setCursor(Qt::PointingHandCursor);
    QFont logFont = memo1->font();
    logFont.setPointSize(12);
    memo1->setFont(logFont);
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TForm7::Button3Click() {
    if (services().dialogs->question(
            this, kConfirmCaption,
            QStringLiteral("学生机收到此信息后，将会结束测试。您真的要结束测试吗？"),
            Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        testState_.set(teacher::TestState::Value::Running);
        return;
    }
    testState_.set(teacher::TestState::Value::Ended);
    Button3->setEnabled(false);
    Label1->setText(kGuideEnded);
    services().dialogs->information(this, QStringLiteral("结束测试的命令已发出，请稍候。"));
    Button4->setEnabled(true);
}

// ---- The scores ----

void TForm7::appendLog(const QByteArray& line) {
    QTextCursor cursor(memo1->document());
    cursor.movePosition(QTextCursor::End);
    QString text = fromGbk(line) + QLatin1Char('\n');
    // After the teacher's edits the text may end inside a line; the report still gets its own.
    if (!memo1->document()->lastBlock().text().isEmpty()) {
        text.prepend(QLatin1Char('\n'));
    }
    cursor.insertText(text);
    // While the memo is the log, the newest report stays in view; once the teacher edits the
    // summary, a late report does not move the caret away from the edit.
    if (memo1->isReadOnly()) {
        memo1->setTextCursor(cursor);
        memo1->ensureCursorVisible();
    }
}

void TForm7::Timer1Timer() {
    ++snapshotTick_;
    const int minutes = teacher::snapshotMinutes(snapshotTick_);
    if (minutes == 0) {
        return;
    }
    // The log is emptied only once it is safely written; otherwise the next snapshot takes it.
    QString error;
    if (!writeFile(teacher::snapshotPath(minutes), memoBytes(), &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    memo1->clear();
}

void TForm7::Button4Click() {
    QString error;
    if (!writeFile(QStringLiteral("cj.bat"), kCjBat, &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    // What cj.bat says: all score files one after another into name.txt. Without any score file
    // the copy makes nothing, and the display step reports it.
    if (const std::optional<QByteArray> joined =
            teacher::joinTextFiles(QString::fromLatin1(teacher::kScoreFolder))) {
        writeFile(kSummaryFile, *joined);
    }
    memo1->clear();
    Button4->setEnabled(false);
    Button7->setEnabled(true);
    Label1->setText(kGuideSummed);
}

void TForm7::Button7Click() {
    memo1->setReadOnly(false);
    memo1->viewport()->setCursor(Qt::IBeamCursor);
    if (QFile::exists(kSummaryFile)) {
        if (!loadMemoFrom(kSummaryFile)) {
            return;
        }
        copyFileReplacing(kSummaryFile, homeCopyPath());
    } else {
        services().dialogs->information(this,
                                        QStringLiteral("信息：没有回收成绩，成绩文件不存在。"));
    }
    Button7->setEnabled(false);
    Button5->setEnabled(true);
    Label1->setText(kGuideShown);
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
    if (!writeFile(saveFileName_, memoBytes(), &error)) {
        services().dialogs->fileError(this, error);
        return;
    }
    if (QFile::exists(saveFileName_)) {
        Label1->setText(kGuideStored);
    }
    Button5->setEnabled(false);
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
    removeFile(kSummaryFile);
    removeFile(kSampleFile);
    removeFile(QStringLiteral("clear.bat"));
    removeFile(QStringLiteral("cj.bat"));
    services().programEnd->end();
}

// ---- memo1 at the widget's edge ----

QByteArray TForm7::memoBytes() const {
    QString text = memo1->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return toGbk(text);
}

bool TForm7::loadMemoFrom(const QString& path) {
    QString error;
    const std::optional<QByteArray> bytes = readFile(path, &error);
    if (!bytes) {
        services().dialogs->fileError(this, error);
        return false;
    }
    // Every line break the file may hold (CR LF, a lone CR, a lone LF) becomes one break of the
    // memo, which writes it back as CR LF.
    QString text = fromGbk(*bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo1->setPlainText(text);
    return true;
}

}  // namespace dazi
