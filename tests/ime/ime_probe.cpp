// SPDX-License-Identifier: GPL-3.0-or-later
// A typing page in a window of its own, for driving with a real input method: it reads commands
// on standard input ("dump" prints the page's state, "clip TEXT" puts TEXT on the clipboard, "quit"
// ends) and gives up by itself after a minute.
//
// With "--course WBHELP LESSON" it shows the course window instead, on a history of its own in
// which every lesson before LESSON is passed, with LESSON begun; its dump adds the lesson's
// codes, the key the keyboard marks, the counts and the outcome.
//
// With "--test LINE..." it shows the student's test window, signed in as 张三, against a teacher's
// session in the same program on loopback with those lines as the sample; its dump adds the
// page's counts, and "report" sends the report with its evidence line (thirty ticks of the
// clock) and prints the evidence the teacher took.
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "board/class_board.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "practice/course_keyboard.h"
#include "practice/course_session.h"
#include "practice/course_window.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "protocol/evidence_line.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "teacher/console/teacher_session.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"
#include "typing/typing_page.h"
#include "typing/typing_replay.h"

using namespace dazi;

namespace {

// Text goes out as UTF-8 whatever the locale, and each line is flushed: into a pipe stdout is
// fully buffered, so a driver waiting for an answer would otherwise see nothing until the buffer
// filled or the program ended.
void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// With last false the closing "end" is left out, so that dumpCourse and dumpTest can add their own
// lines and print it themselves. A driver can then read every dump up to one "end".
void dump(QWidget& window, TypingPage* page, const test::FakeServices& services, bool last = true) {
    print(QStringLiteral("top %1").arg(page->TopLine()));
    int focus = 0;
    for (int k = 1; k <= page->RowCount(); ++k) {
        if (page->input(k)->hasFocus()) {
            focus = k;
        }
        // Global coordinates of the middle of the input, so that a pointer can be moved there and
        // clicked without knowing where the window lies. Rows count from 1.
        const QPoint centre = page->input(k)->mapToGlobal(page->input(k)->rect().center());
        print(QStringLiteral("box %1 %2 %3").arg(k).arg(centre.x()).arg(centre.y()));
        const QLabel* sample = page->sampleLabel(k);
        const QPoint top = sample->mapToGlobal(QPoint(0, 0));
        // The second number is the top plus the height, one past the last pixel row: a label at
        // 100 that is 18 high prints 100 and 118.
        print(
            QStringLiteral("sample %1 %2 %3").arg(k).arg(top.y()).arg(top.y() + sample->height()));
    }
    // 0 stands for no input having the focus, which no row can be mistaken for since they count
    // from 1.
    print(QStringLiteral("focus %1").arg(focus));
    for (int i = 1; i <= page->LineCount(); ++i) {
        print(QStringLiteral("line %1 [%2]").arg(i).arg(fromGbk(page->TypedLine(i))));
    }
    print(QStringLiteral("correct %1").arg(page->CorrectTotal()));
    // The page's typing log played back: the same lines, rows and figures as the page shows.
    bool same = false;
    // The log goes through its encoded bytes, not the model's memory, so the comparison covers the
    // encoding too. Bytes that do not decode leave same false and are reported as a difference.
    if (const std::optional<typing::TypingLog> log =
            typing::TypingLog::decode(page->model()->typingLog())) {
        typing::TypingReplay replay(*log);
        // Played to its very end, since the live page is compared as it stands after the last
        // event.
        replay.seek(replay.durationMs());
        const TypingModel& played = replay.page();
        same = played.TopLine() == page->TopLine() &&
               played.CorrectTotal() == page->CorrectTotal() && replay.misfit() < 0;
        // Having same in the loop condition ends the comparison at the first difference, and skips
        // both loops when the figures above already differ.
        for (int i = 1; same && i <= page->LineCount(); ++i) {
            same = played.TypedLine(i) == page->TypedLine(i);
        }
        for (int k = 1; same && k <= page->RowCount(); ++k) {
            same = played.rowBytes(k) == page->model()->rowBytes(k) &&
                   played.markerLine(k) == page->model()->markerLine(k);
        }
    }
    print(same ? QStringLiteral("replay same") : QStringLiteral("replay differs"));
    print(QStringLiteral("active %1").arg(window.isActiveWindow() ? 1 : 0));
    print(QStringLiteral("beeps %1").arg(services.speaker.beeps.size()));
    print(QStringLiteral("clipboard [%1]").arg(QApplication::clipboard()->text()));
    if (last) {
        print(QStringLiteral("end"));
    }
}

// The null character, the space and the backspace would be invisible or ambiguous in the printed
// line, so they get words; any other key prints as itself.
QString keyName(QChar key) {
    if (key.isNull()) {
        return QStringLiteral("none");
    }
    if (key == u' ') {
        return QStringLiteral("space");
    }
    if (key == u'\b') {
        return QStringLiteral("backspace");
    }
    return QString(key);
}

void dumpCourse(QWidget& window, CourseSession& session, CourseKeyboard& keyboard,
                const test::FakeServices& services) {
    // The cast is unchecked, so window has to be a CourseWindow, as it is in runCourse.
    dump(window, static_cast<CourseWindow&>(window).page(), services, false);
    QStringList codes;
    for (const QList<QStringList>& line : session.text().keys) {
        for (const QStringList& keys : line) {
            // Only the first code of each character is printed. A character with no code gives an
            // empty string and keeps its place: codes "a", none and "b" print as "a", two spaces,
            // "b".
            codes.append(keys.value(0));
        }
    }
    print(QStringLiteral("codes %1").arg(codes.join(u' ')));
    print(QStringLiteral("mark %1").arg(keyName(keyboard.markedKey())));
    print(QStringLiteral("preedit [%1]").arg(session.preedit()));
    print(QStringLiteral("position %1 %2")
              .arg(session.currentLine())
              .arg(session.currentCharacter()));
    const typing::KeystrokeCounts counts = session.page().keystrokeCounts();
    print(QStringLiteral("commits %1").arg(counts.imeCommits));
    print(QStringLiteral("keys %1").arg(counts.keysPressed));
    print(QStringLiteral("finished %1").arg(session.finished() ? 1 : 0));
    // The lesson pointer is followed without a test, so a lesson must have been begun; runCourse
    // answers commands only after startLesson has succeeded.
    print(QStringLiteral("passed %1").arg(session.passed().contains(session.lesson()->id) ? 1 : 0));
    print(QStringLiteral("end"));
}

// The course window with the lesson begun, on a history in which every lesson before it is
// passed.
int runCourse(QApplication& app, const QString& table, const QString& lessonId) {
    test::FakeServices services;
    // Declared before the history and the writer, so it is destroyed after them and the database
    // file is not removed while they still exist.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("practice.sqlite"));
    PracticeHistory history(path);
    PracticeHistoryWriter writer(path);
    CourseSession session(history, writer);
    CourseTables tables;
    if (!tables.wubi.load(table, nullptr)) {
        print(QStringLiteral("no table %1").arg(table));
        return 1;
    }
    session.setTables(tables);
    const int index = lessonIndex(lessonId);
    // An unknown lesson gives a negative index and the history is then not opened at all. A
    // history that cannot be opened ends in the same message.
    if (index < 0 || !history.open()) {
        print(QStringLiteral("no lesson %1").arg(lessonId));
        return 1;
    }
    // For index 3 this records lessons 0, 1 and 2 as passed; for the first lesson it records
    // nothing.
    for (int i = 0; i < index; ++i) {
        CourseAttemptRecord attempt;
        attempt.lesson = courseLessons().at(i).id;
        attempt.started = QDateTime::currentDateTimeUtc();
        attempt.passed = true;
        history.recordCourseAttempt(attempt, {});
    }
    // The session was built before these attempts were recorded, so its progress is read again
    // before startLesson is asked for the lesson.
    session.reloadProgress();
    CourseWindow window(session);
    window.setWindowTitle(QStringLiteral("ime-probe"));
    // A fixed seed, so that what the window draws from it does not change from run to run.
    window.setSeed(5);
    window.move(0, 0);
    window.show();
    window.activateWindow();
    if (!window.startLesson(index)) {
        print(QStringLiteral("lesson not begun"));
        return 1;
    }
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is the end of the input, when the driver has closed its side. The notifier would
        // keep firing on it, so the probe ends here, as it does on a read error.
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        // A read may end in the middle of a command, so the unfinished part waits here for the
        // next one: "du" and then "mp\nquit\n" gives "dump" and "quit".
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (command == QLatin1String("dump")) {
                dumpCourse(window, session, *window.keyboard(), services);
            } else if (command == QLatin1String("quit")) {
                // This asks the event loop to end but does not leave the handler: commands already
                // read after this one are still carried out.
                QApplication::quit();
            }
        }
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    print(QStringLiteral("ready"));
    const int status = app.exec();
    // Gives the writer up to five seconds to finish before the locals, and with them the temporary
    // folder, go away.
    writer.waitForWritten(5000);
    return status;
}

// Runs the event loop until done says yes, at most timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is asked before the clock, so one that already holds returns true without
    // handling any event, even with a timeout of 0.
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // Returns as soon as no event is pending, or after about 50 ms of handling them, so done
        // is asked again often. The wait can outlast timeoutMs by one such round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The student's test window against a teacher's session of this program, both on loopback.
int runTestWindow(QApplication& app, const QStringList& lines) {
    test::TemporaryProgramFolder folder;
    if (!folder.isValid()) {
        print(QStringLiteral("no program folder"));
        return 1;
    }
    test::writeBytes(QStringLiteral("denglu.txt"), test::gbk("xm张三    三年级2班\r\n"));
    QByteArray sample;
    for (const QString& line : lines) {
        // Each argument becomes one GBK line ended by CR LF: "ab" and "cd" give "ab\r\ncd\r\n",
        // and no arguments give an empty sample.
        sample += toGbk(line) + "\r\n";
    }
    using Step = teacher::TeacherSitting::Step;
    teacher::TeacherServers::Ports ports{};
    const std::unique_ptr<teacher::TeacherSession> teacher = test::makeTeacherSession(&ports);
    teacher::TeacherSitting& sitting = teacher->sitting();
    QString error;
    if (!sitting.clearLastTest(&error)) {
        print(QStringLiteral("teacher: %1").arg(error));
        return 1;
    }
    sitting.sampleEdited();
    // The order matters: the sample is saved before the test is started, and a failed save stops
    // the chain there. Both the outcome and the step must say Started before a student is let near
    // it.
    if (!sitting.saveSample(sample, &error) ||
        sitting.startTest(&error) != teacher::TeacherSitting::StartOutcome::Started ||
        sitting.step() != Step::Started) {
        print(QStringLiteral("teacher did not start: %1").arg(error));
        return 1;
    }

    // Set before the StudentSession is built, so that no part of the student's side can start out
    // with another host.
    Settings::setTeacherHostName(QStringLiteral("127.0.0.1"));
    StudentSession student;
    protocol::StudentEndpoints& endpoints = student.sitting().endpoints();
    for (std::size_t i = 0; i < 3; ++i) {
        // The first three ports are the sample ports and the next three the report ports: i = 1
        // pairs ports[1] with ports[4]. All of them are put in place before the window is shown
        // and the test can begin.
        endpoints.samplePorts[i] = ports[i];
        endpoints.reportPorts[i] = ports[i + 3];
    }
    endpoints.evidencePort = teacher->evidence().port();
    folder.fakes.random.draws = {1};
    TForm2 form(student);
    form.show();
    form.activateWindow();
    // The clock is the probe's: the report goes when it is asked for.
    if (!waitFor([&] { return student.sitting().clock()->isActive(); }, 20000)) {
        print(QStringLiteral("the test did not start"));
        return 1;
    }
    // From here on the clock moves only by the ticks that the report command makes.
    student.sitting().clock()->stop();
    form.setWindowTitle(QStringLiteral("ime-probe"));
    TypingPage* page = form.page();

    const auto dumpTest = [&](bool last) {
        dump(form, page, folder.fakes, false);
        // Worked out anew from the page's present counts at each dump, so it shows what the
        // evidence would be at this moment, not what was last sent.
        const protocol::EvidenceLine line =
            StudentSession::evidenceOf(student.page().keystrokeCounts(), Settings::examMode());
        print(QStringLiteral("evidence keys %1").arg(line.keysPressed));
        print(QStringLiteral("evidence committed %1").arg(line.charactersCommitted));
        print(QStringLiteral("evidence takenback %1").arg(line.charactersTakenBack));
        print(QStringLiteral("evidence commits %1").arg(line.imeCommits));
        print(QStringLiteral("evidence largest %1").arg(line.largestCommit));
        print(QStringLiteral("evidence pastes %1").arg(line.refusedPastes));
        print(QStringLiteral("evidence refused %1").arg(line.refusedCommits));
        if (last) {
            print(QStringLiteral("end"));
        }
    };
    const auto report = [&] {
        for (int i = 0; i < 30; ++i) {
            form.Timer1Timer();
        }
        board::ClassBoardModel& board = teacher->board();
        const board::BoardStudent* row = nullptr;
        waitFor(
            [&] {
                // The flush comes before the search, so that each round looks at the board's
                // latest rows. row is cleared and found again each time, since a pointer from an
                // earlier round may no longer name a row of the board.
                board.flush();
                row = nullptr;
                for (const board::BoardStudent& each : board.students()) {
                    if (each.trust.evidence.present) {
                        row = &each;
                    }
                }
                return row != nullptr;
            },
            10000);
        // The result of waitFor is not needed: a null row says the same and prints "teacher none".
        // The student's own counts come first, without "end", so that one answer holds both sides
        // for comparison.
        dumpTest(false);
        if (row) {
            const results::TypingEvidence& evidence = row->trust.evidence;
            print(QStringLiteral("teacher %1 %2 %3")
                      .arg(evidence.keysPressed)
                      .arg(evidence.charactersCommitted)
                      .arg(evidence.charactersTakenBack));
            print(QStringLiteral("flags %1").arg(row->trust.flags));
        } else {
            print(QStringLiteral("teacher none"));
        }
        print(QStringLiteral("end"));
    };

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (command == QLatin1String("dump")) {
                dumpTest(true);
            } else if (command == QLatin1String("report")) {
                report();
            } else if (command == QLatin1String("quit")) {
                QApplication::quit();
            }
        }
    });
    // The minute starts here, after the setup, so the up to 20 seconds spent waiting for the test
    // to start are not taken from it.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    print(QStringLiteral("ready"));
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // xdotool finds, focuses and types into the window on the X server: a platform without one
    // (offscreen, as the rest of the suite runs) would leave it nothing to drive.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt picks its platform plugin while the application object is built, so the variable has to
    // be set before this line.
    QApplication app(argc, argv);
    if (argc >= 2 && QByteArray(argv[1]) == "--test") {
        QStringList lines;
        for (int i = 2; i < argc; ++i) {
            lines.append(QString::fromUtf8(argv[i]));
        }
        return runTestWindow(app, lines);
    }
    // Exactly two words must follow "--course"; with any other number the arguments go on to the
    // plain page below and become its sample lines.
    if (argc == 4 && QByteArray(argv[1]) == "--course") {
        return runCourse(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    test::FakeServices services;
    QWidget window;
    window.setWindowTitle(QStringLiteral("ime-probe"));
    TypingPageLayout layout;
    for (int k = 0; k < 3; ++k) {
        const int y = 10 + k * 70;
        // Three strips of 18, 22 and 24 pixels stacked without a gap, 64 in all, which leaves 6
        // before the next row. For k = 1, y is 80 and the strips start at 80, 98 and 120.
        layout.rows.append(
            {QRect(10, y, 600, 18), QRect(10, y + 18, 600, 22), QRect(10, y + 40, 600, 24)});
    }
    layout.scrollBar = QRect(620, 10, 19, 210);
    layout.beepBox = QRect(10, 230, 100, 20);
    layout.beepBoxName = QStringLiteral("CheckBox2");
    layout.beepBoxText = Qt::black;
    layout.labelBackground = Qt::white;
    layout.focusFirstRowAtStart = true;
    auto* page = new TypingPage(&window, layout);
    QList<QByteArray> lines;
    for (int i = 1; i < argc; ++i) {
        lines.append(toGbk(QString::fromUtf8(argv[i])));
    }
    page->setSampleLines(lines);
    window.setGeometry(0, 0, 660, 260);
    window.show();
    window.activateWindow();
    // Started only after the sample is set and the window is shown and activated, because the
    // layout asks for the first row to take the focus at the start.
    page->StartPage();

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (command == QLatin1String("dump")) {
                dump(window, page, services);
            } else if (command.startsWith(QLatin1String("clip "))) {
                // 5 is the length of "clip " with its space, so "clip a b" puts "a b" on the
                // clipboard. The "ok" comes after the text is set, so a driver that waits for it
                // can paste at once.
                QApplication::clipboard()->setText(command.mid(5));
                print(QStringLiteral("ok"));
            } else if (command == QLatin1String("quit")) {
                QApplication::quit();
            }
        }
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    // Printed once the window is up and the notifier connected. Commands written earlier are not
    // lost: they wait in standard input until the event loop runs.
    print(QStringLiteral("ready"));
    return app.exec();
}
