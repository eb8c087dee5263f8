// SPDX-License-Identifier: GPL-3.0-or-later
// dazi-upload-results: uploads every test and report of a results.sqlite to the school's results
// server. Each report carries the same key as when the teacher program sends it (machine, test,
// student key, the report's number in the file), so running it again, or after the program has
// sent some of them itself, stores nothing twice.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTextStream>
#include <QVariant>

#include "platform/settings.h"
#include "results/past_results.h"
#include "school/outbox.h"
#include "school/server_link.h"
#include "school/teacher_machine.h"
#include "storage/sqlite_store.h"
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

// What was sent and what was not.
struct Tally {
    qint64 tests = 0;
    qint64 reports = 0;
    // Reports the file says it holds that were not sent (where it says how many a test has), and
    // rows that came back without what a report needs.
    qint64 missing = 0;
    qint64 unreadable = 0;
    // Some of the file could not be read, and how much it held there is not known.
    bool unknownMissing = false;

    QString sentText() const {
        QString text = QStringLiteral("已上传 %1 场测试、%2 条报告；").arg(tests).arg(reports);
        if (missing > 0) {
            text += QStringLiteral("未能上传 %1 条报告").arg(missing);
            if (unknownMissing) {
                text += QStringLiteral("，另有数目不明的报告无法读取");
            }
        } else if (unknownMissing) {
            text += QStringLiteral("未能上传的报告数目不明（文件的一部分无法读取）");
        } else {
            text += QStringLiteral("未能上传 0 条报告");
        }
        return text;
    }
};

// The layout version of the history's tables, or -1 with *refusal when the file is no result
// history this program can read.
int layoutOf(QSqlDatabase& db, QString* refusal) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                   " AND name IN ('tests', 'reports')")) ||
        !query.next()) {
        *refusal = sqliteErrorReason(query.lastError());
        return -1;
    }
    if (query.value(0).toInt() != 2) {
        *refusal = QStringLiteral("它不是成绩历史库（没有测试和报告的表格）");
        return -1;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *refusal = sqliteErrorReason(query.lastError());
        return -1;
    }
    const int version = query.value(0).toInt();
    if (version > ResultHistory::kSchemaVersion) {
        *refusal = QStringLiteral("它由较新版本的程序写成（版本 %1）").arg(version);
        return -1;
    }
    return version;
}

// What SQLite's own check finds wrong with the file, or empty.
QString damageOf(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check(5)"))) {
        return sqliteErrorReason(query.lastError());
    }
    QStringList problems;
    while (query.next()) {
        problems << query.value(0).toString().simplified();
    }
    if (query.lastError().isValid()) {
        problems << sqliteErrorReason(query.lastError());
    }
    if (problems == QStringList{QStringLiteral("ok")}) {
        return {};
    }
    return QStringLiteral("文件已损坏：%1").arg(problems.join(QStringLiteral("；")));
}

// Every test the file holds; *complete is false when the table could not be read to its end
// (*damage then says why, unless it already did), and then the tests before that are given.
QList<PastTest> readTests(QSqlDatabase& db, QString* damage, bool* complete) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QList<PastTest> tests;
    if (query.exec(QStringLiteral("SELECT id, started_ms, ended_ms, sample_first_line,"
                                  " sample_sha256, teacher_host FROM tests ORDER BY id"))) {
        while (query.next()) {
            PastTest test;
            test.id = query.value(0).toLongLong();
            test.started = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
            if (!query.value(2).isNull()) {
                test.ended = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC);
            }
            test.sampleFirstLine = query.value(3).toByteArray();
            test.sampleHash = query.value(4).toByteArray();
            test.teacherHost = query.value(5).toString();
            tests.append(test);
        }
    }
    *complete = !query.lastError().isValid();
    if (!*complete && damage->isEmpty()) {
        *damage = sqliteErrorReason(query.lastError());
    }
    return tests;
}

// How many reports the file says a test has: from the board's rows, which the history keeps
// beside the reports, or else by counting its entries in an index of the reports or the table;
// -1 when none can be read.
qint64 expectedReports(QSqlDatabase& db, qint64 testId, int layout) {
    QStringList ways;
    if (layout >= 3) {
        ways << QStringLiteral("SELECT sum(reports) FROM test_students WHERE test_id = ?");
    }
    ways << QStringLiteral("SELECT count(*) FROM reports WHERE test_id = ?");
    // Damage may have hit that index and the board's rows at once: the other index, then the
    // table itself, count the same reports through pages of their own.
    ways << QStringLiteral(
        "SELECT count(*) FROM reports INDEXED BY reports_of_key WHERE test_id = ?");
    ways << QStringLiteral("SELECT count(*) FROM reports NOT INDEXED WHERE test_id = ?");
    for (const QString& way : ways) {
        QSqlQuery query(db);
        query.prepare(way);
        query.addBindValue(testId);
        if (query.exec() && query.next()) {
            return query.value(0).isNull() ? 0 : query.value(0).toLongLong();
        }
    }
    return -1;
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

    // The file is only ever read, from a private copy: nothing at its path changes, whatever
    // shape it is in.
    SqliteReadCopy copy;
    const QString reader = QStringLiteral("upload-history");
    const SqliteOpening opening = copy.open(reader, path);
    if (!opening.ok) {
        err() << "dazi-upload-results：无法读取成绩历史库 " << path << "：" << opening.reason
              << "。没有上传任何内容；文件没有改动。\n";
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(reader, false);
    QString refusal;
    const int layout = layoutOf(db, &refusal);
    if (layout < 0) {
        err() << "dazi-upload-results：无法读取成绩历史库 " << path << "：" << refusal
              << "。没有上传任何内容；文件没有改动。\n";
        return 1;
    }
    // Every page is looked at once before anything is sent, so that damage in a part the
    // upload does not read (an index) is still told.
    QString damage = damageOf(db);

    ResultsServerLink link(QStringLiteral("upload"));
    if (!link.connect(checked.connection)) {
        err() << "dazi-upload-results：无法连接学校成绩服务器：" << link.message() << "\n";
        return 1;
    }
    Tally tally;
    bool broken = false;
    bool allTests = true;
    const QList<PastTest> tests = readTests(db, &damage, &allTests);
    tally.unknownMissing = !allTests;
    for (qsizetype index = 0; index < tests.size(); ++index) {
        const PastTest& test = tests[index];
        const qint64 expected = expectedReports(db, test.id, layout);
        qint64 sentOfTest = 0;
        qint64 unreadableOfTest = 0;
        QList<OutboxRow> batch;
        const auto flush = [&] {
            if (batch.isEmpty()) {
                return true;
            }
            if (!link.send(batch)) {
                err() << "dazi-upload-results：上传中断：" << link.message()
                      << "（已上传的保留在服务器上；再运行一次即可接着上传）\n";
                return false;
            }
            for (const OutboxRow& row : batch) {
                sentOfTest += row.isReport ? 1 : 0;
            }
            batch.clear();
            return true;
        };
        OutboxRow end;
        end.test = outbox::testOf(machine, test, test.id);
        batch.append(end);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("SELECT id, received_ms, score_key, line, after_end"
                           " FROM reports WHERE test_id = ? ORDER BY id"));
        query.addBindValue(test.id);
        bool complete = query.exec();
        while (complete && !broken && query.next()) {
            bool timed = false;
            const qint64 received = query.value(1).toLongLong(&timed);
            const QVariant key = query.value(2);
            const QVariant line = query.value(3);
            if (!timed || key.isNull() || line.isNull()) {
                ++unreadableOfTest;
                continue;
            }
            OutboxRow row;
            row.test = end.test;
            row.isReport = true;
            row.reportSequence = query.value(0).toLongLong();
            row.scoreKey = key.toByteArray();
            row.received = QDateTime::fromMSecsSinceEpoch(received, Qt::UTC);
            row.line = line.toByteArray();
            row.afterEnd = query.value(4).toInt() != 0;
            batch.append(row);
            broken = batch.size() >= 1000 && !flush();
        }
        if (query.lastError().isValid()) {
            complete = false;
            if (damage.isEmpty()) {
                damage = sqliteErrorReason(query.lastError());
            }
        }
        broken = broken || !flush();
        tally.reports += sentOfTest;
        tally.unreadable += unreadableOfTest;
        if (expected >= 0) {
            tally.missing += qMax<qint64>(0, expected - sentOfTest);
        } else {
            tally.missing += unreadableOfTest;
            tally.unknownMissing = tally.unknownMissing || !complete;
        }
        if (broken) {
            // The tests not begun are not sent either.
            for (qsizetype rest = index + 1; rest < tests.size(); ++rest) {
                const qint64 left = expectedReports(db, tests[rest].id, layout);
                tally.missing += qMax<qint64>(0, left);
                tally.unknownMissing = tally.unknownMissing || left < 0;
            }
            break;
        }
        ++tally.tests;
    }
    if (broken) {
        err() << "dazi-upload-results：" << tally.sentText() << "。\n";
        return 1;
    }
    if (!damage.isEmpty() || tally.unreadable > 0 || tally.missing > 0 || tally.unknownMissing) {
        err() << "dazi-upload-results：成绩历史库 " << path << " 有损坏或无法读取的部分（"
              << (damage.isEmpty() ? QStringLiteral("%1 条报告的内容无法读取").arg(tally.unreadable)
                                   : damage)
              << "）：" << tally.sentText() << "。文件没有改动。\n";
        return 1;
    }
    out() << "已上传 " << tally.tests << " 场测试、" << tally.reports
          << " 条报告（服务器上已有的没有重复保存）。\n";
    return 0;
}
