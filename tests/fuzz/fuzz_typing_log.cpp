// SPDX-License-Identifier: GPL-3.0-or-later
// The typing log's decoder: whatever bytes a student machine sends, it either refuses them with a
// reason or gives a log within every bound, which encodes back to exactly those bytes (one log,
// one encoding: nothing that is not an encoding is ever taken for one).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "typing/typing_log.h"

using namespace dazi::typing;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString why;
    const std::optional<TypingLog> log = TypingLog::decode(bytes, &why);
    if (!log) {
        check(!why.isEmpty());
        return 0;
    }
    check(log->rowCount >= 1 && log->rowCount <= TypingLog::kMaxRows);
    check(log->lines.size() <= TypingLog::kMaxLines);
    check(log->durationMs >= 0 && log->durationMs <= TypingLog::kMaxDurationMs);
    qint64 last = 0;
    for (const TypingLogEvent& event : log->events) {
        check(event.atMs >= last && event.atMs <= log->durationMs);
        last = event.atMs;
        if (event.kind == TypingLogEvent::Kind::Edit ||
            event.kind == TypingLogEvent::Kind::Recheck) {
            check(event.row >= 1 && event.row <= log->rowCount);
        }
    }
    check(log->encode() == bytes);
    return 0;
}
