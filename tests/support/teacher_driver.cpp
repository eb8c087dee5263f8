// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher_driver.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <algorithm>

#include "fakes.h"
#include "teacher/console/teacher_window.h"

namespace dazi::test {

using teacher::TeacherServers;
using teacher::TeacherSitting;

namespace {

// The lowest port the kernel hands out by itself (to listen(0) and to every outgoing
// connection), from /proc; 32768 where it cannot be read.
int ephemeralLow() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    // Where the file does not exist the opening fails and the default below is used.
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The file holds two numbers with a tab between them: "32768\t60999\n" becomes "32768
        // 60999" and its first section gives 32768.
        const int low =
            QString::fromLatin1(range.readAll()).simplified().section(u' ', 0, 0).toInt(&ok);
        if (ok) {
            return low;
        }
    }
    return 32768;
}

}  // namespace

// The probes are locals that stay bound until the function returns, so the kernel refuses a port
// already drawn for an earlier server and the six cannot collide with each other. An entry is left
// 0 only when both the draws and the fallback failed for it.
TeacherServers::Ports freePorts() {
    // The ports are closed again before the teacher binds them. Taken from the kernel's own range,
    // one could go in between to a connection of a test running beside this one (the load tests
    // open thousands); below that range only another test's draw can take it.
    const int high = ephemeralLow();
    // With a high end of 32768 the draws fall in 20768 to 32767, since bounded() leaves out its
    // upper limit; 1024 is the floor because ports below it need privileges.
    const int low = std::max(1024, high - 12000);
    TeacherServers::Ports ports{};
    QTcpServer probes[TeacherServers::kCount];
    for (size_t i = 0; i < ports.size(); ++i) {
        // A range of 1000 ports or fewer is not drawn from at all, which also keeps bounded() from
        // being given an empty one; the fallback below then serves.
        for (int attempt = 0; attempt < 200 && ports[i] == 0 && high - low > 1000; ++attempt) {
            const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(low, high));
            if (probes[i].listen(QHostAddress::LocalHost, port)) {
                ports[i] = port;
            }
        }
        // Port 0 lets the kernel choose, at the price of the collision described above.
        if (ports[i] == 0 && probes[i].listen(QHostAddress::LocalHost, 0)) {
            ports[i] = probes[i].serverPort();
        }
    }
    return ports;
}

// The handler given to the servers captures this, so the object has to stay where it was made for
// as long as they live.
ServedTeacher::ServedTeacher(std::function<void(const QByteArray&)> onLogged)
    : onLogged_(std::move(onLogged)) {
    state.set(teacher::TestState::Value::Running);
    servers = std::make_unique<TeacherServers>(state, scoreFiles, [this](const QByteArray& line) {
        {
            // The lock covers the list alone and is let go before onLogged_ runs, so that callback
            // may itself call loggedCount() or loggedLines() without a deadlock.
            QMutexLocker locker(&lock_);
            logged_.append(line);
        }
        if (onLogged_) {
            onLogged_(line);
        }
    });
    servers->setEndpoints(QHostAddress::LocalHost, TeacherServers::Ports{});  // 0: any free port
}

ServedTeacher::~ServedTeacher() {
    // Left to the members' own order, logged_ and lock_ would be destroyed before servers, because
    // they are declared after it, and a late line would reach a dead list.
    servers.reset();
}

// Stops at the first server that cannot be opened; those opened before it stay open until the
// object goes.
bool ServedTeacher::listen(QString* error) {
    for (int i = 0; i < TeacherServers::kCount; ++i) {
        if (!servers->listen(i, error)) {
            return false;
        }
    }
    return true;
}

TeacherServers::Ports ServedTeacher::ports() const {
    TeacherServers::Ports ports{};
    for (int i = 0; i < TeacherServers::kCount; ++i) {
        // A server that is not listening reports port 0.
        ports[static_cast<size_t>(i)] = servers->server(i)->serverPort();
    }
    return ports;
}

int ServedTeacher::loggedCount() const {
    QMutexLocker locker(&lock_);
    return static_cast<int>(logged_.size());
}

// The caller gets a list of its own, which later lines do not change.
QList<QByteArray> ServedTeacher::loggedLines() const {
    QMutexLocker locker(&lock_);
    return logged_;
}

std::unique_ptr<TeacherSitting> makeTeacherSitting(TeacherServers::Ports* ports) {
    auto test = std::make_unique<TeacherSitting>();
    *ports = freePorts();
    test->setServerEndpoints(QHostAddress::LocalHost, *ports);
    return test;
}

void advanceTeacherSitting(TeacherSitting& test, TeacherSitting::Step to, const QByteArray& sample,
                           const QString& summaryPath) {
    using Step = TeacherSitting::Step;
    QString error;
    // Each round does the one action that belongs to the current step and counts on it to move the
    // step on. A sitting already at or past the target is left alone, and a failed check returns
    // from here with the sitting at the step it had reached.
    while (test.step() < to) {
        switch (test.step()) {
            case Step::Start:
                QVERIFY2(test.clearLastTest(&error), qPrintable(error));
                break;
            case Step::Cleared:
                test.sampleEdited();
                break;
            case Step::Chosen:
                QVERIFY2(test.saveSample(sample, &error), qPrintable(error));
                break;
            case Step::Saved:
                QCOMPARE(test.startTest(&error), TeacherSitting::StartOutcome::Started);
                break;
            case Step::Started:
                test.endTest();
                break;
            case Step::Ended:
                QVERIFY2(test.sumUp(&error), qPrintable(error));
                break;
            case Step::Summed:
                test.summaryShown();
                break;
            case Step::Shown:
                QVERIFY2(test.storeSummary(summaryPath, "x", &error), qPrintable(error));
                break;
            // There is no action after this step, so a later target must end here or the loop
            // would never finish.
            case Step::Stored:
                return;
        }
    }
}

namespace {

// Gives null for an unknown name, and the callers use the result unchecked, so the names must
// match the console's object names exactly.
QPushButton* button(TForm7& console, const char* name) {
    return console.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

std::unique_ptr<teacher::TeacherSession> makeTeacherSession(TeacherServers::Ports* ports) {
    auto session = std::make_unique<teacher::TeacherSession>();
    *ports = freePorts();
    session->sitting().setServerEndpoints(QHostAddress::LocalHost, *ports);
    session->setEvidencePort(0);  // a free one beside them
    return session;
}

Console::~Console() {
    reset();
}

// The window was built on a reference to the session, hence this order.
void Console::reset() {
    window.reset();
    session.reset();
}

// Moving the console out is harmless to that reference, since the session itself stays at its
// place on the heap.
Console makeConsole(TeacherServers::Ports* ports) {
    Console console;
    console.session = makeTeacherSession(ports);
    console.window = std::make_unique<TForm7>(*console.session);
    return console;
}

QStringList consoleEnabledButtons(TForm7& console) {
    QStringList names;
    for (const char* name : {"Button6", "Button1", "BitBtn2", "Button2", "Button3", "Button4",
                             "Button7", "Button5", "BitBtn1"}) {
        if (button(console, name)->isEnabled()) {
            names.append(QString::fromLatin1(name));
        }
    }
    return names;
}

void consoleToSaved(TForm7& console, const QByteArray& sample) {
    button(console, "Button6")->click();
    console.findChild<QPlainTextEdit*>(QStringLiteral("memo1"))
        ->setPlainText(QStringLiteral("样文"));
    button(console, "BitBtn2")->click();
    // A mismatch returns here, before the sample is written.
    QCOMPARE(consoleEnabledButtons(console), (QStringList{"Button2", "BitBtn1"}));
    writeBytes(QStringLiteral("fayang.txt"), sample);
}

void consoleToStarted(TForm7& console, const QByteArray& sample) {
    consoleToSaved(console, sample);
    // A failed check in a helper returns from that helper only, so the failure has to be asked for
    // before clicking on.
    if (QTest::currentTestFailed()) {
        return;
    }
    button(console, "Button2")->click();
    QCOMPARE(consoleEnabledButtons(console), (QStringList{"Button3", "BitBtn1"}));
}

}  // namespace dazi::test
