// SPDX-License-Identifier: GPL-3.0-or-later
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

// Finds the teacher machines behind a name, tries their ports and words the outcome for a
// terminal. runCheck gets the addresses from findTeachers and hands each to checkPorts, which runs
// six exchanges side by side in a local event loop and stores their results by index. Once all
// have ended, describe turns each result into a sentence and a verdict; the count of good verdicts
// goes back through *answered and decides the exit status. checkPorts blocks its caller until
// then, so it needs a thread in which a Qt event loop can run.
QString quoted(const QByteArray& bytes) {
    return QStringLiteral("“%1”").arg(fromGbk(bytes));
}

// Tests the result step by step: no connection, no answer line, then what came. *ok means that the
// exchange ran to its end, not that the answer was the expected one: an unknown state word or a
// short sample still counts, and only the text tells of it.
QString describe(bool sample, const ExchangeResult& result, bool* ok) {
    *ok = false;
    if (!result.connected) {
        return QStringLiteral("没有应答：") + failureText(result.failure);
    }
    if (!result.line) {
        return QStringLiteral("已连接，但没有应答：") + failureText(result.failure);
    }
    if (sample) {
        // Only the peer's close shows that the text came whole, so an answer line without it
        // leaves *ok false.
        if (!result.peerClosed) {
            return QStringLiteral("应答了%1，但样文没有发完：%2")
                .arg(quoted(*result.line), failureText(result.failure));
        }
        const QByteArray& text = result.rest;
        // A last line without its newline counts too: "a\nb" and "a\nb\n" both give 2, an empty
        // text 0.
        const qsizetype lines = text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
        *ok = true;
        QString what = QStringLiteral("应答了%1，发来样文 %2 字节，%3 行")
                           .arg(quoted(*result.line))
                           .arg(text.size())
                           .arg(lines);
        if (*result.line != protocol::kSampleNameLine) {
            what += QStringLiteral("（名称行与预期的不同）");
        }
        if (lines < 8) {
            what += QStringLiteral("（太短：学生机至少需要 8 行）");
        }
        return what;
    }
    *ok = true;
    const QByteArray& word = *result.line;
    if (word == protocol::kStateRunning) {
        return QStringLiteral("应答了“ceshi”：测试正在进行");
    }
    if (word == protocol::kStateEnded) {
        return QStringLiteral("应答了“jieshuok”：测试已经结束");
    }
    // An empty line is an answer, unlike the missing line handled above.
    if (word.isEmpty()) {
        return QStringLiteral("应答了空行：测试还没有开始");
    }
    return QStringLiteral("应答了%1，这不是教师机的状态词").arg(quoted(word));
}

}  // namespace

QString checkPorts(const Endpoints& endpoints, int connectTimeoutMs, int exchangeTimeoutMs,
                   int* answered) {
    QElapsedTimer clock;
    clock.start();
    // Filled by index, so the output keeps the order of the ports whatever order the exchanges end
    // in.
    std::array<std::optional<ExchangeResult>, 6> results;
    QEventLoop loop;
    int pending = 6;
    QObject owner;
    for (int i = 0; i < 6; ++i) {
        const bool sample = i < 3;
        ExchangeRequest request;
        request.address = endpoints.address;
        // Indices 0 to 2 stand for the sample ports and 3 to 5 for the report ports: i = 4 is
        // reportPorts[1].
        request.port = sample ? endpoints.samplePorts[static_cast<size_t>(i)]
                              : endpoints.reportPorts[static_cast<size_t>(i - 3)];
        request.line = sample ? QByteArray(kCheckLoginLine) : QByteArray(kCheckReportLine);
        request.readToClose = sample;
        request.connectTimeoutMs = connectTimeoutMs;
        request.totalTimeoutMs = exchangeTimeoutMs;
        // The callback holds the locals by reference, which the wait below keeps alive, but i by
        // value, since the loop changes it.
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
        // Entered only while something is pending: a quit() that came before exec() has no effect
        // on it, and the wait would not end.
        loop.exec();
    }
    QStringList lines;
    *answered = 0;
    for (int i = 0; i < 6; ++i) {
        const bool sample = i < 3;
        const quint16 port = sample ? endpoints.samplePorts[static_cast<size_t>(i)]
                                    : endpoints.reportPorts[static_cast<size_t>(i - 3)];
        bool ok = false;
        // pending drops only after a result is stored, so each slot holds a value here.
        const QString what = describe(sample, *results[static_cast<size_t>(i)], &ok);
        *answered += ok ? 1 : 0;
        lines.append(QStringLiteral("  %1  %2  %3")
                         .arg(port)
                         .arg(sample ? QStringLiteral("样文") : QStringLiteral("报告"))
                         .arg(what));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QHostAddress> nameServiceAddress(const QString& host) {
    QHostAddress literal;
    // An address written out, IPv4 or IPv6, is returned without a look-up.
    if (literal.setAddress(host)) {
        return literal;
    }
    // As long as a student machine waits for its name service.
    const QList<QHostAddress> addresses = protocol::nameServiceAddresses(host, 3000);
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address;
        }
    }
    if (addresses.isEmpty()) {
        return std::nullopt;
    }
    return addresses.constFirst();
}

FoundTeachers findTeachers(const QString& host, const TeacherSearch& search) {
    FoundTeachers found;
    // An unset nameService counts as one that knows nothing, which leads on to the local search.
    if (const std::optional<QHostAddress> address =
            search.nameService ? search.nameService(host) : std::nullopt) {
        found.byNameService = true;
        found.teachers.append(protocol::FoundTeacher{*address, QString()});
        return found;
    }
    found.teachers = protocol::searchLocalNetwork(host, search.room);
    return found;
}

QString describeTeacher(const protocol::FoundTeacher& teacher) {
    return teacher.room.isEmpty()
               ? teacher.address.toString()
               : teacher.address.toString() + QStringLiteral("，") + teacher.room;
}

namespace {

// The teacher as the check names it: the name asked for, with what was found for it unless the
// name was that very address.
QString checkedTeacher(const QString& host, const protocol::FoundTeacher& teacher) {
    // A host that is no address parses to a null QHostAddress, which does not equal the one found,
    // so the longer form follows.
    if (teacher.room.isEmpty() && QHostAddress(host).isEqual(teacher.address)) {
        return host;
    }
    return host + QStringLiteral("（") + describeTeacher(teacher) + QStringLiteral("）");
}

}  // namespace

int runCheck(const QString& host, const Endpoints& ports, const TeacherSearch& search,
             int connectTimeoutMs, int exchangeTimeoutMs, QTextStream& out, QTextStream& err) {
    const FoundTeachers found = findTeachers(host, search);
    if (found.teachers.isEmpty()) {
        err << QStringLiteral(
                   "dazi-classroom：网络上找不到计算机“%1”：名称服务不知道这个名字，"
                   "本地网络上也没有这个名字的教师机应答（教师机要先单击“开始测试”）。\n")
                   .arg(host);
        return 2;
    }
    if (!found.byNameService) {
        out << QStringLiteral("名称服务不知道“%1”；本地网络上应答的教师机有 %2 台。\n")
                   .arg(host)
                   .arg(found.teachers.size());
    }
    bool allAnswered = true;
    for (const protocol::FoundTeacher& teacher : found.teachers) {
        out << QStringLiteral("正在检查教师机 %1，每个端口连接一次：\n")
                   .arg(checkedTeacher(host, teacher));
        // Shown before the ports are tried, because checkPorts blocks until its slowest exchange
        // has ended.
        out.flush();
        Endpoints endpoints = ports;
        endpoints.address = teacher.address;
        int answered = 0;
        out << checkPorts(endpoints, connectTimeoutMs, exchangeTimeoutMs, &answered);
        out << QStringLiteral("6 个端口中有 %1 个应答%2\n")
                   .arg(answered)
                   .arg(answered == 6 ? QStringLiteral("：可以开始测试。") : QStringLiteral("。"));
        // One incomplete teacher settles the status at 1, yet those after it are still checked and
        // printed.
        allAnswered = allAnswered && answered == 6;
    }
    return allAnswered ? 0 : 1;
}

}  // namespace dazi::classroom
