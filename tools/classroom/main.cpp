// dazi-classroom: a room of simulated student machines for a teacher machine, or a quick check of
// the teacher's six ports before a class.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <optional>

#include "check.h"
#include "classroom.h"
#include "dribbler.h"
#include "platform/process_limits.h"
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

// The teacher's address, looked up once: hundreds of simulated machines need not ask the name
// service hundreds of times.
std::optional<QHostAddress> resolve(const QString& host) {
    QHostAddress literal;
    if (literal.setAddress(host)) {
        return literal;
    }
    const QHostInfo info = QHostInfo::fromName(host);
    std::optional<QHostAddress> found;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address;
        }
        if (!found) {
            found = address;
        }
    }
    return found;
}

std::optional<double> seconds(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e6) {
        err() << "dazi-classroom: --" << name << " needs a number of seconds, not \""
              << parser.value(name) << "\"\n";
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dazi-classroom"));
    dazi::Settings::load({});

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Acts as a room of student machines against a teacher machine of dazi, or checks the "
        "teacher's six ports (--check HOST)."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("host"),
         QStringLiteral("The teacher machine (default: TeacherHostName of dazi.ini here, else "
                        "\"teacher\")."),
         QStringLiteral("name"), dazi::Settings::teacherHostName()},
        {QStringLiteral("students"), QStringLiteral("Student machines to simulate (default 30)."),
         QStringLiteral("n"), QStringLiteral("30")},
        {QStringLiteral("interval"),
         QStringLiteral("Seconds between report rounds, fractions allowed (default 30)."),
         QStringLiteral("seconds"), QStringLiteral("30")},
        {QStringLiteral("duration"),
         QStringLiteral("Send no report after this many seconds (default 600)."),
         QStringLiteral("seconds"), QStringLiteral("600")},
        {QStringLiteral("reports"),
         QStringLiteral("Stop each student after this many reports (default 0: no limit)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("timeout"),
         QStringLiteral("Seconds an exchange may take before it counts as failed (default 10)."),
         QStringLiteral("seconds"), QStringLiteral("10")},
        {QStringLiteral("port-base"),
         QStringLiteral("First sample port; the others follow in steps of 10 (default 2001)."),
         QStringLiteral("port"), QStringLiteral("2001")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the draws, for a repeatable run."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("dribble"),
         QStringLiteral("Beside the room, hold N connections that send a byte a second and never "
                        "end their line, as a misbehaving client would (default 0)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("check"),
         QStringLiteral("Connect once to each of the six ports of HOST and say what answered."),
         QStringLiteral("host")},
    });
    parser.process(app);

    bool ok = false;
    const uint portBase = parser.value(QStringLiteral("port-base")).toUInt(&ok);
    if (!ok || portBase < 1 || portBase > 65535 - 50) {
        err() << "dazi-classroom: --port-base needs a port from 1 to 65485\n";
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

    const QString host = parser.isSet(QStringLiteral("check"))
                             ? parser.value(QStringLiteral("check"))
                             : parser.value(QStringLiteral("host"));
    const std::optional<QHostAddress> address = resolve(host);
    if (!address) {
        err() << "dazi-classroom: the name \"" << host << "\" is not known on this network\n";
        return 2;
    }
    const Endpoints endpoints = endpointsAt(*address, base);

    if (parser.isSet(QStringLiteral("check"))) {
        out() << "Checking the teacher machine " << host << " (" << address->toString()
              << "), each port once:\n";
        out().flush();
        int answered = 0;
        out() << checkPorts(endpoints, connectTimeoutMs, timeoutMs, &answered);
        out() << answered << " of 6 ports answered"
              << (answered == 6 ? QStringLiteral(": the room can start.") : QStringLiteral("."))
              << "\n";
        return answered == 6 ? 0 : 1;
    }

    Options options;
    options.endpoints = endpoints;
    options.students = parser.value(QStringLiteral("students")).toInt(&ok);
    if (!ok || options.students < 1 || options.students > 100000) {
        err() << "dazi-classroom: --students needs a number from 1 to 100000\n";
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
        err() << "dazi-classroom: --reports needs a number of 0 or more\n";
        return 2;
    }
    options.connectTimeoutMs = connectTimeoutMs;
    options.exchangeTimeoutMs = timeoutMs;
    options.seed = parser.value(QStringLiteral("seed")).toUInt();

    out() << "Simulating " << options.students << " student machines against " << host << " ("
          << address->toString() << "), a report round every " << *interval << " s, for at most "
          << *duration << " s.\n";
    out().flush();
    const int dribbling = parser.value(QStringLiteral("dribble")).toInt(&ok);
    if (!ok || dribbling < 0 || dribbling > 100000) {
        err() << "dazi-classroom: --dribble needs a number from 0 to 100000\n";
        return 2;
    }
    // The students are simulated with the default open-file limit in mind; a large room, or a
    // dribbling client beside it, needs more.
    dazi::raiseOpenFileLimit();
    Dribbler dribbler(endpoints, dribbling, 1000);
    if (dribbling > 0) {
        out() << "Holding " << dribbling << " dribbling connections beside the room.\n";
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
        out() << "  dribbling connections        " << dribbling << " (" << dribbler.connected()
              << " open at the end), closed by the teacher " << dribbler.closedByTeacher()
              << " times, " << dribbler.bytesSent() << " bytes sent, " << dribbler.bytesReceived()
              << " bytes answered\n";
        dribbler.stop();
    }
    return summary.failures.isEmpty() ? 0 : 1;
}
