// SPDX-License-Identifier: GPL-3.0-or-later
// dazi-classroom: a room of simulated student machines for a teacher machine, or a quick check of
// the teacher's six ports before a class.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <optional>

#include "check.h"
#include "classroom.h"
#include "dribbler.h"
#include "platform/process_limits.h"
#include "platform/qt_translations.h"
#include "platform/settings.h"

using namespace dazi::classroom;

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

std::optional<double> seconds(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e6) {
        err() << QStringLiteral("dazi-classroom：--%1 需要一个秒数，而不是“%2”\n")
                     .arg(name, parser.value(name));
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dazi-classroom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAZI_VERSION));
    // The help's headings and Qt's own messages in Chinese, as the rest of the program.
    dazi::installQtChineseTranslations();
    dazi::Settings::load({});

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("模拟一个机房的学生机连接打字（dazi）的教师机，或者检查教师机的六个端口"
                       "（--check 主机）。"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("host"),
         QStringLiteral("教师机（默认：当前文件夹中 dazi.ini 的 TeacherHostName，"
                        "没有时为“teacher”）。"),
         QStringLiteral("名称"), dazi::Settings::teacherHostName()},
        {QStringLiteral("students"), QStringLiteral("模拟的学生机台数（默认 30）。"),
         QStringLiteral("台数"), QStringLiteral("30")},
        {QStringLiteral("interval"), QStringLiteral("两轮报告之间的秒数，可以带小数（默认 30）。"),
         QStringLiteral("秒"), QStringLiteral("30")},
        {QStringLiteral("duration"), QStringLiteral("过了这么多秒后不再发送报告（默认 600）。"),
         QStringLiteral("秒"), QStringLiteral("600")},
        {QStringLiteral("reports"),
         QStringLiteral("每台学生机发送这么多次报告后停止（默认 0：不限）。"),
         QStringLiteral("次数"), QStringLiteral("0")},
        {QStringLiteral("timeout"),
         QStringLiteral("一次交换最多可用的秒数，超过算作失败（默认 10）。"), QStringLiteral("秒"),
         QStringLiteral("10")},
        {QStringLiteral("port-base"),
         QStringLiteral("第一个样文端口，其余的依次加 10（默认 2001）。"), QStringLiteral("端口"),
         QStringLiteral("2001")},
        {QStringLiteral("seed"), QStringLiteral("随机抽取的种子，用于可以重复的运行。"),
         QStringLiteral("种子"), QStringLiteral("0")},
        {QStringLiteral("dribble"),
         QStringLiteral("在机房之外另开这么多个连接，每秒只发一个字节、永远不结束一行，"
                        "像出错的客户端那样（默认 0）。"),
         QStringLiteral("连接数"), QStringLiteral("0")},
        {QStringLiteral("check"),
         QStringLiteral("像学生机那样找到教师机（先问名称服务，找不到时在本地网络上询问），"
                        "连接它的六个端口各一次，说明哪些有应答。"),
         QStringLiteral("主机")},
    });
    // An unknown option or a missing value: the reason and the usage on standard error, and
    // the status 2 of a wrong command line, as dazi itself does.
    if (!parser.parse(QCoreApplication::arguments())) {
        err() << "dazi-classroom：" << parser.errorText() << "\n\n" << parser.helpText();
        return 2;
    }
    if (parser.isSet(helpOption)) {
        out() << parser.helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out() << "dazi-classroom（打字）" << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }

    bool ok = false;
    const uint portBase = parser.value(QStringLiteral("port-base")).toUInt(&ok);
    if (!ok || portBase < 1 || portBase > 65535 - 50) {
        err() << "dazi-classroom：--port-base 需要 1 到 65485 之间的端口\n";
        return 2;
    }
    const std::optional<double> timeout = seconds(parser, QStringLiteral("timeout"));
    if (!timeout || *timeout <= 0) {
        return 2;
    }
    const int timeoutMs = static_cast<int>(std::lround(*timeout * 1000));
    // The student machine waits 3 seconds for a connection; so does every simulated one.
    const int connectTimeoutMs = std::min(3000, timeoutMs);
    const quint16 base = portBase == 2001 ? 0 : static_cast<quint16>(portBase);

    // The teacher is looked for as a student machine looks for it: the name service first, then
    // the room's question on the local network.
    const TeacherSearch search;
    if (parser.isSet(QStringLiteral("check"))) {
        return runCheck(parser.value(QStringLiteral("check")), endpointsAt(QHostAddress(), base),
                        search, connectTimeoutMs, timeoutMs, out(), err());
    }
    const QString host = parser.value(QStringLiteral("host"));
    const FoundTeachers found = findTeachers(host, search);
    if (found.teachers.isEmpty()) {
        err() << QStringLiteral("dazi-classroom：网络上找不到计算机“%1”\n").arg(host);
        return 2;
    }
    if (found.teachers.size() > 1) {
        // Two rooms answer for one name: the simulated students would not know which to take.
        QStringList teachers;
        for (const auto& teacher : found.teachers) {
            teachers.append(describeTeacher(teacher));
        }
        err() << QStringLiteral(
                     "dazi-classroom：本地网络上有 %1 台名为“%2”的教师机：%3。"
                     "请用 --host 给出其中一台的地址。\n")
                     .arg(found.teachers.size())
                     .arg(host, teachers.join(QStringLiteral("；")));
        return 2;
    }
    const QHostAddress address = found.teachers.constFirst().address;
    const Endpoints endpoints = endpointsAt(address, base);

    Options options;
    options.endpoints = endpoints;
    options.students = parser.value(QStringLiteral("students")).toInt(&ok);
    if (!ok || options.students < 1 || options.students > 100000) {
        err() << "dazi-classroom：--students 需要 1 到 100000 之间的数\n";
        return 2;
    }
    const std::optional<double> interval = seconds(parser, QStringLiteral("interval"));
    const std::optional<double> duration = seconds(parser, QStringLiteral("duration"));
    if (!interval || !duration || *interval < 0.001) {
        return 2;
    }
    options.intervalMs = static_cast<int>(std::lround(*interval * 1000));
    options.durationMs = std::max(1, static_cast<int>(std::lround(*duration * 1000)));
    options.maxReports = parser.value(QStringLiteral("reports")).toInt(&ok);
    if (!ok || options.maxReports < 0) {
        err() << "dazi-classroom：--reports 需要 0 或更大的数\n";
        return 2;
    }
    options.connectTimeoutMs = connectTimeoutMs;
    options.exchangeTimeoutMs = timeoutMs;
    options.seed = parser.value(QStringLiteral("seed")).toUInt();

    out() << QStringLiteral("模拟 %1 台学生机连接 %2（%3），每 %4 秒一轮报告，最多 %5 秒。\n")
                 .arg(options.students)
                 .arg(host, address.toString())
                 .arg(*interval)
                 .arg(*duration);
    out().flush();
    const int dribbling = parser.value(QStringLiteral("dribble")).toInt(&ok);
    if (!ok || dribbling < 0 || dribbling > 100000) {
        err() << "dazi-classroom：--dribble 需要 0 到 100000 之间的数\n";
        return 2;
    }
    // The students are simulated with the default open-file limit in mind; a large room, or a
    // dribbling client beside it, needs more.
    dazi::raiseOpenFileLimit();
    Dribbler dribbler(endpoints, dribbling, 1000);
    if (dribbling > 0) {
        out() << QStringLiteral("在机房之外保持 %1 个慢速连接。\n").arg(dribbling);
        dribbler.start();
        // Let them take their places before the students come.
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    Classroom classroom(options);
    QObject::connect(&classroom, &Classroom::finished, &app, &QCoreApplication::quit);
    classroom.start();
    if (!classroom.isFinished()) {
        app.exec();
    }
    const Summary summary = classroom.summary();
    out() << formatSummary(summary);
    if (dribbling > 0) {
        out() << QStringLiteral(
                     "  慢速连接                      %1（结束时 %2 个仍连着），"
                     "被教师机关闭 %3 次，发出 %4 字节，收到 %5 字节\n")
                     .arg(dribbling)
                     .arg(dribbler.connected())
                     .arg(dribbler.closedByTeacher())
                     .arg(dribbler.bytesSent())
                     .arg(dribbler.bytesReceived());
        dribbler.stop();
    }
    return summary.failures.isEmpty() ? 0 : 1;
}
