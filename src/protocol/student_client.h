// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <functional>
#include <optional>
#include <utility>

#include "protocol/connection_watch.h"
#include "protocol/evidence_line.h"
#include "protocol/exchanges.h"

namespace dazi::protocol {

// Where a student machine's exchanges go: the teacher machine's name and its ports. The ports
// and the connect time limit of the installation by default; tests point them at free loopback
// ports.
struct StudentEndpoints {
    QString host;
    std::array<quint16, 3> samplePorts{kSamplePorts[0], kSamplePorts[1], kSamplePorts[2]};
    std::array<quint16, 3> reportPorts{kReportPorts[0], kReportPorts[1], kReportPorts[2]};
    int connectTimeoutMs = kConnectTimeoutMs;
    // Where the evidence of the typing goes after each report; 0: nowhere.
    quint16 evidencePort = kEvidencePort;
};

// The sample fetch looks at the three ports twice.
inline constexpr int kSamplePasses = 2;

// The sample ports to try, in order, for a drawn index (1 to 3) when every attempt fails: each
// pass looks at the indices 1, 2, 3 and tries the one under view when it is the current one, and
// a failure moves the current one on (1 to 2, 2 to 3, 3 to 1). So the first pass starts at the
// drawn index and every later pass tries all three: a drawn 2 gives 2, 3, 1, 2, 3. An index out
// of range gives nothing to try. The fetch stops at the first attempt that completes.
QList<quint16> sampleRotation(const std::array<quint16, 3>& samplePorts, int drawnIndex,
                              int passes = kSamplePasses);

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
    // Sends the bytes as they are and waits, at most timeoutMs, until they have left.
    bool writeBytes(QByteArrayView bytes, int timeoutMs);
    // The next line, without its LF and one CR before it; nothing when the connection ended
    // first, or no line came within timeoutMs (negative: no limit).
    std::optional<QByteArray> readLine(int timeoutMs = -1);
    // Every byte after what was read so far, up to the peer's close; nothing when the connection
    // was reset or broke rather than closed.
    std::optional<QByteArray> readUntilClosed();
    void close();

  private:
    template <typename Done>
    bool waitUntil(Done done, int timeoutMs = -1);
    void drain();

    QTcpSocket socket_;
    ConnectionWatch watch_;
    QByteArray received_;
};

// The result of the sample fetch: whether a transfer completed (and wrote samplePath), and the
// ports tried, in order. When a sample arrived but could not be written, writeError says why (the
// latest such failure), naming samplePath.
struct SampleFetch {
    bool completed = false;
    QList<quint16> portsTried;
    QString writeError;
};

// One sample attempt on one port: connect, send loginLine, skip the name line, take every byte up
// to the close and write them to samplePath. A failed attempt writes nothing; a write that fails
// fails the attempt, with its message in *writeError.
bool fetchSampleFrom(const StudentEndpoints& endpoints, quint16 port, const QByteArray& loginLine,
                     const QString& samplePath, QString* writeError = nullptr);

// The sample fetch: the ports of sampleRotation for the drawn index, until one completes.
SampleFetch fetchSample(const StudentEndpoints& endpoints, int drawnIndex,
                        const QByteArray& loginLine, const QString& samplePath);

// One report on the report port of the given index (1 to 3). Returns the reply line, or nothing
// when the report failed.
std::optional<QByteArray> sendReport(const StudentEndpoints& endpoints, const QByteArray& report,
                                     int portIndex);

// The evidence line after a report, on the evidence port: connect, send, close. False when it
// could not be sent (a teacher without the evidence exchange refuses it); nothing is retried.
bool sendEvidence(const StudentEndpoints& endpoints, const QByteArray& line);

// The typing log as it is to be sent now: its header (the person and the seconds; the size is
// filled in) and its bytes; nothing when there is none.
using TypingLogSource = std::function<std::optional<std::pair<TypingLogHeader, QByteArray>>()>;
// The most a typing log may take to leave; a teacher that takes longer is not waited for.
inline constexpr int kTypingLogSendMs = 10'000;
struct EvidenceOutcome {
    bool sent = false;       // the line went out
    bool answered = false;   // the teacher answered it
    bool logWanted = false;  // the teacher asked for the typing log
    bool logSent = false;
};
// The evidence line, then the teacher's answer, waited for at most a connect's time limit; the
// typing log follows on the same connection when the teacher asked for it or logAlways (the end
// of the test) is set. Without a log source this is the line alone, as above.
EvidenceOutcome sendEvidence(const StudentEndpoints& endpoints, const QByteArray& line,
                             const TypingLogSource& log, bool logAlways);

}  // namespace dazi::protocol
