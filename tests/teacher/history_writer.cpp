// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a teacher program that is killed while it stores reports: writes numbered
// reports to the history given on the command line and prints the number of each one after it
// was stored, until it has written the number asked for or is killed. With a machine name, each
// report also goes into the outbox for the results server, as with ResultsServer set.

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

#include "teacher/history/result_history.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: history_writer DATABASE COUNT [MACHINE]\n");
        return 2;
    }
    dazi::teacher::ResultHistory history(QString::fromLocal8Bit(argv[1]));
    if (argc == 4) {
        history.setForwardingMachine(QString::fromLocal8Bit(argv[3]));
    }
    bool failed = false;
    QObject::connect(&history, &dazi::teacher::ResultHistory::writeFailed,
                     [&failed](const QString& message) {
                         std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
                         failed = true;
                     });
    history.beginTest("sample line\r\n", QStringLiteral("TEACHER"),
                      QDateTime::currentDateTimeUtc());
    const int count = std::atoi(argv[2]);
    for (int i = 1; i <= count && !failed; ++i) {
        history.storeReport(QByteArray("student ") + QByteArray::number(i),
                            QDateTime::currentDateTimeUtc());
        // Stored means written: the history writes on a thread of its own.
        history.waitForWrites();
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
