// A whole classroom with real processes: one teacher and four students, each the program in a
// process of its own with its own program folder, driven through its windows by dazi-scripted
// and talking over TCP. Once on loopback, and once with every machine in a network namespace of
// its own, joined to the teacher by a veth pair, the teacher reached by its name.

#include <unistd.h>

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
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "platform/gbk.h"

using dazi::fromGbk;
using dazi::toGbk;

namespace {

const QString kRunner = QStringLiteral(DAZI_SCRIPTED_RUNNER);
const QString kProgramFolder = QStringLiteral(DAZI_PROGRAM_FOLDER);
constexpr int kProgramEnded = 42;  // dazi-scripted's exit code when the program ended itself
constexpr int kRunnerTimeoutSeconds = 40;
constexpr int kReportEveryTicks = 30;
const QByteArray kLineEnd = "\r\n";

// How a process is started on its machine: the command that comes before the runner.
struct Machine {
    QString program;
    QStringList prefix;
};

struct Student {
    QString name;
    QString className;
    QStringList rows;  // what is typed into rows 1, 2, ...; an empty one is left alone
    qint32 expectedCorrect = 0;

    QByteArray who() const { return toGbk(name + QStringLiteral("    ") + className); }
    QByteArray key() const { return who().left(8); }
};

// One report line as the teacher logged it.
struct Report {
    QByteArray line;
    QByteArray who;
    qint32 correct = 0;
    qint32 elapsed = 0;
};

std::optional<Report> parseReport(const QByteArray& line) {
    static const QRegularExpression form(
        QStringLiteral("^(.*) (\\d+)个字符/(\\d+)秒,速度:(\\d+)字符／分钟。（计算成汉字：(\\d+)个/"
                       "分钟。）$"));
    const QRegularExpressionMatch match = form.match(fromGbk(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Report{line, toGbk(match.captured(1)), match.captured(2).toInt(),
                  match.captured(3).toInt()};
}

// Correct bytes of one row: the typed bytes that equal the sample's byte at the same place.
qint32 correctBytes(const QByteArray& typed, const QByteArray& sample) {
    qint32 count = 0;
    for (qsizetype i = 0; i < qMin(typed.size(), sample.size()); ++i) {
        count += typed.at(i) == sample.at(i) ? 1 : 0;
    }
    return count;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A fresh program folder for one machine: a copy of the one the build lays out.
bool copyProgramFolder(const QString& to) {
    const QDir from(kProgramFolder);
    QDirIterator it(kProgramFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to)) {
        return false;
    }
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = from.relativeFilePath(path);
        const QString target = QDir(to).filePath(relative);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) {
                return false;
            }
        } else if (relative != QLatin1String("dazi") && !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// One runner process; killed if it is still running when the test lets go of it.
class Run {
  public:
    Run(const QString& out) : out_(out) {}
    ~Run() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;

    QJsonObject result() const {
        return QJsonDocument::fromJson(readAll(QDir(out_).filePath(QStringLiteral("result.json"))))
            .object();
    }
    QString outFile(const QString& name) const { return QDir(out_).filePath(name); }
    bool endedByProgram() const {
        return process.state() == QProcess::NotRunning &&
               process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == kProgramEnded &&
               result().value(QStringLiteral("end")).toString() == QLatin1String("program");
    }
    QString describe() {
        if (process.state() != QProcess::NotRunning) {
            return QStringLiteral("still running");
        }
        const QJsonObject r = result();
        return QStringLiteral("%1 %2, end \"%3\", detail \"%4\", stderr: %5")
            .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit")
                                                              : QStringLiteral("crashed"))
            .arg(process.exitCode())
            .arg(r.value(QStringLiteral("end")).toString(),
                 r.value(QStringLiteral("detail")).toString(),
                 QString::fromLocal8Bit(process.readAllStandardError().right(2000)));
    }

  private:
    QString out_;
};

// Network namespaces for one classroom: the teacher's and one per student, each student joined
// to the teacher by a veth pair of its own (10.231.<n>.1 the teacher's end, .2 the student's).
// Everything is removed again when the object goes, whatever happened in between.
class NamespaceLab {
  public:
    ~NamespaceLab() {
        for (const QString& ns : std::as_const(namespaces_)) {
            QString ignored;
            ip({QStringLiteral("netns"), QStringLiteral("del"), ns}, &ignored);
        }
    }

    QString teacher;
    QStringList students;

    static QString teacherAddress(int student) {
        return QStringLiteral("10.231.%1.1").arg(student + 1);
    }

    // Returns what went wrong, or an empty string.
    QString setUp(int studentCount) {
        removeLeftovers();
        const QString pid = QString::number(::getpid());
        // Interface names are short; they only need to differ within the namespaces they join.
        const QString tag = QString::number(::getpid() % 100000);
        QString error;
        teacher = QStringLiteral("dazi-e2e-%1-t").arg(pid);
        if (!addNamespace(teacher, &error)) {
            return error;
        }
        for (int n = 0; n < studentCount; ++n) {
            const QString student = QStringLiteral("dazi-e2e-%1-s%2").arg(pid).arg(n + 1);
            if (!addNamespace(student, &error)) {
                return error;
            }
            students.append(student);
            const QString teacherEnd = QStringLiteral("dz%1t%2").arg(tag).arg(n + 1);
            const QString studentEnd = QStringLiteral("dz%1s%2").arg(tag).arg(n + 1);
            const QString subnet = QStringLiteral("10.231.%1.").arg(n + 1);
            if (!ip({QStringLiteral("link"), QStringLiteral("add"), teacherEnd,
                     QStringLiteral("netns"), teacher, QStringLiteral("type"),
                     QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                     studentEnd, QStringLiteral("netns"), student},
                    &error) ||
                !ip({QStringLiteral("-n"), teacher, QStringLiteral("addr"), QStringLiteral("add"),
                     subnet + QStringLiteral("1/24"), QStringLiteral("dev"), teacherEnd},
                    &error) ||
                !ip({QStringLiteral("-n"), student, QStringLiteral("addr"), QStringLiteral("add"),
                     subnet + QStringLiteral("2/24"), QStringLiteral("dev"), studentEnd},
                    &error) ||
                !ip({QStringLiteral("-n"), teacher, QStringLiteral("link"), QStringLiteral("set"),
                     teacherEnd, QStringLiteral("up")},
                    &error) ||
                !ip({QStringLiteral("-n"), student, QStringLiteral("link"), QStringLiteral("set"),
                     studentEnd, QStringLiteral("up")},
                    &error)) {
                return error;
            }
        }
        return QString();
    }

  private:
    // Namespaces of an earlier run that was killed before it could remove them: named after a
    // process that no longer exists.
    static void removeLeftovers() {
        QProcess list;
        list.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
        if (!list.waitForFinished(10000)) {
            list.kill();
            list.waitForFinished(2000);
            return;
        }
        static const QRegularExpression ours(QStringLiteral("^dazi-e2e-(\\d+)-[ts]\\d*$"));
        for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
            const QString ns = QString::fromLocal8Bit(line).section(QLatin1Char(' '), 0, 0);
            const QRegularExpressionMatch match = ours.match(ns);
            if (match.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + match.captured(1))) {
                QString ignored;
                ip({QStringLiteral("netns"), QStringLiteral("del"), ns}, &ignored);
            }
        }
    }

    bool addNamespace(const QString& ns, QString* error) {
        if (!ip({QStringLiteral("netns"), QStringLiteral("add"), ns}, error)) {
            return false;
        }
        namespaces_.append(ns);
        return ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                   QStringLiteral("lo"), QStringLiteral("up")},
                  error);
    }

    static bool ip(const QStringList& arguments, QString* error) {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), arguments);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit ||
            ip.exitCode() != 0) {
            if (ip.state() != QProcess::NotRunning) {
                ip.kill();
                ip.waitForFinished(2000);
            }
            *error = QStringLiteral("ip %1: %2")
                         .arg(arguments.join(QLatin1Char(' ')),
                              QString::fromLocal8Bit(ip.readAll()).trimmed());
            return false;
        }
        return true;
    }

    QStringList namespaces_;
};

}  // namespace

class ClassroomTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void classroomOnLoopback();
    void classroomInNetworkNamespaces();

  private:
    // Runs one classroom: the teacher on machine(-1), student n on machine(n).
    void runClassroom(const QString& teacherHost, bool teacherReadsItsName,
                      const std::function<Machine(int)>& machine);
    QList<Student> classOf(const QList<QByteArray>& sampleLines) const;
};

void ClassroomTest::initTestCase() {
    QVERIFY2(QFile::exists(kRunner), qPrintable(kRunner));
    QVERIFY2(QFile::exists(QDir(kProgramFolder).filePath(QStringLiteral("default.txt"))),
             qPrintable(kProgramFolder));
}

// Four students who type differently: two lines right; one wrong character; a character left
// out (every byte after it shifted) and a row skipped; nothing at all.
QList<Student> ClassroomTest::classOf(const QList<QByteArray>& sampleLines) const {
    const QString line1 = fromGbk(sampleLines.at(0));
    const QString line2 = fromGbk(sampleLines.at(1));
    const QString line3 = fromGbk(sampleLines.at(2));
    QString wrongChar = line1;
    wrongChar[1] = wrongChar.at(1) == QChar(u'错') ? QChar(u'误') : QChar(u'错');
    QString missingChar = line1;
    missingChar.remove(2, 1);

    QList<Student> students{
        {QStringLiteral("张三"), QStringLiteral("三年级2班"), {line1, line2}, 0},
        {QStringLiteral("李小明"), QStringLiteral("三年级1班"), {wrongChar}, 0},
        {QStringLiteral("欧阳小明"),
         QStringLiteral("四年级3班"),
         {missingChar, QString(), line3},
         0},
        {QStringLiteral("王五"), QStringLiteral("一年级1班"), {}, 0},
    };
    for (Student& student : students) {
        for (int row = 0; row < student.rows.size(); ++row) {
            student.expectedCorrect +=
                correctBytes(toGbk(student.rows.at(row)), sampleLines.at(row));
        }
    }
    return students;
}

void ClassroomTest::runClassroom(const QString& teacherHost, bool teacherReadsItsName,
                                 const std::function<Machine(int)>& machine) {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString signalDir = root.filePath(QStringLiteral("signals"));
    QVERIFY(QDir().mkpath(signalDir));
    QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
    baseEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    baseEnvironment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("qt.multimedia*=false"));

    // Each machine: its program folder, its home (where the summary's copy goes), its output.
    const auto prepare = [&](const QString& id, QString* folder, QString* out,
                             QProcessEnvironment* environment) {
        *folder = root.filePath(id + QStringLiteral("/program"));
        *out = root.filePath(id + QStringLiteral("/out"));
        const QString home = root.filePath(id + QStringLiteral("/home"));
        const QString runtime = root.filePath(id + QStringLiteral("/runtime"));
        *environment = baseEnvironment;
        environment->insert(QStringLiteral("HOME"), home);
        environment->insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return copyProgramFolder(*folder) && QDir().mkpath(*out) && QDir().mkpath(home) &&
               QDir().mkpath(runtime) &&
               QFile::setPermissions(runtime,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto start = [&](Run& run, const Machine& on, const QString& folder,
                           const QProcessEnvironment& environment, const QStringList& arguments) {
        run.process.setProcessEnvironment(environment);
        run.process.setWorkingDirectory(folder);
        run.process.setStandardOutputFile(QProcess::nullDevice());
        run.process.start(on.program, on.prefix + QStringList{kRunner} + arguments);
        return run.process.waitForStarted(10000);
    };

    // The teacher, with the first text of the text folder whose name begins with 测试.
    QString teacherFolder, teacherOut;
    QProcessEnvironment teacherEnvironment;
    QVERIFY(prepare(QStringLiteral("teacher"), &teacherFolder, &teacherOut, &teacherEnvironment));
    const QStringList texts =
        QDir(QDir(teacherFolder).filePath(QStringLiteral("qvsource")))
            .entryList({QStringLiteral("测试*.txt")}, QDir::Files, QDir::Name);
    QVERIFY(!texts.isEmpty());
    const QString chosen =
        QDir(teacherFolder).filePath(QStringLiteral("qvsource/") + texts.constFirst());
    const QByteArray chosenBytes = readAll(chosen);
    const QList<QByteArray> sampleLines = chosenBytes.split('\n');
    QVERIFY(sampleLines.size() >= 8);
    QList<QByteArray> lines;
    for (const QByteArray& line : sampleLines) {
        lines.append(line.endsWith('\r') ? line.chopped(1) : line);
    }
    QList<Student> students = classOf(lines);
    QVERIFY(students.at(1).expectedCorrect < lines.at(0).size());
    QVERIFY(students.at(2).expectedCorrect < lines.at(0).size() + lines.at(2).size());

    QStringList teacherArguments{
        QStringLiteral("--role"),         QStringLiteral("teacher"),
        QStringLiteral("--program-dir"),  teacherFolder,
        QStringLiteral("--out"),          teacherOut,
        QStringLiteral("--signals"),      signalDir,
        QStringLiteral("--timeout"),      QString::number(kRunnerTimeoutSeconds),
        QStringLiteral("--teacher-host"), teacherHost,
        QStringLiteral("--students"),     QString::number(students.size()),
        QStringLiteral("--open"),         chosen,
        QStringLiteral("--save"),         QDir(teacherOut).filePath(QStringLiteral("saved.txt")),
        QStringLiteral("--answers"),      QStringLiteral("ok,ok"),
    };
    if (teacherReadsItsName) {
        teacherArguments << QStringLiteral("--system-computer-name");
    }
    Run teacher(teacherOut);
    QVERIFY(start(teacher, machine(-1), teacherFolder, teacherEnvironment, teacherArguments));
    const QString started = QDir(signalDir).filePath(QStringLiteral("started"));
    QVERIFY2(
        QTest::qWaitFor(
            [&] {
                return QFile::exists(started) || teacher.process.state() == QProcess::NotRunning;
            },
            15000) &&
            QFile::exists(started),
        qPrintable(QStringLiteral("the teacher did not start the test: ") + teacher.describe()));

    // The students, all at once.
    std::vector<std::unique_ptr<Run>> runs;
    QStringList studentFolders;
    for (int n = 0; n < students.size(); ++n) {
        const Student& student = students.at(n);
        QString folder, out;
        QProcessEnvironment environment;
        QVERIFY(prepare(QStringLiteral("student%1").arg(n + 1), &folder, &out, &environment));
        studentFolders.append(folder);
        runs.push_back(std::make_unique<Run>(out));
        QVERIFY(start(*runs.back(), machine(n), folder, environment,
                      {QStringLiteral("--role"),         QStringLiteral("student"),
                       QStringLiteral("--program-dir"),  folder,
                       QStringLiteral("--out"),          out,
                       QStringLiteral("--signals"),      signalDir,
                       QStringLiteral("--timeout"),      QString::number(kRunnerTimeoutSeconds),
                       QStringLiteral("--teacher-host"), teacherHost,
                       QStringLiteral("--name"),         student.name,
                       QStringLiteral("--class"),        student.className,
                       QStringLiteral("--text"),         student.rows.join(QLatin1Char('\n')),
                       QStringLiteral("--answers"),      QStringLiteral("ok")}));
    }
    // Nobody will end the students once the teacher is gone.
    const bool studentsEnded = QTest::qWaitFor(
        [&] {
            if (teacher.process.state() == QProcess::NotRunning) {
                return true;
            }
            for (const auto& run : runs) {
                if (run->process.state() != QProcess::NotRunning) {
                    return false;
                }
            }
            return true;
        },
        30000);
    for (int n = 0; n < students.size(); ++n) {
        QVERIFY2(studentsEnded && runs.at(n)->endedByProgram(),
                 qPrintable(students.at(n).name + QStringLiteral(": ") + runs.at(n)->describe() +
                            QStringLiteral("; teacher: ") + teacher.describe()));
    }
    QVERIFY(writeAll(QDir(signalDir).filePath(QStringLiteral("students-done")), QByteArray()));
    QVERIFY2(
        QTest::qWaitFor([&] { return teacher.process.state() == QProcess::NotRunning; }, 15000) &&
            teacher.endedByProgram(),
        qPrintable(teacher.describe()));

    // The teacher's way through its boxes: the text chosen, the end confirmed and told, the
    // summary saved, leaving confirmed. No error box, nothing unasked.
    const QJsonObject teacherResult = teacher.result();
    QCOMPARE(teacherResult.value(QStringLiteral("unscripted")).toInt(), 0);
    QStringList teacherBoxes;
    for (const QJsonValue box : teacherResult.value(QStringLiteral("boxes")).toArray()) {
        teacherBoxes.append(box[QStringLiteral("kind")].toString() + QLatin1Char(' ') +
                            box[QStringLiteral("caption")].toString());
    }
    QCOMPARE(teacherBoxes,
             (QStringList{
                 QStringLiteral("open 请选择名称以“测试”开头的文章,它将发给测试者对照输入"),
                 QStringLiteral("message 请确认"),
                 QStringLiteral("message 打字"),
                 QStringLiteral("save 保存汇总以后的成绩"),
                 QStringLiteral("message 请确认"),
             }));

    // The sample: chosen text, teacher's fayang.txt and every student's shouyang.txt, byte for
    // byte the same.
    const QByteArray sample = readAll(teacher.outFile(QStringLiteral("fayang.txt")));
    QCOMPARE(sample, chosenBytes);

    const QStringList log =
        teacherResult.value(QStringLiteral("logAtSummary")).toVariant().toStringList();
    const QStringList logAtEnd =
        teacherResult.value(QStringLiteral("logAtEnd")).toVariant().toStringList();
    const QString scoreFolder = QDir(teacherFolder).filePath(QStringLiteral("qv30cj/cj"));
    QSet<QByteArray> scoreFileContents;

    for (int n = 0; n < students.size(); ++n) {
        const Student& student = students.at(n);
        Run& run = *runs.at(n);
        const QJsonObject result = run.result();
        const QString who = student.name;

        QCOMPARE(result.value(QStringLiteral("unscripted")).toInt(), 0);
        const QJsonArray boxes = result.value(QStringLiteral("boxes")).toArray();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0)[QStringLiteral("caption")].toString(), QStringLiteral("请确认！"));
        QCOMPARE(
            boxes.at(1)[QStringLiteral("text")].toString(),
            QStringLiteral("信息：教师机发来“结束测试”的指令，\r   本计算机已结束“打字测试”。"));

        QVERIFY2(readAll(run.outFile(QStringLiteral("shouyang.txt"))) == sample, qPrintable(who));
        // The end by the teacher removes the received sample and keeps the sign-in record.
        const QDir folder(studentFolders.at(n));
        QVERIFY2(!folder.exists(QStringLiteral("shouyang.txt")), qPrintable(who));
        QCOMPARE(readAll(folder.filePath(QStringLiteral("denglu.txt"))),
                 "xm" + student.who() + kLineEnd);

        // Every report of this student, in the order the teacher logged them: all with what the
        // student typed, the typing having been done before the first report.
        QVERIFY2(result.value(QStringLiteral("typedAtElapsed")).toInt() < kReportEveryTicks,
                 qPrintable(who));
        QList<Report> reports;
        for (const QString& text : log) {
            const QByteArray line = toGbk(text);
            if (line.startsWith(student.key())) {
                const std::optional<Report> report = parseReport(line);
                QVERIFY2(report, qPrintable(text));
                QCOMPARE(report->who, student.who());
                QVERIFY2(report->correct == student.expectedCorrect,
                         qPrintable(QStringLiteral("%1: %2, expected %3 correct bytes")
                                        .arg(text)
                                        .arg(report->correct)
                                        .arg(student.expectedCorrect)));
                reports.append(*report);
            }
        }
        // Two before the end (the teacher waited for them) and the one that was answered with
        // the end word.
        QVERIFY2(reports.size() >= 3, qPrintable(who));
        const Report& latest = reports.constLast();
        QVERIFY2(!logAtEnd.contains(fromGbk(latest.line)), qPrintable(who));

        // The student ended with its first report after the teacher's end: at most one report
        // interval of its clock after it could first have known of it.
        const int endSeenAt = result.value(QStringLiteral("endSeenAt")).toInt();
        if (endSeenAt >= 0) {
            QVERIFY2(latest.elapsed > endSeenAt && latest.elapsed - endSeenAt <= kReportEveryTicks,
                     qPrintable(QStringLiteral("%1: end seen at %2, last report at %3")
                                    .arg(who)
                                    .arg(endSeenAt)
                                    .arg(latest.elapsed)));
        }
        QVERIFY(latest.elapsed <= result.value(QStringLiteral("elapsedAtEnd")).toInt());

        // The score file holds the latest report.
        const QString scoreFile =
            QDir(scoreFolder).filePath(fromGbk(student.key()) + QStringLiteral(".txt"));
        QCOMPARE(readAll(scoreFile), latest.line + kLineEnd);
        scoreFileContents.insert(latest.line + kLineEnd);
    }
    QCOMPARE(QDir(scoreFolder).entryList(QDir::Files).size(), students.size());

    // The summary: one line per student, each the student's score file; shown, copied home and
    // saved as it was.
    const QByteArray summary = readAll(teacher.outFile(QStringLiteral("name.txt")));
    QList<QByteArray> summaryLines = summary.split('\n');
    QCOMPARE(summaryLines.takeLast(), QByteArray());
    QCOMPARE(summaryLines.size(), students.size());
    QSet<QByteArray> summaryContents;
    for (const QByteArray& line : std::as_const(summaryLines)) {
        summaryContents.insert(line + '\n');
    }
    QCOMPARE(summaryContents, scoreFileContents);
    QCOMPARE(readAll(teacher.outFile(QStringLiteral("saved.txt"))), summary);
    QCOMPARE(readAll(root.filePath(QStringLiteral("teacher/home/ceshicj.txt"))), summary);
    QCOMPARE(teacherResult.value(QStringLiteral("guideAfterSave")).toString(),
             QStringLiteral("文件已保存。在退出之前您也可以用写字板查看一下该文件的内容。"));
    // Leaving took the summary and the sample away.
    QVERIFY(!QDir(teacherFolder).exists(QStringLiteral("name.txt")));
    QVERIFY(!QDir(teacherFolder).exists(QStringLiteral("fayang.txt")));
}

void ClassroomTest::classroomOnLoopback() {
    // The installation's ports, on every local address, as the teacher program opens them.
    for (const quint16 port : {quint16(2001), quint16(2011), quint16(2021), quint16(2031),
                               quint16(2041), quint16(2051)}) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, port)) {
            const QByteArray why = QStringLiteral(
                                       "port %1 is taken on this machine (%2); the "
                                       "classroom needs ports 2001 to 2051")
                                       .arg(port)
                                       .arg(probe.errorString())
                                       .toLocal8Bit();
            QSKIP(why.constData());
        }
    }
    runClassroom(QStringLiteral("127.0.0.1"), false, [](int) { return Machine{kRunner, {}}; });
}

void ClassroomTest::classroomInNetworkNamespaces() {
    if (::geteuid() != 0) {
        QSKIP("network namespaces need root; the classroom in namespaces is not run");
    }
    for (const char* tool : {"ip", "unshare", "mount", "hostname"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            const QByteArray why =
                QByteArray("the classroom in namespaces needs ") + tool + ", which is missing";
            QSKIP(why.constData());
        }
    }
    NamespaceLab lab;
    const QString problem = lab.setUp(4);
    if (!problem.isEmpty()) {
        const QByteArray why =
            ("this machine does not allow network namespaces with veth pairs: " + problem)
                .toLocal8Bit();
        QSKIP(why.constData());
    }

    // Each student finds the teacher by its name through a hosts file of its own, bound over
    // /etc/hosts in a mount namespace that only the student's process sees. The teacher's
    // machine carries that name, and the teacher window checks it as it reads it.
    const QString teacherName = QStringLiteral("dazi-teacher");
    QTemporaryDir hostsDir;
    QVERIFY(hostsDir.isValid());
    QStringList hostsFiles;
    for (int n = 0; n < lab.students.size(); ++n) {
        const QString hosts = hostsDir.filePath(QStringLiteral("hosts%1").arg(n + 1));
        QVERIFY(writeAll(hosts, "127.0.0.1 localhost\n" +
                                    NamespaceLab::teacherAddress(n).toLatin1() + ' ' +
                                    teacherName.toLatin1() + '\n'));
        hostsFiles.append(hosts);
    }
    const auto machine = [&](int n) {
        if (n < 0) {
            return Machine{QStringLiteral("ip"),
                           {QStringLiteral("netns"), QStringLiteral("exec"), lab.teacher,
                            QStringLiteral("unshare"), QStringLiteral("--uts"),
                            QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("hostname \"$0\" && exec \"$@\""), teacherName}};
        }
        return Machine{
            QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.students.at(n),
             QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
             QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("/bin/sh"),
             QStringLiteral("-c"), QStringLiteral("mount --bind \"$0\" /etc/hosts && exec \"$@\""),
             hostsFiles.at(n)}};
    };
    runClassroom(teacherName, true, machine);
}

QTEST_MAIN(ClassroomTest)
#include "classroom_test.moc"
