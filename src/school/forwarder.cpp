#include "school/forwarder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "school/outbox.h"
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
    }
    return QString();
}

// Lives on the forwarder's thread: every database call happens there.
class ForwarderWorker final : public QObject {
  public:
    ForwarderWorker(QString historyPath, QString connection,
                    std::function<void(const ResultsSyncState&)> publish)
        : historyPath_(std::move(historyPath)),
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
        return outbox::ensureTable(db, &error);
    }

    void pause(const QString& reason, qint64 pending) {
        backoffMs_ = qBound(250, backoffMs_ * 2, kLongestPauseMs);
        publish_({ResultsSyncState::Unreachable, pending, reason});
        timer_.start(backoffMs_);
    }

    void step() {
        if (!openHistory()) {
            pause(QStringLiteral("本机的成绩历史库无法打开"), 0);
            return;
        }
        QSqlDatabase db = QSqlDatabase::database(sqliteName_, false);
        if (!link_.isConnected() && !link_.connect(connection_)) {
            pause(link_.message(), outbox::count(db));
            return;
        }
        QString error;
        const std::optional<QList<OutboxRow>> rows =
            outbox::oldest(db, ResultsForwarder::kBatchRows, &error);
        if (!rows) {
            pause(QStringLiteral("本机的成绩历史库无法读取"), 0);
            return;
        }
        if (rows->isEmpty()) {
            backoffMs_ = 0;
            publish_({ResultsSyncState::Synced, 0, {}});
            timer_.start(kIdlePollMs);
            return;
        }
        if (!link_.send(*rows)) {
            pause(link_.message(), outbox::count(db));
            return;
        }
        QList<qint64> ids;
        ids.reserve(rows->size());
        for (const OutboxRow& row : *rows) {
            ids.append(row.id);
        }
        // Should this fail the rows stay and are sent again: the server keeps them once.
        outbox::remove(db, ids, &error);
        backoffMs_ = 0;
        const qint64 left = outbox::count(db);
        publish_(left == 0
                     ? ResultsSyncState{ResultsSyncState::Synced, 0, {}}
                     : ResultsSyncState{ResultsSyncState::Pending, qMax<qint64>(left, 0), {}});
        timer_.start(0);
    }

    std::mutex endLock_;
    std::condition_variable endedChanged_;
    bool ended_ = false;  // under endLock_
    QString historyPath_;
    QString connection_;
    QString sqliteName_;
    ResultsServerLink link_;
    std::function<void(const ResultsSyncState&)> publish_;
    // A child, so that it moves to the forwarder's thread with the worker.
    QTimer timer_;
    int backoffMs_ = 0;
    ResultsSyncState published_;
};

ResultsForwarder::ResultsForwarder(const QString& historyPath, const QString& connection,
                                   QObject* parent)
    : QObject(parent) {
    thread_.setObjectName(QStringLiteral("dazi-forwarder"));
    worker_ = new ForwarderWorker(historyPath, connection, [this](const ResultsSyncState& state) {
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
    });
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::begin, Qt::QueuedConnection);
}

ResultsForwarder::~ResultsForwarder() {
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::end, Qt::QueuedConnection);
    worker_->waitUntilEnded();
    thread_.quit();
    thread_.wait();
}

void ResultsForwarder::nudge() {
    QMetaObject::invokeMethod(worker_, &ForwarderWorker::nudge, Qt::QueuedConnection);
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
