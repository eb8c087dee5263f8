#include "teacher/teacher_servers.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <algorithm>
#include <exception>

#include "protocol/exchanges.h"
#include "teacher/score_files.h"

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

constexpr int kMaxConnections = 1000;
constexpr rlim_t kFilesPerConnection = 4;
constexpr rlim_t kReservedFiles = 64;  // the program's own files, windows and listening sockets
// A room's machines report at nearly the same moment. With the usual queue of 50 the system
// drops the excess connection requests, and a student whose request is sent again after 1 and
// 3 seconds misses its 3-second connect time-out.
constexpr int kListenBacklog = 1024;

}  // namespace

ConnectionThreads::ConnectionThreads(int limit) : limit_(limit) {
    pool_.setMaxThreadCount(limit_);
    // Threads left idle for a minute end; a class reports every 30 seconds.
    pool_.setExpiryTimeout(60000);
}

ConnectionThreads::~ConnectionThreads() {
    finishAll();
}

int ConnectionThreads::defaultLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return kMaxConnections;
    }
    const rlim_t spare = files.rlim_cur > kReservedFiles ? files.rlim_cur - kReservedFiles : 0;
    return static_cast<int>(
        std::clamp<rlim_t>(spare / kFilesPerConnection, 1, rlim_t{kMaxConnections}));
}

void ConnectionThreads::start(qintptr descriptor, const Handler& handler) {
    // A thread is taken first; when every thread is busy the limit is reached.
    if (!pool_.tryStart(&server_)) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    {
        const std::lock_guard locker(lock_);
        waiting_.push_back({descriptor, handler});
        open_.insert(descriptor);
    }
    accepted_.notify_one();
}

void ConnectionThreads::serveNext() {
    Connection connection;
    {
        std::unique_lock locker(lock_);
        accepted_.wait(locker, [this] { return !waiting_.empty(); });
        connection = std::move(waiting_.front());
        waiting_.pop_front();
    }
    QTcpSocket socket;
    const bool adopted = socket.setSocketDescriptor(connection.descriptor);
    if (adopted) {
        // Whatever goes wrong in one connection ends that connection only.
        try {
            connection.handler(socket);
        } catch (const std::exception&) {
        } catch (...) {
        }
    }
    {
        // Out of the set before the descriptor is closed, so that a new connection given the
        // same number is not taken out with it.
        const std::lock_guard locker(lock_);
        open_.erase(connection.descriptor);
    }
    if (!adopted) {
        ::close(static_cast<int>(connection.descriptor));
    }
}

void ConnectionThreads::finishAll() {
    {
        // A thread blocked in a read without a time limit returns once its socket is shut down.
        const std::lock_guard locker(lock_);
        for (const qintptr descriptor : open_) {
            ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
        }
    }
    pool_.waitForDone();
}

ExchangeServer::ExchangeServer(Handler handler, ConnectionThreads* connections, QObject* parent)
    : QTcpServer(parent), handler_(std::move(handler)), connections_(connections) {}

void ExchangeServer::incomingConnection(qintptr descriptor) {
    connections_->start(descriptor, handler_);
}

TeacherServers::Ports TeacherServers::defaultPorts() {
    return {protocol::kSamplePorts[0], protocol::kSamplePorts[1], protocol::kSamplePorts[2],
            protocol::kReportPorts[0], protocol::kReportPorts[1], protocol::kReportPorts[2]};
}

TeacherServers::TeacherServers(const TestState& state, ScoreFiles& scoreFiles,
                               std::function<void(const QByteArray&)> logLine, QObject* parent)
    : QObject(parent),
      state_(state),
      scoreFiles_(scoreFiles),
      logLine_(std::move(logLine)),
      connections_(new ConnectionThreads) {
    const ExchangeServer::Handler sample = [](QTcpSocket& socket) {
        protocol::serveSample(socket, QStringLiteral("fayang.txt"));
    };
    const ExchangeServer::Handler report = [this](QTcpSocket& socket) { serveReport(socket); };
    for (int i = 0; i < kCount; ++i) {
        servers_[i] = new ExchangeServer(i < 3 ? sample : report, connections_, this);
        servers_[i]->setListenBacklogSize(kListenBacklog);
        servers_[i]->setObjectName(QStringLiteral("IdTCPServer%1").arg(i + 1));
    }
}

TeacherServers::~TeacherServers() {
    for (ExchangeServer* server : servers_) {
        server->close();
    }
    // The threads use this object's state, files and log; they end before it does.
    delete connections_;
}

void TeacherServers::setEndpoints(const QHostAddress& address, const Ports& ports) {
    address_ = address;
    ports_ = ports;
}

bool TeacherServers::listen(int index, QString* error) {
    ExchangeServer* server = servers_[index];
    if (server->isListening()) {
        return true;
    }
    if (!server->listen(address_, ports_[index])) {
        if (error) {
            *error = QStringLiteral("端口 %1：%2").arg(ports_[index]).arg(server->errorString());
        }
        return false;
    }
    return true;
}

void TeacherServers::serveReport(QTcpSocket& socket) {
    // The student has its answer and the connection is closed before anything is stored.
    const std::optional<QByteArray> line =
        protocol::serveReport(socket, [this] { return state_.word(); });
    if (line && scoreFiles_.store(*line)) {
        logLine_(*line);
    }
}

}  // namespace dazi::teacher
