// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/forwarder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "school/outbox.h"
#include "school/practice_outbox.h"
#include "school/server_link.h"
#include "storage/sqlite_store.h"

namespace dazi::school {

QString ResultsSyncState::line() const {
    switch (kind) {
        case Off:
            return QString();
        case Synced:
            return QStringLiteral("学校成绩服务器：已同步");
        case Pending:
            return QStringLiteral("学校成绩服务器：待同步 %1 条").arg(pending);
        case Unreachable:
            return QStringLiteral(
                       "学校成绩服务器：无法连接：%1（成绩已保存在本机，连接恢复后自动上传）")
                .arg(reason);
        case Waiting: {
            QString last = QStringLiteral("本次启动后尚未提交");
            if (lastCommit.isValid()) {
                const QDateTime local = lastCommit.toLocalTime();
                last = QStringLiteral("上次提交 ") +
                       local.toString(local.date() == QDate::currentDate()
                                          ? QStringLiteral("HH:mm:ss")
                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            }
            return QStringLiteral("学校成绩服务器：等待服务器应答（待同步 %1 条，%2）")
                .arg(pending)
                .arg(last);
        }
    }
    return QString();
}

using Clock = std::chrono::steady_clock;

// What the owner's thread knows of the worker's call to the server while the worker is held up
// in it, and the outbox's count taken meanwhile; all under the lock.
struct ServerCallWatch {
    std::mutex lock;
    // When the call going on began, and its number.
    std::optional<Clock::time_point> since;
    quint64 serial = 0;
    // The last commit the server answered.
    QDateTime lastCommit;
    // The count taken during the call of that number.
    std::optional<std::pair<quint64, qint64>> counted;
};

qint64 countOf(QSqlDatabase& db, ResultsForwarder::Outbox which) {
    return which == ResultsForwarder::Outbox::Reports ? outbox::count(db)
                                                      : practice_outbox::count(db);
}

// Counts the outbox on its own thread and connection, while the worker is held up.
class OutboxCounter final : public QObject {
  public:
    OutboxCounter(QString historyPath, ResultsForwarder::Outbox which,
                  std::shared_ptr<ServerCallWatch> watch, std::function<void()> counted)
        : historyPath_(std::move(historyPath)),
          which_(which),
          name_(
              QStringLiteral("dazi-outbox-count-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
          watch_(std::move(watch)),
          counted_(std::move(counted)) {}

    void countNow() {
        quint64 serial = 0;
        {
            const std::lock_guard lock(watch_->lock);
            serial = watch_->serial;
        }
        QSqlDatabase db = QSqlDatabase::contains(name_)
                              ? QSqlDatabase::database(name_, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!db.isOpen()) {
            db.setDatabaseName(historyPath_);
            db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
            if (db.open()) {
                QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only=1"));
            }
        }
        const qint64 count = db.isOpen() ? countOf(db, which_) : -1;
        {
            const std::lock_guard lock(watch_->lock);
            watch_->counted = std::pair{serial, count};
        }
        counted_();
    }

    void end() {
        if (QSqlDatabase::contains(name_)) {
            QSqlDatabase::database(name_, false).close();
            QSqlDatabase::removeDatabase(name_);
        }
    }

  private:
    QString historyPath_;
    ResultsForwarder::Outbox which_;
    QString name_;
    std::shared_ptr<ServerCallWatch> watch_;
    std::function<void()> counted_;
};

// Lives on the forwarder's thread: every database call happens there.
class ForwarderWorker final : public QObject {
  public:
    ForwarderWorker(QString historyPath, QString connection, ResultsForwarder::Outbox which,
                    std::function<void(const ResultsSyncState&)> publish,
                    std::shared_ptr<ServerCallWatch> watch)
        : watch_(std::move(watch)),
          historyPath_(std::move(historyPath)),
          which_(which),
          connection_(std::move(connection)),
          sqliteName_(
              QStringLiteral("dazi-outbox-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
          link_(QStringLiteral("dazi-server-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
          publish_([this, publish = std::move(publish)](const ResultsSyncState& state) {
              // The idle clock turns ten times a second: only a change goes to the owner.
              if (!(state == published_)) {
                  published_ = state;
                  publish(state);
              }
          }),
          timer_(this) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    }

    void begin() { step(); }

    void nudge() {
        // While waiting out a pause after a failure the pause is kept.
        if (backoffMs_ == 0) {
            timer_.start(0);
        }
    }

    void end() {
        timer_.stop();
        link_.disconnect();
        if (QSqlDatabase::contains(sqliteName_)) {
            QSqlDatabase::database(sqliteName_, false).close();
            QSqlDatabase::removeDatabase(sqliteName_);
        }
        const std::lock_guard lock(endLock_);
        ended_ = true;
        endedChanged_.notify_all();
    }

    // On the owner's thread, after asking for end(): returns once it is over, waiting on a
    // standard lock that thread checkers see.
    void waitUntilEnded() {
        std::unique_lock lock(endLock_);
        endedChanged_.wait(lock, [this] { return ended_; });
    }

  private:
    static constexpr int kIdlePollMs = 100;
    static constexpr int kLongestPauseMs = 30000;

    // A call to the server, watched by the owner's thread while it lasts.
    template <typename Call>
    bool watched(Call call, bool commits) {
        const Clock::time_point started = Clock::now();
        {
            const std::lock_guard lock(watch_->lock);
            watch_->since = started;
            ++watch_->serial;
        }
        const bool ok = call();
        {
            const std::lock_guard lock(watch_->lock);
            watch_->since.reset();
            if (ok && commits) {
                watch_->lastCommit = QDateTime::currentDateTimeUtc();
            }
        }
        if (Clock::now() - started >=
            std::chrono::milliseconds(ResultsForwarder::kAnswerPatienceMs)) {
            // The owner may have said the call waits: whatever comes now is news to it.
            published_ = {};
        }
        return ok;
    }

    bool openHistory() {
        if (QSqlDatabase::contains(sqliteName_) &&
            QSqlDatabase::database(sqliteName_, false).isOpen()) {
            return true;
        }
        QSqlDatabase db = QSqlDatabase::contains(sqliteName_)
                              ? QSqlDatabase::database(sqliteName_, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sqliteName_);
        db.setDatabaseName(historyPath_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
        if (!db.open()) {
            return false;
        }
        QString error;
        return which_ == ResultsForwarder::Outbox::Reports
                   ? outbox::ensureTable(db, &error)
                   : practice_outbox::ensureTable(db, &error);
    }

    void pause(const QString& reason, qint64 pending) {
        backoffMs_ = qBound(250, backoffMs_ * 2, kLongestPauseMs);
        publish_({ResultsSyncState::Unreachable, pending, reason});
        timer_.start(backoffMs_);
    }

    void step() {
        const bool reports = which_ == ResultsForwarder::Outbox::Reports;
        if (!openHistory()) {
            pause(reports ? QStringLiteral("本机的成绩历史库无法打开")
                          : QStringLiteral("本机的练习历史库无法打开"),
                  0);
            return;
        }
        QSqlDatabase db = QSqlDatabase::database(sqliteName_, false);
        if (!link_.isConnected() && !watched(
                                        [this, reports] {
                                            return reports
                                                       ? link_.connect(connection_)
                                                       : link_.connectStudentMachine(connection_);
                                        },
                                        false)) {
            pause(link_.message(), countOf(db, which_));
            return;
        }
        if (reports) {
            sendBatch(
                db, outbox::oldest,
                [this](const QList<OutboxRow>& rows) { return link_.send(rows); }, outbox::remove,
                true);
        } else {
            // Practice comes a revision at a time: its rows leave the outbox as soon as sent, and
            // the next batch is read from the oldest.
            sendBatch(
                db,
                [](QSqlDatabase& file, int limit, qint64, QString* error) {
                    return practice_outbox::oldest(file, limit, error);
                },
                [this](const QList<PracticeRevision>& rows) { return link_.sendPractice(rows); },
                practice_outbox::remove, false);
        }
    }

    template <typename Oldest, typename Send, typename Remove>
    void sendBatch(QSqlDatabase& db, Oldest oldest, Send send, Remove remove, bool deferRemoval) {
        QString error;
        const auto rows = oldest(db, ResultsForwarder::kBatchRows, sentUpTo_, &error);
        if (!rows) {
            pause(which_ == ResultsForwarder::Outbox::Reports
                      ? QStringLiteral("本机的成绩历史库无法读取")
                      : QStringLiteral("本机的练习历史库无法读取"),
                  0);
            return;
        }
        if (rows->isEmpty()) {
            if (!sent_.isEmpty() && !removeSent(db, remove, true)) {
                // The rows stay and are sent again: the server keeps them once.
                forgetSent();
                timer_.start(kIdlePollMs);
                return;
            }
            backoffMs_ = 0;
            publish_({ResultsSyncState::Synced, 0, {}});
            timer_.start(kIdlePollMs);
            return;
        }
        if (!watched([&send, &rows] { return send(*rows); }, true)) {
            pause(link_.message(), qMax<qint64>(countOf(db, which_) - sent_.size(), 0));
            return;
        }
        for (const auto& row : *rows) {
            sent_.append(row.id);
        }
        sentUpTo_ = rows->last().id;
        // While the history's writer holds the file (a burst of reports), the rows stay in the
        // outbox a while longer and the next batch goes meanwhile: waiting for the file here
        // would hold up the upload for as long as the burst lasts. Should a removal fail the
        // rows stay and are sent again: the server keeps them once.
        if (!removeSent(db, remove, !deferRemoval) && !deferRemoval) {
            forgetSent();
        }
        backoffMs_ = 0;
        const qint64 left = countOf(db, which_);
        const qint64 unsent = qMax<qint64>(left - sent_.size(), 0);
        if (left >= 0 && unsent == 0 && !sent_.isEmpty()) {
            // "Synced" only once the sent rows are out of the outbox, on the next turn.
            timer_.start(0);
            return;
        }
        publish_(left == 0 ? ResultsSyncState{ResultsSyncState::Synced, 0, {}}
                           : ResultsSyncState{ResultsSyncState::Pending, unsent, {}});
        timer_.start(0);
    }

    // Takes the rows the server committed out of the outbox. Without wait, a file another
    // connection is writing is left for a later turn.
    template <typename Remove>
    bool removeSent(QSqlDatabase& db, Remove remove, bool wait) {
        QSqlQuery pragma(db);
        if (!wait) {
            pragma.exec(QStringLiteral("PRAGMA busy_timeout=0"));
        }
        QString error;
        const bool removed = remove(db, sent_, &error);
        if (!wait) {
            pragma.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kSqliteBusyTimeoutMs));
        }
        if (removed) {
            forgetSent();
        }
        return removed;
    }

    // Rows are read again from the oldest on; a removed row's id may be given again by SQLite
    // once the outbox was empty.
    void forgetSent() {
        sent_.clear();
        sentUpTo_ = 0;
    }

    std::shared_ptr<ServerCallWatch> watch_;
    std::mutex endLock_;
    std::condition_variable endedChanged_;
    bool ended_ = false;  // under endLock_
    QString historyPath_;
    ResultsForwarder::Outbox which_;
    QString connection_;
    QString sqliteName_;
    ResultsServerLink link_;
    std::function<void(const ResultsSyncState&)> publish_;
    // A child, so that it moves to the forwarder's thread with the worker.
    QTimer timer_;
    int backoffMs_ = 0;
    ResultsSyncState published_;
    // Committed on the server but not yet taken out of the outbox, and the last of them.
    QList<qint64> sent_;
    qint64 sentUpTo_ = 0;
};

ResultsForwarder::ResultsForwarder(const QString& historyPath, const QString& connection,
                                   QObject* parent, Outbox outbox)
    : QObject(parent), watch_(std::make_shared<ServerCallWatch>()), watchTimer_(this) {
    thread_.setObjectName(QStringLiteral("dazi-forwarder"));
    counterThread_.setObjectName(QStringLiteral("dazi-outbox-count"));
    counter_ = new OutboxCounter(historyPath, outbox, watch_, [this] {
        QMetaObject::invokeMethod(this, &ResultsForwarder::watchCall, Qt::QueuedConnection);
    });
    counter_->moveToThread(&counterThread_);
    connect(&counterThread_, &QThread::finished, counter_, &QObject::deleteLater);
    counterThread_.start();
    worker_ = new ForwarderWorker(
        historyPath, connection, outbox,
        [this](const ResultsSyncState& state) {
            bool first = false;
            {
                const std::lock_guard lock(handOverLock_);
                first = !handedOver_.has_value();
                handedOver_ = state;
            }
            // A call still queued when the forwarder goes is dropped with it.
            if (first) {
                QMetaObject::invokeMethod(this, &ResultsForwarder::takeState, Qt::QueuedConnection);
            }
        },
        watch_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::begin, Qt::QueuedConnection);
    watchTimer_.setInterval(1000);
    connect(&watchTimer_, &QTimer::timeout, this, &ResultsForwarder::watchCall);
    watchTimer_.start();
}

ResultsForwarder::~ResultsForwarder() {
    watchTimer_.stop();
    QMetaObject::invokeMethod(counter_, &OutboxCounter::end, Qt::BlockingQueuedConnection);
    counterThread_.quit();
    counterThread_.wait();
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::end, Qt::QueuedConnection);
    worker_->waitUntilEnded();
    thread_.quit();
    thread_.wait();
}

void ResultsForwarder::nudge() {
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::nudge, Qt::QueuedConnection);
}

void ResultsForwarder::watchCall() {
    ResultsSyncState state{ResultsSyncState::Waiting, -1, {}, {}};
    bool ask = false;
    {
        const std::lock_guard lock(watch_->lock);
        std::optional<std::pair<quint64, qint64>> counted;
        counted.swap(watch_->counted);
        if (counted) {
            countAsked_ = false;
        }
        const bool late = watch_->since && Clock::now() - *watch_->since >=
                                               std::chrono::milliseconds(kAnswerPatienceMs);
        if (late && counted && counted->first == watch_->serial) {
            state.pending = counted->second;
            state.lastCommit = watch_->lastCommit;
        } else if (late && !countAsked_) {
            countAsked_ = true;
            ask = true;
        }
    }
    if (ask) {
        QMetaObject::invokeMethod(counter_, &OutboxCounter::countNow, Qt::QueuedConnection);
    }
    // A count that failed is taken again at the next look.
    if (state.pending >= 0) {
        publish(state);
    }
}

void ResultsForwarder::takeState() {
    std::optional<ResultsSyncState> state;
    {
        const std::lock_guard lock(handOverLock_);
        state.swap(handedOver_);
    }
    if (state) {
        publish(*state);
    }
}

void ResultsForwarder::publish(const ResultsSyncState& state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    emit stateChanged(state_);
}

}  // namespace dazi::school
