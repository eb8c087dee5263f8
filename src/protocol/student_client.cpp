// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/student_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/files.h"
#include "protocol/lines.h"

namespace dazi::protocol {

QList<quint16> sampleRotation(const std::array<quint16, 3>& samplePorts, int drawnIndex,
                              int passes) {
    QList<quint16> ports;
    int current = drawnIndex;
    for (int pass = 0; pass < passes; ++pass) {
        for (int index = 1; index <= 3; ++index) {
            if (current == index) {
                ports.append(samplePorts[static_cast<std::size_t>(index - 1)]);
                current = index % 3 + 1;
            }
        }
    }
    return ports;
}

BlockingClient::BlockingClient() {
    // Everything that arrives is moved into our own buffer at once, so that the socket keeps
    // signalling new data and a line can be taken without consuming what follows it.
    connect(&socket_, &QIODevice::readyRead, this, &BlockingClient::drain);
    // Taken as soon as the connection is up, before anything of the peer is read: Qt lets go of
    // the connection the moment it sees its end.
    connect(&socket_, &QAbstractSocket::connected, this,
            [this] { watch_.attach(socket_.socketDescriptor()); });
}

BlockingClient::~BlockingClient() {
    socket_.abort();
    watch_.release();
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
            // The limit was an int, so what remains of it fits one.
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
    close();
    socket_.connectToHost(host, port);
    const bool settled = waitUntil(
        [this] {
            const auto state = socket_.state();
            return state == QAbstractSocket::ConnectedState ||
                   state == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (!settled || socket_.state() != QAbstractSocket::ConnectedState) {
        close();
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

bool BlockingClient::writeBytes(QByteArrayView bytes, int timeoutMs) {
    if (socket_.state() != QAbstractSocket::ConnectedState ||
        socket_.write(bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    waitUntil(
        [this] {
            return socket_.bytesToWrite() == 0 ||
                   socket_.state() != QAbstractSocket::ConnectedState;
        },
        timeoutMs);
    return socket_.bytesToWrite() == 0 && socket_.state() == QAbstractSocket::ConnectedState;
}

std::optional<QByteArray> BlockingClient::readLine(int timeoutMs) {
    waitUntil(
        [this] {
            return received_.contains('\n') || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    drain();
    return takeLine(received_);
}

std::optional<QByteArray> BlockingClient::readUntilClosed() {
    waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
    drain();
    // The peer's orderly close is the end of the data; a reset (which Qt reports as a close)
    // or any other error lost the connection, and what came so far is not the whole.
    if (socket_.error() != QAbstractSocket::RemoteHostClosedError || watch_.wasLost()) {
        received_.clear();
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.swap(received_);
    return bytes;
}

void BlockingClient::close() {
    socket_.abort();
    watch_.release();
    received_.clear();
}

bool fetchSampleFrom(const StudentEndpoints& endpoints, quint16 port, const QByteArray& loginLine,
                     const QString& samplePath, QString* writeError) {
    BlockingClient client;
    if (!client.connectTo(endpoints.host, port, endpoints.connectTimeoutMs) ||
        !client.writeLine(loginLine) || !client.readLine()) {
        return false;
    }
    const std::optional<QByteArray> sample = client.readUntilClosed();
    // A sample that cannot be written is no sample: the attempt fails and the next port is tried,
    // and whatever an earlier run left stays as it was.
    if (!sample || !writeFile(samplePath, *sample, writeError)) {
        return false;
    }
    client.close();
    return true;
}

SampleFetch fetchSample(const StudentEndpoints& endpoints, int drawnIndex,
                        const QByteArray& loginLine, const QString& samplePath) {
    SampleFetch result;
    for (const quint16 port : sampleRotation(endpoints.samplePorts, drawnIndex)) {
        result.portsTried.append(port);
        if (fetchSampleFrom(endpoints, port, loginLine, samplePath, &result.writeError)) {
            result.completed = true;
            result.writeError.clear();
            break;
        }
    }
    return result;
}

std::optional<QByteArray> sendReport(const StudentEndpoints& endpoints, const QByteArray& report,
                                     int portIndex) {
    if (portIndex < 1 || portIndex > 3) {
        return std::nullopt;
    }
    BlockingClient client;
    const quint16 port = endpoints.reportPorts[static_cast<std::size_t>(portIndex - 1)];
    if (!client.connectTo(endpoints.host, port, endpoints.connectTimeoutMs) ||
        !client.writeLine(report)) {
        return std::nullopt;
    }
    std::optional<QByteArray> reply = client.readLine();
    client.close();
    return reply;
}

EvidenceOutcome sendEvidence(const StudentEndpoints& endpoints, const QByteArray& line,
                             const TypingLogSource& log, bool logAlways) {
    EvidenceOutcome outcome;
    if (endpoints.evidencePort == 0) {
        return outcome;
    }
    BlockingClient client;
    if (!client.connectTo(endpoints.host, endpoints.evidencePort, endpoints.connectTimeoutMs) ||
        !client.writeLine(line)) {
        return outcome;
    }
    outcome.sent = true;
    if (!log) {
        client.close();
        return outcome;
    }
    // A teacher of the earlier exchange closes without a word; one that hangs is not waited
    // for longer than a connect.
    const std::optional<QByteArray> answer = client.readLine(endpoints.connectTimeoutMs);
    outcome.answered = answer && (*answer == kEvidenceTaken || *answer == kTypingLogWanted);
    outcome.logWanted = answer && *answer == kTypingLogWanted;
    if (outcome.answered && (outcome.logWanted || logAlways)) {
        if (std::optional<std::pair<TypingLogHeader, QByteArray>> made = log()) {
            made->first.bytes = made->second.size();
            outcome.logSent = made->second.size() <= kMaxTypingLogBytes &&
                              client.writeLine(made->first.compose()) &&
                              client.writeBytes(made->second, kTypingLogSendMs);
        }
    }
    client.close();
    return outcome;
}

bool sendEvidence(const StudentEndpoints& endpoints, const QByteArray& line) {
    if (endpoints.evidencePort == 0) {
        return false;
    }
    BlockingClient client;
    const bool sent =
        client.connectTo(endpoints.host, endpoints.evidencePort, endpoints.connectTimeoutMs) &&
        client.writeLine(line);
    client.close();
    return sent;
}

}  // namespace dazi::protocol
