// SPDX-License-Identifier: GPL-3.0-or-later
// A teacher machine without its window, for the tests that need the teacher in a process of its
// own (to kill it, or to give it fewer file descriptors): the tests' served teacher (the real six
// servers and score files), run from the current directory as program folder.
//
//   dazi_teacher_helper [--port-base P | --free-ports] [--state running|ended] [--max-files N]
//
// Prints "ports P1 P2 P3 P4 P5 P6" once every server listens, then "stored N" after every
// stored report (so a test can kill it in the middle of a stream) and "failed N: reason" after
// every report whose store failed, and runs until killed.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <cstdio>

#include "platform/process_limits.h"
#include "teacher/servers/teacher_servers.h"
#include "teacher_driver.h"

using namespace dazi::teacher;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto value = [&args](const char* name) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };

    const int maxFiles = value("--max-files").toInt();
    if (maxFiles <= 0) {
        // As the teacher program does at start, so that a large room can be served at once.
        dazi::raiseOpenFileLimit();
    }
    if (maxFiles > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(maxFiles), limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::fprintf(stderr, "cannot lower the file limit\n");
            return 2;
        }
    }

    std::atomic<long> stored{0};
    dazi::test::ServedTeacher teacher([&stored](const QByteArray&) {
        std::printf("stored %ld\n", ++stored);
        std::fflush(stdout);
    });
    if (value("--state") == QStringLiteral("ended")) {
        teacher.state.set(TestState::Value::Ended);
    }
    std::atomic<long> failed{0};
    QObject::connect(teacher.servers.get(), &TeacherServers::storeFailed,
                     [&failed](const QByteArray&, const QString& reason) {
                         std::printf("failed %ld: %s\n", ++failed, qPrintable(reason));
                         std::fflush(stdout);
                     });
    TeacherServers::Ports ports = TeacherServers::defaultPorts();
    if (const int base = value("--port-base").toInt(); base > 0) {
        for (int i = 0; i < TeacherServers::kCount; ++i) {
            ports[static_cast<size_t>(i)] = static_cast<quint16>(base + 10 * i);
        }
    } else if (args.contains(QStringLiteral("--free-ports"))) {
        ports.fill(0);
    }
    teacher.servers->setEndpoints(QHostAddress::LocalHost, ports);
    if (QString error; !teacher.listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    QString line = QStringLiteral("ports");
    for (const quint16 port : teacher.ports()) {
        line += QStringLiteral(" %1").arg(port);
    }
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return app.exec();
}
