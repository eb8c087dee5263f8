// SPDX-License-Identifier: GPL-3.0-or-later
// A whole teacher program without its window, for the tests that kill it: the teacher's session
// (servers, score files, journal, log, history) run from the current directory as program folder,
// brought to a running test with the sample given on the command line, on free loopback ports.
//
//   teacher_process SAMPLE_FILE
//
// Prints "ports P1 P2 P3 P4 P5 P6" once every server listens, then runs until killed.

#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>

#include "fakes.h"
#include "platform/files.h"
#include "teacher/console/teacher_session.h"

using namespace dazi;
using teacher::TeacherServers;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: teacher_process SAMPLE_FILE\n");
        return 2;
    }
    // Nothing of the room's datagrams leaves for the machine's networks.
    test::FakeServices fakes;
    const std::optional<QByteArray> sample = readFile(QString::fromLocal8Bit(argv[1]));
    if (!sample) {
        std::fprintf(stderr, "cannot read the sample\n");
        return 2;
    }
    teacher::TeacherSession session;
    teacher::TeacherSitting& sitting = session.sitting();
    TeacherServers::Ports ports{};
    sitting.setServerEndpoints(QHostAddress::LocalHost, ports);
    QString error;
    if (!sitting.clearLastTest(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    sitting.sampleEdited();
    if (!sitting.saveSample(*sample, &error) ||
        sitting.startTest(&error) != teacher::TeacherSitting::StartOutcome::Started) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 2;
    }
    QString line = QStringLiteral("ports");
    for (int i = 0; i < TeacherServers::kCount; ++i) {
        line += QStringLiteral(" %1").arg(sitting.servers()->server(i)->serverPort());
    }
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return app.exec();
}
