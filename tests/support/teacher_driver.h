// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real teacher side for the tests that need one on loopback: its six servers alone, its
// sitting (TeacherSitting), its whole session (TeacherSession) or its console (TForm7) over a
// session, brought to a given step as the teacher's clicks would. Every helper that can fail does
// so through the test's checks: look at QTest::currentTestFailed() after calling one.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "teacher/console/teacher_session.h"
#include "teacher/console/teacher_sitting.h"
#include "teacher/servers/score_files.h"
#include "teacher/servers/teacher_servers.h"

namespace dazi {
class TForm7;
}

namespace dazi::test {

// Loopback ports that were free a moment ago, one per server.
teacher::TeacherServers::Ports freePorts();

// The six servers in this process on any free loopback ports, the test running, and every line
// they hand to the log collected (and handed to `onLogged` as well, on the connection's thread).
class ServedTeacher {
  public:
    explicit ServedTeacher(std::function<void(const QByteArray&)> onLogged = {});
    // The servers go first: their connections may still hand lines to the log while they close.
    ~ServedTeacher();
    ServedTeacher(const ServedTeacher&) = delete;
    ServedTeacher& operator=(const ServedTeacher&) = delete;

    // Opens all six servers; limits and endpoints set on `servers` before take effect.
    bool listen(QString* error = nullptr);
    // The ports the servers listen on, once they do.
    teacher::TeacherServers::Ports ports() const;
    quint16 samplePort() const { return ports()[0]; }
    quint16 reportPort() const { return ports()[3]; }

    int loggedCount() const;
    QList<QByteArray> loggedLines() const;

    teacher::TestState state;
    teacher::ScoreFiles scoreFiles;
    std::unique_ptr<teacher::TeacherServers> servers;

  private:
    std::function<void(const QByteArray&)> onLogged_;
    mutable QMutex lock_;
    QList<QByteArray> logged_;
};

// The teacher's model with its servers on free loopback ports (stored in *ports).
std::unique_ptr<teacher::TeacherSitting> makeTeacherSitting(teacher::TeacherServers::Ports* ports);

// Drives the model from where it is to the given step: clear, edit, save `sample`, start, end,
// sum up, show, store the summary at `summaryPath`.
void advanceTeacherSitting(teacher::TeacherSitting& test, teacher::TeacherSitting::Step to,
                           const QByteArray& sample, const QString& summaryPath);

// The teacher's session, as the program makes it, with its servers on free loopback ports
// (stored in *ports).
std::unique_ptr<teacher::TeacherSession> makeTeacherSession(teacher::TeacherServers::Ports* ports);

// The teacher's console over a session of its own, as the program makes them. The window goes
// before the session.
struct Console {
    std::unique_ptr<teacher::TeacherSession> session;
    std::unique_ptr<TForm7> window;

    ~Console();
    Console() = default;
    Console(Console&&) = default;
    Console& operator=(Console&&) = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    TForm7* operator->() const { return window.get(); }
    TForm7& operator*() const { return *window; }
    teacher::TeacherSitting& sitting() const { return session->sitting(); }
    // Closes the console and ends its session.
    void reset();
};

// The teacher's console with its servers on free loopback ports (stored in *ports).
Console makeConsole(teacher::TeacherServers::Ports* ports);

// The names of the console's step buttons that are enabled, in the order of the steps.
QStringList consoleEnabledButtons(TForm7& console);

// Clicks the console through clear, edit and save, then puts `sample` in place of the saved text
// (fayang.txt in the current directory).
void consoleToSaved(TForm7& console, const QByteArray& sample);

// consoleToSaved, then a click on start: the servers run.
void consoleToStarted(TForm7& console, const QByteArray& sample);

}  // namespace dazi::test
