#include "check.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <array>
#include <optional>

#include "exchange.h"
#include "platform/gbk.h"
#include "protocol/exchanges.h"

namespace dazi::classroom {

namespace {

QString quoted(const QByteArray& bytes) {
    return QStringLiteral("\"%1\"").arg(fromGbk(bytes));
}

QString describe(bool sample, const ExchangeResult& result, bool* ok) {
    *ok = false;
    if (!result.connected) {
        return QStringLiteral("no answer: ") + result.failure;
    }
    if (!result.line) {
        return QStringLiteral("connected, but no answer came: ") + result.failure;
    }
    if (sample) {
        if (!result.peerClosed) {
            return QStringLiteral("answered %1, but the sample did not end: %2")
                .arg(quoted(*result.line), result.failure);
        }
        const QByteArray& text = result.rest;
        const qsizetype lines = text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
        *ok = true;
        QString what = QStringLiteral("answered %1 and sent a sample of %2 bytes, %3 lines")
                           .arg(quoted(*result.line))
                           .arg(text.size())
                           .arg(lines);
        if (*result.line != protocol::kSampleNameLine) {
            what += QStringLiteral(" (unexpected name line)");
        }
        if (lines < 8) {
            what += QStringLiteral(" (too short: student machines need at least 8 lines)");
        }
        return what;
    }
    *ok = true;
    const QByteArray& word = *result.line;
    if (word == protocol::kStateRunning) {
        return QStringLiteral("answered \"ceshi\": the test is running");
    }
    if (word == protocol::kStateEnded) {
        return QStringLiteral("answered \"jieshuok\": the test has been ended");
    }
    if (word.isEmpty()) {
        return QStringLiteral("answered with an empty line: the test has not been started");
    }
    return QStringLiteral("answered %1, which is not a word of the teacher").arg(quoted(word));
}

}  // namespace

QString checkPorts(const Endpoints& endpoints, int connectTimeoutMs, int exchangeTimeoutMs,
                   int* answered) {
    QElapsedTimer clock;
    clock.start();
    std::array<std::optional<ExchangeResult>, 6> results;
    QEventLoop loop;
    int pending = 6;
    QObject owner;
    for (int i = 0; i < 6; ++i) {
        const bool sample = i < 3;
        ExchangeRequest request;
        request.address = endpoints.address;
        request.port = sample ? endpoints.samplePorts[static_cast<size_t>(i)]
                              : endpoints.reportPorts[static_cast<size_t>(i - 3)];
        request.line = sample ? QByteArray(kCheckLoginLine) : QByteArray(kCheckReportLine);
        request.readToClose = sample;
        request.connectTimeoutMs = connectTimeoutMs;
        request.totalTimeoutMs = exchangeTimeoutMs;
        startExchange(
            &owner, request, [&clock] { return clock.nsecsElapsed(); },
            [&, i](const ExchangeResult& result) {
                results[static_cast<size_t>(i)] = result;
                if (--pending == 0) {
                    loop.quit();
                }
            });
    }
    // Every exchange is bounded by its own time-out, so this wait ends.
    if (pending > 0) {
        loop.exec();
    }
    QStringList lines;
    *answered = 0;
    for (int i = 0; i < 6; ++i) {
        const bool sample = i < 3;
        const quint16 port = sample ? endpoints.samplePorts[static_cast<size_t>(i)]
                                    : endpoints.reportPorts[static_cast<size_t>(i - 3)];
        bool ok = false;
        const QString what = describe(sample, *results[static_cast<size_t>(i)], &ok);
        *answered += ok ? 1 : 0;
        lines.append(QStringLiteral("  %1  %2  %3")
                         .arg(port)
                         .arg(sample ? QStringLiteral("sample") : QStringLiteral("report"))
                         .arg(what));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace dazi::classroom
