#pragma once

// The student machine's end of both exchanges: a blocking client that keeps the window's
// messages flowing while it waits, the port rotation of the sample fetch and the one-shot report.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <array>
#include <optional>

#include "protocol/exchanges.h"

namespace dazi::protocol {

// Where the student's exchanges go. The fixed ports of the installation by default; tests point
// them at free loopback ports.
struct StudentEndpoints {
    std::array<quint16, 3> samplePorts{kSamplePorts[0], kSamplePorts[1], kSamplePorts[2]};
    std::array<quint16, 3> reportPorts{kReportPorts[0], kReportPorts[1], kReportPorts[2]};
    int connectTimeoutMs = kConnectTimeoutMs;
};

StudentEndpoints& studentEndpoints();

// One TCP connection used in blocking calls on the user-interface thread. Every wait runs a local
// event loop, so timer ticks, typing and repainting go on (and may run nested) during a call.
// Only the connect has a time limit; reads wait until data or the peer's close arrives.
class BlockingClient : public QObject {
  public:
    BlockingClient();
    ~BlockingClient() override;

    bool connectTo(const QString& host, quint16 port, int timeoutMs);
    // Sends text followed by CR LF and waits until it has left.
    bool writeLine(QByteArrayView text);
    // The next line, without its LF and one CR before it; nothing when the peer closed first.
    std::optional<QByteArray> readLine();
    // Every byte after what was read so far, up to the peer's close; nothing when the connection
    // broke rather than closed.
    std::optional<QByteArray> readUntilClosed();
    void close();

  private:
    template <typename Done>
    bool waitUntil(Done done, int timeoutMs = -1);
    void drain();

    QTcpSocket socket_;
    QByteArray received_;
};

// The result of the sample fetch: whether a transfer completed (and wrote samplePath), and the
// ports tried, in order.
struct SampleFetch {
    bool completed = false;
    QList<quint16> portsTried;
};

// One sample attempt on one port: connect, send loginLine, skip the name line, take every byte up
// to the close and write them to samplePath. A failed attempt writes nothing.
bool fetchSampleFrom(const QString& host, quint16 port, const QByteArray& loginLine,
                     const QString& samplePath);

// The sample fetch with the random first port and two passes of the rotation, to the teacher
// host of the settings.
SampleFetch fetchSample(const QByteArray& loginLine, const QString& samplePath);

// One report on the report port of the given index (1 to 3), to the teacher host of the
// settings. Returns the reply line, or nothing when the report failed.
std::optional<QByteArray> sendReport(const QByteArray& report, int portIndex);

}  // namespace dazi::protocol
