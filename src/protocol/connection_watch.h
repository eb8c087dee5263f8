// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace dazi::protocol {

// Tells a connection that the peer reset from one that the peer closed in order. Qt reports
// both the same way (a reset reads as the end of the stream, RemoteHostClosedError) and closes
// its descriptor at once, so the watch keeps a second descriptor of the same connection, taken
// while it is still up, and asks the system afterwards how the connection ended. Where the end
// of the data is the peer's close, as with the sample, only an orderly close completes it.
class ConnectionWatch {
  public:
    ConnectionWatch() = default;
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Starts watching the connected socket with this descriptor; an earlier watch is released.
    void attach(qintptr descriptor);
    // After the socket has ended: true when the connection was lost (reset by the peer, or
    // broken) rather than closed by the peer in order. False when nothing is watched.
    bool wasLost() const;
    // Lets the connection go; until then it stays open on the system's side.
    void release();

  private:
    int descriptor_ = -1;
};

}  // namespace dazi::protocol
