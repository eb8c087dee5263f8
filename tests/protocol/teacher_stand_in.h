// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small teacher machine for tests: servers on 127.0.0.1 and free ports, served one connection
// at a time on a thread of their own with the real teacher-side handlers (or a scripted one).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class QTcpSocket;

namespace dazi::test {

class TeacherStandIn : public QThread {
  public:
    // Runs on the stand-in's thread for one accepted connection; what it returns is recorded.
    using Script = std::function<std::optional<QByteArray>(QTcpSocket&)>;

    struct Received {
        quint16 port;
        QByteArray line;
    };

    TeacherStandIn();
    ~TeacherStandIn() override;

    // Declare the servers before start(); each returns its slot, whose port is known after start.
    int addSample(const QString& samplePath);
    int addReport();
    int addScripted(Script script);
    // A script that reads the report line and answers with raw bytes of its own.
    static Script replyWith(const QByteArray& raw);
    // A script that reads the request line, sends raw bytes and then resets the connection (an
    // abortive close: no orderly end of the stream follows the bytes).
    static Script resetAfter(const QByteArray& raw);
    // Accepts and closes at once, before anything is read or sent.
    int addClosing();

    // Opens every declared server and returns once they listen.
    void startServing();
    quint16 port(int slot) const { return ports_.at(slot); }

    void setStateWord(const QByteArray& word);
    void setReplyDelayMs(int ms) { replyDelayMs_ = ms; }

    QList<Received> received() const;
    QList<quint16> accepted() const;

    // A loopback port that nothing listens on (bound and released again).
    static quint16 closedPort();

  protected:
    void run() override;

  private:
    enum class Kind { Sample, Report, Scripted, Closing };
    struct Server {
        Kind kind;
        QString samplePath;
        Script script;
    };
    int add(Server server);
    void serve(const Server& server, QTcpSocket& socket, quint16 port);

    QList<Server> servers_;
    QList<quint16> ports_;
    std::atomic<bool> stop_{false};
    std::atomic<int> replyDelayMs_{0};
    // Standard primitives rather than Qt's: the thread sanitizer sees their locking.
    mutable std::mutex mutex_;
    std::condition_variable listening_;
    bool ready_ = false;
    QByteArray stateWord_ = "ceshi";
    QList<Received> received_;
    QList<quint16> accepted_;
};

}  // namespace dazi::test
