#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <mutex>
#include <optional>

namespace dazi::school {

// How far the school's results server has what this machine stored.
struct ResultsSyncState {
    enum Kind { Off, Synced, Pending, Unreachable };
    Kind kind = Off;
    qint64 pending = 0;
    QString reason;  // when Unreachable, in Chinese

    // The one line the console and the board show; empty when there is no server.
    QString line() const;
    friend bool operator==(const ResultsSyncState&, const ResultsSyncState&) = default;
};

class ForwarderWorker;

// Sends the outbox of results.sqlite to the school's results server from a thread of its own,
// with its own connections to both databases, in batches of one server transaction each; a row
// leaves the outbox only after its batch was committed. While the server is away it tries again
// after a growing pause (up to half a minute), and the outbox waits on the disk, so the room's
// answers and files never wait for the server. Rows left by an earlier run are sent first.
class ResultsForwarder final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBatchRows = 500;

    // connection: a checked libpq connection string (checkResultsServerSetting).
    ResultsForwarder(const QString& historyPath, const QString& connection,
                     QObject* parent = nullptr);
    ~ResultsForwarder() override;
    ResultsForwarder(const ResultsForwarder&) = delete;
    ResultsForwarder& operator=(const ResultsForwarder&) = delete;

    ResultsSyncState state() const { return state_; }
    // Looks at the outbox now rather than at the next turn of its clock.
    void nudge();

  signals:
    void stateChanged(const dazi::school::ResultsSyncState& state);

  private:
    // On the owner's thread: takes the state the worker left (under the lock) and publishes it.
    void takeState();
    void publish(const ResultsSyncState& state);

    QThread thread_;
    ForwarderWorker* worker_ = nullptr;
    ResultsSyncState state_;
    // The worker's newest state, handed over under a standard lock that thread checkers see;
    // the queued call that follows carries no data of its own.
    std::mutex handOverLock_;
    std::optional<ResultsSyncState> handedOver_;
};

}  // namespace dazi::school
