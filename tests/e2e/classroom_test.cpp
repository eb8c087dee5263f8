// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <map>
#include <memory>
#include <optional>

#include "e2e_machines.h"
#include "platform/gbk.h"

using dazi::fromGbk;
using dazi::toGbk;
using dazi::e2e::readAll;
using dazi::e2e::writeAll;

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

// One classroom, run once and looked at facet by facet: what each machine saw and left behind.
struct ClassroomRun {
    QString skipped;  // why the classroom cannot run on this machine
    QString failed;   // why the run did not come to its end
    std::unique_ptr<QTemporaryDir> root;
    QString teacherFolder;
    QByteArray chosenBytes;
    QList<Student> students;
    QStringList studentFolders;
    QStringList studentOuts;
    QString teacherOut;
    QJsonObject teacherResult;
    QList<QJsonObject> studentResults;

    QString teacherOutFile(const QString& name) const { return QDir(teacherOut).filePath(name); }
    QString studentOutFile(int n, const QString& name) const {
        return QDir(studentOuts.at(n)).filePath(name);
    }
    QStringList teacherLog(const char* key) const {
        return teacherResult.value(QString::fromLatin1(key)).toVariant().toStringList();
    }
    // Every line the teacher logged for student n up to the summary, in the order logged.
    QList<QByteArray> reportLines(int n) const {
        QList<QByteArray> lines;
        for (const QString& text : teacherLog("logAtSummary")) {
            const QByteArray line = toGbk(text);
            if (line.startsWith(students.at(n).key())) {
                lines.append(line);
            }
        }
        return lines;
    }
};

// One runner process; killed if it is still running when the test lets go of it.
class Run : public dazi::e2e::RunnerProcess {
  public:
    using RunnerProcess::RunnerProcess;

    QString outFile(const QString& name) const { return outPath(name); }
    bool endedByProgram() const { return endedWith(kProgramEnded, QStringLiteral("program")); }
    QString describe() {
        if (process.state() != QProcess::NotRunning) {
            return QStringLiteral("still running");
        }
        return QStringLiteral("%1 %2, %3")
            .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit")
                                                              : QStringLiteral("crashed"))
            .arg(process.exitCode())
            .arg(endAndErrors());
    }
};

// Network namespaces for one classroom: the teacher's and one per student, each student joined
// to the teacher by a veth pair of its own (10.231.<n>.1 the teacher's end, .2 the student's).
// Everything is removed again when the object goes, whatever happened in between.
class NamespaceLab {
  public:
    QString teacher;
    QStringList students;

    static QString teacherAddress(int student) {
        return QStringLiteral("10.231.%1.1").arg(student + 1);
    }

    // Returns what went wrong, or an empty string.
    QString setUp(int studentCount) {
        // Namespaces of an earlier run that was killed before it could remove them.
        static const QRegularExpression ours(QStringLiteral("^dazi-e2e-(\\d+)-[ts]\\d*$"));
        dazi::e2e::Namespaces::removeLeftovers(ours);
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
    bool addNamespace(const QString& ns, QString* error) {
        *error = namespaces_.add(ns);
        return error->isEmpty();
    }

    static bool ip(const QStringList& arguments, QString* error) {
        *error = dazi::e2e::ip(arguments);
        return error->isEmpty();
    }

    dazi::e2e::Namespaces namespaces_;
};

}  // namespace

class ClassroomTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    // One classroom on loopback and one in network namespaces, each looked at facet by facet.
    void classroom_data();
    void classroom();

  public:
    enum class Facet { TeacherBoxes, StudentBoxes, Sample, Reports, ScoreFiles, Summary };

  private:
    // The run for a network, made the first time it is asked for.
    const ClassroomRun& runOn(const QString& network);
    void runOnLoopback(ClassroomRun& run);
    void runInNetworkNamespaces(ClassroomRun& run);
    // Runs one classroom: the teacher on machine(-1), student n on machine(n).
    void runClassroom(ClassroomRun& run, const QString& teacherHost, bool teacherReadsItsName,
                      const std::function<Machine(int)>& machine);
    QList<Student> classOf(const QList<QByteArray>& sampleLines) const;

    void checkTeacherBoxes(const ClassroomRun& run);
    void checkStudentBoxes(const ClassroomRun& run);
    void checkSample(const ClassroomRun& run);
    void checkReports(const ClassroomRun& run);
    void checkScoreFiles(const ClassroomRun& run);
    void checkSummary(const ClassroomRun& run);

    std::map<QString, std::unique_ptr<ClassroomRun>> runs_;
};

Q_DECLARE_METATYPE(ClassroomTest::Facet)

void ClassroomTest::initTestCase() {
    QVERIFY2(QFile::exists(kRunner), qPrintable(kRunner));
    QVERIFY2(QFile::exists(QDir(kProgramFolder).filePath(QStringLiteral("default.txt"))),
             qPrintable(kProgramFolder));
}

void ClassroomTest::classroom_data() {
    QTest::addColumn<QString>("network");
    QTest::addColumn<Facet>("facet");
    const std::pair<const char*, Facet> facets[] = {
        {"teacher's boxes", Facet::TeacherBoxes},
        {"students' boxes", Facet::StudentBoxes},
        {"sample", Facet::Sample},
        {"reports", Facet::Reports},
        {"score files", Facet::ScoreFiles},
        {"summary", Facet::Summary},
    };
    for (const char* network : {"loopback", "namespaces"}) {
        for (const auto& [name, facet] : facets) {
            QTest::addRow("%s: %s", network, name) << QString::fromLatin1(network) << facet;
        }
    }
}

void ClassroomTest::classroom() {
    QFETCH(QString, network);
    QFETCH(Facet, facet);
    const ClassroomRun& run = runOn(network);
    if (!run.skipped.isEmpty()) {
        QSKIP(qPrintable(run.skipped));
    }
    if (!run.failed.isEmpty()) {
        QFAIL(qPrintable(run.failed));
    }
    switch (facet) {
        case Facet::TeacherBoxes:
            checkTeacherBoxes(run);
            break;
        case Facet::StudentBoxes:
            checkStudentBoxes(run);
            break;
        case Facet::Sample:
            checkSample(run);
            break;
        case Facet::Reports:
            checkReports(run);
            break;
        case Facet::ScoreFiles:
            checkScoreFiles(run);
            break;
        case Facet::Summary:
            checkSummary(run);
            break;
    }
}

const ClassroomRun& ClassroomTest::runOn(const QString& network) {
    std::unique_ptr<ClassroomRun>& run = runs_[network];
    if (!run) {
        run = std::make_unique<ClassroomRun>();
        if (network == QLatin1String("loopback")) {
            runOnLoopback(*run);
        } else {
            runInNetworkNamespaces(*run);
        }
        // A check of the harness failed: this row reports it, the rows after it say so.
        if (run->skipped.isEmpty() && run->failed.isEmpty() && QTest::currentTestFailed()) {
            run->failed = QStringLiteral("the classroom on %1 did not run to its end").arg(network);
        }
    }
    return *run;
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

// The harness: every machine prepared and started, each run to its own end. What they saw and
// left is kept in `run` for the facets.
void ClassroomTest::runClassroom(ClassroomRun& run, const QString& teacherHost,
                                 bool teacherReadsItsName,
                                 const std::function<Machine(int)>& machine) {
    run.root = std::make_unique<QTemporaryDir>();
    QTemporaryDir& root = *run.root;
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
        return dazi::e2e::copyProgramFolder(kProgramFolder, *folder) && QDir().mkpath(*out) &&
               QDir().mkpath(home) && QDir().mkpath(runtime) &&
               QFile::setPermissions(runtime,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto start = [&](Run& process, const Machine& on, const QString& folder,
                           const QProcessEnvironment& environment, const QStringList& arguments) {
        process.process.setProcessEnvironment(environment);
        process.process.setWorkingDirectory(folder);
        process.process.setStandardOutputFile(QProcess::nullDevice());
        process.process.start(on.program, on.prefix + QStringList{kRunner} + arguments);
        return process.process.waitForStarted(10000);
    };

    // The teacher, with the first text of the text folder whose name begins with 测试.
    QProcessEnvironment teacherEnvironment;
    QVERIFY(prepare(QStringLiteral("teacher"), &run.teacherFolder, &run.teacherOut,
                    &teacherEnvironment));
    const QStringList texts =
        QDir(QDir(run.teacherFolder).filePath(QStringLiteral("qvsource")))
            .entryList({QStringLiteral("测试*.txt")}, QDir::Files, QDir::Name);
    QVERIFY(!texts.isEmpty());
    const QString chosen =
        QDir(run.teacherFolder).filePath(QStringLiteral("qvsource/") + texts.constFirst());
    run.chosenBytes = readAll(chosen);
    const QList<QByteArray> sampleLines = run.chosenBytes.split('\n');
    QVERIFY(sampleLines.size() >= 8);
    QList<QByteArray> lines;
    for (const QByteArray& line : sampleLines) {
        lines.append(line.endsWith('\r') ? line.chopped(1) : line);
    }
    run.students = classOf(lines);
    const QList<Student>& students = run.students;
    QVERIFY(students.at(1).expectedCorrect < lines.at(0).size());
    QVERIFY(students.at(2).expectedCorrect < lines.at(0).size() + lines.at(2).size());

    QStringList teacherArguments{
        QStringLiteral("--role"),
        QStringLiteral("teacher"),
        QStringLiteral("--program-dir"),
        run.teacherFolder,
        QStringLiteral("--out"),
        run.teacherOut,
        QStringLiteral("--signals"),
        signalDir,
        QStringLiteral("--timeout"),
        QString::number(kRunnerTimeoutSeconds),
        QStringLiteral("--teacher-host"),
        teacherHost,
        QStringLiteral("--students"),
        QString::number(students.size()),
        QStringLiteral("--open"),
        chosen,
        QStringLiteral("--save"),
        QDir(run.teacherOut).filePath(QStringLiteral("saved.txt")),
        QStringLiteral("--answers"),
        QStringLiteral("ok,ok"),
    };
    if (teacherReadsItsName) {
        teacherArguments << QStringLiteral("--system-computer-name");
    }
    Run teacher(run.teacherOut);
    QVERIFY(start(teacher, machine(-1), run.teacherFolder, teacherEnvironment, teacherArguments));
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
    for (int n = 0; n < students.size(); ++n) {
        const Student& student = students.at(n);
        QString folder, out;
        QProcessEnvironment environment;
        QVERIFY(prepare(QStringLiteral("student%1").arg(n + 1), &folder, &out, &environment));
        run.studentFolders.append(folder);
        run.studentOuts.append(out);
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
            for (const auto& student : runs) {
                if (student->process.state() != QProcess::NotRunning) {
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
        run.studentResults.append(runs.at(n)->result());
    }
    // The teacher sums up once every student's last report is in its log.
    QByteArray lastReports;
    for (const QJsonObject& result : std::as_const(run.studentResults)) {
        lastReports += result.value(QStringLiteral("lastReport")).toString().toUtf8() + '\n';
    }
    QVERIFY(writeAll(QDir(signalDir).filePath(QStringLiteral("students-done")), lastReports));
    QVERIFY2(
        QTest::qWaitFor([&] { return teacher.process.state() == QProcess::NotRunning; }, 15000) &&
            teacher.endedByProgram(),
        qPrintable(teacher.describe()));
    run.teacherResult = teacher.result();
}

// ---- The facets ----

// The teacher's way through its boxes: the text chosen, the end confirmed and told, the summary
// saved, leaving confirmed. No error box, nothing unasked.
void ClassroomTest::checkTeacherBoxes(const ClassroomRun& run) {
    QCOMPARE(run.teacherResult.value(QStringLiteral("unscripted")).toInt(), 0);
    QStringList teacherBoxes;
    for (const QJsonValue box : run.teacherResult.value(QStringLiteral("boxes")).toArray()) {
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
}

// Each student: the rules box at the sign-in, then the teacher's end word; nothing unasked.
void ClassroomTest::checkStudentBoxes(const ClassroomRun& run) {
    for (int n = 0; n < run.students.size(); ++n) {
        const QJsonObject& result = run.studentResults.at(n);
        QCOMPARE(result.value(QStringLiteral("unscripted")).toInt(), 0);
        const QJsonArray boxes = result.value(QStringLiteral("boxes")).toArray();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0)[QStringLiteral("caption")].toString(), QStringLiteral("请确认！"));
        QCOMPARE(
            boxes.at(1)[QStringLiteral("text")].toString(),
            QStringLiteral("信息：教师机发来“结束测试”的指令，\r   本计算机已结束“打字测试”。"));
    }
}

// The sample: chosen text, teacher's fayang.txt and every student's shouyang.txt, byte for byte
// the same. The end by the teacher removes the received sample and keeps the sign-in record.
void ClassroomTest::checkSample(const ClassroomRun& run) {
    const QByteArray sample = readAll(run.teacherOutFile(QStringLiteral("fayang.txt")));
    QCOMPARE(sample, run.chosenBytes);
    for (int n = 0; n < run.students.size(); ++n) {
        const Student& student = run.students.at(n);
        QVERIFY2(readAll(run.studentOutFile(n, QStringLiteral("shouyang.txt"))) == sample,
                 qPrintable(student.name));
        const QDir folder(run.studentFolders.at(n));
        QVERIFY2(!folder.exists(QStringLiteral("shouyang.txt")), qPrintable(student.name));
        QCOMPARE(readAll(folder.filePath(QStringLiteral("denglu.txt"))),
                 "xm" + student.who() + kLineEnd);
    }
}

// Every report of each student, in the order the teacher logged them: all with what the student
// typed, the typing having been done before the first report; two before the end and the one
// answered with the end word, which came at most one report interval after the student could
// first have known of the end.
void ClassroomTest::checkReports(const ClassroomRun& run) {
    const QStringList logAtEnd = run.teacherLog("logAtEnd");
    for (int n = 0; n < run.students.size(); ++n) {
        const Student& student = run.students.at(n);
        const QJsonObject& result = run.studentResults.at(n);
        const QString& who = student.name;
        QVERIFY2(result.value(QStringLiteral("typedAtElapsed")).toInt() < kReportEveryTicks,
                 qPrintable(who));
        QList<Report> reports;
        for (const QByteArray& line : run.reportLines(n)) {
            const std::optional<Report> report = parseReport(line);
            QVERIFY2(report, qPrintable(fromGbk(line)));
            QCOMPARE(report->who, student.who());
            QVERIFY2(report->correct == student.expectedCorrect,
                     qPrintable(QStringLiteral("%1: %2, expected %3 correct bytes")
                                    .arg(fromGbk(line))
                                    .arg(report->correct)
                                    .arg(student.expectedCorrect)));
            reports.append(*report);
        }
        QVERIFY2(reports.size() >= 3, qPrintable(who));
        const Report& latest = reports.constLast();
        QVERIFY2(!logAtEnd.contains(fromGbk(latest.line)), qPrintable(who));
        QCOMPARE(fromGbk(latest.line), result.value(QStringLiteral("lastReport")).toString());

        const int endSeenAt = result.value(QStringLiteral("endSeenAt")).toInt();
        if (endSeenAt >= 0) {
            QVERIFY2(latest.elapsed > endSeenAt && latest.elapsed - endSeenAt <= kReportEveryTicks,
                     qPrintable(QStringLiteral("%1: end seen at %2, last report at %3")
                                    .arg(who)
                                    .arg(endSeenAt)
                                    .arg(latest.elapsed)));
        }
        QVERIFY(latest.elapsed <= result.value(QStringLiteral("elapsedAtEnd")).toInt());
    }
}

// One score file per student, holding its latest report.
void ClassroomTest::checkScoreFiles(const ClassroomRun& run) {
    const QString scoreFolder = QDir(run.teacherFolder).filePath(QStringLiteral("qv30cj/cj"));
    for (int n = 0; n < run.students.size(); ++n) {
        const Student& student = run.students.at(n);
        const QList<QByteArray> reports = run.reportLines(n);
        QVERIFY2(!reports.isEmpty(), qPrintable(student.name));
        const QString scoreFile =
            QDir(scoreFolder).filePath(fromGbk(student.key()) + QStringLiteral(".txt"));
        QCOMPARE(readAll(scoreFile), reports.constLast() + kLineEnd);
    }
    QCOMPARE(QDir(scoreFolder).entryList(QDir::Files).size(), run.students.size());
}

// The summary: one line per student, each the student's score file; shown, copied home and saved
// as it was. Leaving took the summary and the sample away.
void ClassroomTest::checkSummary(const ClassroomRun& run) {
    const QString scoreFolder = QDir(run.teacherFolder).filePath(QStringLiteral("qv30cj/cj"));
    QSet<QByteArray> scoreFileContents;
    for (const QString& name : QDir(scoreFolder).entryList(QDir::Files)) {
        scoreFileContents.insert(readAll(QDir(scoreFolder).filePath(name)));
    }
    QCOMPARE(scoreFileContents.size(), run.students.size());
    const QByteArray summary = readAll(run.teacherOutFile(QStringLiteral("name.txt")));
    QList<QByteArray> summaryLines = summary.split('\n');
    QCOMPARE(summaryLines.takeLast(), QByteArray());
    QCOMPARE(summaryLines.size(), run.students.size());
    QSet<QByteArray> summaryContents;
    for (const QByteArray& line : std::as_const(summaryLines)) {
        summaryContents.insert(line + '\n');
    }
    QCOMPARE(summaryContents, scoreFileContents);
    QCOMPARE(readAll(run.teacherOutFile(QStringLiteral("saved.txt"))), summary);
    QCOMPARE(readAll(run.root->filePath(QStringLiteral("teacher/home/ceshicj.txt"))), summary);
    QCOMPARE(run.teacherResult.value(QStringLiteral("guideAfterSave")).toString(),
             QStringLiteral("文件已保存。在退出之前您也可以用写字板查看一下该文件的内容。"));
    QVERIFY(!QDir(run.teacherFolder).exists(QStringLiteral("name.txt")));
    QVERIFY(!QDir(run.teacherFolder).exists(QStringLiteral("fayang.txt")));
}

// ---- The two networks ----

void ClassroomTest::runOnLoopback(ClassroomRun& run) {
    // The installation's ports, on every local address, as the teacher program opens them.
    for (const int port : {2001, 2011, 2021, 2031, 2041, 2051}) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, static_cast<quint16>(port))) {
            run.skipped = QStringLiteral(
                              "port %1 is taken on this machine (%2); the classroom needs ports "
                              "2001 to 2051")
                              .arg(port)
                              .arg(probe.errorString());
            return;
        }
    }
    runClassroom(run, QStringLiteral("127.0.0.1"), false, [](int) { return Machine{kRunner, {}}; });
}

void ClassroomTest::runInNetworkNamespaces(ClassroomRun& run) {
    if (::geteuid() != 0) {
        run.skipped =
            QStringLiteral("network namespaces need root; the classroom in namespaces is not run");
        return;
    }
    for (const char* tool : {"ip", "unshare", "mount", "hostname"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            run.skipped = QStringLiteral("the classroom in namespaces needs %1, which is missing")
                              .arg(QString::fromLatin1(tool));
            return;
        }
    }
    NamespaceLab lab;
    const QString problem = lab.setUp(4);
    if (!problem.isEmpty()) {
        run.skipped =
            QStringLiteral("this machine does not allow network namespaces with veth pairs: ") +
            problem;
        return;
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
    runClassroom(run, teacherName, true, machine);
}

QTEST_MAIN(ClassroomTest)
#include "classroom_test.moc"
