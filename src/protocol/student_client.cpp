#include "protocol/student_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/files.h"
#include "platform/random_draw.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "protocol/lines.h"

namespace dazi::protocol {

StudentEndpoints& studentEndpoints() {
    static StudentEndpoints endpoints;
    return endpoints;
}

BlockingClient::BlockingClient() {
    // Everything that arrives is moved into our own buffer at once, so that the socket keeps
    // signalling new data and a line can be taken without consuming what follows it.
    connect(&socket_, &QIODevice::readyRead, this, &BlockingClient::drain);
}

BlockingClient::~BlockingClient() {
    socket_.abort();
}

void BlockingClient::drain() {
    received_.append(socket_.readAll());
}

template <typename Done>
bool BlockingClient::waitUntil(Done done, int timeoutMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    const auto wake = [&loop] { loop.quit(); };
    QList<QMetaObject::Connection> links{
        connect(&socket_, &QIODevice::readyRead, &loop, wake),
        connect(&socket_, &QIODevice::bytesWritten, &loop, wake),
        connect(&socket_, &QAbstractSocket::stateChanged, &loop, wake),
        connect(&socket_, &QAbstractSocket::errorOccurred, &loop, wake),
    };
    QTimer timer;
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, wake);
    }
    bool ok = true;
    while (!done()) {
        if (deadline.hasExpired()) {
            ok = false;
            break;
        }
        if (timeoutMs >= 0) {
            timer.start(
                static_cast<int>(qBound(qint64(0), deadline.remainingTime(), qint64(timeoutMs))));
        }
        loop.exec();
    }
    for (const auto& link : links) {
        disconnect(link);
    }
    return ok;
}

bool BlockingClient::connectTo(const QString& host, quint16 port, int timeoutMs) {
    received_.clear();
    socket_.connectToHost(host, port);
    const bool settled = waitUntil(
        [this] {
            const auto state = socket_.state();
            return state == QAbstractSocket::ConnectedState ||
                   state == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (!settled || socket_.state() != QAbstractSocket::ConnectedState) {
        socket_.abort();
        return false;
    }
    return true;
}

bool BlockingClient::writeLine(QByteArrayView text) {
    const QByteArray bytes = lineBytes(text);
    if (socket_.state() != QAbstractSocket::ConnectedState ||
        socket_.write(bytes) != bytes.size()) {
        return false;
    }
    waitUntil([this] {
        return socket_.bytesToWrite() == 0 || socket_.state() != QAbstractSocket::ConnectedState;
    });
    return socket_.bytesToWrite() == 0;
}

std::optional<QByteArray> BlockingClient::readLine() {
    waitUntil([this] {
        return received_.contains('\n') || socket_.state() == QAbstractSocket::UnconnectedState;
    });
    drain();
    return takeLine(received_);
}

std::optional<QByteArray> BlockingClient::readUntilClosed() {
    waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
    drain();
    // The peer's orderly close is the end of the data; any other error lost the connection.
    if (socket_.error() != QAbstractSocket::RemoteHostClosedError) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.swap(received_);
    return bytes;
}

void BlockingClient::close() {
    socket_.abort();
    received_.clear();
}

bool fetchSampleFrom(const QString& host, quint16 port, const QByteArray& loginLine,
                     const QString& samplePath) {
    BlockingClient client;
    if (!client.connectTo(host, port, studentEndpoints().connectTimeoutMs) ||
        !client.writeLine(loginLine) || !client.readLine()) {
        return false;
    }
    const std::optional<QByteArray> sample = client.readUntilClosed();
    if (!sample || !writeFile(samplePath, *sample)) {
        return false;
    }
    client.close();
    return true;
}

SampleFetch fetchSample(const QByteArray& loginLine, const QString& samplePath) {
    SampleFetch result;
    const QString host = Settings::teacherHostName();
    const auto& ports = studentEndpoints().samplePorts;
    int serverIndex = services().random->drawIndex();
    // Two passes over the indices 1, 2, 3; an attempt is made where the index under view is the
    // current one, and a failure moves the current one on, so a late first draw gets fewer tries.
    for (int pass = 0; pass < 2; ++pass) {
        for (int index = 1; index <= 3; ++index) {
            if (serverIndex != index) {
                continue;
            }
            const quint16 port = ports[static_cast<std::size_t>(index - 1)];
            result.portsTried.append(port);
            if (fetchSampleFrom(host, port, loginLine, samplePath)) {
                result.completed = true;
                return result;
            }
            serverIndex = index % 3 + 1;
        }
    }
    return result;
}

std::optional<QByteArray> sendReport(const QByteArray& report, int portIndex) {
    if (portIndex < 1 || portIndex > 3) {
        return std::nullopt;
    }
    BlockingClient client;
    const quint16 port = studentEndpoints().reportPorts[static_cast<std::size_t>(portIndex - 1)];
    if (!client.connectTo(Settings::teacherHostName(), port, studentEndpoints().connectTimeoutMs) ||
        !client.writeLine(report)) {
        return std::nullopt;
    }
    std::optional<QByteArray> reply = client.readLine();
    client.close();
    return reply;
}

}  // namespace dazi::protocol
