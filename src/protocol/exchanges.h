// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two TCP exchanges between a student machine and the teacher machine, both ends.
// This header is the contract between the student side and the teacher side: they meet only
// here and on the wire.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/program_files.h"

class QTcpSocket;

namespace dazi::protocol {

inline constexpr quint16 kSamplePorts[3] = {2001, 2011, 2021};
inline constexpr quint16 kReportPorts[3] = {2031, 2041, 2051};
inline constexpr int kConnectTimeoutMs = 3000;
// The longest line a teacher accepts; a longer one ends the connection with nothing stored.
inline constexpr qsizetype kMaxLineLength = 64 * 1024;

// The sample's line names the teacher's sample file.
inline constexpr const auto& kSampleNameLine = program_files::kTestSample;
inline constexpr char kStateRunning[] = "ceshi";
inline constexpr char kStateEnded[] = "jieshuok";
// The line a room check sends to each report port: answered like any report, kept nowhere. No
// sign-in gives it, since a report line ends with its figures.
inline constexpr char kRoomCheckLine[] = "//dazi-classroom check";

// ---- Teacher side, blocking: functions over one connected socket, run on a thread that may wait
// (reads without a time limit). The teacher's own servers speak the same bytes from an event
// loop (teacher/teacher_servers.h); these serve the stand-in teachers of the tests. ----

// One SampleExchange: reads and discards the request line, sends the line "fayang.txt", then the
// whole content of samplePath raw (nothing when it cannot be opened), and closes the connection.
// Returns false when the peer went away before the exchange was over.
bool serveSample(QTcpSocket& socket, const QString& samplePath);

// One ReportExchange: reads the report line, answers it with stateWord() as one line and closes
// the connection. Returns the report line (without its line end), or nothing when the exchange
// failed (peer closed early, a line longer than kMaxLineLength).
std::optional<QByteArray> serveReport(QTcpSocket& socket,
                                      const std::function<QByteArray()>& stateWord);

}  // namespace dazi::protocol
