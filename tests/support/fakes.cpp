// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "platform/gbk.h"
#include "protocol/room_discovery.h"

namespace dazi::test {

// Scripted replacements for the program's dialogs and other services, with small file and GBK
// helpers for the tests. A dialog call is first recorded, then answered from a queue the test has
// filled; if the queue is empty, the call is counted in unscripted and gets a fallback that
// declines wherever there is a choice. A FakeServices object puts the fakes into the shared
// services() for as long as it lives.
Dialogs::Answer FakeDialogs::message(QWidget*, Icon icon, const QString& caption,
                                     const QString& text, Buttons buttons) {
    // A copy of its own, not a reference into shown: a box opened from whileOpen appends to that
    // list and may move its elements.
    const Shown box{icon, caption, text, buttons};
    shown.append(box);
    if (whileOpen) {
        whileOpen(box);
    }
    // Read only after whileOpen, so a nested box takes its answer before the outer one does.
    if (!answers.isEmpty()) {
        return answers.takeFirst();
    }
    ++unscripted;
    switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::OkCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
    }
    return Answer::Cancel;
}

QString FakeDialogs::openFile(QWidget*, const QString& title, const QString& directory,
                              const QString& filter, const QString& fileName) {
    openCalls.append({title, directory, filter, fileName, QString()});
    if (openAnswers.isEmpty()) {
        ++unscripted;
        // An empty name is what a cancelled file dialog gives.
        return {};
    }
    return openAnswers.takeFirst();
}

QString FakeDialogs::saveFile(QWidget*, const QString& title, const QString& directory,
                              const QString& filter, const QString& fileName,
                              const QString& defaultSuffix) {
    saveCalls.append({title, directory, filter, fileName, defaultSuffix});
    if (saveAnswers.isEmpty()) {
        ++unscripted;
        return {};
    }
    return saveAnswers.takeFirst();
}

int FakeDialogs::choose(QWidget*, const QString& caption, const QString& text,
                        const QStringList& items) {
    choices.append({caption, text, items});
    if (chooseAnswers.isEmpty()) {
        ++unscripted;
        return -1;
    }
    return chooseAnswers.takeFirst();
}

int FakeDialogs::runDialog(QDialog* dialog) {
    dialogsRun.append(dialog->objectName());
    if (dialogAnswers.isEmpty()) {
        ++unscripted;
        return QDialog::Rejected;
    }
    // The answer is a function that gets the dialog, so a test can work its widgets before
    // returning the result code. The dialog is not executed here.
    return dialogAnswers.takeFirst()(dialog);
}

QStringList FakeDialogs::texts() const {
    QStringList result;
    for (const Shown& box : shown) {
        result.append(box.text);
    }
    return result;
}

// The old services and the room switch are saved before the body overwrites them, so nested
// objects restore correctly when destroyed in reverse order.
FakeServices::FakeServices() : saved_(services()), roomWasOn_(protocol::roomNetwork().enabled) {
    protocol::roomNetwork().enabled = false;
    Services& s = services();
    s.dialogs = &dialogs;
    s.speaker = &speaker;
    s.programEnd = &programEnd;
    s.random = &random;
    s.computerName = &computerName;
    s.desktop = &desktop;
}

FakeServices::~FakeServices() {
    services() = saved_;
    protocol::roomNetwork().enabled = roomWasOn_;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    // These macros return from this function on failure, which is why it returns void.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file looks like an empty one; use QFile::exists() to tell a missing file
        // apart.
        return {};
    }
    return file.readAll();
}

QByteArray gbk(const char* utf8) {
    return toGbk(QString::fromUtf8(utf8));
}

QByteArray gbk(const QString& text) {
    return toGbk(text);
}

}  // namespace dazi::test
