// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/computer_name.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/random_draw.h"
#include "platform/services.h"
#include "platform/speaker.h"

namespace dazi::test {

// Message boxes and file dialogs answered in advance. Every box shown is recorded. A box with no
// scripted answer gets the default one (OK, or Cancel for a question) and is counted as
// unscripted, so a test can check that nothing unexpected was asked.
class FakeDialogs final : public Dialogs {
  public:
    struct Shown {
        Icon icon;
        QString caption;
        QString text;
        Buttons buttons;
    };
    QList<Shown> shown;
    QList<Answer> answers;    // taken in order by message()
    QStringList openAnswers;  // taken in order by openFile(); "" means cancel
    QStringList saveAnswers;  // taken in order by saveFile(); "" means cancel
    int unscripted = 0;
    // Runs inside a box while it is "open", before the answer is given.
    std::function<void(const Shown&)> whileOpen;

    struct FileDialogCall {
        QString title, directory, filter, fileName, defaultSuffix;
    };
    QList<FileDialogCall> openCalls;
    QList<FileDialogCall> saveCalls;

    // The choices asked for, and the answers given in order (-1 cancels; none left cancels and
    // counts as unscripted).
    struct Choice {
        QString caption, text;
        QStringList items;
    };
    QList<Choice> choices;
    QList<int> chooseAnswers;

    // The program's own dialogs run, by object name, and the answers given in order: each works
    // the dialog's controls and returns its result code. None left rejects the dialog and counts
    // as unscripted.
    QStringList dialogsRun;
    QList<std::function<int(QDialog*)>> dialogAnswers;

    Answer message(QWidget* parent, Icon icon, const QString& caption, const QString& text,
                   Buttons buttons) override;
    int runDialog(QDialog* dialog) override;
    QString openFile(QWidget* parent, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName,
                     const QString& defaultSuffix) override;

    int choose(QWidget* parent, const QString& caption, const QString& text,
               const QStringList& items) override;

    QStringList texts() const;
};

class FakeSpeaker final : public Speaker {
  public:
    struct Beep {
        int hz;
        int ms;
        bool operator==(const Beep&) const = default;
    };
    QList<Beep> beeps;
    void beep(int hz, int ms) override { beeps.append({hz, ms}); }
};

class FakeProgramEnd final : public ProgramEnd {
  public:
    int calls = 0;
    int lastCode = -1;
    void end(int exitCode) override {
        ++calls;
        lastCode = exitCode;
    }
};

// Draws the scripted indices in order, then repeats the last one.
class FixedRandomDraw final : public RandomDraw {
  public:
    QList<int> draws{1};
    int calls = 0;
    int drawIndex() override {
        const int index = draws.at(qMin<qsizetype>(calls, draws.size() - 1));
        ++calls;
        return index;
    }
};

class FakeComputerName final : public ComputerName {
  public:
    QByteArray value = "TEACHER";
    QByteArray name() override { return value; }
};

class FakeDesktop final : public Desktop {
  public:
    QStringList opened;
    QList<QStringList> started;
    void open(const QString& documentOrUrl) override { opened.append(documentOrUrl); }
    void startHidden(const QString& program, const QStringList& arguments) override {
        started.append(QStringList{program} + arguments);
    }
};

// Installs a full set of fakes for the life of the object and restores the services after. The
// room's datagrams (finding the teacher, the ready notice) are off meanwhile: nothing leaves for
// the machine's real networks.
class FakeServices {
  public:
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    FakeDialogs dialogs;
    FakeSpeaker speaker;
    FakeProgramEnd programEnd;
    FixedRandomDraw random;
    FakeComputerName computerName;
    FakeDesktop desktop;

  private:
    Services saved_;
    bool roomWasOn_;
};

// Writes bytes to a file, creating folders on the way; fails the test on error.
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// UTF-8 text to GBK bytes, for readable test data.
QByteArray gbk(const char* utf8);
QByteArray gbk(const QString& text);

}  // namespace dazi::test
