// dazi-upload-results: uploads every test and report of a results.sqlite to the school's results
// server. Each report carries the same key as when the teacher program sends it (machine, test,
// student key, the report's number in the file), so running it again, or after the program has
// sent some of them itself, stores nothing twice.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include "platform/settings.h"
#include "school/outbox.h"
#include "school/server_link.h"
#include "school/teacher_machine.h"
#include "teacher/history/result_history.h"

using namespace dazi;
using namespace dazi::teacher;
using namespace dazi::results;
using namespace dazi::school;

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dazi-upload-results"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("把一个成绩历史库（results."
                       "sqlite）上传到学校成绩服务器；可以重复运行，已上传的不会重复。"));
    parser.addHelpOption();
    const QCommandLineOption serverOption(
        QStringLiteral("results-server"),
        QStringLiteral("学校成绩服务器：libpq 连接串或服务名（不含密码）；"
                       "默认为当前文件夹中 dazi.ini 的 ResultsServer"),
        QStringLiteral("连接"));
    const QCommandLineOption machineOption(
        QStringLiteral("machine"),
        QStringLiteral("这个成绩历史库所在教师机的名称（默认为本机名称）；"
                       "同一个文件每次须用同一个名称"),
        QStringLiteral("名称"), QSysInfo::machineHostName());
    parser.addOption(serverOption);
    parser.addOption(machineOption);
    parser.addPositionalArgument(QStringLiteral("results.sqlite"),
                                 QStringLiteral("要上传的成绩历史库"));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        err() << "dazi-upload-results：需要一个成绩历史库文件。\n\n" << parser.helpText();
        return 2;
    }
    const QString path = parser.positionalArguments().first();
    if (!QFileInfo(path).isFile()) {
        err() << "dazi-upload-results：找不到文件 " << path << "\n";
        return 1;
    }
    Settings::load({});
    const QString setting =
        parser.isSet(serverOption) ? parser.value(serverOption) : Settings::resultsServer();
    const ResultsServerSetting checked = checkResultsServerSetting(setting);
    if (!checked.refusal.isEmpty()) {
        err() << "dazi-upload-results：" << checked.refusal << "\n";
        return 2;
    }
    if (checked.connection.isEmpty()) {
        err() << "dazi-upload-results：没有指定学校成绩服务器（--results-server，或 dazi.ini 的 "
                 "ResultsServer）\n";
        return 2;
    }
    // A history written by a teacher program keeps that machine's identity beside it: its reports
    // land under the machine that also sends them itself.
    const QString machine =
        serverMachineName(parser.value(machineOption), machineIdBeside(path, false));

    ResultHistory history(path);
    QString historyError;
    QObject::connect(&history, &ResultHistory::writeFailed,
                     [&historyError](const QString& message) { historyError = message; });
    if (!history.open()) {
        err() << "dazi-upload-results：" << historyError << "\n";
        return 1;
    }
    ResultsServerLink link(QStringLiteral("upload"));
    if (!link.connect(checked.connection)) {
        err() << "dazi-upload-results：无法连接学校成绩服务器：" << link.message() << "\n";
        return 1;
    }
    qint64 tests = 0;
    qint64 reports = 0;
    for (const PastTest& test : history.tests()) {
        QList<OutboxRow> batch;
        const auto flush = [&] {
            if (batch.isEmpty() || link.send(batch)) {
                batch.clear();
                return true;
            }
            err() << "dazi-upload-results：上传中断：" << link.message()
                  << "（已上传的保留在服务器上；再运行一次即可接着上传）\n";
            return false;
        };
        OutboxRow end;
        end.test = outbox::testOf(machine, test, test.id);
        batch.append(end);
        for (const PastReport& report : history.reports(test.id)) {
            OutboxRow row;
            row.test = end.test;
            row.isReport = true;
            row.reportSequence = report.id;
            row.scoreKey = report.key;
            row.received = report.received;
            row.line = report.line;
            row.afterEnd = report.afterEnd;
            batch.append(row);
            ++reports;
            if (batch.size() >= 1000 && !flush()) {
                return 1;
            }
        }
        if (!flush()) {
            return 1;
        }
        ++tests;
    }
    out() << "已上传 " << tests << " 场测试、" << reports
          << " 条报告（服务器上已有的没有重复保存）。\n";
    return 0;
}
