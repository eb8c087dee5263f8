// SPDX-License-Identifier: GPL-3.0-or-later
// The school readers' shared worker, against a PostgreSQL 15 the test starts itself: a newer ask
// of a kind replaces the one still waiting, an answer to a replaced ask is not given, a failure
// makes the next ask connect (and look at the server) again, and the connection goes with the
// worker.

#include <QList>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <semaphore>
#include <utility>

#include "postgres_server.h"
#include "school/newest_asks.h"

using namespace dazi;

namespace {

constexpr int kWait = 60000;
const QString kPrefix = QStringLiteral("dazi-test-asks");

struct ProbeAsk {
    int value = 0;
    bool fail = false;  // the read reports a failure after it ran
};

struct ProbeAnswer {
    int value = 0;
    qint64 backend = 0;  // the server process that answered: a new one on each connection
};

enum ProbeKind { Held, Plain, ProbeKindCount };

// What the test sees of the worker and how it holds it, from either thread.
struct Probe {
    std::atomic<int> checks{0};
    std::atomic<bool> refuseCheck{false};
    std::atomic<int> heldReads{0};
    std::atomic<int> plainReads{0};
    // A held read waits here until the test lets it go.
    std::counting_semaphore<16> gate{0};
};

class ProbeWorker final : public school::NewestAskWorker<ProbeAsk, ProbeAnswer, ProbeKindCount> {
  public:
    ProbeWorker(QString connection, std::shared_ptr<Probe> probe)
        : NewestAskWorker(std::move(connection), kPrefix), probe_(std::move(probe)) {}

  private:
    bool checked(QSqlDatabase&, QString* error) override {
        ++probe_->checks;
        if (probe_->refuseCheck) {
            *error = QStringLiteral("refused");
            return false;
        }
        return true;
    }

    void read(QSqlDatabase& db, int kind, const ProbeAsk& ask, ProbeAnswer& answer,
              QString* error) override {
        if (kind == Held) {
            ++probe_->heldReads;
            probe_->gate.acquire();
        } else {
            ++probe_->plainReads;
        }
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT pg_backend_pid()")) || !query.next()) {
            *error = query.lastError().text();
            if (error->isEmpty()) {
                *error = QStringLiteral("no answer");
            }
            return;
        }
        answer.value = ask.value;
        answer.backend = query.value(0).toLongLong();
        if (ask.fail) {
            *error = QStringLiteral("failed on purpose");
        }
    }

    std::shared_ptr<Probe> probe_;
};

class ProbeOwner final : public QObject {
    Q_OBJECT

  public:
    ProbeOwner(QString connection, std::shared_ptr<Probe> probe)
        : asks(new ProbeWorker(std::move(connection), std::move(probe)),
               QStringLiteral("dazi-test-asks"), this, &ProbeOwner::answered,
               &ProbeOwner::answerFailed) {}

    school::NewestAsks<ProbeAsk, ProbeAnswer, ProbeKindCount> asks;
    QList<std::pair<int, int>> answers;  // kind, value
    QList<qint64> backends;
    QStringList failures;

  signals:
    void busyChanged(bool busy);

  private:
    void answered(int kind, ProbeAnswer& answer) {
        answers.append({kind, answer.value});
        backends.append(answer.backend);
    }
    void answerFailed(int, const QString& error) { failures.append(error); }
};

bool hasProbeConnection() {
    const QStringList names = QSqlDatabase::connectionNames();
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return name.startsWith(kPrefix); });
}

}  // namespace

class NewestAsksTest final : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newerAskReplacesTheWaitingOne();
    void answerToAReplacedAskIsNotGiven();
    void connectsAgainAfterAFailure_data();
    void connectsAgainAfterAFailure();
    void refusedCheckIsMadeAgain();

  private:
    // Asks a held read and waits until the worker is in it.
    void holdWorker();
    // Asks one of the plain kind and waits for its answer or failure.
    void askPlain(ProbeAsk ask);

    test::PostgresServer server_;
    std::shared_ptr<Probe> probe_;
    std::unique_ptr<ProbeOwner> owner_;
    std::unique_ptr<QSignalSpy> busy_;
};

void NewestAsksTest::initTestCase() {
    if (!server_.start()) {
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + server_.why()));
    }
    QVERIFY(server_.createDatabase(QStringLiteral("asks")));
}

void NewestAsksTest::init() {
    probe_ = std::make_shared<Probe>();
    owner_ = std::make_unique<ProbeOwner>(server_.connectionString(QStringLiteral("asks")), probe_);
    busy_ = std::make_unique<QSignalSpy>(owner_.get(), &ProbeOwner::busyChanged);
}

void NewestAsksTest::cleanup() {
    busy_.reset();
    // A test that failed while the worker was held lets it go, so that the owner can end.
    probe_->gate.release(4);
    owner_.reset();
}

void NewestAsksTest::holdWorker() {
    const int before = probe_->heldReads;
    owner_->asks.ask(Held, {before + 1});
    QTRY_COMPARE_WITH_TIMEOUT(probe_->heldReads.load(), before + 1, kWait);
}

void NewestAsksTest::askPlain(ProbeAsk ask) {
    const qsizetype told = owner_->answers.size() + owner_->failures.size();
    owner_->asks.ask(Plain, ask);
    QTRY_COMPARE_WITH_TIMEOUT(owner_->answers.size() + owner_->failures.size(), told + 1, kWait);
}

void NewestAsksTest::newerAskReplacesTheWaitingOne() {
    holdWorker();
    // While the worker is held, three asks of another kind: only the newest is read.
    owner_->asks.ask(Plain, {1});
    owner_->asks.ask(Plain, {2});
    owner_->asks.ask(Plain, {3});
    QVERIFY(owner_->asks.isBusy());
    probe_->gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(!owner_->asks.isBusy(), kWait);
    QCOMPARE(owner_->answers, (QList<std::pair<int, int>>{{Held, 1}, {Plain, 3}}));
    QCOMPARE(probe_->plainReads.load(), 1);
    QVERIFY(owner_->failures.isEmpty());
    QCOMPARE(busy_->size(), 2);
    QCOMPARE(busy_->at(0).at(0).toBool(), true);
    QCOMPARE(busy_->at(1).at(0).toBool(), false);

    QVERIFY(hasProbeConnection());
    busy_.reset();
    owner_.reset();
    // Removed on the worker's thread as the owner went.
    QVERIFY(!hasProbeConnection());
}

void NewestAsksTest::answerToAReplacedAskIsNotGiven() {
    holdWorker();
    // Already being read when it is replaced: it is read to the end, but its answer is not given.
    owner_->asks.ask(Held, {2});
    probe_->gate.release(2);
    QTRY_VERIFY_WITH_TIMEOUT(!owner_->asks.isBusy(), kWait);
    QCOMPARE(owner_->answers, (QList<std::pair<int, int>>{{Held, 2}}));
    QCOMPARE(probe_->heldReads.load(), 2);
    QCOMPARE(busy_->size(), 2);
}

void NewestAsksTest::connectsAgainAfterAFailure_data() {
    QTest::addColumn<bool>("sessionEnded");
    QTest::newRow("the read failed") << false;
    QTest::newRow("the server ended the session") << true;
}

void NewestAsksTest::connectsAgainAfterAFailure() {
    QFETCH(bool, sessionEnded);
    askPlain({1});
    askPlain({2});
    // Answered twice on one connection, looked at once.
    QCOMPARE(owner_->backends.size(), 2);
    const qint64 first = owner_->backends.first();
    QCOMPARE(owner_->backends.last(), first);
    QCOMPARE(probe_->checks.load(), 1);

    if (sessionEnded) {
        QVERIFY(!server_
                     .psql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(first),
                           QStringLiteral("asks"))
                     .isNull());
    }
    askPlain({3, !sessionEnded});
    QCOMPARE(owner_->failures.size(), 1);

    askPlain({4});
    QCOMPARE(owner_->answers.size(), 3);
    QCOMPARE(owner_->answers.last().second, 4);
    QVERIFY(owner_->backends.last() != first);
    QCOMPARE(probe_->checks.load(), 2);
}

void NewestAsksTest::refusedCheckIsMadeAgain() {
    probe_->refuseCheck = true;
    askPlain({1});
    QCOMPARE(owner_->failures, QStringList{QStringLiteral("refused")});
    QCOMPARE(probe_->plainReads.load(), 0);
    QVERIFY(!owner_->asks.isBusy());

    probe_->refuseCheck = false;
    askPlain({2});
    QCOMPARE(owner_->answers.size(), 1);
    QCOMPARE(probe_->checks.load(), 2);
    QCOMPARE(probe_->plainReads.load(), 1);
}

QTEST_MAIN(NewestAsksTest)
#include "newest_asks_test.moc"
