// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/mdns_lookup.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace dazi::protocol {

namespace {

// Resolves a computer name to an IPv4 address with one asynchronous D-Bus call to Avahi. start()
// forgets the previous result, and then either a zero timer or the reply leads to finish(), which
// stores the address and emits finished(). A failure has no code of its own: it shows as a null
// address.
const QString kAvahiService = QStringLiteral("org.freedesktop.Avahi");
// Avahi's numbers: any interface, IPv4.
constexpr qint32 kAnyInterface = -1;
constexpr qint32 kProtocolIPv4 = 0;

}  // namespace

MdnsLookup::MdnsLookup(QObject* parent) : QObject(parent) {}

// The first result after a start() wins. Both fields are set before the signal, so a slot can read
// them at once.
void MdnsLookup::finish(const QHostAddress& address) {
    if (done_) {
        return;
    }
    done_ = true;
    address_ = address;
    emit finished();
}

void MdnsLookup::start(const QString& name, int timeoutMs) {
    done_ = false;
    address_.clear();
    QDBusConnection bus = QDBusConnection::systemBus();
    // No bus, or no Avahi on it: multicast DNS has nothing to say here.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kAvahiService).value()) {
        // Put off to the event loop, so that finished() does not fire inside start().
        QTimer::singleShot(0, this, [this] { finish(QHostAddress()); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kAvahiService, QStringLiteral("/"), QStringLiteral("org.freedesktop.Avahi.Server"),
        QStringLiteral("ResolveHostName"));
    // The integer types matter, since D-Bus matches a call by its signature. A name "PC07" is
    // asked for as "pc07.local".
    call << kAnyInterface << kProtocolIPv4 << name.toLower() + QStringLiteral(".local")
         << kProtocolIPv4 << quint32(0);
    // As a child of this object the watcher goes when the lookup does. A call that times out
    // finishes with an error message, which leaves the address null.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                // (interface, protocol, name, aprotocol, address, flags)
                const QList<QVariant> values = reply.arguments();
                QHostAddress address;
                if (reply.type() == QDBusMessage::ReplyMessage && values.size() >= 5) {
                    address = QHostAddress(values.at(4).toString());
                }
                if (address.protocol() != QAbstractSocket::IPv4Protocol) {
                    address.clear();
                }
                finish(address);
            });
}

}  // namespace dazi::protocol
