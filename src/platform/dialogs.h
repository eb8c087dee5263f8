// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace dazi {

// Message boxes and file dialogs. Production shows Qt's boxes; tests script the answers in
// advance. Every box is modal and keeps the window's messages (timers, sockets) flowing.
class Dialogs {
  public:
    enum class Icon { None, Information, Question, Critical };
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Dialogs() = default;

    virtual Answer message(QWidget* parent, Icon icon, const QString& caption, const QString& text,
                           Buttons buttons) = 0;

    // Returns the chosen file's absolute path, or an empty string when cancelled.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& directory,
                             const QString& filter, const QString& fileName) = 0;

    // Returns the file name to save to, or an empty string when cancelled. defaultSuffix is added
    // to a name typed without one.
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& directory,
                             const QString& filter, const QString& fileName,
                             const QString& defaultSuffix) = 0;

    // One of several items, picked in a list: the index of the chosen one, or -1 when the user
    // cancelled. A dialog that cannot show a list chooses nothing.
    virtual int choose(QWidget* parent, const QString& caption, const QString& text,
                       const QStringList& items);

    // A dialog of the program's own (a window with a model behind it), run modally: its result
    // code (QDialog::Accepted, QDialog::Rejected or one of its own). Production runs exec();
    // tests answer it in advance by working its controls as a user would.
    virtual int runDialog(QDialog* dialog);

    // The program's own kinds of box.
    static constexpr const char16_t* kAppTitle = u"打字";
    static constexpr const char16_t* kErrorCaption = u"系统错误报告";

    // An information message: caption "打字", OK only.
    void information(QWidget* parent, const QString& text);
    // An error after which the program ends or turns back: caption "系统错误报告", OK only.
    void systemError(QWidget* parent, const QString& text, Icon icon = Icon::Critical);
    // The platform's standard error box for a failed file operation.
    void fileError(QWidget* parent, const QString& text);
    // A question with the given caption and buttons.
    Answer question(QWidget* parent, const QString& caption, const QString& text, Buttons buttons);
};

// The "\r" that the program's texts use for a line break, as a box shows it.
QString boxText(const QString& text);

}  // namespace dazi
