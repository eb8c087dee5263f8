// SPDX-License-Identifier: GPL-3.0-or-later
// One account's turn in a program folder shared by a group: prepares the folder as the program
// does at its start, then writes what practice and a teacher's test keep there (the practice
// text, the practice history, a report in the result history, a score file). Run by
// shared_folder.sh as each of two accounts in turn; exits 0 only when every write succeeded.
//   shared_session FOLDER SHIPPED_FOLDER

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <cstdio>

#include "platform/files.h"
#include "platform/program_files.h"
#include "platform/program_folder.h"
#include "practice/practice_history.h"
#include "teacher/history/result_history.h"

using namespace dazi;

namespace {

int failed(const QString& what) {
    std::fprintf(stderr, "shared_session: %s\n", what.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        return failed(QStringLiteral("usage: shared_session FOLDER SHIPPED_FOLDER"));
    }
    ProgramFolder::Locations locations;
    locations.chosen = arguments.at(1);
    locations.shipped = arguments.at(2);
    const ProgramFolder::Result prepared = ProgramFolder::prepare(locations);
    if (!prepared.ok || !QDir::setCurrent(prepared.folder)) {
        return failed(prepared.error);
    }
    QString error;
    if (!copyFileReplacing(QStringLiteral("default.txt"), QStringLiteral("yangwen.txt"), &error)) {
        return failed(error);
    }

    PracticeHistory practice(programFile(program_files::kPracticeHistory));
    if (!practice.open()) {
        return failed(practice.lastError());
    }
    const qint64 run =
        practice.startRun(QDateTime::currentDateTimeUtc(), QStringLiteral("default"));
    if (run == 0 || !practice.recordLine(run, 1, {}, PracticeFigures{10, 20, 120, 60})) {
        return failed(QStringLiteral("practice history: ") + practice.lastError());
    }

    teacher::ResultHistory results;
    QString resultError;
    QObject::connect(&results, &teacher::ResultHistory::writeFailed,
                     [&](const QString& message) { resultError = message; });
    if (!results.open()) {
        return failed(resultError);
    }
    const QDateTime now = QDateTime::currentDateTime();
    results.beginTest("sample\r\n", QStringLiteral("teacher"), now);
    results.storeReport("report line", now);
    results.endTest(now);
    results.waitForWrites();
    if (!resultError.isEmpty()) {
        return failed(resultError);
    }
    const QList<results::PastTest> newest = results.tests(1);
    const qint64 test = newest.isEmpty() ? 0 : newest[0].id;
    if (results.reports(test).size() != 1) {
        return failed(QStringLiteral("the report is not in the result history"));
    }
    if (!writeFile(QStringLiteral("qv30cj/cj/%1.txt").arg(QCoreApplication::applicationPid()),
                   "score\r\n", &error)) {
        return failed(error);
    }
    std::printf("shared_session: %lld practice runs, test %lld stored\n",
                static_cast<long long>(practice.runs().size()), static_cast<long long>(test));
    return 0;
}
