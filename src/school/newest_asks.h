// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace dazi::school {

// The connection a reader of the school's results server keeps on its worker's thread: named by
// the worker, opened when an ask needs it, closed after a failure so that the next ask connects
// again, and removed with the worker, on the thread that opened it, as Qt SQL needs.
class ServerReadConnection : public QObject {
  public:
    ~ServerReadConnection() override;
    Q_DISABLE_COPY_MOVE(ServerReadConnection)

  protected:
    // connection: a checked libpq connection string; namePrefix: the start of the connection's
    // name, which tells the readers' connections apart.
    ServerReadConnection(QString connection, const QString& namePrefix);

    // Connects unless the connection is open and was found fit, then lets the reader look at the
    // server (checked()). False, with why in Chinese in *error, when it cannot be read.
    bool open(QString* error);
    // After a failure: the connection may be broken.
    void close();
    QSqlDatabase database() const;

    // Just connected: the reader's look at the server before its first ask on this connection
    // (the layout of its tables, the notices it listens for). False, with why in *error, when
    // the server cannot be read; the next ask connects and looks again.
    virtual bool checked(QSqlDatabase& db, QString* error);

  private:
    QString connection_;
    QString name_;
    bool open_ = false;
};

template <typename Ask, typename Answer, int Kinds>
class NewestAsks;

// What the owner's thread and the worker hand each other.
template <typename Ask, typename Answer, int Kinds>
struct NewestAskExchange {
    // An answer with the ask it answers; only its reader's fields of the kind are filled in.
    struct Answered {
        int kind = 0;
        quint64 ticket = 0;
        QString error;  // empty: answered
        Answer answer;
    };

    std::mutex mutex;
    // The newest ask of each kind not yet taken, with its ticket: a newer one replaces it unasked.
    std::array<std::optional<std::pair<quint64, Ask>>, Kinds> asks;
    std::vector<Answered> answers;
    // What the server announced, in the order it came.
    QStringList notices;
};

// Owns the connection on its thread; asked through the shared asks, it answers through the shared
// answers and wakes the owner. A reader derives from it to read its kinds of ask.
template <typename Ask, typename Answer, int Kinds>
class NewestAskWorker : public ServerReadConnection {
  public:
    using Exchange = NewestAskExchange<Ask, Answer, Kinds>;

    // Answers every waiting ask, newest of each kind, the kinds in their order.
    void work() {
        for (;;) {
            int kind = 0;
            std::pair<quint64, Ask> ask;
            {
                const std::lock_guard lock(exchange_->mutex);
                while (kind < Kinds && !exchange_->asks[index(kind)]) {
                    ++kind;
                }
                if (kind == Kinds) {
                    return;
                }
                ask = *std::exchange(exchange_->asks[index(kind)], std::nullopt);
            }
            typename Exchange::Answered answered;
            answered.kind = kind;
            answered.ticket = ask.first;
            if (open(&answered.error)) {
                QSqlDatabase db = database();
                read(db, kind, ask.second, answered.answer, &answered.error);
            }
            if (!answered.error.isEmpty()) {
                // The connection may be broken: the next ask connects again.
                close();
            }
            {
                const std::lock_guard lock(exchange_->mutex);
                exchange_->answers.push_back(std::move(answered));
            }
            wakeOwner();
        }
    }

  protected:
    using ServerReadConnection::ServerReadConnection;

    // On the open connection: the answer to one ask of the kind. Why it failed, in Chinese, in
    // *error; left empty when it was answered.
    virtual void read(QSqlDatabase& db, int kind, const Ask& ask, Answer& answer,
                      QString* error) = 0;

    // Something the server announced, for the owner to tell on its own thread.
    void notice(const QString& text) {
        {
            const std::lock_guard lock(exchange_->mutex);
            exchange_->notices.append(text);
        }
        wakeOwner();
    }

  private:
    friend class NewestAsks<Ask, Answer, Kinds>;

    static std::size_t index(int kind) { return static_cast<std::size_t>(kind); }

    void wakeOwner() {
        QMetaObject::invokeMethod(owner_, &NewestAsks<Ask, Answer, Kinds>::takeAnswers,
                                  Qt::QueuedConnection);
    }

    // Set by the owner before the worker moves to its thread.
    std::shared_ptr<Exchange> exchange_;
    NewestAsks<Ask, Answer, Kinds>* owner_ = nullptr;
};

// The owner's side: asks of Kinds kinds for a worker on a thread of its own, so that a server that
// is slow or away never holds up the window. An ask returns at once; its answer comes later on
// this object's thread. An answer to an ask that a newer ask of the same kind has replaced is not
// given; answers still on their way when this object goes are dropped.
template <typename Ask, typename Answer, int Kinds>
class NewestAsks final : public QObject {
  public:
    using Worker = NewestAskWorker<Ask, Answer, Kinds>;

    // Takes the worker (made by new, not yet started) to a thread named threadName. The owner is
    // told on its thread: answered with the answer to the newest ask of a kind, failed with why
    // it could not be answered (in Chinese), its busyChanged signal as the asks come and go,
    // and noticed, when given, with what the server announced.
    template <typename Owner>
    NewestAsks(Worker* worker, const QString& threadName, Owner* owner,
               void (Owner::*answered)(int kind, Answer& answer),
               void (Owner::*failed)(int kind, const QString& error),
               void (Owner::*noticed)(const QString& notice) = nullptr)
        : QObject(owner),
          exchange_(std::make_shared<typename Worker::Exchange>()),
          worker_(worker),
          answered_(
              [owner, answered](int kind, Answer& answer) { (owner->*answered)(kind, answer); }),
          failed_(
              [owner, failed](int kind, const QString& error) { (owner->*failed)(kind, error); }),
          busyChanged_([owner](bool busy) { emit owner->busyChanged(busy); }) {
        if (noticed != nullptr) {
            noticed_ = [owner, noticed](const QString& notice) { (owner->*noticed)(notice); };
        }
        worker_->exchange_ = exchange_;
        worker_->owner_ = this;
        thread_.setObjectName(threadName);
        worker_->moveToThread(&thread_);
        // Deleted on its own thread as that ends, where its connection was opened.
        connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_.start();
    }

    // Waits for the worker to finish the asks it has begun on; their answers are dropped.
    ~NewestAsks() override {
        thread_.quit();
        thread_.wait();
    }
    Q_DISABLE_COPY_MOVE(NewestAsks)

    void ask(int kind, Ask ask) {
        const bool wasBusy = isBusy();
        const quint64 ticket = ++nextTicket_;
        asked_[index(kind)] = ticket;
        {
            const std::lock_guard lock(exchange_->mutex);
            exchange_->asks[index(kind)] = std::make_pair(ticket, std::move(ask));
        }
        QMetaObject::invokeMethod(worker_, &Worker::work, Qt::QueuedConnection);
        if (!wasBusy) {
            busyChanged_(true);
        }
    }

    // Some ask is not answered yet.
    bool isBusy() const { return asked_ != taken_; }

  private:
    friend Worker;

    static std::size_t index(int kind) { return static_cast<std::size_t>(kind); }

    // On this object's thread, woken by the worker.
    void takeAnswers() {
        std::vector<typename Worker::Exchange::Answered> answers;
        QStringList notices;
        {
            const std::lock_guard lock(exchange_->mutex);
            answers.swap(exchange_->answers);
            notices.swap(exchange_->notices);
        }
        for (auto& answered : answers) {
            // An answer to an ask the owner has since replaced is of no use to it.
            if (answered.ticket != asked_[index(answered.kind)]) {
                continue;
            }
            taken_[index(answered.kind)] = answered.ticket;
            if (answered.error.isEmpty()) {
                answered_(answered.kind, answered.answer);
            } else {
                failed_(answered.kind, answered.error);
            }
        }
        if (!answers.empty() && !isBusy()) {
            busyChanged_(false);
        }
        if (noticed_) {
            for (const QString& notice : notices) {
                noticed_(notice);
            }
        }
    }

    std::shared_ptr<typename Worker::Exchange> exchange_;
    QThread thread_;
    Worker* worker_;
    std::function<void(int kind, Answer& answer)> answered_;
    std::function<void(int kind, const QString& error)> failed_;
    std::function<void(bool busy)> busyChanged_;
    std::function<void(const QString& notice)> noticed_;
    // The latest ask of each kind and the latest answered; only this object's thread uses them.
    std::array<quint64, Kinds> asked_{};
    std::array<quint64, Kinds> taken_{};
    quint64 nextTicket_ = 0;
};

}  // namespace dazi::school
