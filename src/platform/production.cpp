// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/production.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/dialogs.h"
#include "platform/qt_desktop.h"
#include "platform/services.h"
#include "platform/speaker.h"

namespace dazi {

namespace {

// Supplies the program's dialogs through Qt's own boxes and registers them, with the speaker and
// the desktop, in the shared services(). Each dialog is a local object run by exec(), so a call
// returns only once the user has answered, and the box is gone by then. Giving up a choice yields
// -1, and giving up a file dialog an empty string.
class QtDialogs final : public Dialogs {
  public:
    Answer message(QWidget* parent, Icon icon, const QString& caption, const QString& text,
                   Buttons buttons) override {
        QMessageBox box(parent);
        // The program ends only where it says so: closing a box shown over no window (or over
        // tool windows alone) must not end it as the last window closed.
        box.setAttribute(Qt::WA_QuitOnClose, false);
        box.setWindowTitle(caption);
        box.setText(boxText(text));
        switch (icon) {
            case Icon::None:
                box.setIcon(QMessageBox::NoIcon);
                break;
            case Icon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case Icon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case Icon::Critical:
                box.setIcon(QMessageBox::Critical);
                break;
        }
        switch (buttons) {
            case Buttons::Ok:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            case Buttons::OkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case Buttons::YesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
        }
        // Escape or closing the box counts as Qt's escape button: Ok when it stands alone, Cancel
        // beside Ok, No beside Yes.
        switch (box.exec()) {
            case QMessageBox::Ok:
                return Answer::Ok;
            case QMessageBox::Yes:
                return Answer::Yes;
            case QMessageBox::No:
                return Answer::No;
            default:
                return Answer::Cancel;
        }
    }

    int choose(QWidget* parent, const QString& caption, const QString& text,
               const QStringList& items) override {
        // constFirst() below needs at least one item.
        if (items.isEmpty()) {
            return -1;
        }
        QInputDialog dialog(parent);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(boxText(text));
        dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
        dialog.setComboBoxItems(items);
        // Preselects the first item, so accepting at once returns 0.
        dialog.setTextValue(items.constFirst());
        if (dialog.exec() != QDialog::Accepted) {
            return -1;
        }
        // The dialog gives back a text, not a position, so the index is looked up again. With the
        // items A, B, B, choosing either B returns 1.
        return static_cast<int>(items.indexOf(dialog.textValue()));
    }

    QString openFile(QWidget* parent, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName) override {
        QFileDialog dialog(parent, title, directory, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // An empty name leaves the dialog without a preselected file.
        if (!fileName.isEmpty()) {
            dialog.selectFile(fileName);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }

    QString saveFile(QWidget* parent, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName,
                     const QString& defaultSuffix) override {
        QFileDialog dialog(parent, title, directory, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog accepts the name of an existing file without asking, so the returned path may
        // be one that is already there.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // Completes a name typed without an extension: with the suffix "txt", "a" comes back as
        // "a.txt".
        dialog.setDefaultSuffix(defaultSuffix);
        if (!fileName.isEmpty()) {
            dialog.selectFile(fileName);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }
};

}  // namespace

// The services are made on the first call and hold their place until the program exits, because
// services() keeps plain pointers to them. A repeated call would make nothing new and store the
// same pointers again.
void installProductionServices() {
    static QtDialogs dialogs;
    static QtDesktop desktop;
    // Never destroyed: the audio objects must not outlive the application object at exit.
    static AudioSpeaker* speaker = new AudioSpeaker;
    Services& s = services();
    s.dialogs = &dialogs;
    s.speaker = speaker;
    s.desktop = &desktop;
}

}  // namespace dazi
