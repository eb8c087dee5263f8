#pragma once

#include <QByteArray>
#include <QString>

#include "classroom.h"
#include "protocol/exchanges.h"

namespace dazi::classroom {

// The line sent to each report port by a check. The teacher knows it by its whole line and answers
// it like any report, but neither stores nor logs it: a check leaves no trace in the scores.
inline constexpr const auto& kCheckReportLine = protocol::kRoomCheckLine;
// The sign-in line sent with a sample request; the teacher does not read it.
inline constexpr char kCheckLoginLine[] = "xm";

// Connects once to each of the six ports, all at the same time, and describes what answered, one
// line per port. *answered counts the ports that went through their exchange.
QString checkPorts(const Endpoints& endpoints, int connectTimeoutMs, int exchangeTimeoutMs,
                   int* answered);

}  // namespace dazi::classroom
