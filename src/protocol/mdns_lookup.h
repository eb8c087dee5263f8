// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

namespace dazi::protocol {

// Asks the Avahi daemon over the system's D-Bus for the IPv4 address of "<name>.local". The
// answer comes by finished(); a machine without a system bus or without Avahi answers at once
// with a null address.
class MdnsLookup : public QObject {
    Q_OBJECT

  public:
    explicit MdnsLookup(QObject* parent = nullptr);

    // Starts the question; finished() follows within timeoutMs.
    void start(const QString& name, int timeoutMs);
    bool isDone() const { return done_; }
    QHostAddress address() const { return address_; }

  signals:
    void finished();

  private:
    void finish(const QHostAddress& address);

    bool done_ = false;
    QHostAddress address_;
};

}  // namespace dazi::protocol
