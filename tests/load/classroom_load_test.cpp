// SPDX-License-Identifier: GPL-3.0-or-later
// A full room against a real teacher window: 500 simulated student machines fetch the sample and
// report in one burst, then in steady rounds; the teacher ends the test half-way through a round
// and saves log snapshots while reports keep coming.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

#include "check.h"
#include "load_support.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/process_limits.h"
#include "platform/settings.h"
#include "protocol/exchanges.h"
#include "teacher/console/teacher_window.h"
#include "teacher/servers/score_files.h"

using namespace dazi;
using dazi::test::readBytes;

namespace {

QPushButton* button(TForm7& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

QPlainTextEdit* memo(TForm7& window) {
    return window.findChild<QPlainTextEdit*>(QStringLiteral("memo1"));
}

// The lines of a snapshot file, or of the log, as GBK bytes.
QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

}  // namespace

class ClassroomLoadTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { raiseOpenFileLimit(); }
    void init();
    void cleanup();

    void fullRoomBurstThenRounds();
    void checkLeavesNoTrace();

  private:
    void startTest(const QByteArray& sample);

    std::unique_ptr<test::TemporaryProgramFolder> folder_;
    test::Console window_;
    teacher::TeacherServers::Ports ports_{};
};

void ClassroomLoadTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
    Settings::setTeacherHostName(QStringLiteral("Teacher"));
    window_ = test::makeConsole(&ports_);
}

void ClassroomLoadTest::cleanup() {
    window_.reset();
    folder_.reset();
}

// Walks the teacher window through clear, edit, save and start, with the given sample.
void ClassroomLoadTest::startTest(const QByteArray& sample) {
    test::consoleToStarted(*window_, sample);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(window_->testStateWord(), QByteArray("ceshi"));
}

void ClassroomLoadTest::fullRoomBurstThenRounds() {
    constexpr int kStudents = 500;
    // Both ends of every connection live in this process, and the teacher serves only as many
    // connections at once as its descriptors allow.
    if (load::fileLimit() < 4096) {
        QSKIP("needs a limit of at least 4096 open files (ulimit -Hn)");
    }
    const QByteArray sample = load::sampleText(120, 60);
    startTest(sample);
    if (QTest::currentTestFailed()) {
        return;
    }

    // What the teacher has logged so far: the snapshot taken during the run and memo1.
    const auto logged = [this] {
        return linesOf(readBytes(QStringLiteral("qv30cj/ceshicj6.txt"))).size() +
               linesOf(toGbk(memo(*window_)->toPlainText())).size();
    };
    int answered = 0;

    classroom::Options options;
    options.endpoints = load::endpointsOf(ports_);
    options.students = kStudents;
    // Every round is a burst of 500 at once, a short interval apart; but a round waits until
    // the teacher has stored and logged the last one, as the 30 seconds between real reports
    // always allow (a synced write each, a few milliseconds). Otherwise a student's report
    // could be stored after its next one.
    options.intervalMs = 300;
    options.roundGate = [&] { return logged() == answered; };
    // The end of the test stops every machine at its next report; these only bound the run.
    options.maxReports = 12;
    options.durationMs = 60000;
    options.exchangeTimeoutMs = 20000;
    options.seed = 20261215;
    classroom::Classroom room(options);

    // The teacher's hand, at fixed points of the stream: a snapshot in the second round, and the
    // end of the test as the third comes in.
    qint64 endClickedNs = -1;
    qint64 endSetNs = -1;
    connect(&room, &classroom::Classroom::reportDone, this, [&](int index) {
        if (!room.reports()[static_cast<size_t>(index)].answered) {
            return;
        }
        ++answered;
        if (answered == kStudents + kStudents / 3) {
            for (int tick = 0; tick < 3; ++tick) {
                window_->Timer1Timer();
            }
        }
        if (answered == 2 * kStudents + 1) {
            folder_->fakes.dialogs.answers = {Dialogs::Answer::Ok};
            endClickedNs = room.nowNs();
            button(*window_, "Button3")->click();
            endSetNs = room.nowNs();
        }
    });
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 120000);
    const classroom::Summary summary = room.summary();
    qInfo().noquote() << "\n" << classroom::formatSummary(summary);

    // Every machine has the teacher's sample, byte for byte.
    load::verifySamples(room, sample);

    // Every report answered, with the word of the moment; after the end only "jieshuok".
    QVERIFY(endSetNs > 0);
    QCOMPARE(summary.failures.size(), 0);
    QCOMPARE(summary.reportsAnswered, summary.reportsSent);
    for (const classroom::Report& report : room.reports()) {
        QVERIFY2(report.answered, qPrintable(report.failure));
        if (report.startNs > endSetNs) {
            QCOMPARE(report.reply, QByteArray("jieshuok"));
        } else if (report.endNs < endClickedNs) {
            QCOMPARE(report.reply, QByteArray("ceshi"));
        } else {
            QVERIFY(report.reply == "ceshi" || report.reply == "jieshuok");
        }
    }
    // Each machine learnt of the end from its next report and stopped there.
    QCOMPARE(summary.studentsEnded, kStudents);
    QVERIFY(summary.reportsSent >= 3 * kStudents);

    // Every answered report is logged once: in the snapshot taken during the run, or in memo1.
    QTRY_COMPARE_WITH_TIMEOUT(logged(), summary.reportsAnswered, 30000);
    window_->Timer1Timer();
    window_->Timer1Timer();
    QVERIFY(memo(*window_)->toPlainText().isEmpty());
    QList<QByteArray> snapshots = linesOf(readBytes(QStringLiteral("qv30cj/ceshicj6.txt"))) +
                                  linesOf(readBytes(QStringLiteral("qv30cj/ceshicj10.txt")));
    QList<QByteArray> sent;
    for (const classroom::Report& report : room.reports()) {
        sent.append(report.line);
    }
    std::sort(snapshots.begin(), snapshots.end());
    std::sort(sent.begin(), sent.end());
    QVERIFY(snapshots == sent);

    // Each student's score file holds its latest report, and nothing else is there.
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files).size(), kStudents);
    load::verifyScoreFiles(load::lastLines(room));
    QCOMPARE(folder_->fakes.dialogs.shown.size(), 2);  // the end question and its notice
}

void ClassroomLoadTest::checkLeavesNoTrace() {
    const QByteArray sample = load::sampleText(8, 40);
    startTest(sample);
    if (QTest::currentTestFailed()) {
        return;
    }
    int answered = 0;
    const QString lines = classroom::checkPorts(load::endpointsOf(ports_), 3000, 10000, &answered);
    QCOMPARE(answered, 6);
    QVERIFY2(lines.count(QStringLiteral("应答了“ceshi”：测试正在进行")) == 3, qPrintable(lines));
    QVERIFY2(
        lines.count(
            QStringLiteral("应答了“fayang.txt”，发来样文 %1 字节，8 行").arg(sample.size())) == 3,
        qPrintable(lines));

    // The probe is answered like a report, but the teacher neither stores nor logs it: wait for
    // an honest report after it to reach the log, then look.
    classroom::Options options;
    options.endpoints = load::endpointsOf(ports_);
    options.students = 1;
    options.intervalMs = 10;
    options.maxReports = 1;
    classroom::Classroom room(options);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.isFinished(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!memo(*window_)->toPlainText().isEmpty(), 10000);
    QCOMPARE(memo(*window_)->toPlainText(), fromGbk(room.reports().front().line) + u'\n');
    QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(ClassroomLoadTest)
#include "classroom_load_test.moc"
