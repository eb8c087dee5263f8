// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace dazi::teacher {

class ScoreFiles;
class ReportJournal;
class ConnectionHub;
class StoreWriter;
class HandOver;
class ExchangeNotes;

// Where and when an exchange came, as the network thread saw it: the peer's address, and the
// moment its line was read on the steady clock (steadyNowMs()).
struct ExchangeOrigin {
    QHostAddress peer;
    qint64 atMs = 0;
};

// Milliseconds of a clock that only moves forward, the same on every thread.
qint64 steadyNowMs();
// The clock the exchanges' origins are timed on: steadyNowMs, or a test's stand-in, which may
// be called on any thread.
using OriginClock = qint64 (*)();

// The word every report is answered with. The UI thread sets it, the network thread reads it;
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

// What became of one answered report when its score file was to be written.
enum class StoreOutcome {
    Stored,   // the score file holds the line
    Refused,  // the room check's probe: answered, kept nowhere
    Failed,   // the file could not be written
};

// The six servers of the teacher machine: three hand out the sample text, three take the score
// reports. Ports and address are given so that tests can use free ports on the loopback address.
//
// Threads: the listening servers live on the owner's thread and only hold their sockets. All
// connections are accepted and served on one network thread from its event loop, so that a
// connection that waits costs a socket and not a thread; the work of one exchange is a read, a
// write and a close, which one loop does for thousands of machines at once. Stores go to one writer
// thread in the order the reports arrived; a slow disk delays the stores, never the answers.
//
// Limits, so that no client can lock a room out:
//  - a connection that has not delivered its whole line within timeLimitMs() is closed, and so is
//    one whose answer makes no progress for that long (a peer that stopped reading);
//  - at most connectionLimit() connections are open at once (it follows the open-file limit);
//    when a new one comes at the limit, the oldest connection still waiting for its line is
//    closed for it once it has had a second to send its line (the new one waits in the system's
//    queue until then), and only when none is waiting is the new one closed at once;
//  - the reports answered and not yet handed to the owner's thread are bounded (kHandOverBytes,
//    kHandOverLines): while more are on their way, the network thread reads no further report
//    and accepts no connection, so a client that sends faster than the owner takes the lines is
//    held back by its own connection, and memory stays bounded whatever clients send. The
//    owner's thread takes the lines in slices (kDeliverBytes, kDeliverLines), so that a burst
//    never holds it for long.
class TeacherServers final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCount = 6;
    using Ports = std::array<quint16, kCount>;
    static Ports defaultPorts();

    // A student machine sends its line in one piece as soon as it is connected: on a school
    // network it arrives within milliseconds, and even a segment lost five times over is sent
    // again by TCP within about 6 seconds. 20 seconds is far above that, and below the 30 seconds
    // between two reports of one student, so a connection held open by anything else is gone
    // before the next round comes.
    static constexpr int kDefaultTimeLimitMs = 20000;

    // Reports answered and not yet handed to the owner's thread. A real line is a few hundred
    // bytes: 4096 lines are a large room's burst, and 4 MiB hold a few seconds of the longest lines
    // a server accepts. Reading goes on once half of either has been taken.
    static constexpr qint64 kHandOverBytes = 4 * 1024 * 1024;
    static constexpr qint64 kHandOverLines = 4096;
    // What the owner's thread takes in one turn of its event loop.
    static constexpr qint64 kDeliverBytes = 1024 * 1024;
    static constexpr qint64 kDeliverLines = 256;

    // Reports answered and not yet handed to the owner's thread (bytes of their lines, lines).
    struct HandOverLoad {
        qint64 bytes = 0;
        qint64 lines = 0;
    };

    // logLine runs on the writer thread for every stored report, in arrival order; it must not
    // block. The signals below say the same, and more, on the owner's thread.
    TeacherServers(const TestState& state, ScoreFiles& scoreFiles,
                   std::function<void(const QByteArray&)> logLine, QObject* parent = nullptr);
    // Stops listening, closes the connections still open, stores every report already answered,
    // and ends its threads.
    ~TeacherServers() override;
    TeacherServers(const TeacherServers&) = delete;
    TeacherServers& operator=(const TeacherServers&) = delete;

    void setEndpoints(const QHostAddress& address, const Ports& ports);
    // The clock ExchangeOrigin::atMs is read on; steadyNowMs unless a test (a simulated room
    // whose rounds come faster than real ones) gives its own. Any thread, any time.
    void setOriginClock(OriginClock clock);
    // The address the servers listen on (any, unless a test set its own).
    QHostAddress address() const { return address_; }
    // Where every answered report is journaled before its score file is written; none unless
    // set. Set it before the servers listen; the journal outlives the servers.
    void setJournal(ReportJournal* journal) { journal_.store(journal); }
    // The journal's number of the last report whose signal was emitted on the owner's thread
    // (0 before any): everything the owner did with it on its signal is done.
    qint64 deliveredThrough() const { return deliveredThrough_.load(); }
    // Stops listening; the connections still open are served to their end.
    void stopListening();

    QTcpServer* server(int index) const { return servers_[static_cast<size_t>(index)]; }
    // Makes the server of that index (0 to 5) listen on its port; one already listening is left
    // as it is. On failure returns false with the port and the reason in *error.
    bool listen(int index, QString* error);

    // Each open connection holds a socket and, while it sends the sample, the sample file; the
    // rest of the open-file limit, beside the files already open, is kept for the program's own
    // files and windows.
    static int defaultConnectionLimit();
    int connectionLimit() const;
    void setConnectionLimit(int limit);
    int timeLimitMs() const;
    void setTimeLimitMs(int ms);
    // Connections accepted and not yet over (any thread).
    int openConnections() const;

    // Closes every open connection and returns once the reports they had delivered are stored
    // (or have failed to be). The servers go on listening.
    void finishAll();

    // What is on its way to the owner's thread now, and the most it held at once since the
    // servers were made (any thread).
    HandOverLoad handOverLoad() const;
    HandOverLoad handOverPeak() const;

  signals:
    // Emitted on the owner's thread, one per answered report, in the order the reports arrived;
    // at is when it was taken to be kept (the time the journal holds for it).
    void reportStored(const QByteArray& line, const QDateTime& at);
    // The report was answered, but its score file could not be written (a full disk, a missing
    // folder); reason says why.
    void storeFailed(const QByteArray& line, const QString& reason, const QDateTime& at);
    // The room check's probe was answered: it is neither stored nor logged.
    void reportRefused(const QByteArray& line);
    // Where a report came from, emitted just before the one of the three signals above that
    // says what became of it, so that a receiver can take the two together.
    void reportArrived(const QByteArray& line, const dazi::teacher::ExchangeOrigin& origin);
    // A student machine asked for the sample with this sign-in line (at most
    // kSignInNoteBytes of it). Emitted before any report that arrived after it.
    void sampleFetched(const QByteArray& signInLine, const dazi::teacher::ExchangeOrigin& origin);

  public:
    // What is kept of a sign-in line for sampleFetched: its name is in the first bytes.
    static constexpr qsizetype kSignInNoteBytes = 256;

  private:
    // The owner's thread: emits sampleFetched for every fetch noted so far.
    void deliverFetches();

    // What the writer did with one report, on its way to the owner's thread.
    struct WrittenReport {
        StoreOutcome outcome;
        QByteArray line;
        QString error;
        qint64 atMs = 0;
        qint64 journalNumber = 0;  // 0: not journaled
    };
    void store(const std::vector<QByteArray>& lines);
    // The owner's thread: emits the signals of every written report waiting, in order.
    void deliverWritten();

    // Written reports cross from the writer's thread under a standard lock, which every tool
    // that checks threads sees; the wake-up carries no data of its own.
    std::mutex writtenLock_;
    std::deque<WrittenReport> written_;  // under writtenLock_
    std::unique_ptr<HandOver> handOver_;
    std::unique_ptr<ExchangeNotes> notes_;

    const TestState& state_;
    ScoreFiles& scoreFiles_;
    std::function<void(const QByteArray&)> logLine_;
    std::atomic<ReportJournal*> journal_{nullptr};
    std::atomic<qint64> deliveredThrough_{0};
    QHostAddress address_ = QHostAddress::Any;
    Ports ports_ = defaultPorts();
    std::array<QTcpServer*, kCount> servers_{};
    std::unique_ptr<StoreWriter> writer_;
    QThread* networkThread_;
    ConnectionHub* hub_;  // lives on networkThread_
};

}  // namespace dazi::teacher
