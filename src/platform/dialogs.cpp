// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialogs.h"

#include <QDialog>

namespace dazi {

// Routes the fixed kinds of box through the virtual message(), so an implementation of that one
// method decides how they are shown. They pass the text on unchanged; boxText() is a separate step
// that turns each "\r" into "\n", so "\r\n" becomes two line breaks.
QString boxText(const QString& text) {
    QString result = text;
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

void Dialogs::information(QWidget* parent, const QString& text) {
    message(parent, Icon::None, QString::fromUtf16(kAppTitle), text, Buttons::Ok);
}

void Dialogs::systemError(QWidget* parent, const QString& text, Icon icon) {
    message(parent, icon, QString::fromUtf16(kErrorCaption), text, Buttons::Ok);
}

// Differs from systemError() with its default icon only in the caption.
void Dialogs::fileError(QWidget* parent, const QString& text) {
    message(parent, Icon::Critical, QString::fromUtf16(kAppTitle), text, Buttons::Ok);
}

int Dialogs::choose(QWidget*, const QString&, const QString&, const QStringList&) {
    return -1;
}

int Dialogs::runDialog(QDialog* dialog) {
    return dialog->exec();
}

Dialogs::Answer Dialogs::question(QWidget* parent, const QString& caption, const QString& text,
                                  Buttons buttons) {
    return message(parent, Icon::Question, caption, text, buttons);
}

}  // namespace dazi
