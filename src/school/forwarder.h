// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <optional>

namespace dazi::school {

// How far the school's results server has what this machine stored.
struct ResultsSyncState {
    // Waiting: a batch (or the connection) has waited longer than the forwarder's patience for
    // the server's answer; pending is then what the outbox holds meanwhile.
    enum Kind { Off, Synced, Pending, Unreachable, Waiting };
    Kind kind = Off;
    qint64 pending = 0;
    QString reason;  // when Unreachable, in Chinese
    // When Waiting: the last commit the server answered in this run (invalid: none yet).
    QDateTime lastCommit;

    ResultsSyncState() = default;
    ResultsSyncState(Kind kindOfState, qint64 pendingRows = 0, QString why = {},
                     QDateTime lastCommitted = {})
        : kind(kindOfState),
          pending(pendingRows),
          reason(std::move(why)),
          lastCommit(std::move(lastCommitted)) {}

    // The one line the console and the board show; empty when there is no server.
    QString line() const;
    friend bool operator==(const ResultsSyncState&, const ResultsSyncState&) = default;
};

class ForwarderWorker;
class OutboxCounter;
struct ServerCallWatch;

// Sends the outbox of results.sqlite to the school's results server from a thread of its own,
// with its own connections to both databases, in batches of one server transaction each; a row
// leaves the outbox only after its batch was committed. While the server is away it tries again
// after a growing pause (up to half a minute), and the outbox waits on the disk, so the room's
// answers and files never wait for the server. Rows left by an earlier run are sent first.
class ResultsForwarder final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBatchRows = 500;
    // A call to the server (a batch, or connecting) unanswered for this long is said to wait
    // for the server, with the count of what waits in the outbox. The call itself is not given
    // up: a server that hangs may still commit it.
    static constexpr int kAnswerPatienceMs = 5000;

    // Which outbox it empties: the reports of a teacher's results.sqlite (through a link that
    // brings the server's tables up to date), or the signed-in students' practice of a
    // practice.sqlite (as the student machines' login, which changes no table).
    enum class Outbox { Reports, Practice };

    // connection: a checked libpq connection string (checkResultsServerSetting).
    ResultsForwarder(const QString& historyPath, const QString& connection,
                     QObject* parent = nullptr, Outbox outbox = Outbox::Reports);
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
    // On the owner's thread, every second: whether the worker's call has waited too long.
    void watchCall();

    QThread thread_;
    ForwarderWorker* worker_ = nullptr;
    // The worker's thread is held up inside a call that hangs: the outbox is counted meanwhile
    // on a thread of its own, with its own connection.
    QThread counterThread_;
    OutboxCounter* counter_ = nullptr;
    std::shared_ptr<ServerCallWatch> watch_;
    QTimer watchTimer_;
    bool countAsked_ = false;
    ResultsSyncState state_;
    // The worker's newest state, handed over under a standard lock that thread checkers see;
    // the queued call that follows carries no data of its own.
    std::mutex handOverLock_;
    std::optional<ResultsSyncState> handedOver_;
};

}  // namespace dazi::school
