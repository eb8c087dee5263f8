#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "fakes.h"
#include "protocol/score_report_line.h"
#include "teacher/results/result_history.h"

using namespace dazi;
using dazi::teacher::ResultHistory;
using dazi::test::gbk;

namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Runs one statement on the file through a connection of its own.
QVariant ask(const QString& path, const QString& statement) {
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ask"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next()) {
                value = query.value(0);
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ask"));
    return value;
}

}  // namespace

class ResultHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void readsEveryReportBack();
    void speedsAcrossTests();
    void writesTheSchemaOnce();
    void refusesANewerFile();
    void movesADamagedFileAside();
    void failingWritesAreReportedAndRecover();
    void killedWhileStoringKeepsEveryReportBefore();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void ResultHistoryTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("results.sqlite"));
}

void ResultHistoryTest::readsEveryReportBack() {
    const QList<QByteArray> lines = {
        protocol::scoreReport(gbk("张三    一班"), 60, 30, 120, 60),
        gbk("李四    二班 cut off"),
        QByteArray("\xFF\x80\xC3    x 1") +
            gbk("个字符/30秒,速度:2字符／分钟。（计算成汉字：1个/分钟。）"),
        QByteArray(),
        QByteArray("x'); DROP TABLE reports; --\0tail", 32),
        protocol::scoreReport(gbk("张三    一班"), 150, 60, 150, 75),
    };
    {
        ResultHistory history(path_);
        QSignalSpy failed(&history, &ResultHistory::writeFailed);
        history.beginTest(gbk("第一行样文\r\n第二行\r\n"), QStringLiteral("TEACHER"), kStart);
        for (int i = 0; i < lines.size() - 1; ++i) {
            history.storeReport(lines[i], kStart.addSecs(30 + i));
        }
        history.setStateWord("ceshi", kStart.addSecs(100));
        history.setStateWord("jieshuok", kStart.addSecs(120));
        history.storeReport(lines.last(), kStart.addSecs(130));
        QCOMPARE(failed.size(), 0);
    }
    ResultHistory history(path_);
    const QList<teacher::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const teacher::PastTest& test = tests.first();
    QCOMPARE(test.started, kStart);
    QCOMPARE(test.ended, kStart.addSecs(120));
    QCOMPARE(test.sampleFirstLine, gbk("第一行样文"));
    QCOMPARE(test.sampleHash,
             QCryptographicHash::hash(gbk("第一行样文\r\n第二行\r\n"), QCryptographicHash::Sha256)
                 .toHex());
    QCOMPARE(test.teacherHost, QStringLiteral("TEACHER"));

    const QList<teacher::PastReport> reports = history.reports(test.id);
    QCOMPARE(reports.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(reports[i].line, lines[i]);
        QCOMPARE(reports[i].key, lines[i].left(8));
        QCOMPARE(reports[i].afterEnd, i == lines.size() - 1);
        QCOMPARE(reports[i].figures.has_value(), i == 0 || i == 2 || i == 5);
    }
    QCOMPARE(reports[0].received, kStart.addSecs(30));
    QCOMPARE(reports[0].figures->name, gbk("张三"));
    QCOMPARE(reports[0].figures->className, gbk("一班"));
    QCOMPARE(reports[0].figures->charsPerMinute, 120);
    QCOMPARE(reports[2].figures->name, QByteArray("\xFF\x80\xC3"));
    QCOMPARE(reports[5].figures->correctBytes, 150);
}

void ResultHistoryTest::speedsAcrossTests() {
    ResultHistory history(path_);
    const QByteArray zhang = gbk("张三    一班");
    history.beginTest("a", QStringLiteral("T"), kStart);
    history.storeReport(protocol::scoreReport(zhang, 60, 60, 60, 30), kStart.addSecs(60));
    history.storeReport(protocol::scoreReport(zhang, 200, 120, 100, 50), kStart.addSecs(120));
    // Held up: fewer seconds, so not what the board shows.
    history.storeReport(protocol::scoreReport(zhang, 10, 30, 20, 10), kStart.addSecs(121));
    history.endTest(kStart.addSecs(200));
    history.beginTest("b", QStringLiteral("T"), kStart.addDays(1));
    history.storeReport(gbk("李四    二班 x"), kStart.addDays(1));
    history.beginTest("c", QStringLiteral("T"), kStart.addDays(2));
    history.storeReport(protocol::scoreReport(zhang, 300, 60, 300, 150), kStart.addDays(2));
    history.storeReport(zhang + " cut", kStart.addDays(2).addSecs(30));

    const QList<teacher::SpeedInTest> speeds = history.speedsOf(zhang.left(8));
    QCOMPARE(speeds.size(), 2);
    QCOMPARE(speeds[0].started, kStart);
    QCOMPARE(speeds[0].charsPerMinute, 100);
    QCOMPARE(speeds[1].started, kStart.addDays(2));
    QCOMPARE(speeds[1].charsPerMinute, 300);
    QCOMPARE(speeds[1].hanziPerMinute, 150);
    QCOMPARE(history.tests().size(), 3);
    QCOMPARE(history.tests().first().sampleFirstLine, QByteArray("c"));  // newest first
    QVERIFY(!history.tests().first().ended.isValid());
}

void ResultHistoryTest::writesTheSchemaOnce() {
    {
        ResultHistory history(path_);
        QVERIFY(history.open());
        history.beginTest("a", QStringLiteral("T"), kStart);
        history.storeReport("x", kStart);
    }
    {
        ResultHistory again(path_);
        QVERIFY(again.open());
        QCOMPARE(again.tests().size(), 1);
    }
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA user_version")).toInt(),
             ResultHistory::kSchemaVersion);
    QCOMPARE(ask(path_, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void ResultHistoryTest::refusesANewerFile() {
    {
        ResultHistory history(path_);
        QVERIFY(history.open());
    }
    ask(path_, QStringLiteral("PRAGMA user_version=99"));
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    QVERIFY(!history.open());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed[0][0].toString().contains(QStringLiteral("较新版本")));
    history.storeReport("x", kStart);  // refused again, and nothing written
    QCOMPARE(failed.size(), 2);
    QCOMPARE(ask(path_, QStringLiteral("SELECT COUNT(*) FROM reports")).toInt(), 0);
}

// A damaged file is kept whole under a dated name, the console is told once, and the test goes
// on in a new file.
void ResultHistoryTest::movesADamagedFileAside() {
    const QByteArray garbage(8192, '\xAB');
    test::writeBytes(path_, garbage);
    ResultHistory history(path_);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport("kept", kStart.addSecs(30));
    QCOMPARE(failed.size(), 1);
    const QString message = failed[0][0].toString();
    QVERIFY2(message.contains(QStringLiteral("已损坏")), qPrintable(message));
    const QStringList aside =
        QDir(dir_->path())
            .entryList({QFileInfo(path_).fileName() + QStringLiteral(".损坏-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(message.contains(aside[0]));
    QCOMPARE(test::readBytes(dir_->filePath(aside[0])), garbage);
    const QList<teacher::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(history.reports(tests[0].id).size(), 1);
}

// The folder is missing at the start of the test (the history is not the installation's to
// make); each write says so, and once the folder is there the test and its reports are kept.
void ResultHistoryTest::failingWritesAreReportedAndRecover() {
    const QString folder = dir_->filePath(QStringLiteral("qv30cj"));
    const QString path = folder + QStringLiteral("/results.sqlite");
    ResultHistory history(path);
    QSignalSpy failed(&history, &ResultHistory::writeFailed);
    history.beginTest("sample", QStringLiteral("T"), kStart);
    history.storeReport("lost", kStart.addSecs(30));
    QCOMPARE(failed.size(), 2);
    for (const QList<QVariant>& message : failed) {
        QVERIFY2(message[0].toString().startsWith(QStringLiteral("成绩历史库（")),
                 qPrintable(message[0].toString()));
        QVERIFY(message[0].toString().contains(path));
    }
    QVERIFY(!QFile::exists(path));

    QVERIFY(QDir().mkpath(folder));
    history.storeReport("kept", kStart.addSecs(60));
    QCOMPARE(failed.size(), 2);
    const QList<teacher::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests[0].started, kStart);
    QCOMPARE(tests[0].sampleFirstLine, QByteArray("sample"));
    QCOMPARE(history.reports(tests[0].id).size(), 1);
    QCOMPARE(history.reports(tests[0].id)[0].line, QByteArray("kept"));
}

void ResultHistoryTest::killedWhileStoringKeepsEveryReportBefore() {
    QProcess writer;
    writer.setProgram(QStringLiteral(DAZI_HISTORY_WRITER));
    writer.setArguments({path_, QStringLiteral("1000000")});
    writer.start();
    QVERIFY(writer.waitForStarted());
    int acknowledged = 0;
    QByteArray pending;
    while (acknowledged < 300) {
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        pending += writer.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            acknowledged = pending.left(end).toInt();
            pending.remove(0, end + 1);
        }
    }
    writer.kill();  // SIGKILL: no handler runs, nothing is flushed or closed
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(ask(path_, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ResultHistory history(path_);
    const QList<teacher::PastTest> tests = history.tests();
    QCOMPARE(tests.size(), 1);
    const QList<teacher::PastReport> reports = history.reports(tests[0].id);
    QVERIFY2(reports.size() >= acknowledged,
             qPrintable(QStringLiteral("%1 of %2").arg(reports.size()).arg(acknowledged)));
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].line, QByteArray("student ") + QByteArray::number(i + 1));
    }
}

QTEST_GUILESS_MAIN(ResultHistoryTest)
#include "result_history_test.moc"
