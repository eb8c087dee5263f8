// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_sign_in_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "practice/practice_sign_in.h"

namespace dazi {

namespace {

// Shows the sign-in model in two editable boxes and turns the answer into a dialog result. When
// the model reports its lists, showLists refills the classes and then calls showNames for the
// class now in its box; an edit of the class calls showNames alone. Both put the typed text back
// after refilling. confirm hands the two texts to the model and closes the window only when the
// model takes them.
QComboBox* editableBox(const QString& objectName, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(true);
    // A typed name is the student's own, not an entry to add to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(200);
    // The box takes 64 + 16 = 80 characters, so a text somewhat over the limit reaches the model
    // whole instead of being cut at 64 while it is typed.
    box->lineEdit()->setMaxLength(PracticeSignIn::kLongest + 16);
    return box;
}

}  // namespace

PracticeSignInDialog::PracticeSignInDialog(PracticeSignIn& signIn, QWidget* parent)
    : QDialog(parent), signIn_(signIn) {
    setObjectName(QStringLiteral("PracticeSignInDialog"));
    setWindowTitle(QStringLiteral("练习登录"));
    // Closing this dialog must not count as closing the last window, which would end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* heading =
        new QLabel(QStringLiteral("请填写姓名和班级，练习成绩会记在你的名下并交给老师。"), this);
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    heading->setWordWrap(true);
    classBox_ = editableBox(QStringLiteral("ClassBox"), this);
    nameBox_ = editableBox(QStringLiteral("NameBox"), this);
    listLine_ = new QLabel(this);
    listLine_->setObjectName(QStringLiteral("ListLine"));
    listLine_->setWordWrap(true);
    problemLine_ = new QLabel(this);
    problemLine_->setObjectName(QStringLiteral("ProblemLine"));
    problemLine_->setStyleSheet(QStringLiteral("color: red"));
    problemLine_->setWordWrap(true);

    signInButton_ = new QPushButton(QStringLiteral("登录并练习"), this);
    signInButton_->setObjectName(QStringLiteral("SignInButton"));
    signInButton_->setDefault(true);
    auto* anonymousButton = new QPushButton(QStringLiteral("匿名练习"), this);
    anonymousButton->setObjectName(QStringLiteral("AnonymousButton"));
    // Buttons in a dialog are auto-default unless told otherwise. With that off, Enter still goes
    // to the sign-in button when the focus is here.
    anonymousButton->setAutoDefault(false);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    cancelButton->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("班级："), classBox_);
    form->addRow(QStringLiteral("姓名："), nameBox_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(signInButton_);
    buttons->addWidget(anonymousButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(listLine_);
    layout->addWidget(problemLine_);
    layout->addLayout(buttons);

    connect(signInButton_, &QPushButton::clicked, this, &PracticeSignInDialog::confirm);
    connect(anonymousButton, &QPushButton::clicked, this, [this] {
        signIn_.signInAnonymously();
        // The model is set before the dialog finishes, so whoever waits for kAnonymous finds the
        // result already in place.
        done(kAnonymous);
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(&signIn_, &PracticeSignIn::classListsChanged, this, &PracticeSignInDialog::showLists);
    connect(classBox_, &QComboBox::currentTextChanged, this, [this] {
        problemLine_->clear();
        showNames();
    });
    connect(nameBox_, &QComboBox::currentTextChanged, problemLine_, &QLabel::clear);

    // The last student of this account is only suggested: the next one types over it.
    classBox_->setEditText(signIn_.suggestedClass());
    nameBox_->setEditText(signIn_.suggestedName());
    // The model may have reported its lists before the connection above was made, so the boxes are
    // filled once without waiting for the signal.
    showLists();
}

void PracticeSignInDialog::showLists() {
    listLine_->setText(signIn_.listLine());
    // What the student typed stays while the lists come in.
    const QString typedClass = classBox_->currentText();
    // Clearing and refilling change the current text for a moment, to nothing and then to the
    // first class. Unblocked, each change would wipe the problem line and load the names of a
    // class nobody chose.
    const QSignalBlocker blocker(classBox_);
    classBox_->clear();
    classBox_->addItems(signIn_.classes());
    classBox_->setEditText(typedClass);
    showNames();
}

void PracticeSignInDialog::showNames() {
    const QString typedName = nameBox_->currentText();
    const QSignalBlocker blocker(nameBox_);
    nameBox_->clear();
    nameBox_->addItems(signIn_.names(classBox_->currentText()));
    nameBox_->setEditText(typedName);
}

void PracticeSignInDialog::confirm() {
    QString why;
    if (!signIn_.signIn(nameBox_->currentText(), classBox_->currentText(), &why)) {
        problemLine_->setText(why);
        return;
    }
    accept();
}

}  // namespace dazi
