// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/room_discovery.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/settings.h"
#include "protocol/mdns_lookup.h"

namespace dazi::protocol {

namespace {

// Answers a console gives one address in one second: more than a machine's students ask even
// when they all sit at one terminal server.
constexpr int kAnswersPerAskerPerSecond = 64;
// Addresses answered in one second; a room holds far fewer machines.
constexpr qsizetype kAskersPerSecond = 1024;
// Other consoles remembered; past that, nobody is told of more.
constexpr qsizetype kMaxOthersTold = 16;
// The console's own questions remembered, to know its own question and answers to it.
constexpr qsizetype kMaxOwnNonces = 16;

// Draws a random 32-bit number that ties answers to one question. searchLocalNetwork accepts only
// its own, and RoomResponder also uses it to tell its own questions from another console's.
quint32 newNonce() {
    return QRandomGenerator::global()->generate();
}

// Wall-clock milliseconds, not a monotonic timer: the value travels in sentAtMs to other machines,
// so both ends have to count from the same epoch.
qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A datagram read as the room reads it: with a key, only one signed with it, taken once.
std::optional<RoomDatagram> readHeard(QByteArrayView bytes, const QByteArray& key,
                                      ReplayGuard& heard) {
    auto datagram = RoomDatagram::read(bytes, key);
    // The guard is consulted last, so it sees only datagrams that read() accepted with the key.
    // Without a key it is skipped, and repeated datagrams pass.
    if (datagram && !key.isEmpty() && !heard.admit(*datagram, now())) {
        return std::nullopt;
    }
    return datagram;
}

// Sends bytes to every target on the port; the IPv4 form of each target.
void sendToAll(QUdpSocket& socket, const QByteArray& bytes, const QList<QHostAddress>& targets,
               quint16 port) {
    // An empty array means that there is nothing to send; UDP would otherwise carry it as a real
    // datagram of zero bytes.
    if (bytes.isEmpty()) {
        return;
    }
    for (const QHostAddress& target : targets) {
        socket.writeDatagram(bytes, target, port);
    }
}

// The IPv4 address of a sender that may come as an IPv4-mapped IPv6 address.
QHostAddress plainIPv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

}  // namespace

RoomNetwork& roomNetwork() {
    static RoomNetwork network;
    return network;
}

QByteArray roomKey() {
    return Settings::roomKey().toUtf8();
}

QList<QHostAddress> directedBroadcasts() {
    QList<QHostAddress> addresses;
    const auto wanted =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        // Comparing with the whole mask demands all three flags at once; a bare non-zero test
        // would let through an interface that is up but cannot broadcast.
        if ((interface.flags() & wanted) != wanted ||
            interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress broadcast = entry.broadcast();
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !broadcast.isNull() &&
                !addresses.contains(broadcast)) {
                addresses.append(broadcast);
            }
        }
    }
    return addresses;
}

bool nameServiceFinds(const QString& host, int timeoutMs) {
    return !nameServiceAddresses(host, timeoutMs).isEmpty();
}

// Turns the asynchronous lookup into a waiting call by running a local event loop that either the
// callback or the timer ends. Other events of the thread are handled meanwhile, so callers must be
// ready for re-entry. A failed lookup and a timeout both return an empty list.
QList<QHostAddress> nameServiceAddresses(const QString& host, int timeoutMs) {
    QEventLoop loop;
    bool done = false;
    QList<QHostAddress> found;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo& info) {
        done = true;
        if (info.error() == QHostInfo::NoError) {
            found = info.addresses();
        }
        loop.quit();
    });
    // quit() has no effect on a loop that is not running yet, so a result delivered before this
    // point must skip exec(), or the call would sit out the whole timeout.
    if (!done) {
        timer.start(timeoutMs);
        loop.exec();
    }
    if (!done) {
        // The callback refers to this function's local variables, so a lookup still under way is
        // dropped before they go out of scope.
        QHostInfo::abortHostLookup(id);
    }
    return found;
}

QList<FoundTeacher> searchLocalNetwork(const QString& name, const LocalSearch& search) {
    QList<FoundTeacher> found;
    const QByteArray asked = comparedName(name);
    if (asked.isEmpty() || !search.enabled) {
        return found;
    }
    // Keeps one entry per address. A repeat only fills in a room that was empty and never replaces
    // one already named. Once maxFound entries exist, everything later is ignored, including a
    // room for a known address.
    const auto add = [&](const QHostAddress& address, const QString& room) {
        if (found.size() >= search.maxFound) {
            return;
        }
        for (FoundTeacher& known : found) {
            if (known.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) {
                if (known.room.isEmpty()) {
                    known.room = room;
                }
                return;
            }
        }
        found.append(FoundTeacher{address, room});
    };

    QEventLoop loop;
    const QDeadlineTimer deadline(search.waitMs);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    QUdpSocket socket;
    const quint32 nonce = newNonce();
    ReplayGuard heard;
    // Port 0 lets the system choose a free port, so a search can run beside a console on the same
    // machine. If binding fails, no question goes out, but multicast DNS may still find the
    // teacher.
    if (socket.bind(QHostAddress::AnyIPv4, 0)) {
        QObject::connect(&socket, &QUdpSocket::readyRead, &loop, [&] {
            QHostAddress sender;
            quint16 senderPort = 0;
            // Read until nothing is pending: readyRead is not emitted again for datagrams left
            // waiting in the socket.
            while (socket.hasPendingDatagrams()) {
                const auto bytes = takeRoomDatagram(socket, &sender, &senderPort);
                // A console answers from the socket bound to its query port, so a datagram from
                // any other source port is no answer.
                if (!bytes || senderPort != search.queryPort) {
                    continue;
                }
                // A copy of a true answer sent again from elsewhere comes after the true one.
                const auto datagram = readHeard(*bytes, search.key, heard);
                if (datagram && datagram->kind == RoomDatagram::Kind::Answer &&
                    datagram->nonce == nonce && datagram->name == asked) {
                    add(plainIPv4(sender), datagram->room);
                }
            }
        });
        const QList<QHostAddress> targets =
            search.targets.isEmpty() ? directedBroadcasts() : search.targets;
        RoomDatagram question = RoomDatagram::query(asked, nonce);
        // The time has to be set before write(), which takes the finished datagram together with
        // the key.
        question.sentAtMs = now();
        sendToAll(socket, question.write(search.key), targets, search.queryPort);
    }

    // Anybody can answer multicast DNS for any name: a room with a key takes signed answers only.
    const bool multicastDns = search.multicastDns && search.key.isEmpty();
    MdnsLookup mdns;
    if (multicastDns) {
        QObject::connect(&mdns, &MdnsLookup::finished, &loop, &QEventLoop::quit);
        mdns.start(name, search.waitMs);
    }
    // Until the time is up and multicast DNS has answered or given up (it has the same time).
    while (!deadline.hasExpired() || (multicastDns && !mdns.isDone())) {
        timer.start(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 10)));
        loop.exec();
    }
    if (multicastDns && !mdns.address().isNull()) {
        // Added last and without a room, so an address that already answered with its room keeps
        // it.
        add(mdns.address(), QString());
    }
    return found;
}

std::optional<QByteArray> takeRoomDatagram(QUdpSocket& socket, QHostAddress* sender,
                                           quint16* senderPort) {
    const qint64 size = socket.pendingDatagramSize();
    if (size < 0) {
        return std::nullopt;
    }
    if (size > kMaxRoomDatagram) {
        // Reading zero bytes discards the datagram. Left in place, it would stay pending and the
        // callers' loops would never get past it.
        socket.readDatagram(nullptr, 0);
        return std::nullopt;
    }
    // Needs no initial fill, because the array is returned only when the read covered its full
    // size. A datagram of zero bytes yields an empty array, which is distinct from nullopt.
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 read = socket.readDatagram(bytes.data(), size, sender, senderPort);
    if (read != size) {
        return std::nullopt;
    }
    return bytes;
}

// ---- The teacher console ----

RoomResponder::RoomResponder(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &RoomResponder::readPending);
}

bool RoomResponder::start(const QByteArray& name, const QString& room, QString* error) {
    // Frees the port first, so start() can be called again with another name or room. Both are
    // stored even when the network is off or binding then fails.
    stop();
    name_ = name;
    room_ = room;
    if (!enabled_) {
        return true;
    }
    if (name_.isEmpty() || !socket_.bind(bindAddress_, queryPort_)) {
        if (error) {
            *error = name_.isEmpty() ? QStringLiteral("本机没有计算机名") : socket_.errorString();
        }
        return false;
    }
    return true;
}

void RoomResponder::stop() {
    // Closing takes the socket out of the bound state, so isAnswering() turns false and probe()
    // and sendNotice() do nothing until the next start.
    socket_.close();
}

QList<QHostAddress> RoomResponder::targets() const {
    return targets_.isEmpty() ? directedBroadcasts() : targets_;
}

// Takes the datagram by value, so the time is stamped on a copy just before it is written with the
// current key.
QByteArray RoomResponder::signedNow(RoomDatagram datagram) const {
    datagram.sentAtMs = now();
    return datagram.write(key_);
}

// Counts answers per address within one clock second. With 100 questions from one address in that
// second, 64 pass and 36 are refused. A new address is refused once 1024 are in the table, which
// bounds its size. Senders without an IPv4 form share the counter of address 0.
bool RoomResponder::withinBudget(const QHostAddress& asker) {
    const qint64 second = now() / 1000;
    // Any change of second starts a fresh count, even a step backwards when the clock is set back.
    if (second != budgetSecond_) {
        budgetSecond_ = second;
        answeredThisSecond_.clear();
    }
    const quint32 address = asker.toIPv4Address();
    auto used = answeredThisSecond_.find(address);
    if (used == answeredThisSecond_.end()) {
        if (answeredThisSecond_.size() >= kAskersPerSecond) {
            return false;
        }
        used = answeredThisSecond_.insert(address, 0);
    }
    if (*used >= kAnswersPerAskerPerSecond) {
        return false;
    }
    ++*used;
    return true;
}

void RoomResponder::probe() {
    if (!isAnswering()) {
        return;
    }
    const quint32 nonce = newNonce();
    // Makes room by forgetting all earlier questions at once; late answers to those no longer
    // match.
    if (ownNonces_.size() >= kMaxOwnNonces) {
        ownNonces_.clear();
    }
    // Remembered before sending, because the broadcast can come back to this same socket and must
    // be recognised there as its own.
    ownNonces_.insert(nonce);
    RoomDatagram question = RoomDatagram::query(name_, nonce, RoomDatagram::kFromConsole);
    question.room = room_;
    sendToAll(socket_, signedNow(question), targets(), queryPort_);
}

void RoomResponder::sendNotice(const QString& text) {
    if (!isAnswering()) {
        return;
    }
    RoomDatagram notice = RoomDatagram::notice(text);
    notice.name = name_;
    if (!key_.isEmpty()) {
        // Two notices of one millisecond are still two.
        notice.nonce = newNonce();
    }
    sendToAll(socket_, signedNow(notice), targets(), noticePort_);
}

void RoomResponder::noteOtherConsole(const QHostAddress& address, const QString& room) {
    // Nothing removes entries, so each address is reported once in the object's lifetime, restarts
    // included.
    if (othersTold_.contains(address) || othersTold_.size() >= kMaxOthersTold) {
        return;
    }
    othersTold_.insert(address);
    emit otherConsole(address, room);
}

void RoomResponder::readPending() {
    QHostAddress sender;
    quint16 senderPort = 0;
    while (socket_.hasPendingDatagrams()) {
        const auto bytes = takeRoomDatagram(socket_, &sender, &senderPort);
        if (!bytes) {
            continue;
        }
        const auto datagram = readHeard(*bytes, key_, heard_);
        if (!datagram || datagram->name != name_) {
            continue;
        }
        sender = plainIPv4(sender);
        if (datagram->kind == RoomDatagram::Kind::Answer) {
            // Another console answering this console's own question.
            if (senderPort == queryPort_ && ownNonces_.contains(datagram->nonce)) {
                noteOtherConsole(sender, datagram->room);
            }
            continue;
        }
        // The console's own broadcast ends here, before it could be counted, answered or taken for
        // a second console.
        if (datagram->kind != RoomDatagram::Kind::Query || ownNonces_.contains(datagram->nonce)) {
            continue;
        }
        ++questionsHeard_;
        // Over budget, the question still counts in questionsHeard_ but gets no answer, and its
        // sender is not reported as another console either.
        if (!withinBudget(sender)) {
            continue;
        }
        const QByteArray answer = signedNow(RoomDatagram::answer(name_, datagram->nonce, room_));
        // The answer goes back to the port the question came from, which for a student's search is
        // the one the system chose.
        if (!answer.isEmpty() && socket_.writeDatagram(answer, sender, senderPort) >= 0) {
            ++answersSent_;
        }
        // A console asking for its own name is a second console of this name.
        if (datagram->fromConsole() && senderPort == queryPort_) {
            noteOtherConsole(sender, datagram->room);
        }
    }
}

// ---- The student program ----

NoticeListener::NoticeListener(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &NoticeListener::readPending);
}

bool NoticeListener::listen(const QByteArray& teacherName, QString* error, quint16 noticePort,
                            quint16 senderPort) {
    stop();
    teacherName_ = teacherName;
    senderPort_ = senderPort;
    // Read at each call, whereas RoomResponder keeps the value it copied when it was made. By now
    // the earlier socket is closed, so a refusal leaves nothing listening.
    if (!roomNetwork().enabled) {
        return false;
    }
    if (!socket_.bind(QHostAddress::AnyIPv4, noticePort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        if (error) {
            *error = socket_.errorString();
        }
        return false;
    }
    return true;
}

void NoticeListener::stop() {
    socket_.close();
}

void NoticeListener::readPending() {
    QHostAddress sender;
    quint16 senderPort = 0;
    while (socket_.hasPendingDatagrams()) {
        const auto bytes = takeRoomDatagram(socket_, &sender, &senderPort);
        // Notices leave from the console's query-port socket, so the source port is compared
        // before the datagram is parsed or reaches the replay guard.
        if (!bytes || senderPort != senderPort_) {
            continue;
        }
        const auto datagram = readHeard(*bytes, key_, heard_);
        if (datagram && datagram->kind == RoomDatagram::Kind::Notice &&
            datagram->name == teacherName_ && !datagram->text.isEmpty()) {
            emit noticeReceived(datagram->text, plainIPv4(sender));
        }
    }
}

}  // namespace dazi::protocol
