// SPDX-License-Identifier: GPL-3.0-or-later
// The students' practice on a district's server: one PostgreSQL 15 of the benchmark's own holding a
// term of practice (30 million revisions of runs by 300,000 students, filled with generate_series),
// and one room of 60 student PCs, each with its own outbox and forwarder, sending what its
// student typed. Measured, in interleaved rounds:
//   - the room's upload: revisions per second from the 60 outboxes into the server, against the
//     rate 60 students practising need (one revision per completed line);
//   - one batch call against one call per revision, in milliseconds per revision, on the same
//     connection and the same full tables.
//
//   bench_practice_upload [--runs N] [--rounds R] [--per-pc K]
//
// N (default 30000000) revisions are put on the server first; that alone takes minutes and
// several gigabytes in the temporary folder. Each round sends K (default 200) revisions from each
// of the 60 PCs.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "postgres_server.h"
#include "school/forwarder.h"
#include "school/practice_outbox.h"
#include "school/server_link.h"

using namespace dazi;

namespace {

constexpr int kPcs = 60;
constexpr int kStudents = 300000;
// The fastest practice the rate is held to: a line of 10 characters at 200 characters a minute,
// a revision every 3 seconds for every student of the room.
constexpr double kRevisionsPerStudentPerSecond = 1.0 / 3.0;

const QString kDatabase = QStringLiteral("district");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString studentConnection(const test::PostgresServer& server) {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=dazi_student")
        .arg(server.socketFolder())
        .arg(test::PostgresServer::kPort)
        .arg(kDatabase);
}

school::PracticeRevision revisionOf(const QString& machine, int student, qint64 run, int revision) {
    school::PracticeRevision row;
    row.machine = machine;
    row.localId = run;
    row.revision = revision;
    row.name = QStringLiteral("学生%1").arg(student);
    row.className = QStringLiteral("初一%1班").arg(student % 12 + 1);
    row.started = QDateTime::currentDateTimeUtc();
    row.seconds = 15 * revision;
    row.correctBytes = 20 * revision;
    row.charsPerMinute = 80;
    row.hanziPerMinute = 40;
    row.accuracy = 0.95;
    row.textName = QStringLiteral("练习一.txt");
    row.wrongCharacters = QStringLiteral("的了是");
    return row;
}

// One PC's outbox with `count` revisions waiting, as a day offline would leave it.
bool fillOutbox(const QString& path, const QString& machine, int student, int round, int count) {
    const QString name = QStringLiteral("fill-%1").arg(student);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && school::practice_outbox::ensureTable(db) && db.transaction();
        for (int i = 0; ok && i < count; ++i) {
            ok = school::practice_outbox::put(
                db, revisionOf(machine, student, qint64(round) * 100000 + i / 10 + 1, i % 10 + 1));
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Runs statements as the superuser on a connection of its own: building an index of 30 million
// rows takes longer than the test server's psql is given.
bool superuser(const test::PostgresServer& server, const QString& sql) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "superuser");
        db.setConnectOptions(server.connectionString(kDatabase));
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (ok && !query.exec(statement)) {
                std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
                ok = false;
            }
        }
        query.finish();
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("superuser"));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qint64 runs = 30000000;
    int rounds = 3;
    int perPc = 200;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[i + 1].toLongLong();
        } else if (arguments[i] == QLatin1String("--rounds")) {
            rounds = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--per-pc")) {
            perPc = arguments[i + 1].toInt();
        }
    }

    test::PostgresServer server;
    server.setDurable(true);
    // The room's 60 PCs and a district's worth of others.
    server.setMaxConnections(200);
    if (!server.start()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(server.why()));
        return 77;
    }
    server.psql(QStringLiteral("CREATE ROLE dazi_student LOGIN NOINHERIT"),
                QStringLiteral("postgres"));
    server.createDatabase(kDatabase);
    {
        school::ResultsServerLink teacher(QStringLiteral("teacher"));
        if (!teacher.connect(server.connectionString(kDatabase))) {
            std::fprintf(stderr, "tables: %s\n", qPrintable(teacher.message()));
            return 1;
        }
    }

    // A term of a district: 300,000 students on 30,000 PCs, ten revisions a run. Put in with
    // the indexes taken away and built again afterwards, as a restore would: inserting 30 million
    // rows one by one into the indexes would take hours. The tables end as the program makes them.
    QElapsedTimer fill;
    fill.start();
    const bool withoutIndexes = superuser(
        server,
        QStringLiteral("ALTER TABLE practice_runs DROP CONSTRAINT"
                       " practice_runs_machine_kind_local_id_revision_key;"
                       " DROP INDEX practice_runs_of_student, practice_runs_of_assignment;"));
    if (!withoutIndexes) {
        std::fprintf(stderr, "the indexes could not be taken away\n");
        return 1;
    }
    constexpr qint64 kChunk = 5000000;
    for (qint64 from = 1; from <= runs; from += kChunk) {
        const qint64 to = std::min(runs, from + kChunk - 1);
        const bool done = superuser(
            server,
            QStringLiteral(
                "INSERT INTO practice_runs (machine, kind, local_id, revision, name, class_name,"
                " started, seconds, correct_bytes, chars_per_minute, hanzi_per_minute, accuracy,"
                " text_name, completed, passed, wrong_characters)"
                " SELECT 'pc-' || (g %% 30000), 'practice', g / 10, g %% 10, '学生' || (g %% %3),"
                " '班' || ((g %% %3) / 45), timestamptz '2026-09-01' + (g %% 10000000) * interval"
                " '1 second', 300, 400, 80, 40, 0.95, '练习一.txt', g %% 10 = 9, false, '的了'"
                " FROM generate_series(%1::bigint, %2::bigint) AS g")
                .arg(from)
                .arg(to)
                .arg(kStudents)
                .replace(QLatin1String("%%"), QLatin1String("%")));
        if (!done) {
            std::fprintf(stderr, "filling the server failed\n");
            return 1;
        }
        std::fprintf(stderr, "\r%lld of %lld revisions on the server", static_cast<long long>(to),
                     static_cast<long long>(runs));
    }
    const bool indexed =
        superuser(server, QStringLiteral("SET maintenance_work_mem = '1GB';"
                                         " ALTER TABLE practice_runs ADD CONSTRAINT"
                                         " practice_runs_machine_kind_local_id_revision_key"
                                         " UNIQUE (machine, kind, local_id, revision);"
                                         " CREATE INDEX practice_runs_of_student"
                                         " ON practice_runs (class_name, name, started);"
                                         " CREATE INDEX practice_runs_of_assignment"
                                         " ON practice_runs (assignment_id, class_name, name)"));
    if (!indexed) {
        std::fprintf(stderr, "the indexes could not be built again\n");
        return 1;
    }
    superuser(server, QStringLiteral("VACUUM ANALYZE practice_runs"));
    std::fprintf(stderr, "\n");
    std::printf("server filled: %lld revisions of %d students in %.0f s\n",
                static_cast<long long>(runs), kStudents, double(fill.elapsed()) / 1000.0);

    const double needed = kPcs * kRevisionsPerStudentPerSecond;
    std::vector<double> roomRates;
    std::vector<double> batchMs;
    std::vector<double> singleMs;
    QStringList machines;
    for (int pc = 0; pc < kPcs; ++pc) {
        machines.append(QStringLiteral("room-pc%1（%2）")
                            .arg(pc)
                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    for (int round = 0; round < rounds; ++round) {
        // The room: 60 PCs, each sending its own outbox through its own forwarder.
        QTemporaryDir folder;
        std::vector<QString> paths;
        for (int pc = 0; pc < kPcs; ++pc) {
            paths.push_back(QDir(folder.path()).filePath(QStringLiteral("pc%1.sqlite").arg(pc)));
            if (!fillOutbox(paths.back(), machines[pc], pc, round + 1, perPc)) {
                std::fprintf(stderr, "outbox could not be filled\n");
                return 1;
            }
        }
        const qint64 before =
            server.psql(QStringLiteral("SELECT count(*) FROM practice_runs"), kDatabase)
                .toLongLong();
        const qint64 wanted = before + qint64(kPcs) * perPc;
        QElapsedTimer timer;
        timer.start();
        {
            std::vector<std::unique_ptr<school::ResultsForwarder>> forwarders;
            for (const QString& path : paths) {
                forwarders.push_back(std::make_unique<school::ResultsForwarder>(
                    path, studentConnection(server), nullptr,
                    school::ResultsForwarder::Outbox::Practice));
            }
            const auto allSynced = [&forwarders] {
                return std::all_of(forwarders.begin(), forwarders.end(), [](const auto& f) {
                    return f->state().kind == school::ResultsSyncState::Synced;
                });
            };
            const qint64 patienceMs = qEnvironmentVariableIntValue("DAZI_BENCH_PATIENCE_MS") > 0
                                          ? qEnvironmentVariableIntValue("DAZI_BENCH_PATIENCE_MS")
                                          : 600000;
            while (!allSynced() && timer.elapsed() < patienceMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(5);
            }
            for (const auto& forwarder : forwarders) {
                if (forwarder->state().kind != school::ResultsSyncState::Synced) {
                    std::fprintf(stderr, "a PC did not send everything: %s\n",
                                 qPrintable(forwarder->state().line()));
                    break;
                }
            }
        }
        const double seconds = double(timer.elapsed()) / 1000.0;
        const qint64 after =
            server.psql(QStringLiteral("SELECT count(*) FROM practice_runs"), kDatabase)
                .toLongLong();
        if (after != wanted) {
            std::fprintf(stderr, "round %d: %lld revisions on the server, %lld expected\n", round,
                         static_cast<long long>(after), static_cast<long long>(wanted));
        }
        roomRates.push_back(double(after - before) / seconds);

        // One connection, 500 revisions: one batch call against one call each, in turns.
        school::ResultsServerLink link(QStringLiteral("compare"));
        if (!link.connectStudentMachine(studentConnection(server))) {
            std::fprintf(stderr, "student link: %s\n", qPrintable(link.message()));
            return 1;
        }
        QList<school::PracticeRevision> batch;
        for (int i = 0; i < school::ResultsForwarder::kBatchRows; ++i) {
            batch.append(revisionOf(machines[0], 0, qint64(round + 10) * 100000 + i, 1));
        }
        timer.restart();
        link.sendPractice(batch);
        batchMs.push_back(double(timer.nsecsElapsed()) / 1e6 / double(batch.size()));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "single");
            db.setConnectOptions(studentConnection(server));
            db.open();
            auto query = std::make_unique<QSqlQuery>(db);
            query->prepare(QStringLiteral(
                "SELECT dazi_put_practice(?, 'practice', ?, 1, ?, ?, 1766000000000, 30, 40, 80,"
                " 40, 0.95, '练习一.txt', NULL, false, false, NULL, '的了')"));
            timer.restart();
            db.transaction();
            for (int i = 0; i < school::ResultsForwarder::kBatchRows; ++i) {
                query->bindValue(0, machines[1]);
                query->bindValue(1, qint64(round + 20) * 100000 + i);
                query->bindValue(2, QStringLiteral("学生1"));
                query->bindValue(3, QStringLiteral("初一1班"));
                query->exec();
            }
            db.commit();
            singleMs.push_back(double(timer.nsecsElapsed()) / 1e6 /
                               double(school::ResultsForwarder::kBatchRows));
            // The statement goes before its connection.
            query.reset();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("single"));
        std::printf(
            "round %d: room %.0f revisions/s; batch %.3f ms/revision, one call each %.3f "
            "ms/revision\n",
            round + 1, roomRates.back(), batchMs.back(), singleMs.back());
    }
    const auto spread = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::pair{*low, *high};
    };
    const auto [lowRate, highRate] = spread(roomRates);
    std::printf("needed for %d students practising: %.0f revisions/s\n", kPcs, needed);
    std::printf("room upload (median of %d): %.0f revisions/s (%.0f to %.0f), %.0fx the need\n",
                rounds, median(roomRates), lowRate, highRate, median(roomRates) / needed);
    std::printf("batch call: %.3f ms/revision; one call each: %.3f ms/revision (medians)\n",
                median(batchMs), median(singleMs));
    return median(roomRates) >= needed ? 0 : 1;
}
