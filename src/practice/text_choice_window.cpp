// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/text_choice_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "practice/practice_drill.h"
#include "practice/practice_session.h"
#include "practice/practice_text.h"

namespace dazi {

namespace {

// Lets the user pick the text to practise and passes its name to the session. Checking a radio
// button acts at once: its handler puts the default text, a drill or a chosen file in place and
// notes the name in practiceTextName_. The confirm button then only hands over that name and
// announces the choice, while cancel just goes back. The record and course buttons do nothing here
// but emit signals for others to answer.
void makeFramePanel(QWidget* parent, const QRect& rect) {
    auto* panel = new QFrame(parent);
    panel->setGeometry(rect);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->lower();
}

}  // namespace

TForm4::TForm4(PracticeSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("确定样文"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(420, 230);

    // Thin panels draw the frame of the borderless window.
    makeFramePanel(this, QRect(0, 0, 420, 3));
    // The far panels start 3 pixels short of the window's edge, 230 - 3 = 227 and 420 - 3 = 417,
    // so they must move with the fixed size.
    makeFramePanel(this, QRect(0, 227, 420, 3));
    makeFramePanel(this, QRect(0, 0, 3, 230));
    makeFramePanel(this, QRect(417, 0, 3, 230));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(14, 14, 150, 150);
    image->setScaledContents(true);
    image->setPixmap(picture(QStringLiteral("choice.jpg")));

    makeLabel(this, "Label4", QRect(190, 16, 200, 28), QStringLiteral("设 置"),
              windowsFont(QStringLiteral("楷体_GB2312"), 21, true), Qt::magenta);

    RadioButton1 = new QRadioButton(QStringLiteral("使用系统缺省的样文"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(190, 56, 210, 24);
    // Checked before its handler is connected, so this does not copy the default text; FormCreate
    // does that at the end of the constructor.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral(" 选择样文"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(190, 88, 210, 24);
    // A handler runs only when its button becomes checked, not when the checked one is clicked.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            RadioButton1Click();
        }
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            RadioButton2Click();
        }
    });

    // The drill and the record sit in room the window had to spare.
    RadioButton3 = new QRadioButton(drillTextName(), this);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    // Fits exactly between its neighbours: the button above ends at 88 + 24 = 112, and this one
    // ends at 134, two pixels above the confirm button.
    RadioButton3->setGeometry(190, 112, 210, 22);
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            RadioButton3Click();
        }
    });
    recordButton_ = new QPushButton(QStringLiteral("练习记录"), this);
    recordButton_->setObjectName(QStringLiteral("RecordButton"));
    recordButton_->setGeometry(14, 182, 73, 30);
    connect(recordButton_, &QPushButton::clicked, this, &TForm4::practiceRecordRequested);
    courseButton_ = new QPushButton(QStringLiteral("打字课程"), this);
    courseButton_->setObjectName(QStringLiteral("CourseButton"));
    // The two buttons share the picture's width: 14 + 73 = 87, a gap of 4, then 91 + 73 = 164,
    // where the picture ends too.
    courseButton_->setGeometry(91, 182, 73, 30);
    connect(courseButton_, &QPushButton::clicked, this, &TForm4::courseRequested);

    Button7 = new QPushButton(QStringLiteral("确 定"), this);
    Button7->setObjectName(QStringLiteral("Button7"));
    Button7->setGeometry(190, 136, 90, 30);
    Button8 = new QPushButton(QStringLiteral("取消"), this);
    Button8->setObjectName(QStringLiteral("Button8"));
    Button8->setGeometry(300, 136, 90, 30);
    connect(Button7, &QPushButton::clicked, this, &TForm4::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm4::Button8Click);

    makeLabel(this, "Label1", QRect(170, 184, 240, 24), QStringLiteral("   确定之后需稍等······"),
              font(), Qt::red);

    // Comes last because it asks RadioButton1 for its state.
    FormCreate();
}

void TForm4::FormCreate() {
    if (RadioButton1->isChecked()) {
        copyDefaultPracticeText();
        practiceTextName_ = programFile(program_files::kDefaultText);
    }
}

void TForm4::RadioButton1Click() {
    if (RadioButton1->isChecked()) {
        // Copied again on each return to this button, since another choice may have replaced the
        // practice text meanwhile.
        copyDefaultPracticeText();
        practiceTextName_ = programFile(program_files::kDefaultText);
    }
}

void TForm4::RadioButton3Click() {
    if (!RadioButton3->isChecked()) {
        return;
    }
    QString error;
    // A fresh random number goes into each drill, so checking the button again asks for a new one.
    // The name is changed only after the writing succeeds; a failure leaves the earlier name
    // standing.
    if (!session_.writeDrill(QRandomGenerator::global()->generate(), &error)) {
        // The practice text stays what it was.
        services().dialogs->fileError(this, error);
        return;
    }
    practiceTextName_ = drillTextName();
}

void TForm4::RadioButton2Click() {
    if (!RadioButton2->isChecked()) {
        return;
    }
    const QString chosen = services().dialogs->openFile(
        this, QStringLiteral("请选择名称以“练习”开头的文章"),
        QDir::current().absoluteFilePath(programFile(program_files::kTextFolder)),
        QStringLiteral("*.txt (*.txt)"), openDialogFileName_);
    // An empty answer means no file was picked. Leaving before either name is changed keeps the
    // earlier choice.
    if (chosen.isEmpty()) {
        return;
    }
    // Kept so that the next file box can start from this file.
    openDialogFileName_ = chosen;
    const QFileInfo chosenFile(chosen);
    // Only the file name goes to the session, without its folders: a path ending in "/a.txt" gives
    // "a.txt".
    practiceTextName_ = chosenFile.fileName();
    const ChosenText taken = takeChosenText(chosen, program_files::kPracticeText);
    if (taken == ChosenText::NotInTextFolder) {
        services().dialogs->systemError(
            this,
            QStringLiteral(
                "样文必须在指定的QVSOURCE 文件夹中选择，\r无法继续运行,必须重启QV系统。"),
            Dialogs::Icon::None);
        // A text from outside the text folder ends the program after the message. The return keeps
        // the check below from running should the call come back.
        services().programEnd->end(0);
        return;
    }
    // Unlike the case above, this is only reported: the program goes on and the chosen name stays.
    if (taken == ChosenText::FolderNotLeft) {
        services().dialogs->fileError(
            this, fileErrorMessage(QStringLiteral(".."), QStringLiteral("输入/输出错误")));
    }
}

// The session gets the name before the signal goes out, so a listener that starts practice at once
// already finds it there.
void TForm4::Button7Click() {
    session_.setTextName(practiceTextName_);
    hide();
    emit practiceTextChosen();
}

// The session's text name is left alone. A practice text already put in place by a radio button is
// not put back.
void TForm4::Button8Click() {
    hide();
    emit backRequested();
}

}  // namespace dazi
