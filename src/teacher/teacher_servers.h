#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QRunnable>
#include <QTcpServer>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

class QTcpSocket;

namespace dazi::teacher {

class ScoreFiles;

// The word every report is answered with. The UI thread sets it, the connection threads read it;
// held as one atomic value so that a reply always carries one whole word, the old or the new.
class TestState {
  public:
    enum class Value { NotStarted, Running, Ended };

    void set(Value value) { value_.store(value); }
    Value value() const { return value_.load(); }
    // "" before the start, "ceshi" while the test runs, "jieshuok" once it is ended.
    QByteArray word() const;

  private:
    std::atomic<Value> value_{Value::NotStarted};
};

// The threads of the open connections of all servers, so that they can be ended and waited for.
// At most limit() connections are served at once; one more is closed as soon as it is accepted.
// A connection waits for its line without a time limit, so silent peers would otherwise hold
// threads and descriptors until the process runs out of them, and then nothing is served again.
// Each connection has a thread to itself for as long as it lasts; the threads are kept for the
// next connections, since making and ending a thread costs more than a whole report exchange.
class ConnectionThreads final : public QObject {
    Q_OBJECT

  public:
    using Handler = std::function<void(QTcpSocket&)>;

    explicit ConnectionThreads(int limit = defaultLimit());
    ~ConnectionThreads() override;
    // Each connection holds a few descriptors (its socket, its thread's wake-up, the sample
    // file), so the bound follows the process's limit of open files, up to 1000 connections.
    static int defaultLimit();
    int limit() const { return limit_; }
    void start(qintptr descriptor, const Handler& handler);
    // Ends the open connections (their blocking reads return) and waits for every thread.
    void finishAll();

  private:
    struct Connection {
        qintptr descriptor;
        Handler handler;
    };
    // Takes the next accepted connection and serves it; run on a pool thread.
    class Server final : public QRunnable {
      public:
        explicit Server(ConnectionThreads& owner) : owner_(owner) { setAutoDelete(false); }
        void run() override { owner_.serveNext(); }

      private:
        ConnectionThreads& owner_;
    };
    void serveNext();

    const int limit_;
    Server server_{*this};
    QThreadPool pool_;
    // Accepted connections pass to their threads through this queue under a standard lock, so
    // that the hand-over is ordered for every tool that checks the threads, not only for Qt.
    std::mutex lock_;
    std::condition_variable accepted_;
    std::deque<Connection> waiting_;    // accepted, not yet taken by a thread; under lock_
    std::unordered_set<qintptr> open_;  // descriptors of every connection not yet over; under lock_
};

// One listening server. Every accepted connection is served on a thread of its own, and the
// socket is made inside that thread from the descriptor, so no socket crosses threads.
class ExchangeServer final : public QTcpServer {
    Q_OBJECT

  public:
    using Handler = std::function<void(QTcpSocket&)>;
    ExchangeServer(Handler handler, ConnectionThreads* connections, QObject* parent = nullptr);

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    Handler handler_;
    ConnectionThreads* connections_;
};

// The six servers of the teacher machine: three hand out the sample text, three take the score
// reports. Ports and address are given so that tests can use free ports on the loopback address.
class TeacherServers final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCount = 6;
    using Ports = std::array<quint16, kCount>;
    static Ports defaultPorts();

    // logLine runs on a connection thread for every stored report; it must not block.
    TeacherServers(const TestState& state, ScoreFiles& scoreFiles,
                   std::function<void(const QByteArray&)> logLine, QObject* parent = nullptr);
    // Stops listening, ends the connections still open and waits for their threads.
    ~TeacherServers() override;

    void setEndpoints(const QHostAddress& address, const Ports& ports);

    ExchangeServer* server(int index) const { return servers_[index]; }
    // Makes the server of that index (0 to 5) listen on its port; one already listening is left
    // as it is. On failure returns false with the port and the reason in *error.
    bool listen(int index, QString* error);

  private:
    void serveReport(QTcpSocket& socket);

    const TestState& state_;
    ScoreFiles& scoreFiles_;
    std::function<void(const QByteArray&)> logLine_;
    QHostAddress address_ = QHostAddress::Any;
    Ports ports_ = defaultPorts();
    ConnectionThreads* connections_;
    std::array<ExchangeServer*, kCount> servers_{};
};

}  // namespace dazi::teacher
