// SPDX-License-Identifier: GPL-3.0-or-later
// dazi-scripted: the program with a script in the place of the person at the keyboard.
//
// It creates the program's windows as the program does and installs the production services,
// except for three: the boxes and file dialogs are answered from the command line, the end of
// the process is recorded before the process exits with kProgramEnded, and the computer name is
// given (by default the teacher host, so that the teacher window accepts this machine; the fake
// of the tests' support). Then it
// works through the windows of one role with mouse clicks and key presses on the named controls
// and writes what it saw to <out>/result.json, together with copies of the files the program
// deletes when it ends.
//
//   --role teacher  clear, choose (--open), save, start; wait until --students students have
//                   reported twice; end the test; wait for <signals>/students-done, which
//                   lists every student's last report, and until each of them is in the log;
//                   summary, display, save (--save); leave.
//   --role room-teacher  clear, choose (--open), save, start; raise <signals>/<--started-as>;
//                   wait for <signals>/leave; write the console's lines and what the room
//                   answering saw to result.json and end.
//   --role room-student  sign in up to the submit button; wait for <signals>/<--wait-for> (and,
//                   with --expect-notice, for the teacher's notice box); submit (--choose answers
//                   a choice of teachers); once the sample is fetched or not, write where the
//                   teacher was looked for and found to result.json and end. With --early it
//                   submits at once, before the teacher has started, waits with the test window
//                   open once the fetch has failed (raising <signals>/<--started-as>), and ends
//                   once the teacher's notice has brought the sample.
//   --role student  sign in as --name/--class, let the test window fetch the sample, type --text
//                   (one row per line, an empty line leaves its row alone), then drive the
//                   window's clock every --tick-ms until the teacher's end word ends the program;
//                   the last report sent is written to result.json as lastReport.
//
// The student's clock is driven by calling the window's tick handler while the window's own
// one-second timer runs; the window keeps its timer and its 30-tick report interval unchanged.
// The runner never ticks while a report waits for its answer, so every report interval is exactly
// 30 ticks of this clock.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fakes.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/production.h"
#include "platform/program_end.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "protocol/room_discovery.h"
#include "shell/main_window.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "teacher/console/teacher_session.h"
#include "teacher/console/teacher_window.h"
#include "test_program.h"

namespace {

constexpr int kProgramEnded = 42;  // the program ended the process itself
constexpr int kScriptFailed = 3;   // a step of the script could not be taken
constexpr int kTimedOut = 4;       // the whole run took longer than --timeout

// What the run has seen so far; written out once, when the process ends.
struct Journal {
    QString role;
    QString outDir;
    QJsonArray boxes;
    int unscripted = 0;
    QJsonObject facts;
    // Last facts taken at the very end (the student's clock, for example).
    std::function<void(QJsonObject&)> lastFacts;
};

Journal journal;

[[noreturn]] void finish(const QString& how, int exitCode, const QString& detail = QString()) {
    QJsonObject result = journal.facts;
    if (journal.lastFacts) {
        journal.lastFacts(result);
    }
    result[QStringLiteral("role")] = journal.role;
    result[QStringLiteral("end")] = how;
    result[QStringLiteral("detail")] = detail;
    result[QStringLiteral("boxes")] = journal.boxes;
    result[QStringLiteral("unscripted")] = journal.unscripted;
    QSaveFile file(QDir(journal.outDir).filePath(QStringLiteral("result.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(result).toJson()) < 0 ||
        !file.commit()) {
        std::fprintf(stderr, "dazi-scripted: cannot write the result file\n");
    }
    if (!detail.isEmpty()) {
        std::fprintf(stderr, "dazi-scripted (%s): %s: %s\n", qPrintable(journal.role),
                     qPrintable(how), qPrintable(detail));
    }
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

[[noreturn]] void fail(const QString& why) {
    finish(QStringLiteral("failure"), kScriptFailed, why);
}

QString iconName(dazi::Dialogs::Icon icon) {
    switch (icon) {
        case dazi::Dialogs::Icon::Information:
            return QStringLiteral("information");
        case dazi::Dialogs::Icon::Question:
            return QStringLiteral("question");
        case dazi::Dialogs::Icon::Critical:
            return QStringLiteral("critical");
        case dazi::Dialogs::Icon::None:
            break;
    }
    return QStringLiteral("none");
}

QString buttonsName(dazi::Dialogs::Buttons buttons) {
    switch (buttons) {
        case dazi::Dialogs::Buttons::OkCancel:
            return QStringLiteral("okcancel");
        case dazi::Dialogs::Buttons::YesNo:
            return QStringLiteral("yesno");
        case dazi::Dialogs::Buttons::Ok:
            break;
    }
    return QStringLiteral("ok");
}

QString answerName(dazi::Dialogs::Answer answer) {
    switch (answer) {
        case dazi::Dialogs::Answer::Cancel:
            return QStringLiteral("cancel");
        case dazi::Dialogs::Answer::Yes:
            return QStringLiteral("yes");
        case dazi::Dialogs::Answer::No:
            return QStringLiteral("no");
        case dazi::Dialogs::Answer::Ok:
            break;
    }
    return QStringLiteral("ok");
}

// Boxes answered in the order given on the command line. A box with only an OK button needs no
// answer. A question or a file dialog without one left is counted as unscripted and cancelled.
class ScriptedDialogs final : public dazi::Dialogs {
  public:
    QList<Answer> answers;
    QStringList openAnswers;
    QStringList saveAnswers;

    Answer message(QWidget*, Icon icon, const QString& caption, const QString& text,
                   Buttons buttons) override {
        Answer answer = Answer::Ok;
        bool scripted = true;
        if (buttons != Buttons::Ok) {
            if (answers.isEmpty()) {
                scripted = false;
                answer = buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
            } else {
                answer = answers.takeFirst();
            }
        }
        record(QJsonObject{{QStringLiteral("kind"), QStringLiteral("message")},
                           {QStringLiteral("icon"), iconName(icon)},
                           {QStringLiteral("caption"), caption},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("buttons"), buttonsName(buttons)},
                           {QStringLiteral("answer"), answerName(answer)}},
               scripted);
        return answer;
    }

    QList<int> chooseAnswers;

    int choose(QWidget*, const QString& caption, const QString& text,
               const QStringList& items) override {
        const bool scripted = !chooseAnswers.isEmpty();
        const int answer = scripted ? chooseAnswers.takeFirst() : -1;
        record(QJsonObject{{QStringLiteral("kind"), QStringLiteral("choice")},
                           {QStringLiteral("caption"), caption},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("items"), QJsonArray::fromStringList(items)},
                           {QStringLiteral("answer"), answer}},
               scripted);
        return answer;
    }

    QString openFile(QWidget*, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName) override {
        return fileDialog(QStringLiteral("open"), openAnswers, title, directory, filter, fileName);
    }

    QString saveFile(QWidget*, const QString& title, const QString& directory,
                     const QString& filter, const QString& fileName, const QString&) override {
        return fileDialog(QStringLiteral("save"), saveAnswers, title, directory, filter, fileName);
    }

  private:
    static QString fileDialog(const QString& kind, QStringList& queue, const QString& title,
                              const QString& directory, const QString& filter,
                              const QString& fileName) {
        const bool scripted = !queue.isEmpty();
        const QString answer = scripted ? queue.takeFirst() : QString();
        record(QJsonObject{{QStringLiteral("kind"), kind},
                           {QStringLiteral("caption"), title},
                           {QStringLiteral("directory"), directory},
                           {QStringLiteral("filter"), filter},
                           {QStringLiteral("fileName"), fileName},
                           {QStringLiteral("answer"), answer}},
               scripted);
        return answer;
    }

    static void record(QJsonObject box, bool scripted) {
        box[QStringLiteral("scripted")] = scripted;
        journal.boxes.append(box);
        if (!scripted) {
            ++journal.unscripted;
        }
    }
};

class ScriptedProgramEnd final : public dazi::ProgramEnd {
  public:
    void end(int exitCode) override {
        journal.facts[QStringLiteral("programExitCode")] = exitCode;
        finish(QStringLiteral("program"), kProgramEnded);
    }
};

// Runs the event loop until done() holds or the time is up; tells which.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

template <typename Control>
Control* control(QWidget* window, const QString& name) {
    auto* found = window->findChild<Control*>(name);
    if (!found) {
        fail(QStringLiteral("%1 has no control %2").arg(window->objectName(), name));
    }
    return found;
}

void click(QWidget* window, const QString& name) {
    auto* button = control<QAbstractButton>(window, name);
    if (!button->isEnabled()) {
        fail(QStringLiteral("%1 is not enabled").arg(name));
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

// One key press per character, as an input method would commit them; also for Chinese text.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void waitVisible(QWidget* window, const char* what) {
    if (!waitUntil([window] { return window->isVisible(); }, 5000)) {
        fail(QStringLiteral("the %1 did not open").arg(QString::fromLatin1(what)));
    }
}

void copyAside(const QString& file, const QString& as) {
    const QString target = QDir(journal.outDir).filePath(as);
    QFile::remove(target);
    if (!QFile::copy(file, target)) {
        fail(QStringLiteral("cannot copy %1 aside").arg(file));
    }
}

void raiseSignal(const QString& signalDir, const QString& name) {
    QSaveFile file(QDir(signalDir).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.commit()) {
        fail(QStringLiteral("cannot raise the signal %1").arg(name));
    }
}

struct Options {
    QString role;
    QString signalDir;
    int timeoutMs = 60000;
    // Teacher.
    int students = 0;
    // Student.
    QString name;
    QString className;
    QStringList rows;
    int tickMs = 20;
    // The room roles.
    QString startedAs = QStringLiteral("started");
    QString waitFor = QStringLiteral("started");
    // Room student: the signal raised once it waits at its sign-in, if any.
    QString readyAs;
    bool expectNotice = false;
    bool early = false;
};

QJsonArray memoLines(QPlainTextEdit* memo) {
    QJsonArray lines;
    for (const QString& line : memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines.append(line);
    }
    return lines;
}

void runTeacher(dazi::TestProgram& windows, const Options& options) {
    auto* main = windows.mainWindow();
    auto* teacher = windows.teacherConsole();
    waitVisible(main, "main window");
    auto* menuItem = control<QAction>(main, QStringLiteral("N6"));
    menuItem->trigger();
    waitVisible(teacher, "teacher window");
    auto* memo = control<QPlainTextEdit>(teacher, QStringLiteral("memo1"));

    click(teacher, QStringLiteral("Button6"));
    click(teacher, QStringLiteral("Button1"));
    if (!control<QAbstractButton>(teacher, QStringLiteral("BitBtn2"))->isEnabled()) {
        fail(QStringLiteral("choosing the sample did not load it"));
    }
    click(teacher, QStringLiteral("BitBtn2"));
    click(teacher, QStringLiteral("Button2"));
    if (!control<QAbstractButton>(teacher, QStringLiteral("Button3"))->isEnabled()) {
        fail(QStringLiteral("the test did not start"));
    }
    // What the servers hand out; the file is deleted when the teacher leaves.
    copyAside(QStringLiteral("fayang.txt"), QStringLiteral("fayang.txt"));
    raiseSignal(options.signalDir, QStringLiteral("started"));

    // Every student has reported at least twice, so its score file has been rewritten.
    const auto everyoneReportedTwice = [&] {
        QHash<QByteArray, int> reports;
        for (const QString& line :
             memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ++reports[dazi::toGbk(line).left(8)];
        }
        if (reports.size() < options.students) {
            return false;
        }
        for (const int count : std::as_const(reports)) {
            if (count < 2) {
                return false;
            }
        }
        return true;
    };
    if (!waitUntil(everyoneReportedTwice, options.timeoutMs)) {
        fail(QStringLiteral("not every student reported twice"));
    }
    journal.facts[QStringLiteral("logAtEnd")] = memoLines(memo);
    click(teacher, QStringLiteral("Button3"));
    raiseSignal(options.signalDir, QStringLiteral("ended"));

    const QString studentsDone = QDir(options.signalDir).filePath(QStringLiteral("students-done"));
    if (!waitUntil([&] { return QFile::exists(studentsDone); }, options.timeoutMs)) {
        fail(QStringLiteral("the students did not end"));
    }
    // The last reports may still be on their way from the connection threads to the log: wait
    // until the last report of every student is in it.
    QFile lastReportsFile(studentsDone);
    if (!lastReportsFile.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the students' last reports"));
    }
    const QStringList lastReports =
        QString::fromUtf8(lastReportsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto allLogged = [&] {
        const QStringList logged = memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return std::all_of(lastReports.begin(), lastReports.end(),
                           [&](const QString& line) { return logged.contains(line); });
    };
    if (!waitUntil(allLogged, 10000)) {
        fail(QStringLiteral("the students' last reports did not reach the log"));
    }
    journal.facts[QStringLiteral("logAtSummary")] = memoLines(memo);

    click(teacher, QStringLiteral("Button4"));
    if (QFile::exists(QStringLiteral("name.txt"))) {
        copyAside(QStringLiteral("name.txt"), QStringLiteral("name.txt"));
    }
    click(teacher, QStringLiteral("Button7"));
    journal.facts[QStringLiteral("summaryShown")] = memo->toPlainText();
    click(teacher, QStringLiteral("Button5"));
    journal.facts[QStringLiteral("guideAfterSave")] =
        control<QLabel>(teacher, QStringLiteral("Label1"))->text();
    click(teacher, QStringLiteral("BitBtn1"));
    fail(QStringLiteral("leaving did not end the program"));
}

void runStudent(dazi::TestProgram& windows, const Options& options) {
    auto* main = windows.mainWindow();
    auto* signIn = windows.signInWindow();
    auto* test = windows.sittingWindow();
    waitVisible(main, "main window");
    click(main, QStringLiteral("BitBtn1"));
    waitVisible(signIn, "sign-in window");

    // Tick the rules box on its indicator.
    auto* rulesRead = control<QCheckBox>(signIn, QStringLiteral("CheckBox1"));
    QStyleOptionButton option;
    option.initFrom(rulesRead);
    const QRect indicator =
        rulesRead->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, rulesRead);
    QTest::mouseClick(rulesRead, Qt::LeftButton, Qt::NoModifier, indicator.center());

    auto* nameBox = control<QLineEdit>(signIn, QStringLiteral("Edit1"));
    typeText(nameBox, options.name);
    QTest::keyClick(nameBox, Qt::Key_Return);
    QWidget* classBox = signIn->focusWidget();
    if (!classBox || classBox->objectName() != QLatin1String("Edit2")) {
        fail(QStringLiteral("Enter in the name box did not lead to the class box"));
    }
    typeText(classBox, options.className);
    click(signIn, QStringLiteral("BitBtn1"));
    waitVisible(test, "test window");

    // The sitting's clock starts once the sample has been fetched and shown.
    QTimer* clock = windows.studentSession().sitting().clock();
    if (!waitUntil([&] { return clock->isActive() || test->sampleUnusable(); }, 20000) ||
        !clock->isActive()) {
        fail(QStringLiteral("the test did not start"));
    }
    // The window deletes it when the teacher ends the test.
    copyAside(QStringLiteral("shouyang.txt"), QStringLiteral("shouyang.txt"));

    if (options.rows.size() > 8) {
        fail(QStringLiteral("more rows to type than the window shows"));
    }
    for (int row = 1; row <= options.rows.size(); ++row) {
        const QString& text = options.rows.at(row - 1);
        if (text.isEmpty()) {
            continue;
        }
        auto* box = control<QLineEdit>(test, QStringLiteral("Edit%1").arg(row));
        QTest::mouseClick(box, Qt::LeftButton);
        typeText(box, text);
    }
    journal.facts[QStringLiteral("typedAtElapsed")] = test->elapsedSeconds();

    // The moment this student could first have learned of the end, in ticks of its clock.
    int endSeenAt = -1;
    int endSeenReportTick = -1;
    QString lastReport;
    QObject::connect(
        &windows.studentSession().sitting(), &dazi::StudentSitting::reported,
        [&](const QByteArray& line, const QByteArray&) { lastReport = dazi::fromGbk(line); });
    const QString ended = QDir(options.signalDir).filePath(QStringLiteral("ended"));
    journal.lastFacts = [&](QJsonObject& result) {
        result[QStringLiteral("elapsedAtEnd")] = test->elapsedSeconds();
        result[QStringLiteral("endSeenAt")] = endSeenAt;
        result[QStringLiteral("endSeenReportTick")] = endSeenReportTick;
        result[QStringLiteral("lastReport")] = lastReport;
    };

    QTimer fastClock;
    fastClock.setInterval(options.tickMs);
    QObject::connect(&fastClock, &QTimer::timeout, [&] {
        // Off before the start and after the end; no tick while a report waits for its answer.
        if (!clock->isActive() || test->reportTick() >= dazi::TForm2::kReportEveryTicks) {
            return;
        }
        if (endSeenAt < 0 && QFile::exists(ended)) {
            endSeenAt = test->elapsedSeconds();
            endSeenReportTick = test->reportTick();
        }
        test->Timer1Timer();
    });
    fastClock.start();
    // Until the end word ends the program, or the run's own time limit ends the process.
    QEventLoop().exec();
    fail(QStringLiteral("the teacher's end word never ended the program"));
}

void prepareAndStart(QWidget* main, QWidget* teacher) {
    waitVisible(main, "main window");
    control<QAction>(main, QStringLiteral("N6"))->trigger();
    waitVisible(teacher, "teacher window");
    click(teacher, QStringLiteral("Button6"));
    click(teacher, QStringLiteral("Button1"));
    if (!control<QAbstractButton>(teacher, QStringLiteral("BitBtn2"))->isEnabled()) {
        fail(QStringLiteral("choosing the sample did not load it"));
    }
    click(teacher, QStringLiteral("BitBtn2"));
    click(teacher, QStringLiteral("Button2"));
    if (!control<QAbstractButton>(teacher, QStringLiteral("Button3"))->isEnabled()) {
        fail(QStringLiteral("the test did not start"));
    }
}

void runRoomTeacher(dazi::TestProgram& windows, const Options& options) {
    auto* teacher = windows.teacherConsole();
    prepareAndStart(windows.mainWindow(), teacher);
    copyAside(QStringLiteral("fayang.txt"), QStringLiteral("fayang.txt"));
    dazi::protocol::RoomResponder& room = windows.teacherSession()->room();
    if (!waitUntil([&] { return room.isAnswering(); }, 5000)) {
        fail(QStringLiteral("the console does not answer the room"));
    }
    raiseSignal(options.signalDir, options.startedAs);
    auto* memo = control<QPlainTextEdit>(teacher, QStringLiteral("memo1"));
    journal.lastFacts = [memo, &room](QJsonObject& result) {
        result[QStringLiteral("console")] = memoLines(memo);
        result[QStringLiteral("questionsHeard")] = room.questionsHeard();
        result[QStringLiteral("answersSent")] = room.answersSent();
    };
    const QString leave = QDir(options.signalDir).filePath(QStringLiteral("leave"));
    if (!waitUntil([&] { return QFile::exists(leave); }, options.timeoutMs)) {
        fail(QStringLiteral("nobody said when to leave"));
    }
    finish(QStringLiteral("served"), 0);
}

void runRoomStudent(dazi::TestProgram& windows, const Options& options) {
    auto* main = windows.mainWindow();
    auto* signIn = windows.signInWindow();
    auto* test = windows.sittingWindow();
    waitVisible(main, "main window");
    click(main, QStringLiteral("BitBtn1"));
    waitVisible(signIn, "sign-in window");
    auto* rulesRead = control<QCheckBox>(signIn, QStringLiteral("CheckBox1"));
    rulesRead->click();
    auto* nameBox = control<QLineEdit>(signIn, QStringLiteral("Edit1"));
    auto* classBox = control<QLineEdit>(signIn, QStringLiteral("Edit2"));
    typeText(nameBox, options.name);
    typeText(classBox, options.className);

    dazi::StudentSitting& sitting = windows.studentSession().sitting();
    QJsonArray found;
    bool searched = false;
    QObject::connect(&sitting, &dazi::StudentSitting::teacherSearched,
                     [&](const QList<dazi::protocol::FoundTeacher>& teachers, const QString&) {
                         searched = true;
                         for (const auto& teacher : teachers) {
                             found.append(QJsonArray{teacher.address.toString(), teacher.room});
                         }
                     });
    journal.lastFacts = [&](QJsonObject& result) {
        result[QStringLiteral("searched")] = searched;
        result[QStringLiteral("found")] = found;
        result[QStringLiteral("host")] = sitting.endpoints().host;
    };

    if (options.early) {
        click(signIn, QStringLiteral("BitBtn1"));
        waitVisible(test, "test window");
        if (!waitUntil([&] { return sitting.stage() == dazi::StudentSitting::Stage::Failed; },
                       30000)) {
            fail(QStringLiteral("the early fetch did not fail"));
        }
        raiseSignal(options.signalDir, options.readyAs);
        // Waiting in the test window, as the student was told; the teacher's notice starts it.
        if (!waitUntil(
                [&] {
                    return sitting.stage() == dazi::StudentSitting::Stage::Running ||
                           sitting.stage() == dazi::StudentSitting::Stage::Degraded;
                },
                options.timeoutMs)) {
            fail(QStringLiteral("the teacher's notice did not start the test"));
        }
        copyAside(QStringLiteral("shouyang.txt"), QStringLiteral("shouyang.txt"));
        finish(QStringLiteral("fetched"), 0);
    }
    if (!options.readyAs.isEmpty()) {
        raiseSignal(options.signalDir, options.readyAs);
    }
    const QString started = QDir(options.signalDir).filePath(options.waitFor);
    if (!waitUntil([&] { return QFile::exists(started); }, options.timeoutMs)) {
        fail(QStringLiteral("the teacher did not start"));
    }
    const QString notice = QString::fromUtf16(dazi::protocol::kReadyNotice);
    const auto noticeShown = [&] {
        for (const QJsonValue box : std::as_const(journal.boxes)) {
            if (box[QStringLiteral("text")].toString() == notice) {
                return true;
            }
        }
        return false;
    };
    if (options.expectNotice && !waitUntil(noticeShown, 10000)) {
        fail(QStringLiteral("the teacher's notice did not come"));
    }
    // What the notice may not have changed: the sign-in as the student left it.
    journal.facts[QStringLiteral("signInAfterNotice")] =
        QJsonArray{signIn->isVisible(), nameBox->text(), classBox->text(), test->isVisible()};

    click(signIn, QStringLiteral("BitBtn1"));
    waitVisible(test, "test window");
    if (!waitUntil(
            [&] {
                return sitting.stage() != dazi::StudentSitting::Stage::Fetching &&
                       sitting.stage() != dazi::StudentSitting::Stage::NotStarted;
            },
            30000)) {
        fail(QStringLiteral("the sample fetch did not end"));
    }
    if (QFile::exists(QStringLiteral("shouyang.txt"))) {
        copyAside(QStringLiteral("shouyang.txt"), QStringLiteral("shouyang.txt"));
    }
    finish(QStringLiteral("fetched"), 0);
}

std::optional<dazi::Dialogs::Answer> parseAnswer(const QString& word) {
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("ok")) {
        return dazi::Dialogs::Answer::Ok;
    }
    if (w == QLatin1String("cancel")) {
        return dazi::Dialogs::Answer::Cancel;
    }
    if (w == QLatin1String("yes")) {
        return dazi::Dialogs::Answer::Yes;
    }
    if (w == QLatin1String("no")) {
        return dazi::Dialogs::Answer::No;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("打字"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The program driven by a script."));
    const QCommandLineOption role(QStringLiteral("role"), QStringLiteral("teacher or student"),
                                  QStringLiteral("role"));
    const QCommandLineOption programDir(QStringLiteral("program-dir"),
                                        QStringLiteral("The program folder to run in."),
                                        QStringLiteral("dir"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Folder for result.json and copied files."),
                                 QStringLiteral("dir"));
    const QCommandLineOption signalDir(
        QStringLiteral("signals"), QStringLiteral("Folder shared by the runs of one classroom."),
        QStringLiteral("dir"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds before the run gives up."),
                                     QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption answers(QStringLiteral("answers"),
                                     QStringLiteral("Answers to questions, in order: ok, cancel, "
                                                    "yes, no; separated by commas."),
                                     QStringLiteral("list"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Answer to the next open-file dialog."),
                                  QStringLiteral("path"));
    const QCommandLineOption save(QStringLiteral("save"),
                                  QStringLiteral("Answer to the next save-file dialog."),
                                  QStringLiteral("path"));
    const QCommandLineOption computerName(
        QStringLiteral("computer-name"),
        QStringLiteral("The computer's name; by default the teacher host in capitals."),
        QStringLiteral("name"));
    const QCommandLineOption systemComputerName(
        QStringLiteral("system-computer-name"),
        QStringLiteral("Read the computer's name from the system, as the program does."));
    const QCommandLineOption teacherHost(QStringLiteral("teacher-host"),
                                         QStringLiteral("The teacher machine's name."),
                                         QStringLiteral("name"));
    const QCommandLineOption students(QStringLiteral("students"),
                                      QStringLiteral("Teacher: students to wait for."),
                                      QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Student: name."),
                                  QStringLiteral("text"));
    const QCommandLineOption className(QStringLiteral("class"), QStringLiteral("Student: class."),
                                       QStringLiteral("text"));
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("Student: what to type, one line per row."),
                                  QStringLiteral("text"));
    const QCommandLineOption tickMs(QStringLiteral("tick-ms"),
                                    QStringLiteral("Student: milliseconds between clock ticks."),
                                    QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption startedAs(
        QStringLiteral("started-as"),
        QStringLiteral("Room teacher: the signal its start raises; room "
                       "student: the one raised at its sign-in."),
        QStringLiteral("name"), QStringLiteral("started"));
    const QCommandLineOption waitFor(QStringLiteral("wait-for"),
                                     QStringLiteral("Room student: the signal to wait for."),
                                     QStringLiteral("name"), QStringLiteral("started"));
    const QCommandLineOption expectNotice(
        QStringLiteral("expect-notice"),
        QStringLiteral("Room student: wait for the teacher's notice before submitting."));
    const QCommandLineOption early(
        QStringLiteral("early"),
        QStringLiteral("Room student: submit before the teacher starts, then wait for it."));
    const QCommandLineOption choose(QStringLiteral("choose"),
                                    QStringLiteral("Answer to the next choice (an index)."),
                                    QStringLiteral("index"));
    parser.addOptions({role,        programDir, out,     signalDir,    timeout,
                       answers,     open,       save,    computerName, systemComputerName,
                       teacherHost, students,   name,    className,    text,
                       tickMs,      startedAs,  waitFor, expectNotice, early,
                       choose});
    parser.addHelpOption();
    parser.process(app);

    Options options;
    options.role = parser.value(role);
    options.signalDir = parser.value(signalDir);
    options.timeoutMs = parser.value(timeout).toInt() * 1000;
    options.students = parser.value(students).toInt();
    options.name = parser.value(name);
    options.className = parser.value(className);
    if (parser.isSet(text)) {
        options.rows = parser.value(text).split(QLatin1Char('\n'));
    }
    options.tickMs = qMax(1, parser.value(tickMs).toInt());
    options.startedAs = parser.value(startedAs);
    options.waitFor = parser.value(waitFor);
    if (parser.isSet(startedAs)) {
        options.readyAs = parser.value(startedAs);
    }
    options.expectNotice = parser.isSet(expectNotice);
    options.early = parser.isSet(early);

    journal.role = options.role;
    journal.outDir = parser.value(out);
    if (journal.outDir.isEmpty() || options.signalDir.isEmpty() || options.timeoutMs <= 0) {
        std::fprintf(stderr, "dazi-scripted: --out, --signals and --timeout are needed\n");
        return 2;
    }
    const QStringList roles{QStringLiteral("teacher"), QStringLiteral("student"),
                            QStringLiteral("room-teacher"), QStringLiteral("room-student")};
    if (!roles.contains(options.role)) {
        fail(QStringLiteral("--role must be one of %1").arg(roles.join(QStringLiteral(", "))));
    }
    if (parser.isSet(programDir) && !QDir::setCurrent(parser.value(programDir))) {
        fail(QStringLiteral("cannot enter the program folder"));
    }

    // As the program starts: its setting, then its services, then its windows.
    dazi::Settings::load(QApplication::arguments());
    dazi::installProductionServices();

    // The room's datagrams only where the test made the network: the room roles run in network
    // namespaces of their own.
    dazi::protocol::roomNetwork().enabled = options.role.startsWith(QLatin1String("room-"));

    static ScriptedDialogs dialogs;
    for (const QString& word : parser.value(answers).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto answer = parseAnswer(word);
        if (!answer) {
            fail(QStringLiteral("unknown answer %1").arg(word));
        }
        dialogs.answers.append(*answer);
    }
    dialogs.openAnswers = parser.values(open);
    dialogs.saveAnswers = parser.values(save);
    for (const QString& index : parser.values(choose)) {
        dialogs.chooseAnswers.append(index.toInt());
    }
    static ScriptedProgramEnd programEnd;
    static dazi::test::FakeComputerName givenName;
    givenName.value = parser.isSet(computerName)
                          ? parser.value(computerName).toUtf8()
                          : dazi::Settings::teacherHostName().toUpper().toUtf8();
    dazi::Services& services = dazi::services();
    services.dialogs = &dialogs;
    services.programEnd = &programEnd;
    if (!parser.isSet(systemComputerName)) {
        services.computerName = &givenName;
    }

    QTimer::singleShot(options.timeoutMs, [] {
        finish(QStringLiteral("timeout"), kTimedOut, QStringLiteral("the run took too long"));
    });

    dazi::TestProgram windows;
    windows.show();
    QTimer::singleShot(0, [&] {
        if (options.role == QLatin1String("teacher")) {
            runTeacher(windows, options);
        } else if (options.role == QLatin1String("student")) {
            runStudent(windows, options);
        } else if (options.role == QLatin1String("room-teacher")) {
            runRoomTeacher(windows, options);
        } else {
            runRoomStudent(windows, options);
        }
    });
    return QApplication::exec();
}
