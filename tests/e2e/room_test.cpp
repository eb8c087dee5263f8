// SPDX-License-Identifier: GPL-3.0-or-later
// A small room of real programs on a network of its own: network namespaces joined by a bridge
// (one namespace for the switch, one per machine, each machine's veth end at 10.232.0.<n>), with
// name services that do not know the teacher's name. The students find the teacher through the
// room's own question (or multicast DNS where an Avahi daemon can run here), hear its notice, and
// fetch the sample; two teachers of one name are told apart. Everything made is removed again,
// whatever happens in between.

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <tuple>

#include "e2e_machines.h"

namespace e2e = dazi::e2e;
using dazi::e2e::ip;
using dazi::e2e::readAll;
using dazi::e2e::writeAll;

namespace {

const QString kRunner = QStringLiteral(DAZI_SCRIPTED_RUNNER);
const QString kProgramFolder = QStringLiteral(DAZI_PROGRAM_FOLDER);
constexpr int kRunnerTimeoutSeconds = 60;
const QString kTeacherName = QStringLiteral("dazi-teacher");
const QString kNotice = QStringLiteral("教师机已准备好，你现在可以开始“向教师机提交信息”了。");
const QString kNotReady =
    QStringLiteral("教师主机还未启动或未连接成功，请先退出系统，然后等待通知！");

// The room's network: a switch namespace with a bridge, and one namespace per machine joined to
// it by a veth pair. Machine n has the address 10.232.0.<n + 1>/24.
class RoomNetwork {
  public:
    QStringList machines;

    static QString address(int machine) { return QStringLiteral("10.232.0.%1").arg(machine + 1); }

    QString setUp(int count) {
        // Namespaces of an earlier run that was killed before it could remove them.
        static const QRegularExpression ours(QStringLiteral("^dazi-room-(\\d+)-(sw|m\\d+)$"));
        e2e::Namespaces::removeLeftovers(ours);
        const QString pid = QString::number(::getpid());
        const QString tag = QString::number(::getpid() % 100000);
        const QString sw = QStringLiteral("dazi-room-%1-sw").arg(pid);
        QString error = namespaces_.add(sw);
        if (!error.isEmpty()) {
            return error;
        }
        const QString bridge = QStringLiteral("br%1").arg(tag);
        for (const QStringList& step : {
                 QStringList{QStringLiteral("-n"), sw, QStringLiteral("link"),
                             QStringLiteral("add"), bridge, QStringLiteral("type"),
                             QStringLiteral("bridge")},
                 QStringList{QStringLiteral("-n"), sw, QStringLiteral("link"),
                             QStringLiteral("set"), bridge, QStringLiteral("up")},
             }) {
            if (!(error = ip(step)).isEmpty()) {
                return error;
            }
        }
        for (int n = 0; n < count; ++n) {
            const QString machine = QStringLiteral("dazi-room-%1-m%2").arg(pid).arg(n + 1);
            if (!(error = namespaces_.add(machine)).isEmpty()) {
                return error;
            }
            machines.append(machine);
            const QString inside = QStringLiteral("eth0");
            const QString port = QStringLiteral("rm%1p%2").arg(tag).arg(n + 1);
            for (const QStringList& step : {
                     QStringList{QStringLiteral("link"), QStringLiteral("add"), inside,
                                 QStringLiteral("netns"), machine, QStringLiteral("type"),
                                 QStringLiteral("veth"), QStringLiteral("peer"),
                                 QStringLiteral("name"), port, QStringLiteral("netns"), sw},
                     QStringList{QStringLiteral("-n"), sw, QStringLiteral("link"),
                                 QStringLiteral("set"), port, QStringLiteral("master"), bridge,
                                 QStringLiteral("up")},
                     QStringList{QStringLiteral("-n"), machine, QStringLiteral("addr"),
                                 QStringLiteral("add"), address(n) + QStringLiteral("/24"),
                                 QStringLiteral("broadcast"), QStringLiteral("+"),
                                 QStringLiteral("dev"), inside},
                     QStringList{QStringLiteral("-n"), machine, QStringLiteral("link"),
                                 QStringLiteral("set"), inside, QStringLiteral("up")},
                 }) {
                if (!(error = ip(step)).isEmpty()) {
                    return error;
                }
            }
        }
        return QString();
    }

  private:
    e2e::Namespaces namespaces_;
};

// One program of the room; killed if it still runs when the test lets go of it.
class Program : public e2e::RunnerProcess {
  public:
    using RunnerProcess::RunnerProcess;

    QByteArray outFile(const QString& name) const { return readAll(outPath(name)); }
    bool endedAs(const QString& how) const { return endedWith(0, how); }
    QString describe() {
        return QStringLiteral("%1 exit %2, %3")
            .arg(process.state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                         : QStringLiteral("still running"))
            .arg(process.exitCode())
            .arg(endAndErrors());
    }
};

// The boxes a program showed, as "caption|text".
QStringList boxes(const QJsonObject& result) {
    QStringList shown;
    for (const QJsonValue box : result.value(QStringLiteral("boxes")).toArray()) {
        shown.append(box[QStringLiteral("caption")].toString() + QLatin1Char('|') +
                     box[QStringLiteral("text")].toString());
    }
    return shown;
}

QStringList consoleLines(const QJsonObject& result) {
    return result.value(QStringLiteral("console")).toVariant().toStringList();
}

}  // namespace

class RoomTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    // One teacher and four students: three whose name service cannot find the teacher, one
    // whose hosts file knows it.
    void studentsFindTheTeacherAndHearItsNotice();
    // Two teachers of one name: the student is offered both; each console tells of the other.
    void twoRoomsOfOneName();
    // A student who signs in before the teacher has started waits in the test window; the
    // teacher's notice finds the teacher for it and starts the test.
    void earlyStudentStartsOnTheNotice();
    // Multicast DNS: the student finds the machine of the name through Avahi alone; not in a
    // room with a key, where anybody could answer it.
    void multicastDns_data();
    void multicastDns();
    // The teacher a student used before is silent and another machine answers for its name:
    // the student is asked, with a warning, and not sent there.
    void aStrangerAloneIsAChoiceWithAWarning();
    // A room whose machines share a key in their machine-wide settings, beside a console of the
    // same name without it: the student finds, hears and fetches from its own teacher alone.
    void aRoomWithAKeyHearsOnlyItsTeacher();

  private:
    // A machine's program folder, home and output under the test's folder; what went wrong.
    QString prepare(const QString& id, QString* folder, QString* out);
    // Starts the runner on machine n; hosts is the hosts file the machine's name service reads.
    void start(Program& program, int machine, const QString& id, const QString& hostsFile,
               const QStringList& arguments, const QProcessEnvironment& extra = {});
    bool waitForSignal(const QString& name, int timeoutMs = 20000) const;
    QString teacherArguments(const QString& folder) const;

    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<RoomNetwork> network_;
    QString signals_;
    QString resolvConf_;
    QString plainHosts_;
};

void RoomTest::initTestCase() {
    if (::geteuid() != 0) {
        QSKIP("the room's network needs root (network namespaces); not run");
    }
    for (const char* tool : {"ip", "unshare", "mount"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("the room's network needs %1, which is missing")
                                 .arg(QString::fromLatin1(tool))));
        }
    }
    QVERIFY2(QFile::exists(kRunner), qPrintable(kRunner));
}

void RoomTest::init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    signals_ = root_->filePath(QStringLiteral("signals"));
    QVERIFY(QDir().mkpath(signals_));
    // Every machine's name service: a hosts file without the teacher and a DNS server on its own
    // loopback, where nobody answers, so no question leaves the room's network.
    resolvConf_ = root_->filePath(QStringLiteral("resolv.conf"));
    QVERIFY(writeAll(resolvConf_, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    plainHosts_ = root_->filePath(QStringLiteral("hosts"));
    QVERIFY(writeAll(plainHosts_, "127.0.0.1 localhost\n"));
    network_ = std::make_unique<RoomNetwork>();
}

void RoomTest::cleanup() {
    // The programs are gone by now (each test's own objects); the network goes with them.
    network_.reset();
    root_.reset();
}

QString RoomTest::prepare(const QString& id, QString* folder, QString* out) {
    *folder = root_->filePath(id + QStringLiteral("/program"));
    *out = root_->filePath(id + QStringLiteral("/out"));
    const QString home = root_->filePath(id + QStringLiteral("/home"));
    const QString runtime = root_->filePath(id + QStringLiteral("/runtime"));
    if (!e2e::copyProgramFolder(kProgramFolder, *folder) || !QDir().mkpath(*out) ||
        !QDir().mkpath(home) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return QStringLiteral("cannot prepare the machine ") + id;
    }
    return QString();
}

void RoomTest::start(Program& program, int machine, const QString& id, const QString& hostsFile,
                     const QStringList& arguments, const QProcessEnvironment& extra) {
    const QString folder = root_->filePath(id + QStringLiteral("/program"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.multimedia*=false"));
    environment.insert(QStringLiteral("HOME"), root_->filePath(id + QStringLiteral("/home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       root_->filePath(id + QStringLiteral("/runtime")));
    // No system bus unless the test makes one: multicast DNS then has nothing to say.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root_->filePath(QStringLiteral("no-bus")));
    // No machine-wide settings unless the test gives some: the test machine's own stay out.
    environment.insert(QStringLiteral("DAZI_SYSTEM_SETTINGS"),
                       root_->filePath(QStringLiteral("no-machine-settings.ini")));
    for (const QString& key : extra.keys()) {
        environment.insert(key, extra.value(key));
    }
    program.process.setProcessEnvironment(environment);
    program.process.setWorkingDirectory(folder);
    program.process.setStandardOutputFile(QProcess::nullDevice());
    // The machine's own name service, in a mount namespace only this program sees.
    program.process.start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), network_->machines.at(machine),
                    QStringLiteral("unshare"), QStringLiteral("--mount"),
                    QStringLiteral("--propagation"), QStringLiteral("private"),
                    QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$0\" /etc/hosts && "
                                   "mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\""),
                    hostsFile, resolvConf_, kRunner} +
            arguments +
            QStringList{QStringLiteral("--program-dir"), folder, QStringLiteral("--out"),
                        root_->filePath(id + QStringLiteral("/out")), QStringLiteral("--signals"),
                        signals_, QStringLiteral("--timeout"),
                        QString::number(kRunnerTimeoutSeconds)});
    QVERIFY(program.process.waitForStarted(10000));
}

bool RoomTest::waitForSignal(const QString& name, int timeoutMs) const {
    return QTest::qWaitFor([&] { return QFile::exists(QDir(signals_).filePath(name)); }, timeoutMs);
}

QString RoomTest::teacherArguments(const QString& folder) const {
    const QStringList texts =
        QDir(QDir(folder).filePath(QStringLiteral("qvsource")))
            .entryList({QStringLiteral("测试*.txt")}, QDir::Files, QDir::Name);
    return texts.isEmpty() ? QString()
                           : QDir(folder).filePath(QStringLiteral("qvsource/") + texts.first());
}

void RoomTest::studentsFindTheTeacherAndHearItsNotice() {
    const QString problem = network_->setUp(5);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    QString folder, out;
    QVERIFY(prepare(QStringLiteral("teacher"), &folder, &out).isEmpty());
    const QString chosen = teacherArguments(folder);
    QVERIFY(!chosen.isEmpty());
    const QString knowsTeacher = root_->filePath(QStringLiteral("hosts-with-teacher"));
    QVERIFY(writeAll(knowsTeacher, "127.0.0.1 localhost\n" + RoomNetwork::address(0).toLatin1() +
                                       ' ' + kTeacherName.toLatin1() + '\n'));

    // The students first, each waiting at its sign-in with the program open.
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                            QStringLiteral("赵六")};
    std::vector<std::unique_ptr<Program>> students;
    for (int n = 0; n < names.size(); ++n) {
        const QString id = QStringLiteral("student%1").arg(n + 1);
        QVERIFY(prepare(id, &folder, &out).isEmpty());
        students.push_back(std::make_unique<Program>(out));
        start(*students.back(), n + 1, id, n == 3 ? knowsTeacher : plainHosts_,
              {QStringLiteral("--role"), QStringLiteral("room-student"),
               QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--name"),
               names.at(n), QStringLiteral("--class"), QStringLiteral("三年级2班"),
               QStringLiteral("--answers"), QStringLiteral("ok"), QStringLiteral("--started-as"),
               id + QStringLiteral("-ready"), QStringLiteral("--expect-notice")});
    }
    for (int n = 0; n < names.size(); ++n) {
        QVERIFY2(waitForSignal(QStringLiteral("student%1-ready").arg(n + 1)),
                 qPrintable(students.at(n)->describe()));
    }

    Program teacher(root_->filePath(QStringLiteral("teacher/out")));
    start(teacher, 0, QStringLiteral("teacher"), plainHosts_,
          {QStringLiteral("--role"), QStringLiteral("room-teacher"),
           QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--open"), chosen});
    QVERIFY2(waitForSignal(QStringLiteral("started")), qPrintable(teacher.describe()));

    for (const auto& student : students) {
        QVERIFY2(QTest::qWaitFor([&] { return student->process.state() == QProcess::NotRunning; },
                                 40000),
                 qPrintable(student->describe()));
    }
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    QVERIFY2(
        QTest::qWaitFor([&] { return teacher.process.state() == QProcess::NotRunning; }, 15000) &&
            teacher.endedAs(QStringLiteral("served")),
        qPrintable(teacher.describe()));

    const QByteArray sample = teacher.outFile(QStringLiteral("fayang.txt"));
    QVERIFY(!sample.isEmpty());
    for (int n = 0; n < names.size(); ++n) {
        Program& student = *students.at(n);
        QVERIFY2(student.endedAs(QStringLiteral("fetched")), qPrintable(student.describe()));
        const QJsonObject result = student.result();
        QVERIFY2(student.outFile(QStringLiteral("shouyang.txt")) == sample,
                 qPrintable(names.at(n)));
        // The notice in a box of its own, and the sign-in as the student left it.
        QVERIFY2(boxes(result).contains(QStringLiteral("打字|") + kNotice),
                 qPrintable(boxes(result).join(QLatin1Char('\n'))));
        QCOMPARE(result.value(QStringLiteral("signInAfterNotice")).toArray(),
                 (QJsonArray{true, names.at(n), QStringLiteral("三年级2班"), false}));
        QCOMPARE(result.value(QStringLiteral("unscripted")).toInt(), 0);
        if (n == 3) {
            // The name service knew the teacher: nothing was asked, the name was used.
            QCOMPARE(result.value(QStringLiteral("searched")).toBool(), false);
            QCOMPARE(result.value(QStringLiteral("host")).toString(), kTeacherName);
        } else {
            QCOMPARE(result.value(QStringLiteral("searched")).toBool(), true);
            QCOMPARE(result.value(QStringLiteral("found")).toArray(),
                     (QJsonArray{QJsonArray{RoomNetwork::address(0), QString()}}));
            QCOMPARE(result.value(QStringLiteral("host")).toString(), RoomNetwork::address(0));
        }
    }
    // One question from each student that asked, none from the one whose name service knew;
    // and no other console in this room.
    const QJsonObject console = teacher.result();
    QCOMPARE(console.value(QStringLiteral("questionsHeard")).toInt(), 3);
    for (const QString& line : consoleLines(console)) {
        QVERIFY2(!line.startsWith(QStringLiteral("网络上还有")), qPrintable(line));
    }
}

void RoomTest::twoRoomsOfOneName() {
    const QString problem = network_->setUp(3);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    std::vector<std::unique_ptr<Program>> teachers;
    for (int n = 0; n < 2; ++n) {
        const QString id = QStringLiteral("teacher%1").arg(n + 1);
        QString folder, out;
        QVERIFY(prepare(id, &folder, &out).isEmpty());
        if (n == 0) {
            const QString ini = QDir(folder).filePath(QStringLiteral("dazi.ini"));
            QVERIFY(writeAll(ini, readAll(ini) + "\nRoomName=一号机房\n"));
        }
        const QString chosen = teacherArguments(folder);
        QVERIFY(!chosen.isEmpty());
        teachers.push_back(std::make_unique<Program>(out));
        start(*teachers.back(), n, id, plainHosts_,
              {QStringLiteral("--role"), QStringLiteral("room-teacher"),
               QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--open"), chosen,
               QStringLiteral("--started-as"), id + QStringLiteral("-started")});
        // One after the other, so that the second console's question finds the first.
        QVERIFY2(waitForSignal(id + QStringLiteral("-started")),
                 qPrintable(teachers.back()->describe()));
    }

    QString folder, out;
    QVERIFY(prepare(QStringLiteral("student"), &folder, &out).isEmpty());
    Program student(out);
    start(student, 2, QStringLiteral("student"), plainHosts_,
          {QStringLiteral("--role"), QStringLiteral("room-student"),
           QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--name"),
           QStringLiteral("张三"), QStringLiteral("--class"), QStringLiteral("一班"),
           QStringLiteral("--answers"), QStringLiteral("ok"), QStringLiteral("--wait-for"),
           QStringLiteral("teacher2-started"), QStringLiteral("--choose"), QStringLiteral("1")});
    QVERIFY2(
        QTest::qWaitFor([&] { return student.process.state() == QProcess::NotRunning; }, 40000) &&
            student.endedAs(QStringLiteral("fetched")),
        qPrintable(student.describe()));
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    for (const auto& teacher : teachers) {
        QVERIFY2(QTest::qWaitFor([&] { return teacher->process.state() == QProcess::NotRunning; },
                                 15000) &&
                     teacher->endedAs(QStringLiteral("served")),
                 qPrintable(teacher->describe()));
    }

    // The student was offered both rooms, with their names and addresses, and took the second.
    const QJsonObject result = student.result();
    QJsonObject choice;
    for (const QJsonValue box : result.value(QStringLiteral("boxes")).toArray()) {
        if (box[QStringLiteral("kind")].toString() == QLatin1String("choice")) {
            choice = box.toObject();
        }
    }
    const QStringList items = choice.value(QStringLiteral("items")).toVariant().toStringList();
    const QString first = QStringLiteral("一号机房（%1）").arg(RoomNetwork::address(0));
    const QString second = RoomNetwork::address(1);
    QCOMPARE(items.size(), 2);
    QVERIFY2(items.contains(first) && items.contains(second), qPrintable(items.join(u',')));
    const QString taken = items.at(1) == second ? RoomNetwork::address(1) : RoomNetwork::address(0);
    QCOMPARE(result.value(QStringLiteral("host")).toString(), taken);
    QCOMPARE(student.outFile(QStringLiteral("shouyang.txt")),
             teachers.at(taken == RoomNetwork::address(0) ? 0 : 1)
                 ->outFile(QStringLiteral("fayang.txt")));

    // Each console tells of the other.
    const QStringList firstConsole = consoleLines(teachers.at(0)->result());
    const QStringList secondConsole = consoleLines(teachers.at(1)->result());
    QVERIFY2(
        firstConsole.contains(QStringLiteral("网络上还有一台计算机名为 dazi-teacher 的教师机：") +
                              RoomNetwork::address(1)),
        qPrintable(firstConsole.join(u'\n')));
    QVERIFY2(
        secondConsole.contains(QStringLiteral("网络上还有一台计算机名为 dazi-teacher 的教师机：") +
                               RoomNetwork::address(0) + QStringLiteral("（一号机房）")),
        qPrintable(secondConsole.join(u'\n')));
}

void RoomTest::earlyStudentStartsOnTheNotice() {
    const QString problem = network_->setUp(2);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    QString folder, out;
    QVERIFY(prepare(QStringLiteral("student"), &folder, &out).isEmpty());
    Program student(out);
    start(student, 1, QStringLiteral("student"), plainHosts_,
          {QStringLiteral("--role"), QStringLiteral("room-student"),
           QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--name"),
           QStringLiteral("张三"), QStringLiteral("--class"), QStringLiteral("一班"),
           QStringLiteral("--answers"), QStringLiteral("ok"), QStringLiteral("--early"),
           QStringLiteral("--started-as"), QStringLiteral("student-waiting")});
    QVERIFY2(waitForSignal(QStringLiteral("student-waiting"), 40000),
             qPrintable(student.describe()));

    QVERIFY(prepare(QStringLiteral("teacher"), &folder, &out).isEmpty());
    Program teacher(out);
    start(
        teacher, 0, QStringLiteral("teacher"), plainHosts_,
        {QStringLiteral("--role"), QStringLiteral("room-teacher"), QStringLiteral("--teacher-host"),
         kTeacherName, QStringLiteral("--open"), teacherArguments(folder)});
    QVERIFY2(waitForSignal(QStringLiteral("started")), qPrintable(teacher.describe()));
    QVERIFY2(
        QTest::qWaitFor([&] { return student.process.state() == QProcess::NotRunning; }, 40000) &&
            student.endedAs(QStringLiteral("fetched")),
        qPrintable(student.describe()));
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    QVERIFY2(
        QTest::qWaitFor([&] { return teacher.process.state() == QProcess::NotRunning; }, 15000) &&
            teacher.endedAs(QStringLiteral("served")),
        qPrintable(teacher.describe()));

    // Told to wait, and then no box at all: the notice started the test.
    const QJsonObject result = student.result();
    const QStringList shown = boxes(result);
    QVERIFY2(shown.contains(QStringLiteral("打字|") + kNotReady), qPrintable(shown.join(u'\n')));
    QVERIFY2(!shown.contains(QStringLiteral("打字|") + kNotice), qPrintable(shown.join(u'\n')));
    QCOMPARE(result.value(QStringLiteral("unscripted")).toInt(), 0);
    // The name led nowhere at first; once the console answered, its address was taken.
    QCOMPARE(result.value(QStringLiteral("host")).toString(), RoomNetwork::address(0));
    QCOMPARE(student.outFile(QStringLiteral("shouyang.txt")),
             teacher.outFile(QStringLiteral("fayang.txt")));
}

void RoomTest::aStrangerAloneIsAChoiceWithAWarning() {
    const QString problem = network_->setUp(2);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    QString folder, out;
    QVERIFY(prepare(QStringLiteral("stranger"), &folder, &out).isEmpty());
    Program stranger(out);
    start(
        stranger, 0, QStringLiteral("stranger"), plainHosts_,
        {QStringLiteral("--role"), QStringLiteral("room-teacher"), QStringLiteral("--teacher-host"),
         kTeacherName, QStringLiteral("--open"), teacherArguments(folder)});
    QVERIFY2(waitForSignal(QStringLiteral("started")), qPrintable(stranger.describe()));

    // The student fetched from a machine of the room before, which is off now.
    const QString silent = QStringLiteral("10.232.0.200");
    QVERIFY(prepare(QStringLiteral("student"), &folder, &out).isEmpty());
    QVERIFY(writeAll(QDir(folder).filePath(QStringLiteral("jiaoshiji.txt")),
                     "DAZI-TEACHER\t" + silent.toLatin1() + '\n'));
    Program student(out);
    start(
        student, 1, QStringLiteral("student"), plainHosts_,
        {QStringLiteral("--role"), QStringLiteral("room-student"), QStringLiteral("--teacher-host"),
         kTeacherName, QStringLiteral("--name"), QStringLiteral("张三"), QStringLiteral("--class"),
         QStringLiteral("一班"), QStringLiteral("--answers"), QStringLiteral("ok"),
         QStringLiteral("--choose"), QStringLiteral("-1")});
    QVERIFY2(
        QTest::qWaitFor([&] { return student.process.state() == QProcess::NotRunning; }, 40000) &&
            student.endedAs(QStringLiteral("fetched")),
        qPrintable(student.describe()));
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    QVERIFY(
        QTest::qWaitFor([&] { return stranger.process.state() == QProcess::NotRunning; }, 15000));

    const QJsonObject result = student.result();
    QJsonObject choice;
    for (const QJsonValue box : result.value(QStringLiteral("boxes")).toArray()) {
        if (box[QStringLiteral("kind")].toString() == QLatin1String("choice")) {
            choice = box.toObject();
        }
    }
    QCOMPARE(choice.value(QStringLiteral("items")).toArray(),
             (QJsonArray{RoomNetwork::address(0)}));
    const QString text = choice.value(QStringLiteral("text")).toString();
    QVERIFY2(text.contains(silent) && text.contains(QStringLiteral("可能是别人冒充的")),
             qPrintable(text));
    // Refused: the stranger handed out nothing, and the machine used before is still the one.
    QCOMPARE(result.value(QStringLiteral("host")).toString(), kTeacherName);
    QVERIFY(student.outFile(QStringLiteral("shouyang.txt")).isEmpty());
    QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("jiaoshiji.txt"))),
             "DAZI-TEACHER\t" + silent.toLatin1() + '\n');
}

void RoomTest::aRoomWithAKeyHearsOnlyItsTeacher() {
    const QString problem = network_->setUp(3);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    // The room's machines: the key in the machine's file, readable by owner and group alone.
    const QString machineIni = root_->filePath(QStringLiteral("etc-dazi.ini"));
    QVERIFY(writeAll(machineIni, "RoomKey=Zm9yIHRoZSByb29tIG9ubHk\n"));
    QVERIFY(
        QFile::setPermissions(machineIni, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QProcessEnvironment keyed;
    keyed.insert(QStringLiteral("DAZI_SYSTEM_SETTINGS"), machineIni);
    // The teacher's copy of the file is readable by every account: used, and said once.
    const QString teacherIni = root_->filePath(QStringLiteral("etc-dazi-teacher.ini"));
    QVERIFY(writeAll(teacherIni, readAll(machineIni)));
    QVERIFY(QFile::setPermissions(
        teacherIni, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QProcessEnvironment keyedTeacher;
    keyedTeacher.insert(QStringLiteral("DAZI_SYSTEM_SETTINGS"), teacherIni);

    QString folder, out;
    QVERIFY(prepare(QStringLiteral("student"), &folder, &out).isEmpty());
    const QString studentFolder = folder;
    Program student(out);
    start(student, 2, QStringLiteral("student"), plainHosts_,
          {QStringLiteral("--role"), QStringLiteral("room-student"),
           QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--name"),
           QStringLiteral("张三"), QStringLiteral("--class"), QStringLiteral("一班"),
           QStringLiteral("--answers"), QStringLiteral("ok"), QStringLiteral("--started-as"),
           QStringLiteral("student-ready"), QStringLiteral("--expect-notice")},
          keyed);
    QVERIFY2(waitForSignal(QStringLiteral("student-ready")), qPrintable(student.describe()));

    // The stranger first, a console of the teacher's name without the key; then the teacher.
    std::vector<std::unique_ptr<Program>> consoles;
    for (const QString& id : {QStringLiteral("stranger"), QStringLiteral("teacher")}) {
        QVERIFY(prepare(id, &folder, &out).isEmpty());
        const QString chosen = teacherArguments(folder);
        QVERIFY(!chosen.isEmpty());
        consoles.push_back(std::make_unique<Program>(out));
        const bool isTeacher = id == QLatin1String("teacher");
        start(*consoles.back(), isTeacher ? 0 : 1, id, plainHosts_,
              {QStringLiteral("--role"), QStringLiteral("room-teacher"),
               QStringLiteral("--teacher-host"), kTeacherName, QStringLiteral("--open"), chosen,
               QStringLiteral("--started-as"),
               isTeacher ? QStringLiteral("started") : QStringLiteral("stranger-started")},
              isTeacher ? keyedTeacher : QProcessEnvironment());
        QVERIFY2(waitForSignal(isTeacher ? QStringLiteral("started")
                                         : QStringLiteral("stranger-started")),
                 qPrintable(consoles.back()->describe()));
    }
    QVERIFY2(
        QTest::qWaitFor([&] { return student.process.state() == QProcess::NotRunning; }, 40000) &&
            student.endedAs(QStringLiteral("fetched")),
        qPrintable(student.describe()));
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    for (const auto& console : consoles) {
        QVERIFY2(QTest::qWaitFor([&] { return console->process.state() == QProcess::NotRunning; },
                                 15000) &&
                     console->endedAs(QStringLiteral("served")),
                 qPrintable(console->describe()));
    }

    // Only the teacher was found, nothing was offered to choose, and its sample came.
    const QJsonObject result = student.result();
    QCOMPARE(result.value(QStringLiteral("found")).toArray(),
             (QJsonArray{QJsonArray{RoomNetwork::address(0), QString()}}));
    QCOMPARE(result.value(QStringLiteral("host")).toString(), RoomNetwork::address(0));
    for (const QJsonValue box : result.value(QStringLiteral("boxes")).toArray()) {
        QVERIFY(box[QStringLiteral("kind")].toString() != QLatin1String("choice"));
    }
    QVERIFY(boxes(result).contains(QStringLiteral("打字|") + kNotice));
    QCOMPARE(student.outFile(QStringLiteral("shouyang.txt")),
             consoles.at(1)->outFile(QStringLiteral("fayang.txt")));
    // The student keeps the teacher it used, for the next search.
    QCOMPARE(readAll(QDir(studentFolder).filePath(QStringLiteral("jiaoshiji.txt"))),
             "DAZI-TEACHER\t" + RoomNetwork::address(0).toLatin1() + '\n');
    // The stranger heard no question it could read; neither console took the other for a
    // second one of the name; the teacher told of its key's file once, and never of the key.
    const QJsonObject stranger = consoles.at(0)->result();
    const QJsonObject teacher = consoles.at(1)->result();
    QCOMPARE(stranger.value(QStringLiteral("questionsHeard")).toInt(), 0);
    QCOMPARE(teacher.value(QStringLiteral("questionsHeard")).toInt(), 1);
    QStringList warnings;
    for (const QJsonObject& console : {stranger, teacher}) {
        for (const QString& line : consoleLines(console)) {
            QVERIFY2(!line.startsWith(QStringLiteral("网络上还有")) &&
                         !line.contains(QStringLiteral("Zm9yIHRoZSByb29tIG9ubHk")),
                     qPrintable(line));
            if (line.contains(QStringLiteral("RoomKey"))) {
                warnings.append(line);
            }
        }
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).contains(teacherIni), qPrintable(warnings.at(0)));
}

// A system bus and an Avahi daemon for one machine: the bus listens on a socket in the test's
// folder, the daemon runs in the machine's namespace with its host name given.
class MachineAvahi {
  public:
    ~MachineAvahi() {
        for (QProcess* process : {&avahi, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess bus;
    QProcess avahi;
    QString busAddress;

    // What went wrong, or an empty string once the daemon runs.
    QString start(const QString& folder, const QString& ns, const QString& hostName) {
        QDir().mkpath(folder);
        const QString socket = QDir(folder).filePath(QStringLiteral("bus"));
        busAddress = QStringLiteral("unix:path=") + socket;
        const QString busConfig = QDir(folder).filePath(QStringLiteral("bus.conf"));
        const QString avahiConfig = QDir(folder).filePath(QStringLiteral("avahi.conf"));
        if (!writeAll(busConfig,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>system</type><listen>" +
                          busAddress.toUtf8() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                          "<allow receive_sender=\"*\"/></policy></busconfig>\n") ||
            !writeAll(avahiConfig, "[server]\nhost-name=" + hostName.toUtf8() +
                                       "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=eth0\n"
                                       "enable-dbus=yes\n[publish]\npublish-addresses=yes\n"
                                       "publish-hinfo=no\npublish-workstation=no\n")) {
            return QStringLiteral("cannot write the configurations");
        }
        bus.setProcessChannelMode(QProcess::MergedChannels);
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile")});
        if (!bus.waitForStarted(5000) ||
            !QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000)) {
            return QStringLiteral("dbus-daemon did not start: ") +
                   QString::fromLocal8Bit(bus.readAll());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        avahi.setProcessEnvironment(environment);
        avahi.setProcessChannelMode(QProcess::MergedChannels);
        // Its own run folder, so that daemons of several machines do not meet in one pid file.
        avahi.start(
            QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("unshare"),
             QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
             QStringLiteral("mkdir -p /run/avahi-daemon && "
                            "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon "
                            "--no-drop-root --no-chroot --no-rlimits -f \"$0\""),
             avahiConfig});
        if (!avahi.waitForStarted(5000)) {
            return QStringLiteral("avahi-daemon did not start");
        }
        // Running once it has claimed its host name on the network.
        QDBusConnection connection =
            QDBusConnection::connectToBus(busAddress, QStringLiteral("room-test-") + hostName);
        const bool running = QTest::qWaitFor(
            [&] {
                if (avahi.state() == QProcess::NotRunning) {
                    return true;
                }
                const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                    QStringLiteral("org.freedesktop.Avahi.Server"), QStringLiteral("GetState")));
                return reply.type() == QDBusMessage::ReplyMessage &&
                       reply.arguments().value(0).toInt() == 2;
            },
            15000);
        QDBusConnection::disconnectFromBus(QStringLiteral("room-test-") + hostName);
        if (!running || avahi.state() == QProcess::NotRunning) {
            return QStringLiteral("avahi-daemon did not come up: ") +
                   QString::fromLocal8Bit(avahi.readAll()).simplified().right(300);
        }
        return QString();
    }
};

void RoomTest::multicastDns_data() {
    QTest::addColumn<bool>("keyed");
    QTest::newRow("a room without a key") << false;
    QTest::newRow("a room with a key") << true;
}

void RoomTest::multicastDns() {
    QFETCH(bool, keyed);
    for (const char* tool : {"avahi-daemon", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("multicast DNS not tested: %1 is not installed")
                                 .arg(QString::fromLatin1(tool))));
        }
    }
    const QString problem = network_->setUp(2);
    if (!problem.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no network namespaces with a bridge here: ") + problem));
    }
    MachineAvahi teacherAvahi;
    MachineAvahi studentAvahi;
    for (auto [avahi, machine, name] :
         {std::tuple{&teacherAvahi, 0, kTeacherName},
          std::tuple{&studentAvahi, 1, QStringLiteral("dazi-student")}}) {
        const QString why = avahi->start(root_->filePath(name + QStringLiteral("-avahi")),
                                         network_->machines.at(machine), name);
        if (!why.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("multicast DNS not tested: ") + why));
        }
    }

    // The teacher program bears another name, so that only multicast DNS knows the machine as
    // dazi-teacher; its servers hand out the sample all the same.
    QString folder, out;
    QVERIFY(prepare(QStringLiteral("teacher"), &folder, &out).isEmpty());
    Program teacher(out);
    start(
        teacher, 0, QStringLiteral("teacher"), plainHosts_,
        {QStringLiteral("--role"), QStringLiteral("room-teacher"), QStringLiteral("--teacher-host"),
         QStringLiteral("dazi-elsewhere"), QStringLiteral("--open"), teacherArguments(folder)});
    QVERIFY2(waitForSignal(QStringLiteral("started")), qPrintable(teacher.describe()));

    QVERIFY(prepare(QStringLiteral("student"), &folder, &out).isEmpty());
    Program student(out);
    QProcessEnvironment bus;
    bus.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), studentAvahi.busAddress);
    if (keyed) {
        const QString machineIni = root_->filePath(QStringLiteral("etc-dazi.ini"));
        QVERIFY(writeAll(machineIni, "RoomKey=Zm9yIHRoZSByb29tIG9ubHk\n"));
        bus.insert(QStringLiteral("DAZI_SYSTEM_SETTINGS"), machineIni);
    }
    start(
        student, 1, QStringLiteral("student"), plainHosts_,
        {QStringLiteral("--role"), QStringLiteral("room-student"), QStringLiteral("--teacher-host"),
         kTeacherName, QStringLiteral("--name"), QStringLiteral("张三"), QStringLiteral("--class"),
         QStringLiteral("一班"), QStringLiteral("--answers"), QStringLiteral("ok")},
        bus);
    QVERIFY2(
        QTest::qWaitFor([&] { return student.process.state() == QProcess::NotRunning; }, 40000) &&
            student.endedAs(QStringLiteral("fetched")),
        qPrintable(student.describe()));
    QVERIFY(writeAll(QDir(signals_).filePath(QStringLiteral("leave")), QByteArray()));
    QVERIFY(
        QTest::qWaitFor([&] { return teacher.process.state() == QProcess::NotRunning; }, 15000));

    const QJsonObject result = student.result();
    QCOMPARE(teacher.result().value(QStringLiteral("answersSent")).toInt(), 0);
    QCOMPARE(result.value(QStringLiteral("searched")).toBool(), true);
    if (keyed) {
        QCOMPARE(result.value(QStringLiteral("found")).toArray(), QJsonArray());
        QCOMPARE(result.value(QStringLiteral("host")).toString(), kTeacherName);
        QVERIFY(student.outFile(QStringLiteral("shouyang.txt")).isEmpty());
        return;
    }
    QCOMPARE(result.value(QStringLiteral("found")).toArray(),
             (QJsonArray{QJsonArray{RoomNetwork::address(0), QString()}}));
    QCOMPARE(result.value(QStringLiteral("host")).toString(), RoomNetwork::address(0));
    QCOMPARE(student.outFile(QStringLiteral("shouyang.txt")),
             teacher.outFile(QStringLiteral("fayang.txt")));
}

QTEST_GUILESS_MAIN(RoomTest)
#include "room_test.moc"
