// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/servers/teacher_servers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/process_limits.h"
#include "platform/program_files.h"
#include "protocol/exchanges.h"
#include "protocol/lines.h"
#include "teacher/servers/report_journal.h"
#include "teacher/servers/score_files.h"

namespace dazi::teacher {

QByteArray TestState::word() const {
    switch (value()) {
        case Value::Running:
            return QByteArray(protocol::kStateRunning);
        case Value::Ended:
            return QByteArray(protocol::kStateEnded);
        case Value::NotStarted:
            break;
    }
    return {};
}

namespace {

// An open connection holds its socket and, while it sends the sample, the sample file.
constexpr long long kFilesPerConnection = 2;
constexpr long long kReservedFiles = 64;  // the program's own files, windows and listening sockets
// A bound on memory when the open-file limit sets none: a waiting connection costs a few KiB.
constexpr int kMaxConnections = 65536;
// A room's machines report at nearly the same moment. With the usual queue of 50 the system
// drops the excess connection requests, and a student whose request is sent again after 1 and
// 3 seconds misses its 3-second connect time-out.
constexpr int kListenBacklog = 1024;
// The sample goes out in pieces of this size, the next one when the last has nearly left, so
// that a room fetching a large sample at once never holds a copy per connection in memory.
constexpr qint64 kSampleChunk = 64 * 1024;
// The writer thread's nice value, above the network thread's: the stores give way to the answers.
constexpr int kWriterNice = 10;
// While reports keep coming (the last batch held more than one), the writer takes them at most
// once in this time, unless this many are waiting: a wake-up for every report of a room that
// reports at once costs more than the store. A report after a quiet moment is taken at once.
constexpr auto kWriterGather = std::chrono::milliseconds(3);
constexpr std::size_t kWriterBatch = 256;
// A server that cannot accept (no descriptor left for the moment) tries again after this.
constexpr int kAcceptRetryMs = 100;
// At the connection limit a connection still waiting for its line gives way to a newer one, but
// not before it has had this long to send it. A student's line follows its connection within
// milliseconds; without this time, a client that opens connection after connection at the limit
// would push out the newest ones, students' included, before their lines could arrive. Newer
// connections wait meanwhile in the system's queue; at the limit a room's worth of them is still
// taken every second.
constexpr int kGiveWayAfterMs = 1000;

const QString& sampleFile() {
    static const QString path = programFile(program_files::kTestSample);
    return path;
}

}  // namespace

// ---- The bound on reports between the network thread and the owner's thread ----

// Counts the reports answered and not yet handed to the owner's thread. The network thread asks
// before it reads a report; when the count is over the bound it stops reading, and the owner's
// thread, as it takes the reports, tells when it may go on. Both sides meet under one lock, so
// that the wake-up cannot be missed between the network thread's asking and its stopping.
class HandOver {
  public:
    using Load = TeacherServers::HandOverLoad;

    // Network thread: whether one more report may be read now. When not, the owner's thread's
    // release() says when.
    bool mayTake() {
        const std::lock_guard locker(lock_);
        if (now_.bytes < TeacherServers::kHandOverBytes &&
            now_.lines < TeacherServers::kHandOverLines) {
            return true;
        }
        readerWaits_ = true;
        return false;
    }

    // Network thread: a report was read and answered.
    void add(qint64 bytes) {
        const std::lock_guard locker(lock_);
        now_.bytes += bytes;
        ++now_.lines;
        peak_.bytes = std::max(peak_.bytes, now_.bytes);
        peak_.lines = std::max(peak_.lines, now_.lines);
    }

    // Owner's thread: a report was handed over. True when the network thread waits and may read
    // again: once half of the bound is free, so that it does not stop again at the next line.
    bool release(qint64 bytes) {
        const std::lock_guard locker(lock_);
        now_.bytes -= bytes;
        --now_.lines;
        if (readerWaits_ && now_.bytes <= TeacherServers::kHandOverBytes / 2 &&
            now_.lines <= TeacherServers::kHandOverLines / 2) {
            readerWaits_ = false;
            return true;
        }
        return false;
    }

    Load load() const {
        const std::lock_guard locker(lock_);
        return now_;
    }
    Load peak() const {
        const std::lock_guard locker(lock_);
        return peak_;
    }

  private:
    mutable std::mutex lock_;
    Load now_;                  // under lock_
    Load peak_;                 // under lock_
    bool readerWaits_ = false;  // under lock_
};

// ---- Where the exchanges came from, on their way to the owner's thread ----

qint64 steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sample fetches, and the origin of every report handed to the writer. A report's origin is
// noted when the network thread hands its line to the writer; the writer keeps their order, so
// the owner's thread takes one origin for each written report, in the same order. They cross
// under a standard lock, like the written reports.
class ExchangeNotes {
  public:
    struct Fetch {
        QByteArray signInLine;
        ExchangeOrigin origin;
    };

    // Network thread. True when nothing was waiting: the owner's thread is to be woken.
    bool fetched(Fetch fetch) {
        const std::lock_guard locker(lock_);
        const bool first = fetches_.empty();
        fetches_.push_back(std::move(fetch));
        return first;
    }
    // Network thread: the line of this origin goes to the writer now.
    void reportHandedOn(const ExchangeOrigin& origin) {
        const std::lock_guard locker(lock_);
        reports_.push_back(origin);
    }

    // Owner's thread.
    std::vector<Fetch> takeFetches() {
        const std::lock_guard locker(lock_);
        std::vector<Fetch> taken(std::make_move_iterator(fetches_.begin()),
                                 std::make_move_iterator(fetches_.end()));
        fetches_.clear();
        return taken;
    }
    ExchangeOrigin takeReport() {
        const std::lock_guard locker(lock_);
        if (reports_.empty()) {
            return {};
        }
        ExchangeOrigin origin = reports_.front();
        reports_.pop_front();
        return origin;
    }

  private:
    std::mutex lock_;
    std::deque<Fetch> fetches_;           // under lock_
    std::deque<ExchangeOrigin> reports_;  // under lock_
};

// ---- The writer: one thread that stores the reports one after the other, in arrival order ----

class StoreWriter {
  public:
    // Stores the lines given, in their order.
    using Store = std::function<void(const std::vector<QByteArray>&)>;

    explicit StoreWriter(Store store) : store_(std::move(store)), thread_([this] { run(); }) {}
    // Stores what is still queued, then ends.
    ~StoreWriter() {
        {
            const std::lock_guard locker(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Any thread; never waits for a store.
    void push(QByteArray line) {
        {
            const std::lock_guard locker(lock_);
            queue_.push_back(std::move(line));
            ++pending_;
            // The writer waits for a first line, or, gathering, for a full batch.
            if ((gathering_ || queue_.size() != 1) && queue_.size() != kWriterBatch) {
                return;
            }
        }
        wake_.notify_one();
    }

    // Returns once everything pushed so far is stored.
    void waitIdle() {
        std::unique_lock locker(lock_);
        idle_.wait(locker, [this] { return pending_ == 0; });
    }

  private:
    void run() {
        // Answers come before stores: when the machine has more work than cores, the network
        // thread (and the students' exchanges it serves) takes the processor first, and the
        // stores wait for a moment, to be written in larger batches, where several reports of
        // one student make one file write. With a free core the writer runs at full speed.
        lowerCurrentThreadPriority(kWriterNice);
        std::unique_lock locker(lock_);
        auto lastBatch = std::chrono::steady_clock::time_point();
        std::size_t lastBatchSize = 0;
        for (;;) {
            if (lastBatchSize > 1) {
                gathering_ = true;
                wake_.wait_until(locker, lastBatch + kWriterGather,
                                 [this] { return stopping_ || queue_.size() >= kWriterBatch; });
                gathering_ = false;
            }
            wake_.wait(locker, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and nothing left to store
            }
            lastBatch = std::chrono::steady_clock::now();
            // Everything that arrived while the last batch was stored goes to disk together.
            std::vector<QByteArray> batch;
            batch.swap(queue_);
            lastBatchSize = batch.size();
            locker.unlock();
            store_(batch);
            locker.lock();
            pending_ -= static_cast<long>(batch.size());
            if (pending_ == 0) {
                idle_.notify_all();
            }
        }
    }

    Store store_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<QByteArray> queue_;  // under lock_
    long pending_ = 0;               // pushed and not yet stored; under lock_
    bool stopping_ = false;          // under lock_
    bool gathering_ = false;         // the writer waits out its pause; under lock_
    std::thread thread_;             // last: starts once everything above is made
};

// ---- The network thread: every connection of the six servers, served from one event loop ----

class ConnectionHub final : public QObject {
  public:
    enum class Kind { Sample, Report };

    ConnectionHub(const TestState& state, StoreWriter& writer, HandOver& handOver)
        : state_(state),
          writer_(writer),
          handOver_(handOver),
          sweepTimer_(new QTimer(this)),
          resumeTimer_(new QTimer(this)) {
        clock_.start();
        connect(sweepTimer_, &QTimer::timeout, this, &ConnectionHub::sweep);
        resumeTimer_->setSingleShot(true);
        connect(resumeTimer_, &QTimer::timeout, this, &ConnectionHub::resumeAccepting);
    }
    // Connections are closed by closeAll() before; the sockets and the listeners' notifiers go
    // with this object, their parent.
    ~ConnectionHub() override { closeHeld(); }
    ConnectionHub(const ConnectionHub&) = delete;
    ConnectionHub& operator=(const ConnectionHub&) = delete;

    std::atomic<int> limit{1};
    std::atomic<int> timeLimitMs{TeacherServers::kDefaultTimeLimitMs};
    std::atomic<int> open{0};
    // Set before the servers listen: where the fetches and the reports' origins are noted, and
    // how the owner's thread is woken for the fetches.
    ExchangeNotes* notes = nullptr;
    std::function<void()> wakeForFetches;
    std::atomic<OriginClock> originClock{&steadyNowMs};

    // Any thread: from now on the network thread accepts the connections of this listening
    // socket itself, as soon as they come, whatever the owner's thread is busy with; a hand-over
    // from thread to thread for every connection would cost more than serving it.
    void acceptOn(qintptr listener, Kind kind) {
        post([this, listener, kind] {
            auto* notifier = new QSocketNotifier(listener, QSocketNotifier::Read, this);
            notifier->setEnabled(accepting());
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, notifier, kind] { acceptAll(*notifier, kind); });
            listeners_.push_back(notifier);
        });
    }

    // Any other thread: stops accepting on every listening socket, and returns once the network
    // thread has let go of them, so that they may be closed.
    void stopAcceptingAndWait() {
        postAndWait([this] {
            for (QSocketNotifier* notifier : listeners_) {
                notifier->setEnabled(false);
                delete notifier;
            }
            listeners_.clear();
            resumeTimer_->stop();
        });
    }

    // Any thread: the owner's thread has taken enough of the reports on their way for reading
    // to go on.
    void handOverFreed() {
        post([this] { resumeReading(); });
    }

    // Network thread: closes every connection. Reports already read are still stored.
    void closeAll() {
        closeHeld();
        std::vector<quint64> serials;
        serials.reserve(connections_.size());
        for (const auto& entry : connections_) {
            serials.push_back(entry.first);
        }
        for (const quint64 serial : serials) {
            abortConnection(serial);
        }
    }

    // Any other thread: has the network thread close every connection, and waits until it has.
    void closeAllAndWait() {
        postAndWait([this] { closeAll(); });
    }

  private:
    // Any thread: work for the network thread. It crosses under a standard lock, which every tool
    // that checks threads sees; the wake-up carries no data of its own (a queued call would hand
    // its data over inside Qt, where such a tool does not look).
    void post(std::function<void()> work) {
        bool first = false;
        {
            const std::lock_guard locker(workLock_);
            first = posted_.empty();
            posted_.push_back(std::move(work));
        }
        if (first) {
            QMetaObject::invokeMethod(this, &ConnectionHub::runPosted, Qt::QueuedConnection);
        }
    }

    // Any other thread: work for the network thread; returns once it is done.
    void postAndWait(std::function<void()> work) {
        bool done = false;  // under workLock_
        post([this, &done, work = std::move(work)] {
            work();
            const std::lock_guard locker(workLock_);
            done = true;
            workDone_.notify_all();
        });
        std::unique_lock locker(workLock_);
        workDone_.wait(locker, [&done] { return done; });
    }

    void runPosted() {
        std::vector<std::function<void()>> work;
        {
            const std::lock_guard locker(workLock_);
            work.swap(posted_);
        }
        for (const auto& step : work) {
            step();
        }
    }

    std::mutex workLock_;
    std::condition_variable workDone_;
    std::vector<std::function<void()>> posted_;  // under workLock_

    // Takes every connection waiting on the listening socket, until accepting pauses.
    void acceptAll(QSocketNotifier& notifier, Kind kind) {
        while (accepting()) {
            const int descriptor = ::accept4(static_cast<int>(notifier.socket()), nullptr, nullptr,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor >= 0) {
                take({descriptor, kind});
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors for the moment (or memory): the socket stays readable, so
                // accepting pauses, and is tried again shortly, by when connections will have
                // ended or given way.
                notifier.setEnabled(false);
                QTimer::singleShot(kAcceptRetryMs, &notifier,
                                   [this, &notifier] { notifier.setEnabled(accepting()); });
            }
            return;
        }
    }

    struct Accepted {
        qintptr descriptor;
        Kind kind;
    };

    // A new connection is served when there is room for it. At the limit, when the connection
    // that has waited longest for its line has not yet had its time, the new one waits for it,
    // and accepting pauses: later ones wait in the system's queue.
    void take(Accepted accepted) {
        if (!makeRoom()) {
            held_.push_back(accepted);
            return;
        }
        adopt(accepted.descriptor, accepted.kind);
    }

    // Whether a new connection may be served now. At the limit the connection that has waited
    // longest for its line gives way, once it has had its time to send it; until then accepting
    // pauses (and false is returned). When no connection waits for its line (all are in the
    // middle of their answers), there is no room, and adopt() closes the new one at once.
    bool makeRoom() {
        while (open.load() >= limit.load() && !waiting_.empty()) {
            const quint64 oldest = *waiting_.begin();
            Connection* connection = find(oldest);
            // Its line may have arrived and not been read yet (a burst of arrivals is taken in
            // one go): read what is there now before judging it. Only when there is something to
            // read: Qt takes a read that finds nothing for a time-out, which ends the connection.
            if (hasUnreadBytes(*connection->socket)) {
                connection->socket->waitForReadyRead(0);
            }
            if (waiting_.count(oldest) == 0) {
                continue;  // its line came, and it is being answered
            }
            if (holdingBack_) {
                // Its line may be there, held back with the others: it does not give way for
                // the owner's thread being behind. The new connection waits with the rest.
                return false;
            }
            const qint64 waited = clock_.elapsed() - connection->acceptedMs;
            if (waited < giveWayAfterMs()) {
                pauseAccepting(static_cast<int>(giveWayAfterMs() - waited));
                return false;
            }
            abortConnection(oldest);
        }
        return true;
    }

    static bool hasUnreadBytes(const QTcpSocket& socket) {
        char byte = 0;
        return socket.state() == QAbstractSocket::ConnectedState &&
               ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1,
                      MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    int giveWayAfterMs() const { return std::min(kGiveWayAfterMs, timeLimitMs.load()); }

    bool paused() const { return resumeTimer_->isActive(); }
    bool accepting() const { return !paused() && !holdingBack_; }

    void resumeIfPaused() {
        if (paused()) {
            resumeAccepting();
        }
    }

    void pauseAccepting(int ms) {
        for (QSocketNotifier* notifier : listeners_) {
            notifier->setEnabled(false);
        }
        resumeTimer_->start(std::max(1, ms));
    }

    // When the oldest waiting connection has had its time, or a connection has ended: the held
    // connections are served first, in their order, then the system's queue.
    void resumeAccepting() {
        resumeTimer_->stop();
        while (!held_.empty()) {
            if (!makeRoom()) {
                return;  // paused again
            }
            const Accepted next = held_.front();
            held_.pop_front();
            adopt(next.descriptor, next.kind);
        }
        for (QSocketNotifier* notifier : listeners_) {
            notifier->setEnabled(!holdingBack_);
        }
    }

    // Whether the reports on their way to the owner's thread are over the bound: then no report
    // is read and no connection accepted until the owner's thread has taken enough of them.
    // The lines wait in the connections (at most one line each, see adopt()) and in the
    // system's buffers, where they hold the sender back; new connections wait in the system's
    // queue.
    bool holdBack() {
        if (holdingBack_) {
            return true;
        }
        if (handOver_.mayTake()) {
            return false;
        }
        holdingBack_ = true;
        heldBackSinceMs_ = clock_.elapsed();
        for (QSocketNotifier* notifier : listeners_) {
            notifier->setEnabled(false);
        }
        return true;
    }

    // The owner's thread has caught up: the lines held back are read, oldest connection first,
    // then accepting goes on.
    void resumeReading() {
        if (!holdingBack_) {
            return;
        }
        holdingBack_ = false;
        // The time held back is not the connections' own: their time limits count without it.
        const qint64 heldMs = clock_.elapsed() - heldBackSinceMs_;
        const std::vector<quint64> serials(waiting_.begin(), waiting_.end());
        for (const quint64 serial : serials) {
            if (Connection* connection = find(serial)) {
                connection->deadlineMs += heldMs;
            }
        }
        for (const quint64 serial : serials) {
            if (holdingBack_) {
                return;  // over the bound again: the owner's thread tells when to go on
            }
            readable(serial);
        }
        if (!paused()) {
            resumeAccepting();
        }
    }

    void closeHeld() {
        for (const Accepted& accepted : held_) {
            ::close(static_cast<int>(accepted.descriptor));
        }
        held_.clear();
    }

    enum class Stage {
        WaitingForLine,  // accepted, the line not yet whole
        Sending,         // the sample going out
        Closing,         // everything written; closing once it has left
    };
    struct Connection {
        QTcpSocket* socket = nullptr;
        Kind kind = Kind::Report;
        Stage stage = Stage::WaitingForLine;
        qint64 deadlineMs = 0;  // on clock_
        qint64 acceptedMs = 0;  // on clock_
        std::unique_ptr<QFile> sample;
        QByteArray report;  // when hasReport: read whole, stored once the connection is over
        bool hasReport = false;
        QHostAddress peer;
        qint64 lineAtMs = 0;  // on originClock, when the line was read
    };
    Connection* find(quint64 serial) {
        const auto it = connections_.find(serial);
        return it == connections_.end() ? nullptr : &it->second;
    }

    void adopt(qintptr descriptor, Kind kind) {
        // At the limit with no connection waiting for its line, the new one is closed at once.
        if (open.load() >= limit.load()) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        // Room for one whole line and no more: a line held back while the owner's thread is
        // behind stays in the system's buffers beyond that, and its sender waits.
        socket->setReadBufferSize(protocol::kMaxLineLength + 2);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(static_cast<int>(descriptor));
            return;
        }
        // Numbered in the order of arrival; a number is never given twice, unlike a descriptor,
        // which the system hands out again as soon as it is closed.
        const quint64 serial = nextSerial_++;
        Connection& connection = connections_[serial];
        connection.socket = socket;
        connection.kind = kind;
        connection.acceptedMs = clock_.elapsed();
        connection.peer = socket->peerAddress();
        connection.deadlineMs = connection.acceptedMs + timeLimitMs.load();
        waiting_.insert(serial);
        ++open;
        connect(socket, &QTcpSocket::readyRead, this, [this, serial] { readable(serial); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, serial] { written(serial); });
        connect(socket, &QTcpSocket::disconnected, this, [this, serial] { closed(serial); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, serial](QAbstractSocket::SocketError error) { failed(serial, error); });
        if (!sweepTimer_->isActive()) {
            sweepTimer_->start(sweepInterval());
        }
    }

    int sweepInterval() const { return std::clamp(timeLimitMs.load() / 4, 20, 1000); }

    // A line that came is read unless the reports on their way to the owner's thread are over
    // their bound; mustRead reads it even then, when the peer has gone and the line would be
    // lost with its connection (at most one line each, and no connection is accepted meanwhile).
    void readable(quint64 serial, bool mustRead = false) {
        Connection* connection = find(serial);
        if (!connection) {
            return;
        }
        QTcpSocket* socket = connection->socket;
        if (connection->stage != Stage::WaitingForLine) {
            socket->readAll();  // one line per connection; whatever follows it is not kept
            return;
        }
        if (connection->kind == Kind::Report && !mustRead && holdBack()) {
            return;  // resumeReading() comes back for it
        }
        QByteArray line;
        switch (protocol::takeLineNow(*socket, protocol::kMaxLineLength, &line)) {
            case protocol::LineState::Incomplete:
                return;
            case protocol::LineState::TooLong:
                waiting_.erase(serial);
                connection->stage = Stage::Closing;
                closeGracefully(*socket);  // may end the connection at once
                return;
            case protocol::LineState::Complete:
                break;
        }
        waiting_.erase(serial);
        connection->deadlineMs = clock_.elapsed() + timeLimitMs.load();
        connection->lineAtMs = originClock.load()();
        if (connection->kind == Kind::Report) {
            answerReport(*connection, std::move(line));
        } else {
            noteFetch(*connection, line);
            startSample(serial, *connection);
        }
    }

    // The report is answered with the word of this moment, and the connection closed; the report
    // is stored once the connection is over, so the student has its answer first.
    void answerReport(Connection& connection, QByteArray line) {
        handOver_.add(line.size());
        connection.report = std::move(line);
        connection.hasReport = true;
        connection.stage = Stage::Closing;
        QTcpSocket& socket = *connection.socket;
        if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(protocol::lineBytes(state_.word()));
        }
        closeGracefully(socket);  // may end the connection at once
    }

    // The line "fayang.txt", then the file's content raw; a file that cannot be opened is sent as
    // no bytes at all, which the student rejects as a sample too short.
    void startSample(quint64 serial, Connection& connection) {
        connection.stage = Stage::Sending;
        if (connection.socket->state() != QAbstractSocket::ConnectedState) {
            return;  // the peer is gone; closed() ends the connection
        }
        connection.socket->write(protocol::lineBytes(protocol::kSampleNameLine));
        auto file = std::make_unique<QFile>(sampleFile());
        if (file->open(QIODevice::ReadOnly)) {
            connection.sample = std::move(file);
        }
        sendMoreSample(serial, connection);
    }

    // A lock and a copy of the first bytes: nothing a student's sample waits for.
    void noteFetch(const Connection& connection, const QByteArray& signInLine) {
        if (notes &&
            notes->fetched({signInLine.left(TeacherServers::kSignInNoteBytes),
                            {connection.peer, connection.lineAtMs}}) &&
            wakeForFetches) {
            wakeForFetches();
        }
    }

    void sendMoreSample(quint64 serial, Connection& connection) {
        QTcpSocket& socket = *connection.socket;
        while (connection.sample && socket.bytesToWrite() < kSampleChunk) {
            const QByteArray chunk = connection.sample->read(kSampleChunk);
            if (connection.sample->error() != QFileDevice::NoError) {
                // A sample cut short must not look complete to the student: end the connection
                // without an orderly close, so that the attempt fails.
                abortConnection(serial);
                return;
            }
            if (!chunk.isEmpty()) {
                socket.write(chunk);
            }
            if (chunk.isEmpty() || connection.sample->atEnd()) {
                connection.sample.reset();
            }
        }
        if (!connection.sample) {
            connection.stage = Stage::Closing;
            closeGracefully(socket);  // may end the connection at once
        }
    }

    void written(quint64 serial) {
        Connection* connection = find(serial);
        if (!connection) {
            return;
        }
        // An answer that moves on is not stalled: the time limit counts from its last progress.
        connection->deadlineMs = clock_.elapsed() + timeLimitMs.load();
        if (connection->stage == Stage::Sending) {
            sendMoreSample(serial, *connection);
        }
    }

    // Sends what is written as far as the system takes it now, then closes once it has left.
    static void closeGracefully(QTcpSocket& socket) {
        if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.flush();
        }
        socket.disconnectFromHost();
    }

    // The peer closed, the connection broke, or this side's close is done.
    void closed(quint64 serial) {
        Connection* connection = find(serial);
        if (!connection) {
            return;
        }
        if (connection->stage == Stage::WaitingForLine) {
            // The line may have come whole just before the close.
            readable(serial, true);
            connection = find(serial);
            if (!connection) {
                return;
            }
        }
        if (connection->socket->state() != QAbstractSocket::UnconnectedState) {
            connection->socket->abort();  // calls back here; the connection is ended by then
            if (!find(serial)) {
                return;
            }
        }
        end(serial);
    }

    void failed(quint64 serial, QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            closed(serial);
            return;
        }
        // The peer has ended its side: a line that came whole before is still answered, and
        // the socket closes by itself once the answer has left (disconnected follows).
        if (const Connection* connection = find(serial);
            connection && connection->stage == Stage::WaitingForLine) {
            readable(serial, true);
        }
    }

    void abortConnection(quint64 serial) {
        if (Connection* connection = find(serial)) {
            connection->socket->abort();
        }
        end(serial);
    }

    void end(quint64 serial) {
        const auto it = connections_.find(serial);
        if (it == connections_.end()) {
            return;
        }
        Connection connection = std::move(it->second);
        connections_.erase(it);
        waiting_.erase(serial);
        --open;
        connection.sample.reset();
        connection.socket->disconnect(this);
        connection.socket->deleteLater();
        // A report read whole is stored, even when the student left before reading the answer.
        if (connection.hasReport) {
            if (notes) {
                notes->reportHandedOn({connection.peer, connection.lineAtMs});
            }
            writer_.push(std::move(connection.report));
        }
        // Room for what is held: taken in a moment, not in the middle of this connection's end.
        if (paused() && open.load() < limit.load()) {
            QMetaObject::invokeMethod(this, &ConnectionHub::resumeIfPaused, Qt::QueuedConnection);
        }
    }

    // Closes the connections that passed their time limit.
    void sweep() {
        const qint64 now = clock_.elapsed();
        std::vector<quint64> late;
        for (const auto& [serial, connection] : connections_) {
            // A line held back is not late: resumeReading() moves the time limit on.
            if (holdingBack_ && connection.stage == Stage::WaitingForLine) {
                continue;
            }
            if (connection.deadlineMs <= now) {
                late.push_back(serial);
            }
        }
        for (const quint64 serial : late) {
            abortConnection(serial);
        }
        if (connections_.empty()) {
            sweepTimer_->stop();
        } else {
            sweepTimer_->setInterval(sweepInterval());
        }
    }

    const TestState& state_;
    StoreWriter& writer_;
    HandOver& handOver_;
    bool holdingBack_ = false;  // the reports on their way are over the bound
    qint64 heldBackSinceMs_ = 0;
    QTimer* sweepTimer_;
    QTimer* resumeTimer_;        // runs while accepting pauses at the limit
    std::deque<Accepted> held_;  // accepted at the limit, waiting for room
    QElapsedTimer clock_;
    quint64 nextSerial_ = 1;
    std::map<quint64, Connection> connections_;  // in the order of arrival
    std::set<quint64> waiting_;                  // those still waiting for their line
    std::vector<QSocketNotifier*> listeners_;
};

// ---- The six servers ----

TeacherServers::Ports TeacherServers::defaultPorts() {
    return {protocol::kSamplePorts[0], protocol::kSamplePorts[1], protocol::kSamplePorts[2],
            protocol::kReportPorts[0], protocol::kReportPorts[1], protocol::kReportPorts[2]};
}

int TeacherServers::defaultConnectionLimit() {
    const long long files = openFileLimit();
    if (files < 0) {
        return kMaxConnections;
    }
    // Descriptors already open (a parent may have left its own to this process) are not there
    // for connections either: counted in, the limit is met before the descriptors run out, and
    // the connection that has waited longest gives way instead of new ones waiting unaccepted.
    const long long spare = std::max(0LL, files - kReservedFiles - std::max(0LL, openFileCount()));
    return static_cast<int>(
        std::clamp(spare / kFilesPerConnection, 1LL, static_cast<long long>(kMaxConnections)));
}

TeacherServers::TeacherServers(const TestState& state, ScoreFiles& scoreFiles,
                               std::function<void(const QByteArray&)> logLine, QObject* parent)
    : QObject(parent),
      handOver_(std::make_unique<HandOver>()),
      notes_(std::make_unique<ExchangeNotes>()),
      state_(state),
      scoreFiles_(scoreFiles),
      logLine_(std::move(logLine)),
      writer_(std::make_unique<StoreWriter>(
          [this](const std::vector<QByteArray>& lines) { store(lines); })),
      networkThread_(new QThread),
      hub_(new ConnectionHub(state_, *writer_, *handOver_)) {
    hub_->limit = defaultConnectionLimit();
    hub_->notes = notes_.get();
    hub_->wakeForFetches = [this] {
        QMetaObject::invokeMethod(this, &TeacherServers::deliverFetches, Qt::QueuedConnection);
    };
    networkThread_->setObjectName(QStringLiteral("teacher network"));
    hub_->moveToThread(networkThread_);
    networkThread_->start();
    for (int i = 0; i < kCount; ++i) {
        auto* server = new QTcpServer(this);
        server->setListenBacklogSize(kListenBacklog);
        server->setObjectName(QStringLiteral("IdTCPServer%1").arg(i + 1));
        servers_[static_cast<size_t>(i)] = server;
    }
}

TeacherServers::~TeacherServers() {
    hub_->stopAcceptingAndWait();
    for (QTcpServer* server : servers_) {
        server->close();
    }
    finishAll();
    // The hub and its sockets are deleted on their own thread as it ends.
    hub_->deleteLater();
    networkThread_->quit();
    networkThread_->wait();
    delete networkThread_;
    // Whatever is still queued is stored before the writer ends.
    writer_.reset();
}

void TeacherServers::setOriginClock(OriginClock clock) {
    hub_->originClock.store(clock ? clock : &steadyNowMs);
}

void TeacherServers::setEndpoints(const QHostAddress& address, const Ports& ports) {
    address_ = address;
    ports_ = ports;
}

bool TeacherServers::listen(int index, QString* error) {
    QTcpServer* server = servers_[static_cast<size_t>(index)];
    if (server->isListening()) {
        return true;
    }
    const quint16 port = ports_[static_cast<size_t>(index)];
    if (!server->listen(address_, port)) {
        if (error) {
            *error = QStringLiteral("端口 %1：%2").arg(port).arg(server->errorString());
        }
        return false;
    }
    // The server here only holds the listening socket; the network thread accepts on it.
    server->pauseAccepting();
    hub_->acceptOn(server->socketDescriptor(),
                   index < 3 ? ConnectionHub::Kind::Sample : ConnectionHub::Kind::Report);
    return true;
}

void TeacherServers::stopListening() {
    hub_->stopAcceptingAndWait();
    for (QTcpServer* server : servers_) {
        server->close();
    }
}

int TeacherServers::connectionLimit() const {
    return hub_->limit.load();
}

void TeacherServers::setConnectionLimit(int limit) {
    hub_->limit = std::max(1, limit);
}

int TeacherServers::timeLimitMs() const {
    return hub_->timeLimitMs.load();
}

void TeacherServers::setTimeLimitMs(int ms) {
    hub_->timeLimitMs = std::max(1, ms);
}

int TeacherServers::openConnections() const {
    return hub_->open.load();
}

void TeacherServers::finishAll() {
    hub_->closeAllAndWait();
    writer_->waitIdle();
}

TeacherServers::HandOverLoad TeacherServers::handOverLoad() const {
    return handOver_->load();
}

TeacherServers::HandOverLoad TeacherServers::handOverPeak() const {
    return handOver_->peak();
}

void TeacherServers::store(const std::vector<QByteArray>& lines) {
    // On the writer thread. Every report but the probe goes to the journal first, flushed to
    // disk in one go for the whole group, so that a teacher killed from here on loses none.
    std::vector<QByteArray> kept;
    kept.reserve(lines.size());
    for (const QByteArray& line : lines) {
        if (!isRoomCheck(line)) {
            kept.push_back(line);
        }
    }
    qint64 atMs = QDateTime::currentMSecsSinceEpoch();
    ReportJournal* journal = journal_.load();
    const qint64 journaled = journal && !kept.empty() ? journal->append(kept, &atMs) : 0;
    const std::vector<ScoreFiles::Outcome> outcomes = scoreFiles_.storeAll(lines);
    if (journaled > 0) {
        journal->markStored(journaled);
    }
    // The outcomes join the queue to the owner's thread in the order of the reports, so the
    // signals come in that order there.
    bool first = false;
    {
        const std::lock_guard locker(writtenLock_);
        first = written_.empty();
        qint64 number = journaled > 0 ? journaled - static_cast<qint64>(kept.size()) + 1 : 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (isRoomCheck(line)) {
                written_.push_back({StoreOutcome::Refused, line, {}, atMs, 0});
                continue;
            }
            const qint64 journalNumber = number > 0 ? number++ : 0;
            if (!outcomes[i].stored) {
                written_.push_back(
                    {StoreOutcome::Failed, line, outcomes[i].error, atMs, journalNumber});
            } else {
                written_.push_back({StoreOutcome::Stored, line, {}, atMs, journalNumber});
            }
        }
    }
    if (logLine_) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!isRoomCheck(lines[i]) && outcomes[i].stored) {
                logLine_(lines[i]);
            }
        }
    }
    // One wake-up is enough for all reports written before it runs.
    if (first && !lines.empty()) {
        QMetaObject::invokeMethod(this, &TeacherServers::deliverWritten, Qt::QueuedConnection);
    }
}

void TeacherServers::deliverFetches() {
    for (const ExchangeNotes::Fetch& fetch : notes_->takeFetches()) {
        emit sampleFetched(fetch.signInLine, fetch.origin);
    }
}

void TeacherServers::deliverWritten() {
    // A report is never told before the fetch that came before it.
    deliverFetches();
    // A slice at a time: a burst of reports is taken in turns of this thread's event loop, with
    // its windows' events between them.
    std::vector<WrittenReport> reports;
    bool more = false;
    {
        const std::lock_guard locker(writtenLock_);
        qint64 bytes = 0;
        while (!written_.empty() && static_cast<qint64>(reports.size()) < kDeliverLines &&
               bytes < kDeliverBytes) {
            bytes += written_.front().line.size();
            reports.push_back(std::move(written_.front()));
            written_.pop_front();
        }
        more = !written_.empty();
    }
    // While reports wait here, the writer posts no wake-up of its own.
    if (more) {
        QMetaObject::invokeMethod(this, &TeacherServers::deliverWritten, Qt::QueuedConnection);
    }
    for (const WrittenReport& report : reports) {
        emit reportArrived(report.line, notes_->takeReport());
        switch (report.outcome) {
            case StoreOutcome::Stored:
                emit reportStored(report.line,
                                  QDateTime::fromMSecsSinceEpoch(report.atMs, Qt::UTC));
                break;
            case StoreOutcome::Failed:
                emit storeFailed(report.line, report.error,
                                 QDateTime::fromMSecsSinceEpoch(report.atMs, Qt::UTC));
                break;
            case StoreOutcome::Refused:
                emit reportRefused(report.line);
                break;
        }
        if (report.journalNumber > 0) {
            deliveredThrough_.store(report.journalNumber);
        }
        if (handOver_->release(report.line.size())) {
            hub_->handOverFreed();
        }
    }
}

}  // namespace dazi::teacher
